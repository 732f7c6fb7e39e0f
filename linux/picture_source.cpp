#include "linux/picture_source.h"

#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

namespace {

// A program has few files of a picture's first bytes open at once; the cap
// keeps one that holds thousands from costing as many descriptors of ours.
constexpr size_t kMostKept = 64;

// Files are compared in pieces of this size, on the stack.
constexpr size_t kComparePiece = 64 * 1024;

// The bytes a file must hold: exactly `bytes` (`whole`) or begin with them.
struct Wanted {
  const unsigned char *bytes;
  size_t size;
  bool whole;

  bool SizeFits(off_t file_size) const {
    const uint64_t have = static_cast<uint64_t>(file_size);
    return whole ? have == size : have >= size;
  }
};

// A file the process points at, opened again by us.
struct Opened {
  int fd;
  struct stat info;
  std::string name;  // the name it was found by; "" for a descriptor of the program's
  bool on_command_line;
};

int OpenForReading(const char *path) { return open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool Known(const std::vector<Opened> &found, const struct stat &info) {
  for (const Opened &other : found) {
    if (SameFile(other.info, info)) return true;
  }
  return false;
}

// Whether the regular file open as `fd` holds what `wanted` asks.
bool Holds(int fd, const struct stat &info, const Wanted &wanted) {
  if (!S_ISREG(info.st_mode) || !wanted.SizeFits(info.st_size)) return false;
  unsigned char piece[kComparePiece];
  for (size_t done = 0; done < wanted.size;) {
    const size_t want = std::min(kComparePiece, wanted.size - done);
    const ssize_t got = pread(fd, piece, want, static_cast<off_t>(done));
    if (got <= 0 || memcmp(piece, wanted.bytes + done, static_cast<size_t>(got)) != 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Keeps `fd` in `found` when its file holds what `wanted` asks and is not
// there already; closes it otherwise.
void Consider(int fd, const std::string &name, bool on_command_line, const Wanted &wanted,
              std::vector<Opened> *found) {
  struct stat info;
  if (fstat(fd, &info) == 0 && !Known(*found, info) && Holds(fd, info, wanted)) {
    found->push_back({fd, info, name, on_command_line});
  } else {
    close(fd);
  }
}

// What a descriptor of ours is called now; "" when it has no name that
// still leads to it (deleted, renamed since, not a path).
std::string NameOf(const Opened &file) {
  if (!file.name.empty()) return file.name;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", file.fd);
  char target[4096];
  const ssize_t length = readlink(link, target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target || target[0] != '/') return "";
  return std::string(target, static_cast<size_t>(length));
}

// The path a command-line argument names: a file:// URI's path
// ("file:///a%20b.ECG", "file://localhost/..."), else the argument itself;
// "" for a URI of another host or with a bad escape.
std::string PathOfArgument(const std::string &argument) {
  static const char kScheme[] = "file://";
  if (argument.compare(0, sizeof kScheme - 1, kScheme) != 0) return argument;
  std::string rest = argument.substr(sizeof kScheme - 1);
  if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return "";
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
    } else if (i + 2 < rest.size() && isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
               isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      const char hex[3] = {rest[i + 1], rest[i + 2], 0};
      path += static_cast<char>(strtol(hex, nullptr, 16));
      i += 2;
    } else {
      return "";
    }
  }
  return path;
}

// The files named on the command line (argv[0], the program, aside), each
// made absolute from the working folder, so that the palette is looked for
// beside the very name given.
void AddCommandLine(const Wanted &wanted, std::vector<Opened> *found) {
  FILE *file = fopen("/proc/self/cmdline", "re");
  if (!file) return;
  std::string all;
  char piece[4096];
  size_t got;
  while ((got = fread(piece, 1, sizeof piece, file)) > 0) all.append(piece, got);
  fclose(file);
  char folder[4096];
  const bool have_folder = getcwd(folder, sizeof folder) != nullptr;
  for (size_t start = all.find('\0'); start != std::string::npos && start + 1 < all.size();) {
    const size_t end = all.find('\0', start + 1);
    std::string path = PathOfArgument(all.substr(start + 1, end == std::string::npos ? end : end - start - 1));
    start = end;
    if (!path.empty() && path[0] != '/') path = have_folder ? std::string(folder) + "/" + path : "";
    struct stat named;
    if (path.empty() || stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
        !wanted.SizeFits(named.st_size) || Known(*found, named)) {
      continue;
    }
    const int fd = OpenForReading(path.c_str());
    if (fd >= 0) Consider(fd, path, true, wanted, found);
  }
}

// The program's own descriptors, each opened again through /proc so that
// ours reads from its own offset and stays valid whatever the program does
// with its descriptor meanwhile.
void AddDescriptors(const Wanted &wanted, std::vector<Opened> *found) {
  DIR *folder = opendir("/proc/self/fd");
  if (!folder) return;
  const int own = dirfd(folder);
  while (const struct dirent *entry = readdir(folder)) {
    char *end;
    const long number = strtol(entry->d_name, &end, 10);
    if (*end != '\0' || end == entry->d_name || number == own) continue;
    struct stat info;
    // Only regular files are opened again: a FIFO or a device is no picture.
    if (fstat(static_cast<int>(number), &info) != 0 || !S_ISREG(info.st_mode) || !wanted.SizeFits(info.st_size) ||
        Known(*found, info)) {
      continue;
    }
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%ld", number);
    const int fd = OpenForReading(link);
    if (fd >= 0) Consider(fd, "", false, wanted, found);
  }
  closedir(folder);
}

// The files mapped into memory (Geeqie maps a picture and closes it): each
// line of /proc/self/maps names a file after its device and inode, which
// the file opened by that name must still have.
void AddMappedFiles(const Wanted &wanted, std::vector<Opened> *found) {
  FILE *maps = fopen("/proc/self/maps", "re");
  if (!maps) return;
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  std::string last;
  while ((length = getline(&line, &capacity, maps)) > 0) {
    unsigned major_number, minor_number;
    unsigned long long inode;
    int path_at = 0;
    if (sscanf(line, "%*s %*s %*s %x:%x %llu %n", &major_number, &minor_number, &inode, &path_at) != 3 ||
        inode == 0 || path_at == 0 || line[path_at] != '/') {
      continue;
    }
    std::string path(line + path_at);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path == last) continue;  // one file is mapped in several pieces, on lines in a row
    last = path;
    struct stat named;
    if (stat(path.c_str(), &named) != 0 || named.st_ino != inode || major(named.st_dev) != major_number ||
        minor(named.st_dev) != minor_number || !S_ISREG(named.st_mode) || !wanted.SizeFits(named.st_size) ||
        Known(*found, named)) {
      continue;
    }
    const int fd = OpenForReading(path.c_str());
    if (fd >= 0) Consider(fd, "", false, wanted, found);
  }
  free(line);
  fclose(maps);
}

// Every file the process points at that holds what `wanted` asks, once each,
// those named on the command line first.
void AddFilesPointedAt(const Wanted &wanted, std::vector<Opened> *found) {
  AddCommandLine(wanted, found);
  AddDescriptors(wanted, found);
  AddMappedFiles(wanted, found);
}

void CloseAll(std::vector<Opened> *files) {
  for (const Opened &file : *files) close(file.fd);
  files->clear();
}

}  // namespace

PictureSourceWatch::~PictureSourceWatch() {
  for (int fd : kept_) close(fd);
}

void PictureSourceWatch::Watch(const unsigned char *head, size_t head_bytes) {
  if (head_bytes == 0) return;  // every file would begin so
  std::vector<Opened> found;
  for (int fd : kept_) {
    struct stat info;
    if (fstat(fd, &info) == 0) found.push_back({fd, info, "", false});
  }
  const size_t already = found.size();
  AddFilesPointedAt({head, head_bytes, false}, &found);
  for (size_t i = already; i < found.size(); ++i) {
    if (kept_.size() < kMostKept) {
      kept_.push_back(found[i].fd);
    } else {
      close(found[i].fd);
    }
  }
}

std::string PictureSourceWatch::Find(const unsigned char *bytes, size_t size) {
  if (size == 0) return "";  // any empty file would hold them
  const Wanted wanted = {bytes, size, true};
  std::vector<Opened> found;
  AddCommandLine(wanted, &found);
  for (int fd : kept_) Consider(fd, "", false, wanted, &found);
  kept_.clear();
  AddDescriptors(wanted, &found);
  AddMappedFiles(wanted, &found);
  // Two files holding these bytes: either may be the one read, and their
  // palettes may differ.
  std::string path;
  if (found.size() == 1) {
    path = NameOf(found[0]);
    struct stat named;
    if (!path.empty() && (stat(path.c_str(), &named) != 0 || !SameFile(named, found[0].info))) path.clear();
  }
  CloseAll(&found);
  return path;
}

std::string NameOfOpenFile(int fd) {
  struct stat opened, named;
  if (fd < 0 || fstat(fd, &opened) != 0) return "";
  std::string path = NameOf({fd, opened, "", false});
  if (path.empty() || stat(path.c_str(), &named) != 0 || !SameFile(named, opened)) return "";
  return path;
}

std::string FindPictureSource(const unsigned char *bytes, size_t size) { return PictureSourceWatch().Find(bytes, size); }
