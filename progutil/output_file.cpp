#include "progutil/output_file.h"
#include "progutil/output_registry.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <mutex>

#include "progutil/names.h"

namespace {

typedef OutputFiles::Entry Entry;
typedef OutputFiles::Stamp Stamp;

// The registry's lock, for a step that changes files. Once the run is ending
// (a signal taken, or only sent and not yet taken) no step begins: this
// thread gives the lock to the signal thread and waits for the end, so the
// outputs left are the ones it takes back, whatever moment the signal hit.
std::unique_lock<std::mutex> LockForAStep() {
  std::unique_lock<std::mutex> held(TheOutputRegistry().lock);
  if (RunIsEnding()) {
    held.unlock();
    WaitForTheEnd();
  }
  return held;
}

// The mode a new file gets, read once: umask can only be read by setting it,
// which must not happen while other threads make files.
}  // namespace

mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

namespace {

bool TakeStamp(const std::string &path, Stamp *stamp) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return false;
  stamp->device = info.st_dev;
  stamp->inode = info.st_ino;
#ifdef __APPLE__
  stamp->changed = info.st_ctimespec;
#else
  stamp->changed = info.st_ctim;
#endif
  return true;
}

// Whether `path` is still the file stamped: same device and inode, and with
// `changed_too` the same ctime, so that another file given the freed inode
// number, or the file linked or renamed by someone since, is not taken for it.
bool StillTheFile(const std::string &path, const Stamp &stamp, bool changed_too) {
  Stamp now;
  if (!TakeStamp(path, &now) || now.device != stamp.device || now.inode != stamp.inode) return false;
  return !changed_too ||
         (now.changed.tv_sec == stamp.changed.tv_sec && now.changed.tv_nsec == stamp.changed.tv_nsec);
}

bool SwapNames(const std::string &a, const std::string &b) {
#ifdef RENAME_EXCHANGE
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
  errno = ENOSYS;
  return false;
#endif
}


// A temporary name beside `path` that fits wherever the output's own name
// does: ".NAME.XXXXXX", with NAME shortened as far as the folder's name limit
// asks. Keeping NAME in it tells a user what a file left by a crash was.
std::string TemporaryPathFor(const std::string &path) {
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  long name_max = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  const size_t added = 8;  // the leading dot and ".XXXXXX"
  size_t room = static_cast<size_t>(name_max) > added ? static_cast<size_t>(name_max) - added : 0;
  if (name.size() > room) name.resize(room);
  return folder + "." + name + ".XXXXXX";
}

// Copies the whole of `from` into `to`, which is open and empty.
bool CopyBytes(int from, int to, int *error_number) {
  std::vector<char> buffer(1 << 16);
  while (true) {
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) *error_number = errno;
      return got == 0;
    }
    for (ssize_t put = 0; put < got;) {
      ssize_t wrote = write(to, buffer.data() + put, static_cast<size_t>(got - put));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        *error_number = wrote < 0 ? errno : EIO;
        return false;
      }
      put += wrote;
    }
  }
}

// A file system refuses hard links this way: vfat and exFAT say EPERM, SMB
// and FUSE mounts any of these.
bool LinkRefused(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV;
}

// And a rename that refuses to replace, or one that swaps: an old kernel or a FUSE server.
bool RenameFlagRefused(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

void OutputFiles::TakeBackLocked() {
  for (Entry &entry : entries_) {
    switch (entry.state) {
      case Entry::WRITING:
        break;
      case Entry::COPYING:  // its ctime moves with every write of the copy
        if (StillTheFile(entry.path, entry.placed, false)) unlink(entry.path.c_str());
        break;
      case Entry::PLACED_NEW:
        if (StillTheFile(entry.path, entry.placed, true)) unlink(entry.path.c_str());
        break;
      case Entry::PLACED_OVER_OLD:
        // The old file comes back; if someone has put another file in its
        // place since, theirs stays and the old one goes, as it was to.
        if (StillTheFile(entry.path, entry.placed, true)) SwapNames(entry.temporary, entry.path);
        break;
    }
    if (!entry.temporary.empty()) unlink(entry.temporary.c_str());
    entry.temporary.clear();
    entry.state = Entry::WRITING;
  }
  entries_.clear();
}

FILE *OutputFiles::Add(const std::string &path, std::string *error) {
  Entry entry;
  entry.path = path;
  std::string temporary = TemporaryPathFor(path);
  int fd;
  {
    OutputRegistry &registry = TheOutputRegistry();
    std::unique_lock<std::mutex> held = LockForAStep();
    fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
      *error = OutputFileCannotWrite(path, errno);
      return nullptr;
    }
    entry.temporary = temporary;
    entries_.push_back(entry);
    registry.live.insert(this);
  }
  // mkostemp makes the file private; give it the mode any new file gets. A
  // file system without modes (vfat) refuses, and the file is right as it is.
  if (fchmod(fd, NewFileMode()) != 0) errno = 0;
  FILE *stream = fdopen(fd, "wb");
  if (!stream) {
    *error = OutputFileCannotWrite(path, errno);
    close(fd);
    return nullptr;
  }
  entries_.back().stream = stream;
  // A failed write leaves its reason here; nothing else in writing a picture
  // sets errno, so Commit can name the reason of an error the writer passed by.
  errno = 0;
  return stream;
}

bool OutputFiles::Commit(bool replace, std::string *error) {
  if (!CloseStreams(error)) return false;
  // A folder where an output goes is never swapped away or replaced, and is
  // found before any output of the set takes its name.
  for (const Entry &entry : entries_) {
    struct stat info;
    if (lstat(entry.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      *error = OutputFileCannotWrite(entry.path, EISDIR);
      return false;
    }
  }
  for (Entry &entry : entries_) {
    if (!Place(&entry, replace, error)) return false;  // the destructor takes back the rest
  }
  OutputRegistry &registry = TheOutputRegistry();
  std::unique_lock<std::mutex> held = LockForAStep();
  for (Entry &entry : entries_) {
    if (!entry.temporary.empty()) unlink(entry.temporary.c_str());  // a replaced file
    entry.temporary.clear();
  }
  committed_ = true;
  registry.live.erase(this);
  return true;
}

bool OutputFiles::Place(Entry *entry, bool replace, std::string *error) {
  return replace ? Replace(entry, error) : PlaceWithoutReplacing(entry, error);
}

// Swaps the names where the file system can, so that the file replaced can
// come back if the rest of the set fails; else renames over it.
bool OutputFiles::Replace(Entry *entry, std::string *error) {
  std::unique_lock<std::mutex> held = LockForAStep();
  if (SwapNames(entry->temporary, entry->path)) {
    struct stat swapped;
    if (lstat(entry->temporary.c_str(), &swapped) == 0 && S_ISDIR(swapped.st_mode)) {
      SwapNames(entry->temporary, entry->path);  // a folder appeared there a moment ago
      *error = OutputFileCannotWrite(entry->path, EISDIR);
      return false;
    }
    entry->state = Entry::PLACED_OVER_OLD;
    TakeStamp(entry->path, &entry->placed);
    return true;
  }
  if (errno != ENOENT && !RenameFlagRefused(errno)) {
    *error = OutputFileCannotWrite(entry->path, errno);
    return false;
  }
  if (rename(entry->temporary.c_str(), entry->path.c_str()) != 0) {
    *error = OutputFileCannotWrite(entry->path, errno);
    return false;
  }
  entry->temporary.clear();
  entry->state = Entry::PLACED_NEW;
  TakeStamp(entry->path, &entry->placed);
  return true;
}

// Gives the temporary file the name `path` unless a file of that name exists,
// even one that appeared a moment ago: a hard link where the file system
// makes them, else a rename that refuses to replace, else a copy into a file
// made here exclusively. The temporary file is gone afterwards either way.
bool OutputFiles::PlaceWithoutReplacing(Entry *entry, std::string *error) {
  int error_number;
  {
    std::unique_lock<std::mutex> held = LockForAStep();
    if (link(entry->temporary.c_str(), entry->path.c_str()) == 0) {
      unlink(entry->temporary.c_str());
      entry->temporary.clear();
      entry->state = Entry::PLACED_NEW;
      TakeStamp(entry->path, &entry->placed);
      return true;
    }
    error_number = errno;
#ifdef RENAME_NOREPLACE
    if (LinkRefused(error_number)) {
      if (renameat2(AT_FDCWD, entry->temporary.c_str(), AT_FDCWD, entry->path.c_str(), RENAME_NOREPLACE) == 0) {
        entry->temporary.clear();
        entry->state = Entry::PLACED_NEW;
        TakeStamp(entry->path, &entry->placed);
        return true;
      }
      error_number = errno;
    }
#endif
  }
  if (!LinkRefused(error_number) && !RenameFlagRefused(error_number)) {
    *error = error_number == EEXIST ? OutputFileExists(entry->path) : OutputFileCannotWrite(entry->path, error_number);
    return false;
  }
  int source = open(entry->temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    *error = OutputFileCannotWrite(entry->path, errno);
    return false;
  }
  int target;
  {
    std::unique_lock<std::mutex> held = LockForAStep();
    target = open(entry->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode());
    error_number = errno;
    if (target >= 0) {
      entry->state = Entry::COPYING;
      TakeStamp(entry->path, &entry->placed);
    }
  }
  bool ok = target >= 0 && CopyBytes(source, target, &error_number);
  if (target >= 0 && close(target) != 0 && ok) {
    ok = false;
    error_number = errno;
  }
  close(source);
  std::unique_lock<std::mutex> held = LockForAStep();
  if (ok) {
    unlink(entry->temporary.c_str());
    entry->temporary.clear();
    entry->state = Entry::PLACED_NEW;
    TakeStamp(entry->path, &entry->placed);
    return true;
  }
  *error = error_number == EEXIST ? OutputFileExists(entry->path) : OutputFileCannotWrite(entry->path, error_number);
  return false;
}

bool ProbeFolderIgnoresCase(const std::string &folder, bool *ignores) {
  // A name of small letters only, made only where no file has it.
  unsigned long long seed = static_cast<unsigned long long>(getpid()) * 2654435761u ^
                            static_cast<unsigned long long>(time(nullptr));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string small = folder + "/.ecgconv-case-";
    for (int i = 0; i < 8; ++i, seed = seed * 6364136223846793005ull + 1442695040888963407ull) {
      small += static_cast<char>('a' + (seed >> 33) % 26);
    }
    std::string capitals = small;
    for (size_t i = folder.size() + 1; i < capitals.size(); ++i) {
      if (capitals[i] >= 'a' && capitals[i] <= 'z') capitals[i] = static_cast<char>(capitals[i] - 'a' + 'A');
    }
    std::unique_lock<std::mutex> held = LockForAStep();
    int fd = open(small.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    close(fd);
    struct stat info;
    *ignores = lstat(capitals.c_str(), &info) == 0;
    unlink(small.c_str());
    return true;
  }
  return false;
}

bool FileSystemKnownToHonourCase(const std::string &folder) {
#ifdef __linux__
  struct statfs info;
  if (statfs(folder.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0x794C7630:  // overlayfs
    case 0x2FC12FC1:  // ZFS
    case 0xF2F52010:  // F2FS
      return true;
    default:
      return false;
  }
#else
  (void)folder;
  return false;
#endif
}
