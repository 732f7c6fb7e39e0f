// The POSIX side of ending a run early: the signals that end the program
// are held back in every thread and taken by one thread of its own, which
// takes back the outputs in flight before the signal ends the program.
#include "progutil/signals.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <poll.h>
#include <sys/signalfd.h>
#endif

#include <atomic>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "progutil/output_registry.h"

namespace {

// The signals that end the run, whether a thread of ours takes them (set
// before any other thread starts), and whether the end has begun.
sigset_t ending_signals;
bool signals_taken = false;
std::atomic<bool> ending{false};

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

bool RunIsEnding() {
  sigset_t pending;
  bool sent = false;
  if (signals_taken && sigpending(&pending) == 0) {
    for (int number = 1; number < NSIG && !sent; ++number) {
      sent = sigismember(&ending_signals, number) == 1 && sigismember(&pending, number) == 1;
    }
    // A write to a pipe nobody reads leaves SIGPIPE pending on this thread
    // alone, where the signal thread never sees it: sent to the program, it does.
    if (sent && sigismember(&pending, SIGPIPE) == 1) kill(getpid(), SIGPIPE);
  }
  return sent || ending.load();
}

void WaitForTheEnd() {
  for (;;) pause();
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
