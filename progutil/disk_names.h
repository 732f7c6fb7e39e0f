// Names of files inside disk images, as ecgconv shows them and writes them:
// Human68k's Shift-JIS names turned into this system's UTF-8, and compared
// as Human68k compares them.
#ifndef VEMLOT_PROGUTIL_DISK_NAMES_H
#define VEMLOT_PROGUTIL_DISK_NAMES_H

#include <string>

// One name (no '/') of Shift-JIS bytes (code page 932, where 0x5C is '\')
// as UTF-8. Nothing is dropped: a byte that does not convert, a byte no name
// may hold here ('/', controls, DEL) and '%' itself each become "%XX", two
// upper-case hex digits, so every escaped name reads back to its bytes and
// no two names meet. A character whose UTF-8 form turns back into other
// bytes (code page 932 gives several codes one character: ED 40 and FA 5C
// are both U+7E8A) has each of its bytes escaped unless it is the code the
// character turns back into, so two names never become one. "." and ".."
// become "%2E" and "%2E%2E", an empty name (one of spaces alone) "%20".
std::string HumanNameToUtf8(const std::string &shift_jis);

// Whether two Shift-JIS names are one name to Human68k: ASCII letters match
// in either case, except where they are the second byte of a two-byte
// character, which must match exactly.
bool SameHumanName(const std::string &a, const std::string &b);

// `name` with the ASCII letters Human68k matches in either case made small
// (never a character's second byte): two names are SameHumanName exactly
// when these are equal, so a folder's names can be indexed by it.
std::string FoldHumanName(const std::string &name);

#endif
