// The sets of output files on disk, shared by the POSIX and the Windows
// placing of outputs: the lock every change to them and to their files is
// made under, so that whatever ends the run early (the thread that takes the
// signals, or the console's handler on Windows) sees each file and its record
// change together. Internal to ecgconv's output files.
#ifndef VEMLOT_PROGUTIL_OUTPUT_REGISTRY_H
#define VEMLOT_PROGUTIL_OUTPUT_REGISTRY_H

#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "progutil/output_file.h"

struct OutputRegistry {
  std::mutex lock;
  std::set<OutputFiles *> live;
  std::vector<std::string> folders_made;  // in the order made
};

// The one registry. Never destroyed: the end of a run may take its lock
// while the program is ending.
OutputRegistry &TheOutputRegistry();

// Takes the registry's lock, for good, and takes back every set in flight;
// returns the message that says which ("ecgconv: interrupted; ... not
// finished"), on a line of its own after a progress bar when `after_progress`.
std::string TakeBackEveryOutputForTheEnd(bool after_progress);

// Whether the run is ending (progutil/signals.cpp): a signal taken, or sent
// and not yet taken. A thread that sees it takes no step and calls
// WaitForTheEnd, which never returns.
bool RunIsEnding();
[[noreturn]] void WaitForTheEnd();

// The mode a new file gets (0666 less the umask), read once before threads start.
mode_t NewFileMode();

#endif
