// The byte builders of the fixtures: no test framework, so that the fuzzers'
// seed maker uses them too.
#include "tests/host/fixtures.h"

namespace fixture {

Bytes Trailer(const char tag[4], const char type[4], uint16_t width, uint16_t height) {
  Bytes trailer(32);
  for (size_t i = 0; i < trailer.size(); ++i) trailer[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
  trailer[4] = static_cast<unsigned char>(width >> 8);
  trailer[5] = static_cast<unsigned char>(width);
  trailer[6] = static_cast<unsigned char>(height >> 8);
  trailer[7] = static_cast<unsigned char>(height);
  for (int i = 0; i < 4; ++i) {
    trailer[16 + i] = static_cast<unsigned char>(tag[i]);
    trailer[20 + i] = static_cast<unsigned char>(type[i]);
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
