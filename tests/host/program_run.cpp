/*
 * Runs a program as a child process with empty standard input, and collects its output, its error
 * text and the way it ended. The parent reads both pipes while it watches the child, so a program
 * that fills one pipe cannot stall against a parent that is only waiting. A child that stops
 * itself is handed to on_stop and then continued.
 */
#include "tests/host/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace test_run {

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const RunSettings &settings) {
  std::vector<char *> argv = {const_cast<char *>(program.c_str())};
  for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  // Pipes, not files, catch what it says: a file size limit set for the
  // program must not cut its messages.
  int out_pipe[2], err_pipe[2];
  // Closed on exec, so that a daemon the program starts (a FUSE server) does
  // not hold them open after it ends.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return ProgramRun();
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int in_fd = open("/dev/null", O_RDONLY);
    if (in_fd < 0) _exit(126);
    // Descriptors made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive execv while the
    // pipe originals close.
    dup2(in_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    for (const std::string &variable : settings.environment) putenv(const_cast<char *>(variable.c_str()));
    // A negative limit leaves the inherited one in place.
    if (settings.file_size_limit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(settings.file_size_limit),
                             static_cast<rlim_t>(settings.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end, read would never report end of file and the loop would not
  // finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProgramRun run;
  pollfd pipes[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *said[2] = {&run.out, &run.err};
  int status = 0;
  bool ended = false;
  for (int open_pipes = 2; open_pipes > 0 || !ended;) {
    // The 10 ms timeout lets the loop reach waitpid even when the child prints nothing.
    if (open_pipes > 0 && poll(pipes, 2, 10) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (pipes[i].fd < 0 || !(pipes[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        ssize_t got = read(pipes[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          said[i]->append(buffer, static_cast<size_t>(got));
        } else {
          close(pipes[i].fd);
          // poll ignores negative descriptors, so the other pipe can go on alone.
          pipes[i].fd = -1;
          --open_pipes;
        }
      }
    }
    if (ended) continue;
    // With both pipes closed there is nothing left to read, so the wait may block. WUNTRACED
    // reports stops as well as ends.
    pid_t changed = waitpid(child, &status, (open_pipes > 0 ? WNOHANG : 0) | WUNTRACED);
    if (changed != child) continue;
    if (WIFSTOPPED(status)) {
      if (settings.on_stop) settings.on_stop(child);
      kill(child, SIGCONT);
    } else {
      ended = true;
    }
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace test_run
