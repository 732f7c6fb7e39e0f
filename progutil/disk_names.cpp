#include "progutil/disk_names.h"

#include <stdio.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <mutex>

namespace {

bool IsLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

bool MustEscape(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '/' || byte == '%'; }

void Escape(unsigned char byte, std::string *out) {
  char text[4];
  snprintf(text, sizeof text, "%%%02X", byte);
  *out += text;
}

// `length` bytes from `from` to `to` (the code page names): false when they
// do not convert whole.
bool Recode(const char *from_code, const char *to_code, const char *bytes, size_t length, std::string *out) {
#ifdef _WIN32
  // Windows' own code page 932, the table the C library's CP932 follows.
  const UINT from = from_code[0] == 'C' ? 932 : CP_UTF8, to = to_code[0] == 'C' ? 932 : CP_UTF8;
  wchar_t wide[4];
  int units = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length), wide, 4);
  char buffer[8];
  BOOL defaulted = FALSE;
  int got = units > 0 ? WideCharToMultiByte(to, 0, wide, units, buffer, sizeof buffer, nullptr,
                                            to == 932 ? &defaulted : nullptr)
                      : 0;
  if (got <= 0 || defaulted) return false;
  out->append(buffer, static_cast<size_t>(got));
  return true;
#else
  // Opened once each: a name of a large image is converted a character at a time.
  static std::mutex lock;
  static iconv_t to_utf8 = iconv_open("UTF-8", "CP932"), to_cp932 = iconv_open("CP932", "UTF-8");
  std::lock_guard<std::mutex> held(lock);
  iconv_t converter = from_code[0] == 'C' && to_code[0] == 'U' ? to_utf8 : to_cp932;
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  char buffer[8];
  char *in = const_cast<char *>(bytes), *put = buffer;
  size_t in_left = length, out_left = sizeof buffer;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  bool ok = iconv(converter, &in, &in_left, &put, &out_left) != static_cast<size_t>(-1) && in_left == 0;
  if (ok) out->append(buffer, put - buffer);
  return ok;
#endif
}

enum Converted { CONVERTED, NO_UTF8_FORM, ANOTHER_CODES_FORM };

// One character (1 or 2 bytes) of code page 932 as UTF-8, appended to `out`
// only when that form turns back into these very bytes.
Converted ConvertCharacter(const char *bytes, size_t length, std::string *out) {
  std::string utf8, back;
  if (!Recode("CP932", "UTF-8", bytes, length, &utf8)) return NO_UTF8_FORM;
  if (!Recode("UTF-8", "CP932", utf8.data(), utf8.size(), &back) || back != std::string(bytes, length)) {
    return ANOTHER_CODES_FORM;
  }
  *out += utf8;
  return CONVERTED;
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
    Converted converted = ConvertCharacter(shift_jis.data() + i, length, &out);
    if (converted == CONVERTED) {
      i += length;
    } else if (converted == ANOTHER_CODES_FORM) {
      // Every byte of it, so that the name stays its own.
      for (size_t k = 0; k < length; ++k) Escape(static_cast<unsigned char>(shift_jis[i + k]), &out);
      i += length;
    } else {
      // Only the byte that failed: the next may start a character of its own.
      Escape(byte, &out);
      ++i;
    }
  }
  return out;
}

std::string FoldHumanName(const std::string &name) {
  std::string folded = name;
  for (size_t i = 0; i < folded.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(folded[i]);
    if (IsLeadByte(byte)) {
      ++i;  // its second byte is part of the character, never a letter
    } else if (byte >= 'A' && byte <= 'Z') {
      folded[i] = static_cast<char>(byte + ('a' - 'A'));
    }
  }
  return folded;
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
