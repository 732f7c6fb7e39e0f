// ecgconv's runs over its FILEs: every FILE in order, a loose picture or PNG
// one entry, a disk image the entries its pictures are, all in one plan
// (progutil/plan.h), converted side by side and reported in that order.
#ifndef VEMLOT_TOOLS_ECGCONV_RUN_H
#define VEMLOT_TOOLS_ECGCONV_RUN_H

#include "tools/ecgconv/options.h"

// Converts every entry (RUN_CONVERT or RUN_TO_ECG) and says what became of
// each on stderr: the exit status (0, or 1 when one failed or was damaged).
int ConvertEntries(const EcgconvOptions &options);

// --info: what each FILE is on stdout, a disk image's pictures and palettes
// after its own line. The exit status: 1 when a FILE or a file inside cannot
// be read or is no picture or palette.
int DescribeEntries(const EcgconvOptions &options);

#endif
