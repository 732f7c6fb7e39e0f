// Running ecgconv as a user does, from the tests: the program itself, its
// output streams caught in files of the test's folder.
#ifndef VEMLOT_TESTS_ECGCONV_RUN_H
#define VEMLOT_TESTS_ECGCONV_RUN_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/host/fixtures.h"

namespace ecgconv_run {

struct ProgramRun {
  int status;
  std::string out, err;
};

inline std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` as one word of the shell, whatever bytes it holds.
inline std::string ShellQuote(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs ecgconv with `arguments` (already shell words), stdin empty.
// `shell_prefix` runs before it in the same shell ("ulimit ...; ", "cd ... && ").
inline ProgramRun Run(const fixture::Folder &folder, const std::string &arguments, const std::string &shell_prefix = "") {
  // Absolute, so that a prefix that changes folder still finds them.
  char here[4096];
  std::string base = getcwd(here, sizeof here) ? std::string(here) + "/" : std::string();
  std::string out = base + folder.Path("stdout.txt"), err = base + folder.Path("stderr.txt");
  std::string command = shell_prefix + std::string(ECGCONV_PATH) + " " + arguments + " >" + ShellQuote(out) + " 2>" +
                        ShellQuote(err) + " </dev/null";
  int status = system(command.c_str());
  ProgramRun run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
  remove(out.c_str());
  remove(err.c_str());
  return run;
}

}  // namespace ecgconv_run

#endif
