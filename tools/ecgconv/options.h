// ecgconv's command line: what the user asked for, read and checked before
// anything is read from a FILE, every contradiction a usage error (status 2).
#ifndef VEMLOT_TOOLS_ECGCONV_OPTIONS_H
#define VEMLOT_TOOLS_ECGCONV_OPTIONS_H

#include <string>
#include <vector>

#include "tools/ecgconv/convert.h"
#include "tools/ecgconv/to_ecg.h"

enum RunMode {
  RUN_CONVERT,     // pictures (loose or inside disk images) to PNG or BMP
  RUN_INFO,        // --info: say what each FILE is
  RUN_TO_ECG,      // --to-ecg: PNGs to ECG pictures
  RUN_TO_ECG_INFO, // --to-ecg --info
  RUN_THUMBNAIL,   // --thumbnail SIZE IN OUT
  RUN_HELP,
  RUN_VERSION,
};

struct EcgconvOptions {
  RunMode mode = RUN_CONVERT;
  ConvertOptions convert;
  ToEcgOptions to_ecg;
  std::vector<std::string> files;
  // --inside, each as --info shows a path: folders separated by '/', none
  // leading ("CG/END.ECG"; Human68k's own "\CG\END.ECG" is taken too).
  std::vector<std::string> inside;
  std::string palette_file;       // -p, "" for none
  std::string thumbnail_size;     // --thumbnail's SIZE
  unsigned jobs = 1;
};

// The usage text --help prints, and a usage error after its message.
extern const char kEcgconvUsage[];

// Reads the command line into `options`: -1 when the run goes on, else the
// status to end with (2 for a usage error, said on stderr).
int ReadCommandLine(int argc, char **argv, EcgconvOptions *options);

#endif
