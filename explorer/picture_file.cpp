#include "explorer/picture_file.h"

#include <wincodec.h>

#include <exception>

// The portable decoder's own loop, fed from this file as its file layer feeds
// it for ecgconv, so that even a damaged file gives ecgconv's picture.
#include "portable/decode_body.h"
#include "wic/stream_picture.h"

namespace {

// A file closed on every path. Shared for writing and deleting as well: a
// thumbnail being made must not stop a user saving over the picture or
// deleting it.
struct ReadOnlyFile {
  HANDLE handle;
  explicit ReadOnlyFile(const std::wstring &path)
      : handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ReadOnlyFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  ReadOnlyFile(const ReadOnlyFile &) = delete;
  ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
};

// The decode loop's reads, at offsets of the open file; the system's error of
// a failed read is kept for the caller's HRESULT.
struct FileSource {
  HANDLE handle;
  DWORD error;
};

bool ReadAt(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  FileSource *source = static_cast<FileSource *>(context);
  *got = 0;
  while (*got < bytes) {
    // ReadFile counts in a DWORD.
    DWORD want = bytes - *got > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes - *got), read = 0;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset + *got);
    at.OffsetHigh = static_cast<DWORD>((offset + *got) >> 32);
    if (!ReadFile(source->handle, to + *got, want, &read, &at)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      source->error = error;
      return false;
    }
    *got += read;
    if (read == 0) break;
  }
  return true;
}

HRESULT LastError() {
  DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

HRESULT ReadPictureFile(const std::wstring &path, EcgPicture *picture) {
  ReadOnlyFile file(path);
  if (file.handle == INVALID_HANDLE_VALUE) return LastError();
  // A pipe or a device named like a picture is none.
  if (GetFileType(file.handle) != FILE_TYPE_DISK) return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.handle, &size)) return LastError();
  const uint64_t file_bytes = static_cast<uint64_t>(size.QuadPart);

  FileSource source = {file.handle, 0};
  unsigned char tail[TRAILER_BYTES];
  size_t tail_bytes = file_bytes < TRAILER_BYTES ? static_cast<size_t>(file_bytes) : TRAILER_BYTES, got = 0;
  if (!ReadAt(&source, file_bytes - tail_bytes, tail, tail_bytes, &got)) return HRESULT_FROM_WIN32(source.error);
  TrailerInfo trailer = ClassifyTrailer(tail, got);
  if (EcgPictureKind(trailer) != ECG_OK) return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;

  EcgDecodeOptions options;
  options.rows = ECG_ROWS_THE_FILE_HOLDS;
  SetGreyRamp(&picture->palette);
  EcgResult result = EcgDecodeBody(trailer, file_bytes, EcgBodySource{ReadAt, &source}, options, picture);
  if (result != ECG_OK) {
    EcgFreePicture(picture);
    return result == ECG_TOO_LARGE ? E_OUTOFMEMORY : HRESULT_FROM_WIN32(source.error ? source.error : ERROR_READ_FAULT);
  }
  try {
    picture->palette_source = LocatePalette(path, &picture->palette);
  } catch (const std::exception &) {
    EcgFreePicture(picture);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
