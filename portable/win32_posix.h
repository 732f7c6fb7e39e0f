// Included before every source of the portable file layer and of ecgconv.exe
// built for Windows: the few POSIX names they use, in the terms MinGW-w64's
// C library and Windows give.
// Flags with no Windows meaning are 0: no descriptor is inherited by a
// program ecgconv starts (it starts none), opening never waits on Windows'
// files, and symbolic links are followed by the C library's stat anyway.
#ifndef VEMLOT_PORTABLE_WIN32_POSIX_H
#define VEMLOT_PORTABLE_WIN32_POSIX_H

#ifdef __cplusplus
#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
// Every file ecgconv opens it reads or writes as bytes.
#undef O_RDONLY
#define O_RDONLY (_O_RDONLY | _O_BINARY)
#undef O_WRONLY
#define O_WRONLY (_O_WRONLY | _O_BINARY)

// The C library's stat gives every file the inode 0 and the drive's number
// as its device, so two files could not be told apart: this one gives the
// volume's serial number and the file's 64-bit index instead, as Windows
// tells one file from another, and its count of hard links. Only the fields
// the shared sources read. No symbolic links the C library knows of: lstat
// is stat. -1 with errno set on failure.
struct vemlot_stat {
  uint64_t st_dev = 0, st_ino = 0;
  unsigned st_mode = 0;
  uint64_t st_nlink = 0;
  int64_t st_size = 0;
};
int vemlot_stat(const char *path, struct vemlot_stat *info);
int vemlot_fstat(int fd, struct vemlot_stat *info);
#define stat vemlot_stat
#define fstat vemlot_fstat
#define lstat vemlot_stat

// Reads at `offset` without moving the descriptor's position for others;
// 0 at the end of the file, -1 with errno set on failure. The offset is 64
// bits wide: MinGW's off_t is 32, and a file may be larger.
ssize_t pread(int fd, void *to, size_t bytes, int64_t offset);

// Writes at `offset`, as pread reads.
ssize_t pwrite(int fd, const void *from, size_t bytes, int64_t offset);

// Windows' folders have no mode bits to give.
inline int mkdir(const char *path, mode_t) { return _mkdir(path); }

#endif
#endif
