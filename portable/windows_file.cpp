#include "portable/windows_file.h"

#include <windows.h>

#include "portable/source.h"

namespace {

// Where the file name starts: past the last '\' or '/', else 0.
size_t NameStart(const std::wstring &path) {
  size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

// A file opened to read, closed on every path. No other program's use of it
// stands in the way: every sharing mode is granted.
struct ReadableFile {
  HANDLE handle;
  explicit ReadableFile(const std::wstring &path)
      : handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ReadableFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  ReadableFile(const ReadableFile &) = delete;
  ReadableFile &operator=(const ReadableFile &) = delete;
};

// Reads up to `bytes` at `offset` of the file whose handle is the context;
// fewer only at its end. ReadFile counts in a DWORD, so large reads loop.
bool ReadAt(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  HANDLE file = static_cast<HANDLE>(context);
  *got = 0;
  while (*got < bytes) {
    OVERLAPPED at = {};
    const uint64_t from = offset + *got;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const size_t left = bytes - *got;
    DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left), read = 0;
    if (!ReadFile(file, to + *got, want, &read, &at)) return GetLastError() == ERROR_HANDLE_EOF;
    if (read == 0) break;
    *got += read;
  }
  return true;
}

}  // namespace

std::wstring EcgWindowsCompanionPath(const std::wstring &picture_path) {
  size_t dot = picture_path.rfind(L'.');
  size_t kept = dot != std::wstring::npos && dot >= NameStart(picture_path) ? dot : picture_path.size();
  return picture_path.substr(0, kept) + L"." PALETTE_COMPANION_EXTENSION;
}

std::wstring EcgWindowsDefaultPalettePath(const std::wstring &picture_path) {
  size_t name_start = NameStart(picture_path);
  if (name_start == 0 && picture_path.size() >= 2 && picture_path[1] == L':') name_start = 2;
  return picture_path.substr(0, name_start) + L"" PALETTE_DEFAULT_NAME;
}

EcgResult EcgWindowsLoadPalette(const std::wstring &path, PaletteTable *table) {
  ReadableFile file(path);
  if (file.handle == INVALID_HANDLE_VALUE) return ECG_CANNOT_OPEN;
  if (GetFileType(file.handle) != FILE_TYPE_DISK) return ECG_NOT_REGULAR;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.handle, &size)) return ECG_READ_FAILED;
  return EcgReadPalette(EcgSource{ReadAt, file.handle, static_cast<uint64_t>(size.QuadPart)}, table);
}

PaletteSource EcgWindowsLocatePalette(const std::wstring &picture_path, PaletteTable *table) {
  if (EcgWindowsLoadPalette(EcgWindowsCompanionPath(picture_path), table) == ECG_OK) return PALETTE_FROM_COMPANION;
  if (EcgWindowsLoadPalette(EcgWindowsDefaultPalettePath(picture_path), table) == ECG_OK) return PALETTE_FROM_DEFAULT;
  return PALETTE_NOT_FOUND;
}
