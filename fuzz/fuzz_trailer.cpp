// The trailer reader on any file contents: it must classify as the oracle
// does and close what it opened.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = ScratchPath("trailer.bin");
  WriteWhole(path, data, size);
  int descriptors = OpenDescriptors();
  TrailerInfo got = ReadTrailer(path.c_str());
  FUZZ_CHECK(OpenDescriptors() == descriptors, "ReadTrailer left a file open");
  TrailerInfo want = OracleTrailer(data, size);
  FUZZ_CHECK(got.kind == want.kind, "kind differs from the oracle");
  if (want.kind == TRAILER_IMAGE || want.kind == TRAILER_PALETTE) {
    FUZZ_CHECK(got.width == want.width && got.height == want.height, "size differs from the oracle");
  }
  return 0;
}
