// The trailer classification on any file contents: it must agree with the
// oracle, whether it is handed the last 32 bytes or the whole file.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t tail_bytes = size < TRAILER_BYTES ? size : TRAILER_BYTES;
  TrailerInfo got = ClassifyTrailer(data + size - tail_bytes, tail_bytes);
  TrailerInfo whole = ClassifyTrailer(data, size);
  TrailerInfo want = OracleTrailer(data, size);
  FUZZ_CHECK(got.kind == want.kind && whole.kind == want.kind, "kind differs from the oracle");
  FUZZ_CHECK(got.kind != TRAILER_NO_FILE, "bytes in hand classified as no file");
  if (want.kind == TRAILER_IMAGE || want.kind == TRAILER_PALETTE) {
    FUZZ_CHECK(got.width == want.width && got.height == want.height, "size differs from the oracle");
    FUZZ_CHECK(whole.width == want.width && whole.height == want.height, "size differs with the whole file");
  }
  return 0;
}
