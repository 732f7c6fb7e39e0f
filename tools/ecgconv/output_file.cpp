#include "tools/ecgconv/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/ecgconv/names.h"

namespace {

const int kCleanedUpSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the signal handler removes and says. Only plain bytes in static
// storage, written while the signals are held back, so the handler never sees
// them half-changed and needs nothing but unlink, write and _exit.
struct Unfinished {
  volatile sig_atomic_t armed[2];  // [0] the temporary file, [1] an output being copied into place
  char paths[2][PATH_MAX];
  char message[4 * PATH_MAX + 64];  // a quoted name grows; one longer than this is cut
  size_t message_bytes;
  bool on_terminal;  // a progress bar may be drawn: start on a fresh line
};
Unfinished unfinished;

void OnSignal(int number) {
  bool any = false;
  for (int slot = 0; slot < 2; ++slot) {
    if (unfinished.armed[slot]) {
      unlink(unfinished.paths[slot]);
      any = true;
    }
  }
  ssize_t ignored = 0;
  if (unfinished.on_terminal) ignored = write(STDERR_FILENO, "\n", 1);
  static const char kNothingInFlight[] = "ecgconv: interrupted\n";
  if (any) {
    ignored = write(STDERR_FILENO, unfinished.message, unfinished.message_bytes);
  } else {
    ignored = write(STDERR_FILENO, kNothingInFlight, sizeof kNothingInFlight - 1);
  }
  (void)ignored;
  _exit(128 + number);
}

// Holds the cleaned-up signals back for its lifetime, so that a file and the
// handler's record of it change together.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kCleanedUpSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// Call with the signals held.
bool Arm(int slot, const std::string &path) {
  if (path.size() >= sizeof unfinished.paths[slot]) return false;
  memcpy(unfinished.paths[slot], path.c_str(), path.size() + 1);
  unfinished.armed[slot] = 1;
  return true;
}

void Disarm(int slot) { unfinished.armed[slot] = 0; }

void SetMessage(const std::string &output) {
  std::string message = "ecgconv: interrupted; " + QuoteName(output) + " was not finished\n";
  if (message.size() > sizeof unfinished.message) {
    message.resize(sizeof unfinished.message - 4);
    message += "...\n";
  }
  memcpy(unfinished.message, message.data(), message.size());
  unfinished.message_bytes = message.size();
}

std::string CannotWrite(const std::string &path, int error) {
  return "cannot write " + QuoteName(path) + ": " + strerror(error);
}

std::string Exists(const std::string &path) { return QuoteName(path) + " exists (use --force to replace it)"; }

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

// Copies the whole file `from` into `to`, made here and now, so that nothing
// that exists is replaced. For file systems that neither link nor rename
// without replacing. On failure `to` is removed and `*error_number` says why.
bool CopyIntoNewFile(const std::string &from, const std::string &to, int *error_number) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    *error_number = errno;
    return false;
  }
  int target;
  {
    HeldSignals held;
    target = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (target >= 0) Arm(1, to);
  }
  if (target < 0) {
    *error_number = errno;
    close(source);
    return false;
  }
  static char buffer[1 << 16];
  bool ok = true;
  while (ok) {
    ssize_t got = read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t put = 0; ok && put < got;) {
      ssize_t wrote = write(target, buffer + put, static_cast<size_t>(got - put));
      if (wrote < 0 && errno == EINTR) continue;
      ok = wrote > 0;
      if (ok) put += wrote;
    }
  }
  if (!ok) *error_number = errno;
  if (close(target) != 0 && ok) {
    ok = false;
    *error_number = errno;
  }
  close(source);
  HeldSignals held;
  if (!ok) unlink(to.c_str());
  Disarm(1);
  return ok;
}

// A file system refuses hard links this way: vfat and exFAT say EPERM, SMB
// and FUSE mounts any of these.
bool LinkRefused(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV;
}

// And a rename that refuses to replace: an old kernel or FUSE server.
bool NoReplaceRefused(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Gives `temporary` the name `path` unless a file of that name exists, even
// one that appeared a moment ago: a hard link where the file system makes
// them, else a rename that refuses to replace, else a copy into a file this
// call creates exclusively. The temporary file is gone afterwards either way.
bool PlaceWithoutReplacing(const std::string &temporary, const std::string &path, std::string *error) {
  int error_number;
  {
    HeldSignals held;
    if (link(temporary.c_str(), path.c_str()) == 0) {
      unlink(temporary.c_str());
      Disarm(0);
      return true;
    }
    error_number = errno;
#ifdef RENAME_NOREPLACE
    if (LinkRefused(error_number)) {
      if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        Disarm(0);
        return true;
      }
      error_number = errno;
    }
#endif
  }
  bool ok = false;
  if (LinkRefused(error_number) || NoReplaceRefused(error_number)) {
    ok = CopyIntoNewFile(temporary, path, &error_number);
  }
  if (!ok) *error = error_number == EEXIST ? Exists(path) : CannotWrite(path, error_number);
  HeldSignals held;
  unlink(temporary.c_str());
  Disarm(0);
  return ok;
}

}  // namespace

OutputFile::OutputFile() {}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (stream_) fclose(stream_);
  stream_ = nullptr;
  if (temporary_.empty()) return;
  HeldSignals held;
  unlink(temporary_.c_str());
  Disarm(0);
  temporary_.clear();
}

bool OutputFile::Begin(const std::string &path, std::string *error) {
  Discard();
  path_ = path;
  std::string temporary = TemporaryPathFor(path);
  int fd;
  {
    HeldSignals held;
    if (temporary.size() >= sizeof unfinished.paths[0]) {
      *error = CannotWrite(path, ENAMETOOLONG);
      return false;
    }
    fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
      *error = CannotWrite(path, errno);
      return false;
    }
    temporary_ = temporary;
    SetMessage(path);
    Arm(0, temporary_);
  }
  // mkostemp makes the file private; give it the mode any new file gets. A
  // file system without modes (vfat) refuses, and the file is right as it is.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) errno = 0;
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    *error = CannotWrite(path, errno);
    close(fd);
    Discard();
    return false;
  }
  // A failed write leaves its reason here; nothing else in writing a picture
  // sets errno, so Commit can name the reason of an error the writer passed by.
  errno = 0;
  return true;
}

FILE *OutputFile::Stream() const { return stream_; }

bool OutputFile::Commit(bool replace, std::string *error) {
  if (!stream_) {
    *error = CannotWrite(path_, EBADF);
    return false;
  }
  int error_number = 0;
  if (ferror(stream_)) error_number = errno != 0 ? errno : EIO;
  if (fflush(stream_) != 0 && error_number == 0) error_number = errno;
  FILE *stream = stream_;
  stream_ = nullptr;
  if (fclose(stream) != 0 && error_number == 0) error_number = errno;
  if (error_number != 0) {
    *error = CannotWrite(path_, error_number);
    Discard();
    return false;
  }
  bool ok;
  if (replace) {
    HeldSignals held;
    ok = rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!ok) {
      *error = CannotWrite(path_, errno);
      unlink(temporary_.c_str());
    }
    Disarm(0);
  } else {
    ok = PlaceWithoutReplacing(temporary_, path_, error);
  }
  temporary_.clear();
  return ok;
}

void RemoveUnfinishedOutputOnSignals() {
  unfinished.on_terminal = isatty(STDERR_FILENO) != 0;
  // Past a file size limit (ulimit -f) the write then fails with EFBIG and is
  // reported like any other, instead of the signal ending the run mid-file.
  signal(SIGXFSZ, SIG_IGN);
  for (int signal : kCleanedUpSignals) {
    struct sigaction action;
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kCleanedUpSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}
