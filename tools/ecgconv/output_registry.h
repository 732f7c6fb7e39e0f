// The sets of output files on disk, shared by the POSIX and the Windows
// placing of outputs: the lock every change to them and to their files is
// made under, so that whatever ends the run early (the thread that takes the
// signals, or the console's handler on Windows) sees each file and its record
// change together. Internal to ecgconv's output files.
#ifndef VEMLOT_TOOLS_ECGCONV_OUTPUT_REGISTRY_H
#define VEMLOT_TOOLS_ECGCONV_OUTPUT_REGISTRY_H

#include <mutex>
#include <set>

#include "tools/ecgconv/output_file.h"

struct OutputRegistry {
  std::mutex lock;
  std::set<OutputFiles *> live;
};

// The one registry. Never destroyed: the end of a run may take its lock
// while the program is ending.
OutputRegistry &TheOutputRegistry();

#endif
