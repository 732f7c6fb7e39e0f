#include "progutil/names.h"

#include <stddef.h>

namespace {

bool IsValidUtf8(const std::string &text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// How many bytes at `i` form a character to escape: 0 for none. A C1
// control in UTF-8 is the two bytes C2 80..C2 9F; elsewhere those bytes may
// be Shift-JIS and are left alone.
size_t EscapedLength(const std::string &name, size_t i, bool utf8) {
  unsigned char byte = static_cast<unsigned char>(name[i]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  if (utf8 && byte == 0xC2 && i + 1 < name.size()) {
    unsigned char next = static_cast<unsigned char>(name[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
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
  bool utf8 = IsValidUtf8(name);
  bool needed = false;
  for (size_t i = 0; i < name.size() && !needed; ++i) needed = EscapedLength(name, i, utf8) != 0;
  if (!needed) return name;

  // Runs of plain bytes go in '...', runs of escaped ones in $'...', and a
  // quote between them as \', as coreutils writes them.
  enum { OUTSIDE, PLAIN, ESCAPED } run = OUTSIDE;
  std::string out;
  for (size_t i = 0; i < name.size();) {
    size_t escaped = EscapedLength(name, i, utf8);
    if (escaped) {
      if (run == PLAIN) out += '\'';
      if (run != ESCAPED) out += "$'";
      run = ESCAPED;
      for (size_t k = 0; k < escaped; ++k) AppendEscaped(static_cast<unsigned char>(name[i + k]), &out);
      i += escaped;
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
