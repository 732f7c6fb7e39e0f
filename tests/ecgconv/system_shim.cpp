// Loaded into ecgconv with LD_PRELOAD by its tests, to give it the system
// calls of file systems and moments a test folder cannot have, each when an
// environment variable asks for it:
//   VEMLOT_REFUSE_LINK=1       link and linkat fail with EPERM, as on vfat and exFAT
//   VEMLOT_REFUSE_NOREPLACE=1  renameat2 with RENAME_NOREPLACE fails with EINVAL, as on old FUSE servers
//   VEMLOT_STOP_WRITING=TEXT   the first write to a file whose path holds TEXT first stops the
//                              process (SIGSTOP), so a test can signal it with that file in flight;
//                              "pipe:" is the pipe of a test's stderr, where messages go
//   VEMLOT_STOP_PLACING=TEXT   the first link, rename or renameat2 to a path holding TEXT first
//                              stops the process, so a test can signal it or change the folder
//                              just before that file takes its name
//   VEMLOT_LOG_FOLDERS=FILE    every folder opened for reading (opendir) is added to FILE, a line each
//   VEMLOT_LOG_OPENS=FILE      every path opened for reading alone (open) is added to FILE, a line each
// Everything else goes to the C library.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" {

static bool Asked(const char *name) {
  const char *value = getenv(name);
  return value && *value;
}

// Stops the process once, the first time `path` holds the text of the
// variable `name`.
static void StopOnce(const char *name, const char *path, int *stopped) {
  const char *text = getenv(name);
  if (*stopped || !text || !*text || !strstr(path, text)) return;
  *stopped = 1;
  raise(SIGSTOP);
}

static int placing_stopped;

int link(const char *from, const char *to) {
  StopOnce("VEMLOT_STOP_PLACING", to, &placing_stopped);
  if (Asked("VEMLOT_REFUSE_LINK")) {
    errno = EPERM;
    return -1;
  }
  int (*real)(const char *, const char *) = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "link");
  return real(from, to);
}

int linkat(int from_folder, const char *from, int to_folder, const char *to, int flags) {
  StopOnce("VEMLOT_STOP_PLACING", to, &placing_stopped);
  if (Asked("VEMLOT_REFUSE_LINK")) {
    errno = EPERM;
    return -1;
  }
  int (*real)(int, const char *, int, const char *, int) =
      (int (*)(int, const char *, int, const char *, int))dlsym(RTLD_NEXT, "linkat");
  return real(from_folder, from, to_folder, to, flags);
}

int rename(const char *from, const char *to) {
  StopOnce("VEMLOT_STOP_PLACING", to, &placing_stopped);
  int (*real)(const char *, const char *) = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

int renameat2(int from_folder, const char *from, int to_folder, const char *to, unsigned int flags) {
  StopOnce("VEMLOT_STOP_PLACING", to, &placing_stopped);
  if ((flags & RENAME_NOREPLACE) && Asked("VEMLOT_REFUSE_NOREPLACE")) {
    errno = EINVAL;
    return -1;
  }
  int (*real)(int, const char *, int, const char *, unsigned int) =
      (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  return real(from_folder, from, to_folder, to, flags);
}

static void StopBeforeWriting(int fd) {
  static int stopped;
  if (stopped || !Asked("VEMLOT_STOP_WRITING") || fd < 0) return;
  char link_path[64], path[4096];
  snprintf(link_path, sizeof link_path, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link_path, path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  StopOnce("VEMLOT_STOP_WRITING", path, &stopped);
}

ssize_t write(int fd, const void *bytes, size_t count) {
  StopBeforeWriting(fd);
  ssize_t (*real)(int, const void *, size_t) = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  return real(fd, bytes, count);
}

size_t fwrite(const void *bytes, size_t size, size_t count, FILE *file) {
  StopBeforeWriting(fileno(file));
  size_t (*real)(const void *, size_t, size_t, FILE *) =
      (size_t(*)(const void *, size_t, size_t, FILE *))dlsym(RTLD_NEXT, "fwrite");
  return real(bytes, size, count, file);
}

int fputs(const char *text, FILE *file) {
  StopBeforeWriting(fileno(file));
  int (*real)(const char *, FILE *) = (int (*)(const char *, FILE *))dlsym(RTLD_NEXT, "fputs");
  return real(text, file);
}

int fprintf(FILE *file, const char *format, ...) {
  StopBeforeWriting(fileno(file));
  va_list arguments;
  va_start(arguments, format);
  int printed = vfprintf(file, format, arguments);
  va_end(arguments);
  return printed;
}

// Adds `text` as a line to the file the variable `name` names, if it is set.
static void LogLine(const char *name, const char *text) {
  const char *log = getenv(name);
  if (!log || !*log) return;
  int (*real_open)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
  int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t (*real_write)(int, const void *, size_t) = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  real_write(fd, text, strlen(text));
  real_write(fd, "\n", 1);
  close(fd);
}

DIR *opendir(const char *path) {
  LogLine("VEMLOT_LOG_FOLDERS", path);
  DIR *(*real)(const char *) = (DIR * (*)(const char *))dlsym(RTLD_NEXT, "opendir");
  return real(path);
}

// open and its other names (the large-file one, and those _FORTIFY_SOURCE
// calls), each logged and passed on to the C library's own.
static int LoggedOpen(const char *real_name, const char *path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) == O_RDONLY) LogLine("VEMLOT_LOG_OPENS", path);
  int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, real_name);
  return real(path, flags, mode);
}

static mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

int open(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return LoggedOpen("open", path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return LoggedOpen("open64", path, flags, mode);
}

int __open_2(const char *path, int flags) { return LoggedOpen("__open_2", path, flags, 0); }
int __open64_2(const char *path, int flags) { return LoggedOpen("__open64_2", path, flags, 0); }
}  // extern "C"
