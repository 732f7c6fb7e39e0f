// Names of files inside disk images and archives, as ecgconv and the page
// show them and write them: the stored bytes (Human68k's Shift-JIS, or a ZIP
// member's UTF-8) turned into this system's UTF-8, and compared as Human68k
// compares them.
#ifndef VEMLOT_PROGUTIL_DISK_NAMES_H
#define VEMLOT_PROGUTIL_DISK_NAMES_H

#include <string>

// What a stored name's bytes are. No LHA header and no disk image says:
// Human68k's and MS-DOS's tools wrote Shift-JIS; a ZIP member is UTF-8 where
// its bytes are (archive/archive.h says why that is the rule).
enum StoredNameEncoding {
  NAME_SHIFT_JIS = 0,  // code page 932, where 0x5C is '\' and a trail byte alike
  NAME_UTF8,
};

// One name (no '/') of stored bytes as UTF-8. Nothing is dropped: a byte
// that does not convert, a byte no name may hold here ('/', controls, DEL;
// of UTF-8, the C1 controls' bytes too) and '%' itself each become "%XX",
// two upper-case hex digits, so every escaped name reads back to its bytes
// and no two names meet. In Shift-JIS, a character whose UTF-8 form turns
// back into other bytes (code page 932 gives several codes one character:
// ED 40 and FA 5C are both U+7E8A) has each of its bytes escaped unless it
// is the code the character turns back into, so two names never become one.
// "." and ".." become "%2E" and "%2E%2E", an empty name (one of spaces
// alone) "%20".
std::string StoredNameToUtf8(const std::string &bytes, StoredNameEncoding encoding);

// The same for Human68k's Shift-JIS names.
inline std::string HumanNameToUtf8(const std::string &shift_jis) { return StoredNameToUtf8(shift_jis, NAME_SHIFT_JIS); }

// Whether two stored names are one name to Human68k: ASCII letters match
// in either case, except where they are the second byte of a two-byte
// Shift-JIS character, which must match exactly. (UTF-8 holds ASCII bytes
// only as ASCII characters, so there every ASCII letter matches either case.)
bool SameStoredName(const std::string &a, const std::string &b, StoredNameEncoding encoding);
inline bool SameHumanName(const std::string &a, const std::string &b) { return SameStoredName(a, b, NAME_SHIFT_JIS); }

// `name` with the ASCII letters that match in either case made small
// (never a Shift-JIS character's second byte): two names are SameStoredName
// exactly when these are equal, so a folder's names can be indexed by it.
std::string FoldStoredName(const std::string &name, StoredNameEncoding encoding);
inline std::string FoldHumanName(const std::string &name) { return FoldStoredName(name, NAME_SHIFT_JIS); }

#endif
