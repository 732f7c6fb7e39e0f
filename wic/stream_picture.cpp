#include "wic/stream_picture.h"

#include <wincodec.h>
#include <windows.h>

#include <exception>
#include <new>

namespace {

const wchar_t kDefaultPaletteName[] = L"default.epl";
const wchar_t kCompanionExtension[] = L".EPL";

// A stream's Read may return fewer bytes than asked before its end.
HRESULT ReadFully(IStream *stream, unsigned char *to, size_t bytes, size_t *got) {
  *got = 0;
  while (*got < bytes) {
    ULONG want = bytes - *got > 0x40000000u ? 0x40000000u : static_cast<ULONG>(bytes - *got), read = 0;
    HRESULT result = stream->Read(to + *got, want, &read);
    if (FAILED(result)) return result;
    *got += read;
    if (read == 0) break;
  }
  return S_OK;
}

HRESULT SeekTo(IStream *stream, LONGLONG offset, DWORD origin, ULONGLONG *at) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER reached;
  HRESULT result = stream->Seek(move, origin, &reached);
  if (at) *at = reached.QuadPart;
  return result;
}

size_t NameStart(const std::wstring &path) {
  size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

// A file closed on every path.
struct OpenFile {
  HANDLE handle;
  explicit OpenFile(const std::wstring &path)
      : handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  bool ReadAt(ULONGLONG offset, unsigned char *to, DWORD bytes, DWORD *got) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    *got = 0;
    return ReadFile(handle, to, bytes, got, &at) || GetLastError() == ERROR_HANDLE_EOF;
  }
};

// A palette file read as the plug-in reads one: its trailer decides how much
// of its body counts; an ECG picture, a folder or a file that cannot be
// opened is no palette.
bool LoadPalette(const std::wstring &path, PaletteTable *table) {
  OpenFile file(path);
  LARGE_INTEGER size;
  if (file.handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.handle, &size)) return false;
  ULONGLONG file_bytes = static_cast<ULONGLONG>(size.QuadPart);
  unsigned char tail[TRAILER_BYTES];
  DWORD tail_bytes = file_bytes < TRAILER_BYTES ? static_cast<DWORD>(file_bytes) : TRAILER_BYTES, got = 0;
  if (!file.ReadAt(file_bytes - tail_bytes, tail, tail_bytes, &got)) return false;
  long body_bytes = PaletteBodyBytes(ClassifyTrailer(tail, got));
  if (body_bytes < 0) return false;
  unsigned char body[PALETTE_READ_BYTES];
  if (!file.ReadAt(0, body, static_cast<DWORD>(body_bytes), &got)) return false;
  ConvertPaletteBody(body, got, table);
  return true;
}

// The name of the file behind `stream`, or "" for a stream without one (in
// memory, or a stream that keeps it to itself).
std::wstring StreamName(IStream *stream) {
  STATSTG status = {};
  if (FAILED(stream->Stat(&status, STATFLAG_DEFAULT))) return L"";
  std::wstring name = status.pwcsName ? status.pwcsName : L"";
  CoTaskMemFree(status.pwcsName);
  return name;
}

}  // namespace

HRESULT ReadStreamTrailer(IStream *stream, TrailerInfo *trailer, ULONGLONG *stream_bytes) {
  ULONGLONG start = 0, end = 0;
  HRESULT result = SeekTo(stream, 0, STREAM_SEEK_CUR, &start);
  if (SUCCEEDED(result)) result = SeekTo(stream, 0, STREAM_SEEK_END, &end);
  unsigned char tail[TRAILER_BYTES];
  size_t want = end < TRAILER_BYTES ? static_cast<size_t>(end) : TRAILER_BYTES, got = 0;
  if (SUCCEEDED(result)) result = SeekTo(stream, -static_cast<LONGLONG>(want), STREAM_SEEK_END, nullptr);
  if (SUCCEEDED(result)) result = ReadFully(stream, tail, want, &got);
  HRESULT restored = SeekTo(stream, static_cast<LONGLONG>(start), STREAM_SEEK_SET, nullptr);
  if (FAILED(result)) return result;
  *trailer = ClassifyTrailer(tail, got);
  *stream_bytes = end;
  return restored;
}

HRESULT ReadStreamPicture(IStream *stream, StreamPicture *picture) {
  TrailerInfo trailer;
  ULONGLONG stream_bytes = 0;
  HRESULT result = ReadStreamTrailer(stream, &trailer, &stream_bytes);
  if (FAILED(result)) return result;
  if (trailer.kind != TRAILER_IMAGE) return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;

  uint64_t body_bytes = PictureBodyBytes(trailer.width, trailer.height);
  uint64_t held = stream_bytes < body_bytes ? stream_bytes : body_bytes;
  if (held > SIZE_MAX) return E_OUTOFMEMORY;
  std::vector<unsigned char> body;
  try {
    body.resize(static_cast<size_t>(held));
  } catch (const std::exception &) {
    return E_OUTOFMEMORY;
  }
  size_t got = 0;
  result = SeekTo(stream, 0, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(result)) result = ReadFully(stream, body.data(), body.size(), &got);
  if (FAILED(result)) return result;
  // A stream that shrank while it was read ends the body where it ended.
  body.resize(got);

  picture->width = trailer.width;
  picture->height = trailer.height;
  picture->body.swap(body);
  SetGreyRamp(&picture->palette);
  std::wstring name = StreamName(stream);
  picture->palette_source = name.empty() ? PALETTE_NOT_FOUND : LocatePalette(name, &picture->palette);
  return S_OK;
}

std::wstring CompanionPalettePath(const std::wstring &picture_path) {
  size_t dot = picture_path.rfind(L'.');
  size_t kept = dot != std::wstring::npos && dot >= NameStart(picture_path) ? dot : picture_path.size();
  return picture_path.substr(0, kept) + kCompanionExtension;
}

std::wstring DefaultPalettePath(const std::wstring &picture_path) {
  size_t name_start = NameStart(picture_path);
  if (name_start == 0 && picture_path.size() >= 2 && picture_path[1] == L':') name_start = 2;
  return picture_path.substr(0, name_start) + kDefaultPaletteName;
}

PaletteSource LocatePalette(const std::wstring &picture_path, PaletteTable *table) {
  if (LoadPalette(CompanionPalettePath(picture_path), table)) return PALETTE_FROM_COMPANION;
  if (LoadPalette(DefaultPalettePath(picture_path), table)) return PALETTE_FROM_DEFAULT;
  return PALETTE_NOT_FOUND;
}
