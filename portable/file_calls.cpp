// The calls of file_calls.h on POSIX systems: the system's own.
#include "portable/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

int FileStatusOf(const char *path, FileStatus *status) { return stat(path, status); }

int LinkStatusOf(const char *path, FileStatus *status) { return lstat(path, status); }

int OpenFileStatus(int fd, FileStatus *status) { return fstat(fd, status); }

// O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer or
// on a device; what is opened is then the caller's to refuse.
int OpenToRead(const char *path) { return open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

int OpenToWriteInPlace(const char *path) { return open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

ssize_t ReadFileAt(int fd, void *to, size_t bytes, uint64_t offset) {
  return pread(fd, to, bytes, static_cast<off_t>(offset));
}

ssize_t WriteFileAt(int fd, const void *from, size_t bytes, uint64_t offset) {
  return pwrite(fd, from, bytes, static_cast<off_t>(offset));
}

int MakeFolder(const char *path) { return mkdir(path, 0777); }
