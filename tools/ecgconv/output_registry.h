// The sets of output files on disk, shared by the POSIX and the Windows
// placing of outputs: the lock every change to them and to their files is
// made under, so that whatever ends the run early (the thread that takes the
// signals, or the console's handler on Windows) sees each file and its record
// change together. Internal to ecgconv's output files.
#ifndef VEMLOT_TOOLS_ECGCONV_OUTPUT_REGISTRY_H
#define VEMLOT_TOOLS_ECGCONV_OUTPUT_REGISTRY_H

#include <mutex>
#include <set>
#include <string>

#include "tools/ecgconv/output_file.h"

struct OutputRegistry {
  std::mutex lock;
  std::set<OutputFiles *> live;
};

// The one registry. Never destroyed: the end of a run may take its lock
// while the program is ending.
OutputRegistry &TheOutputRegistry();

// Takes the registry's lock, for good, and takes back every set in flight;
// returns the message that says which ("ecgconv: interrupted; ... not
// finished"), on a line of its own after a progress bar when `after_progress`.
std::string TakeBackEveryOutputForTheEnd(bool after_progress);

#endif
