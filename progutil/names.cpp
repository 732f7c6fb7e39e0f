#include "progutil/names.h"

#include <stddef.h>

#include "portable/decode.h"

namespace {

bool IsShiftJisLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
bool IsShiftJisTrail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC); }

// The character at `i`: how many bytes it has, and whether it must be
// escaped. A C1 control in UTF-8 is the two bytes C2 80..C2 9F. In a name
// that is not UTF-8 (Shift-JIS, say), a lead byte and its second byte are
// one character and print as they are; a byte 0x80..0x9F that starts none is
// a C1 control, which an 8-bit terminal takes as one (0x9B is CSI).
size_t CharacterAt(const std::string &name, size_t i, bool utf8, bool *escaped) {
  unsigned char byte = static_cast<unsigned char>(name[i]);
  unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
  *escaped = byte < 0x20 || byte == 0x7F;
  if (*escaped || byte < 0x80) return 1;
  if (utf8) {
    *escaped = byte == 0xC2 && next >= 0x80 && next <= 0x9F;
    return *escaped ? 2 : 1;
  }
  if (IsShiftJisLead(byte) && i + 1 < name.size() && IsShiftJisTrail(next)) return 2;
  *escaped = byte <= 0x9F;
  return 1;
}

void AppendEscaped(unsigned char byte, std::string *out) {
  static const char kNamed[] = "abtnvfr";  // \a is 7, through \r at 13
  if (byte >= 7 && byte <= 13) {
    *out += '\\';
    *out += kNamed[byte - 7];
    return;
  }
  const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                        static_cast<char>('0' + (byte & 7))};
  out->append(octal, sizeof octal);
}

}  // namespace

std::string QuoteName(const std::string &name) {
  bool utf8 = EcgIsUtf8(name);
  bool needed = false;
  for (size_t i = 0; i < name.size() && !needed;) i += CharacterAt(name, i, utf8, &needed);
  if (!needed) return name;

  // Runs of plain bytes go in '...', runs of escaped ones in $'...', and a
  // quote between them as \', as coreutils writes them.
  enum { OUTSIDE, PLAIN, ESCAPED } run = OUTSIDE;
  std::string out;
  for (size_t i = 0; i < name.size();) {
    bool escaped = false;
    size_t length = CharacterAt(name, i, utf8, &escaped);
    if (escaped) {
      if (run == PLAIN) out += '\'';
      if (run != ESCAPED) out += "$'";
      run = ESCAPED;
      for (size_t k = 0; k < length; ++k) AppendEscaped(static_cast<unsigned char>(name[i + k]), &out);
      i += length;
      continue;
    }
    if (length == 2) {  // a Shift-JIS character, printed whole
      if (run == ESCAPED) out += '\'';
      if (run != PLAIN) out += '\'';
      run = PLAIN;
      out.append(name, i, 2);
      i += 2;
      continue;
    }
    if (name[i] == '\'') {
      if (run != OUTSIDE) out += '\'';
      out += "\\'";
      run = OUTSIDE;
    } else {
      if (run == ESCAPED) out += '\'';
      if (run != PLAIN) out += '\'';
      run = PLAIN;
      out += name[i];
    }
    ++i;
  }
  if (run != OUTSIDE) out += '\'';
  return out;
}
