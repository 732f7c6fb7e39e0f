#include "portable/windows_file.h"

#include <windows.h>

#include "portable/source.h"

namespace {

// Where the file name starts: past the last '\' or '/', else 0.
size_t NameStart(const std::wstring &path) {
  size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

}  // namespace

EcgWindowsFile::~EcgWindowsFile() {
  if (handle_) CloseHandle(handle_);
}

EcgResult EcgWindowsFile::Open(const std::wstring &path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = GetLastError();
    return ECG_CANNOT_OPEN;
  }
  handle_ = handle;
  error_ = 0;
  if (GetFileType(handle) != FILE_TYPE_DISK) return ECG_NOT_REGULAR;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) {
    error_ = GetLastError();
    return ECG_READ_FAILED;
  }
  file_bytes_ = static_cast<uint64_t>(size.QuadPart);
  return EcgClassifySource(Source(), &trailer_);
}

EcgSource EcgWindowsFile::Source() { return EcgSource{ReadAt, this, file_bytes_}; }

// Reads up to `bytes` at `offset`; fewer only at the file's end. ReadFile
// counts in a DWORD, so large reads loop.
bool EcgWindowsFile::ReadAt(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  EcgWindowsFile *file = static_cast<EcgWindowsFile *>(context);
  *got = 0;
  while (*got < bytes) {
    OVERLAPPED at = {};
    const uint64_t from = offset + *got;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const size_t left = bytes - *got;
    DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left), read = 0;
    if (!ReadFile(file->handle_, to + *got, want, &read, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      file->error_ = error;
      return false;
    }
    if (read == 0) break;
    *got += read;
  }
  return true;
}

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
  EcgWindowsFile file;
  EcgResult result = file.Open(path);
  return result == ECG_OK ? EcgReadPalette(file.Source(), table) : result;
}

PaletteSource EcgWindowsLocatePalette(const std::wstring &picture_path, PaletteTable *table) {
  if (EcgWindowsLoadPalette(EcgWindowsCompanionPath(picture_path), table) == ECG_OK) return PALETTE_FROM_COMPANION;
  if (EcgWindowsLoadPalette(EcgWindowsDefaultPalettePath(picture_path), table) == ECG_OK) return PALETTE_FROM_DEFAULT;
  return PALETTE_NOT_FOUND;
}
