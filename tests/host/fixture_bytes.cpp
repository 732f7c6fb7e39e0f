// The byte builders of the fixtures: no test framework, so that the fuzzers'
// seed maker uses them too.
#include "tests/host/fixtures.h"

#include "format/trailer.h"

namespace fixture {

Bytes Trailer(const char tag[4], const char type[4], uint16_t width, uint16_t height) {
  Bytes trailer(TRAILER_BYTES);
  WriteTrailer(type, width, height, trailer.data());
  for (int i = 0; i < 4; ++i) trailer[16 + i] = static_cast<unsigned char>(tag[i]);
  // The bytes readers never interpret get a pattern instead of the writer's
  // zeros, so a reader that looked at them would be caught.
  for (size_t i : {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31}) {
    trailer[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
  }
  return trailer;
}

Bytes TagBlock(const char type[4]) {
  Bytes trailer = Trailer("EEL ", type, 1, 1);
  return Bytes(trailer.begin() + 16, trailer.end());
}

Bytes Concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Ecg(uint16_t width, uint16_t height, const Bytes &body) {
  return Concat(body, Trailer("EEL ", ".ECG", width, height));
}

Bytes Words(const std::vector<uint16_t> &words) {
  Bytes bytes;
  for (uint16_t word : words) {
    bytes.push_back(static_cast<unsigned char>(word >> 8));
    bytes.push_back(static_cast<unsigned char>(word));
  }
  return bytes;
}

Bytes Epl(uint16_t width, uint16_t height, const std::vector<uint16_t> &words) {
  return Concat(Words(words), Trailer("EEL ", ".EPL", width, height));
}

Bytes Counting(size_t count, unsigned char first) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(first + i);
  return bytes;
}

}  // namespace fixture
