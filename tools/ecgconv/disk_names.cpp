#include "tools/ecgconv/disk_names.h"

#include <stdio.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

bool IsLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

bool MustEscape(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '/' || byte == '%'; }

void Escape(unsigned char byte, std::string *out) {
  char text[4];
  snprintf(text, sizeof text, "%%%02X", byte);
  *out += text;
}

// One character (1 or 2 bytes) converted by the C library's code page 932;
// false when it has no UTF-8 form.
bool ConvertCharacter(const char *bytes, size_t length, std::string *out) {
#ifdef _WIN32
  // Windows' own code page 932, the table the C library's CP932 follows.
  wchar_t wide[2];
  int units = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length), wide, 2);
  char buffer[8];
  int got = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, buffer, sizeof buffer, nullptr, nullptr) : 0;
  if (got <= 0) return false;
  out->append(buffer, static_cast<size_t>(got));
  return true;
#else
  static iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  char buffer[8];
  char *in = const_cast<char *>(bytes), *to = buffer;
  size_t in_left = length, out_left = sizeof buffer;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in, &in_left, &to, &out_left) == static_cast<size_t>(-1) || in_left != 0) return false;
  out->append(buffer, to - buffer);
  return true;
#endif
}

unsigned char Fold(unsigned char byte) { return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte; }

}  // namespace

std::string HumanNameToUtf8(const std::string &shift_jis) {
  // A name of spaces alone, which trimming left empty, would vanish from its path.
  if (shift_jis.empty()) return "%20";
  if (shift_jis == ".") return "%2E";
  if (shift_jis == "..") return "%2E%2E";
  std::string out;
  for (size_t i = 0; i < shift_jis.size();) {
    unsigned char byte = static_cast<unsigned char>(shift_jis[i]);
    if (MustEscape(byte)) {
      Escape(byte, &out);
      ++i;
      continue;
    }
    size_t length = IsLeadByte(byte) && i + 1 < shift_jis.size() ? 2 : 1;
    if (ConvertCharacter(shift_jis.data() + i, length, &out)) {
      i += length;
    } else {
      // Only the byte that failed: the next may start a character of its own.
      Escape(byte, &out);
      ++i;
    }
  }
  return out;
}

bool SameHumanName(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (IsLeadByte(x)) {
      if (x != y || i + 1 >= a.size() || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (Fold(x) != Fold(y)) return false;
  }
  return true;
}
