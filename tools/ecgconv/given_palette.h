// What --palette accepts: a file that is a palette, nothing else.
#ifndef VEMLOT_TOOLS_ECGCONV_GIVEN_PALETTE_H
#define VEMLOT_TOOLS_ECGCONV_GIVEN_PALETTE_H

#include <string>

// Whether the file at `path` is a palette as a user gives one: a regular
// file that is either tagged (it ends in the ".EPL" trailer, which names at
// least one colour word, and holds those words before it; a tagged palette
// of fewer than 256 words is black past them, as the plug-in shows it) or
// raw (no trailer, exactly the 512 bytes of 256 colour words). The lookup
// beside a picture is more lenient, as the plug-in's is; a file named on the
// command line that is none of these (a PNG, an empty file, /dev/null) is a
// mistake to say, not colours to guess from. False with `error` saying why.
bool IsGivenPalette(const char *path, std::string *error);

#endif
