// The one way the tests run a program: as a user's shell would, with its
// arguments as they are (no shell in between, so names may hold any byte),
// stdin empty, and what it said collected.
#ifndef VEMLOT_TESTS_HOST_PROGRAM_RUN_H
#define VEMLOT_TESTS_HOST_PROGRAM_RUN_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace test_run {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when a signal ended it
  int signal = 0;   // the signal that ended it, if one did
  std::string out, err;
};

struct RunSettings {
  std::vector<std::string> environment;  // "NAME=value", added to this process's own
  long long file_size_limit = -1;        // bytes, for RLIMIT_FSIZE (SIGXFSZ as the program sets it); -1 for none
  // Called each time the program stops (SIGSTOP), with its process id; the
  // program is continued afterwards.
  std::function<void(pid_t)> on_stop;
};

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const RunSettings &settings = RunSettings());

// The whole of the file at `path`; "" when it cannot be read.
std::string ReadText(const std::string &path);

}  // namespace test_run

#endif
