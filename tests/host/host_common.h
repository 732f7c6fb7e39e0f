// The parts of the two hosts that do not depend on how the plug-in's calls
// reach them: watching its opens and closes, and reading a block it gave.
#ifndef VEMLOT_TESTS_HOST_COMMON_H
#define VEMLOT_TESTS_HOST_COMMON_H

#include <stdio.h>

#include <mutex>

namespace host {

typedef FILE *(*OpenFunction)(const char *, const char *);
typedef int (*CloseFunction)(FILE *);

// Records the open, runs the BeforeOpen hook, then opens with `real`.
FILE *ObserveOpen(OpenFunction real, const char *path, const char *mode);
// Records the close, then closes with `real`.
int ObserveClose(CloseFunction real, FILE *file);
// Forgets the paths seen and the hook; files still open stay counted.
void ForgetOpens();

// Held by every observer while it records, so that host threads decoding at
// once keep the records whole.
std::recursive_mutex &ObserverLock();

}  // namespace host

#endif
