#include "tools/ecgconv/output_file.h"
#include "tools/ecgconv/output_registry.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <poll.h>
#include <sys/signalfd.h>
#endif

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "tools/ecgconv/names.h"

namespace {

typedef OutputFiles::Entry Entry;
typedef OutputFiles::Stamp Stamp;

// The signals that end the run, whether a thread of ours takes them (set
// before any other thread starts), and whether the end has begun.
sigset_t ending_signals;
bool signals_taken = false;
std::atomic<bool> ending{false};

// The registry's lock, for a step that changes files. Once the run is ending
// (a signal taken, or only sent and not yet taken) no step begins: this
// thread gives the lock to the signal thread and waits for the end, so the
// outputs left are the ones it takes back, whatever moment the signal hit.
std::unique_lock<std::mutex> LockForAStep() {
  std::unique_lock<std::mutex> held(TheOutputRegistry().lock);
  sigset_t pending;
  bool sent = false;
  if (signals_taken && sigpending(&pending) == 0) {
    for (int number = 1; number < NSIG && !sent; ++number) {
      sent = sigismember(&ending_signals, number) == 1 && sigismember(&pending, number) == 1;
    }
  }
  if (sent || ending.load()) {
    held.unlock();
    // A write to a pipe nobody reads leaves SIGPIPE pending on this thread
    // alone, where the signal thread never sees it: sent to the program, it does.
    if (sent && sigismember(&pending, SIGPIPE) == 1) kill(getpid(), SIGPIPE);
    for (;;) pause();
  }
  return held;
}

// The mode a new file gets, read once: umask can only be read by setting it,
// which must not happen while other threads make files.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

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

// The signals whose default action ends the program, and that come from
// outside it. The ones a fault of the program itself raises in the faulting
// thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT) are left
// to their default: held back they would still end it, and a sanitizer must
// see them. SIGXFSZ is ignored instead (see RemoveUnfinishedOutputOnSignals).
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  const int named[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                       SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
                       SIGPWR,
#endif
#ifdef SIGSTKFLT
                       SIGSTKFLT,
#endif
  };
  for (int number : named) sigaddset(&set, number);
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
#endif
  // A signal the caller chose to ignore (nohup) stays ignored.
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action;
    if (sigismember(&set, number) == 1 && sigaction(number, nullptr, &action) == 0 &&
        action.sa_handler == SIG_IGN) {
      sigdelset(&set, number);
    }
  }
  return set;
}

void WriteToStderr(const std::string &text) {
  for (size_t put = 0; put < text.size();) {
    ssize_t wrote = write(STDERR_FILENO, text.data() + put, text.size() - put);
    if (wrote <= 0) return;
    put += static_cast<size_t>(wrote);
  }
}

bool progress_on_terminal = false;  // a progress bar may be drawn: start on a fresh line

// Waits for one of the ending signals and returns it, setting `ending`
// while it is still pending, so that a thread about to take a step sees one
// or the other: where the system can wait for a signal without taking it
// (signalfd), no step slips in between.
int TakeSignal() {
#ifdef __linux__
  int fd = signalfd(-1, &ending_signals, SFD_CLOEXEC);
  if (fd >= 0) {
    pollfd waiting = {fd, POLLIN, 0};
    while (poll(&waiting, 1, -1) != 1) {
    }
    ending.store(true);
    signalfd_siginfo taken;
    if (read(fd, &taken, sizeof taken) == static_cast<ssize_t>(sizeof taken)) return static_cast<int>(taken.ssi_signo);
  }
#endif
  int number = 0;
  while (sigwait(&ending_signals, &number) != 0) {
  }
  ending.store(true);
  return number;
}

// Takes back every output in flight, says which, and ends the program by
// `number` with its default action. The lock is never given back: no thread
// places anything once the run is ending.
[[noreturn]] void EndBySignal(int number) {
  ending.store(true);
  WriteToStderr(TakeBackEveryOutputForTheEnd(progress_on_terminal));
  signal(number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, number);
  raise(number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  _exit(128 + number);  // only if the default action did not end it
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

void RemoveUnfinishedOutputOnSignals() {
  progress_on_terminal = isatty(STDERR_FILENO) != 0;
  NewFileMode();
  // Past a file size limit (ulimit -f) the write then fails with EFBIG and is
  // reported like any other, instead of the signal ending the run mid-file.
  signal(SIGXFSZ, SIG_IGN);
  // Held back in every thread, these are taken by one thread of their own,
  // which can wait for the lock: a handler could not, and would run while
  // other threads go on placing files.
  ending_signals = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &ending_signals, nullptr);
  signals_taken = true;
  try {
    std::thread([] { EndBySignal(TakeSignal()); }).detach();
  } catch (const std::system_error &) {
    // No thread to be had (ulimit -u): the signals end the run as they
    // would without ecgconv's help, rather than never.
    signals_taken = false;
    pthread_sigmask(SIG_UNBLOCK, &ending_signals, nullptr);
  }
}

void EndByBrokenPipe() {
  struct sigaction action;
  if (sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) return;  // the caller's choice
  // Sent to the program, not to this thread, so the signal thread takes it.
  kill(getpid(), SIGPIPE);
  pause();
}
