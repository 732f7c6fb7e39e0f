// The few file calls the file layer (portable/file.h) and the programs make
// that POSIX and Windows name or shape differently, each under one name of
// ours: on POSIX systems the calls themselves (file_calls.cpp); on Windows
// the same in the terms Windows gives (file_calls_win32.cpp).
//
// Every call returns what its POSIX counterpart returns: -1 (or a negative
// count) with errno set on failure.
#ifndef VEMLOT_PORTABLE_FILE_CALLS_H
#define VEMLOT_PORTABLE_FILE_CALLS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32

// What a program learns of a file: which file it is, its kind (st_mode, for
// S_ISDIR and S_ISREG), its hard links and its size. The C library's stat
// gives every file the inode 0 and the drive's number as its device, so two
// files could not be told apart: here the device is the volume's serial
// number and the inode the file's 64-bit index, as Windows tells one file
// from another. Only the fields the shared sources read.
struct FileStatus {
  uint64_t st_dev = 0, st_ino = 0;
  unsigned st_mode = 0;
  uint64_t st_nlink = 0;
  int64_t st_size = 0;
};

// The errno for Windows' error `error` (a GetLastError() value), as these
// calls set it, for the programs' own Win32 calls to report alike.
int ErrnoOfWindowsError(unsigned long error);

#else

typedef struct stat FileStatus;

#endif

// The status of the file `path` names, links followed.
int FileStatusOf(const char *path, FileStatus *status);
// The same without following a link at the end of `path`. Windows: no
// symbolic links the C library knows of, so as FileStatusOf.
int LinkStatusOf(const char *path, FileStatus *status);
// The status of the open file `fd`.
int OpenFileStatus(int fd, FileStatus *status);

// Opens `path` to read its bytes, without waiting (a FIFO with no writer, a
// device), and so that no program started later inherits it. The caller
// closes the descriptor.
int OpenToRead(const char *path);
// Opens the existing `path` to write into it where it is (no link followed,
// no terminal taken as the controlling one), as OpenToRead does otherwise.
int OpenToWriteInPlace(const char *path);

// Reads up to `bytes` at `offset` without moving the descriptor's position
// for others: 0 at the end of the file. The offset is 64 bits wide on every
// system: MinGW's off_t is 32, and a file may be larger.
ssize_t ReadFileAt(int fd, void *to, size_t bytes, uint64_t offset);
// Writes at `offset`, as ReadFileAt reads.
ssize_t WriteFileAt(int fd, const void *from, size_t bytes, uint64_t offset);

// Makes the folder `path`, open to everyone the umask lets in (Windows'
// folders have no mode bits to give).
int MakeFolder(const char *path);

#endif
