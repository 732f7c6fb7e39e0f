// Byte-order and text-matching helpers shared by the ECG/EPL readers and
// writers and the DIB writer. Files are big-endian; records handed to a host are little-endian.
#ifndef VEMLOT_FORMAT_BYTES_H
#define VEMLOT_FORMAT_BYTES_H

#include <stdint.h>

inline uint16_t ReadBigEndian16(const unsigned char *bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline void WriteBigEndian16(unsigned char *to, uint16_t value) {
  to[0] = static_cast<unsigned char>(value >> 8);
  to[1] = static_cast<unsigned char>(value);
}

inline void WriteLittleEndian16(unsigned char *to, uint32_t value) {
  to[0] = static_cast<unsigned char>(value);
  to[1] = static_cast<unsigned char>(value >> 8);
}

inline void WriteLittleEndian32(unsigned char *to, uint32_t value) {
  WriteLittleEndian16(to, value);
  WriteLittleEndian16(to + 2, value >> 16);
}

// True when the four bytes equal the four characters of `expected`, where a
// letter A to Z also matches its lower case. Only ASCII letters fold, whatever
// the locale, so the space of "EEL " and the dot of ".ECG" must be exact.
inline bool MatchText4IgnoringCase(const unsigned char *bytes, const char expected[4]) {
  for (int i = 0; i < 4; ++i) {
    unsigned char want = static_cast<unsigned char>(expected[i]);
    unsigned char got = bytes[i];
    bool letter = want >= 'A' && want <= 'Z';
    if (got != want && !(letter && got == want + ('a' - 'A'))) return false;
  }
  return true;
}

#endif
