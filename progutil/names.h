// File names as ecgconv prints them in messages.
#ifndef VEMLOT_PROGUTIL_NAMES_H
#define VEMLOT_PROGUTIL_NAMES_H

#include <string>

// `name` as it is, unless it holds bytes that would act on a terminal or
// forge a line of the report: C0 controls, DEL, and C1 controls (in UTF-8
// where the whole name is UTF-8; otherwise the bytes 0x80 to 0x9F that start
// no Shift-JIS character, 0x9B an 8-bit terminal's CSI among them). Such a name comes in the shell-escape quoting of
// coreutils' ls and mv ('a'$'\n''b'), which pastes back into a shell as the
// very name. Other bytes above 0x7F print as they are, so UTF-8 and Shift-JIS
// names read normally.
std::string QuoteName(const std::string &name);

#endif
