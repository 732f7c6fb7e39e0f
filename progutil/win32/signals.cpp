// ecgconv.exe's side of ending a run early: Ctrl+C, Ctrl+Break, the console
// closing, logging off or shutting down take back every output in flight
// before the program ends, with the status a POSIX shell would report.
#include "progutil/signals.h"

#include <windows.h>

#include <io.h>
#include <stdio.h>

#include <atomic>
#include <string>

#include "progutil/output_registry.h"
#include "progutil/win32/console.h"

namespace {

std::atomic<bool> ending{false};
bool progress_on_terminal = false;

// The status a run ended from the console gets: 130, what a POSIX shell
// reports for Ctrl+C (128 + SIGINT), so scripts that run ecgconv on both
// systems tell an interrupted run the same way; Windows' own default would be
// STATUS_CONTROL_C_EXIT, a negative number batch files rarely test for.
const UINT kInterruptedStatus = 130;

void WriteToStderr(const std::string &text) {
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

// Takes back every output in flight, says which, and ends the program. The
// lock is never given back: no thread places anything once the run is ending.
[[noreturn]] void EndInterrupted(UINT status) {
  ending.store(true);
  WriteToStderr(TakeBackEveryOutputForTheEnd(progress_on_terminal));
  RestoreConsole();
  // Not exit: other threads' destructors and atexit handlers must not run
  // against files the handler has just taken back.
  TerminateProcess(GetCurrentProcess(), status);
  for (;;) Sleep(INFINITE);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      EndInterrupted(kInterruptedStatus);
    default:
      return FALSE;
  }
}

}  // namespace

bool RunIsEnding() { return ending.load(); }

void WaitForTheEnd() {
  for (;;) Sleep(INFINITE);
}

void RemoveUnfinishedOutputOnSignals() {
  progress_on_terminal = _isatty(_fileno(stderr)) != 0;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void EndByBrokenPipe() {
  // Windows has no SIGPIPE: a report nobody reads ends the run with the
  // status a POSIX shell gives a run SIGPIPE ended (128 + 13), its outputs
  // in flight taken back.
  EndInterrupted(141);
}
