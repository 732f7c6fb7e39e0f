// Running ecgconv as a user does from a shell, for the tests that write its
// arguments as shell words: the program itself, through the tests' one way
// of running programs (tests/host/program_run.h).
#ifndef VEMLOT_TESTS_ECGCONV_RUN_H
#define VEMLOT_TESTS_ECGCONV_RUN_H

#include <string>

#include "tests/host/fixtures.h"
#include "tests/host/program_run.h"

namespace ecgconv_run {

using test_run::ProgramRun;
using test_run::ReadText;

// `text` as one word of the shell, whatever bytes it holds.
inline std::string ShellQuote(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs ecgconv with `arguments` (already shell words), stdin empty.
// `shell_prefix` runs before it in the same shell ("ulimit ...; ", "cd ... && ").
inline ProgramRun Run(const fixture::Folder &, const std::string &arguments, const std::string &shell_prefix = "") {
  return test_run::RunProgram("/bin/sh", {"-c", shell_prefix + std::string(ECGCONV_PATH) + " " + arguments});
}

}  // namespace ecgconv_run

#endif
