// The calls of file_calls.h on Windows, over MinGW-w64's C library and the
// Win32 calls beneath it. Flags with no Windows meaning are left out: no
// descriptor is inherited by a program ecgconv starts (it starts none),
// opening never waits on Windows' files, and the C library knows no
// symbolic links. Every file is read and written as bytes.
#include "portable/file_calls.h"

#include <windows.h>

#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>

#include <string>

namespace {

// The handle under `fd` and an OVERLAPPED holding `offset`, which a
// synchronous handle's ReadFile and WriteFile take as where to start.
bool HandleAt(int fd, uint64_t offset, HANDLE *file, OVERLAPPED *at) {
  *file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (*file == INVALID_HANDLE_VALUE || offset > static_cast<uint64_t>(INT64_MAX)) {
    errno = *file == INVALID_HANDLE_VALUE ? EBADF : EINVAL;
    return false;
  }
  *at = OVERLAPPED();
  at->Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at->OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return true;
}

// ReadFile and WriteFile count in a DWORD; callers loop for the rest.
DWORD Chunk(size_t bytes) { return bytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes); }

// Fills the fields the C library cannot from the open `file`.
int Identify(HANDLE file, FileStatus *info) {
  BY_HANDLE_FILE_INFORMATION known;
  if (!GetFileInformationByHandle(file, &known)) {
    errno = ErrnoOfWindowsError(GetLastError());
    return -1;
  }
  info->st_dev = known.dwVolumeSerialNumber;
  info->st_ino = (static_cast<uint64_t>(known.nFileIndexHigh) << 32) | known.nFileIndexLow;
  info->st_nlink = known.nNumberOfLinks;
  return 0;
}

void TakeKindAndSize(const struct _stat64 &crt, FileStatus *info) {
  info->st_mode = crt.st_mode;
  info->st_size = crt.st_size;
}

// `path` without the separators that end it, which the C library's stat
// refuses ("out/" is no file to it), except where they are the root itself
// ("/", "C:/").
std::string WithoutTrailingSeparators(const char *path) {
  std::string trimmed = path;
  size_t root = trimmed.size() >= 2 && trimmed[1] == ':' ? 3 : 1;
  while (trimmed.size() > root && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  return trimmed;
}

}  // namespace

int FileStatusOf(const char *given, FileStatus *info) {
  std::string trimmed = WithoutTrailingSeparators(given);
  const char *path = trimmed.c_str();
  struct _stat64 crt;
  if (_stat64(path, &crt) != 0) return -1;
  if (trimmed.size() != strlen(given) && !(crt.st_mode & _S_IFDIR)) {
    errno = ENOTDIR;  // "a.ECG/" names a folder, and there is none
    return -1;
  }
  *info = {};
  TakeKindAndSize(crt, info);
  // Devices (NUL, CON) have no index: the kind alone tells them.
  if (!(crt.st_mode & (_S_IFREG | _S_IFDIR))) return 0;
  // The narrow name in the active code page (UTF-8 under ecgconv.exe's
  // manifest), as the C library itself reads it.
  int wide_length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (wide_length <= 0) {
    errno = ENOENT;
    return -1;
  }
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], wide_length);
  // No access asked, and every sharing mode: no other program's use of the
  // file stands in the way; a folder opens only with backup semantics.
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoOfWindowsError(GetLastError());
    return -1;
  }
  int result = Identify(file, info);
  CloseHandle(file);
  return result;
}

int LinkStatusOf(const char *path, FileStatus *info) { return FileStatusOf(path, info); }

int OpenFileStatus(int fd, FileStatus *info) {
  struct _stat64 crt;
  if (_fstat64(fd, &crt) != 0) return -1;
  *info = {};
  TakeKindAndSize(crt, info);
  if (!(crt.st_mode & _S_IFREG)) return 0;
  return Identify(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), info);
}

ssize_t ReadFileAt(int fd, void *to, size_t bytes, uint64_t offset) {
  HANDLE file;
  OVERLAPPED at;
  DWORD got = 0;
  if (!HandleAt(fd, offset, &file, &at)) return -1;
  if (!ReadFile(file, to, Chunk(bytes), &got, &at)) {
    DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    errno = ErrnoOfWindowsError(error);
    return -1;
  }
  return static_cast<ssize_t>(got);
}

ssize_t WriteFileAt(int fd, const void *from, size_t bytes, uint64_t offset) {
  HANDLE file;
  OVERLAPPED at;
  DWORD put = 0;
  if (!HandleAt(fd, offset, &file, &at)) return -1;
  if (!WriteFile(file, from, Chunk(bytes), &put, &at)) {
    errno = ErrnoOfWindowsError(GetLastError());
    return -1;
  }
  return static_cast<ssize_t>(put);
}

int OpenToRead(const char *path) { return _open(path, _O_RDONLY | _O_BINARY); }

int OpenToWriteInPlace(const char *path) { return _open(path, _O_WRONLY | _O_BINARY); }

int MakeFolder(const char *path) { return _mkdir(path); }

int ErrnoOfWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}
