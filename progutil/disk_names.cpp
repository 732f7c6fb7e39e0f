#include "progutil/disk_names.h"

#include <stdio.h>
#ifdef _WIN32
#include <windows.h>
#elif defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <iconv.h>
#endif

#include <mutex>

#include "portable/decode.h"

namespace {

bool IsLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

bool MustEscape(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '/' || byte == '%'; }

#ifdef __EMSCRIPTEN__
// The page's worker converts with the browser's Shift_JIS decoder, the
// Encoding Standard's, which is code page 932's table, and the codes it
// reads back (web/src/code-page-932.js): the bytes written to `out`, or -1.
EM_JS(int, recode_code_page_932, (int to_utf8, const char *bytes, size_t length, char *out, size_t room), {
  return Module.recodeCodePage932 ? Module.recodeCodePage932(to_utf8, bytes >>> 0, length >>> 0, out >>> 0, room >>> 0)
                                  : -1;
});
#endif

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
#elif defined(__EMSCRIPTEN__)
  (void)to_code;  // the other of the two
  char buffer[8];
  int got = recode_code_page_932(from_code[0] == 'C', bytes, length, buffer, sizeof buffer);
  if (got <= 0) return false;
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

bool IsTwoByteStart(const std::string &name, size_t i, StoredNameEncoding encoding) {
  return encoding == NAME_SHIFT_JIS && IsLeadByte(static_cast<unsigned char>(name[i]));
}

}  // namespace

std::string StoredNameToUtf8(const std::string &bytes, StoredNameEncoding encoding) {
  // A name of spaces alone, which trimming left empty, would vanish from its path.
  if (bytes.empty()) return "%20";
  if (bytes == ".") return "%2E";
  if (bytes == "..") return "%2E%2E";
  // Bytes that are not UTF-8 after all are read by the archives' rule for them.
  if (encoding == NAME_UTF8 && !EcgIsUtf8(bytes)) encoding = NAME_SHIFT_JIS;
  const unsigned char *at = reinterpret_cast<const unsigned char *>(bytes.data());
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char byte = at[i];
    if (MustEscape(byte)) {
      Escape(byte, &out);
      ++i;
      continue;
    }
    if (encoding == NAME_UTF8) {
      // Of UTF-8, a C1 control (U+0080 to U+009F: C2 80 to C2 9F) acts on a
      // terminal as the controls below 0x20 do; every other byte is kept.
      if (byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
        Escape(byte, &out);
        Escape(static_cast<unsigned char>(bytes[i + 1]), &out);
        i += 2;
      } else {
        out += static_cast<char>(byte);
        ++i;
      }
      continue;
    }
    size_t length = IsLeadByte(byte) && i + 1 < bytes.size() ? 2 : 1;
    Converted converted = ConvertCharacter(bytes.data() + i, length, &out);
    if (converted == CONVERTED) {
      i += length;
    } else if (converted == ANOTHER_CODES_FORM) {
      // Every byte of it, so that the name stays its own.
      for (size_t k = 0; k < length; ++k) Escape(at[i + k], &out);
      i += length;
    } else {
      // Only the byte that failed: the next may start a character of its own.
      Escape(byte, &out);
      ++i;
    }
  }
  return out;
}

std::string FoldStoredName(const std::string &name, StoredNameEncoding encoding) {
  std::string folded = name;
  for (size_t i = 0; i < folded.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(folded[i]);
    if (IsTwoByteStart(folded, i, encoding)) {
      ++i;  // its second byte is part of the character, never a letter
    } else if (byte >= 'A' && byte <= 'Z') {
      folded[i] = static_cast<char>(byte + ('a' - 'A'));
    }
  }
  return folded;
}

bool SameStoredName(const std::string &a, const std::string &b, StoredNameEncoding encoding) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (IsTwoByteStart(a, i, encoding)) {
      if (x != y || i + 1 >= a.size() || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (Fold(x) != Fold(y)) return false;
  }
  return true;
}
