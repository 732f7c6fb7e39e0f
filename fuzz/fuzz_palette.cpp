// The plug-in's derived paths on any path bytes, and the palette conversion
// on any palette file contents, in memory.
//
// Input: byte 0 options (bit 0: Shift-JIS code page), bytes 1-2 the length
// of the path that follows (at most 300), the path's bytes, then the palette
// file's contents.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "format/palette.h"
#include "plugin/palette_file.h"
#include "fuzz/fuzz_common.h"
#include "platform/standin.h"

namespace {

// The table LoadPalette should fill from a file of these bytes, or false
// when it should refuse the file.
bool OracleTable(const uint8_t *data, size_t size, PaletteTable *table) {
  TrailerInfo trailer = OracleTrailer(data, size);
  if (trailer.kind == TRAILER_IMAGE) return false;
  size_t count = 512;
  if (trailer.kind == TRAILER_PALETTE) {
    uint64_t words = static_cast<uint64_t>(trailer.width) * trailer.height;
    count = words >= 256 ? 512 : static_cast<size_t>(words * 2);
  }
  if (count > size) count = size;
  uint8_t body[512] = {0};
  memcpy(body, data, count);
  for (int i = 0; i < 256; ++i) {
    unsigned word = body[2 * i] << 8 | body[2 * i + 1];
    auto widen = [](unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); };
    table->entries[i].green = widen(word >> 11 & 31);
    table->entries[i].red = widen(word >> 6 & 31);
    table->entries[i].blue = widen(word >> 1 & 31);
    table->entries[i].reserved = 0;
  }
  return true;
}

bool SameTable(const PaletteTable &a, const PaletteTable &b) { return memcmp(&a, &b, sizeof a) == 0; }

// A destination at the very end of its own allocation, so that a byte
// written past PALETTE_PATH_BYTES is an overflow AddressSanitizer sees.
struct GuardedPath {
  char *bytes = static_cast<char *>(malloc(PALETTE_PATH_BYTES));
  ~GuardedPath() { free(bytes); }
};

bool StartsWith(const char *text, const char *prefix, size_t n) { return strncmp(text, prefix, n) == 0; }

bool EndsWith(const char *text, const char *suffix) {
  size_t n = strlen(text), m = strlen(suffix);
  return n >= m && memcmp(text + n - m, suffix, m) == 0;
}

void CheckDerivedPaths(const char *path) {
  size_t length = strlen(path);
  GuardedPath companion, fallback;
  if (ReplaceExtension(path, companion.bytes, "EPL") == 0) {
    size_t n = strlen(companion.bytes);
    FUZZ_CHECK(n < PALETTE_PATH_BYTES && EndsWith(companion.bytes, ".EPL"), "companion path malformed");
    FUZZ_CHECK(StartsWith(companion.bytes, path, n - 4), "companion does not keep the picture's path");
  } else {
    FUZZ_CHECK(companion.bytes[0] == 0, "a companion that does not fit must be left empty");
    FUZZ_CHECK(length + 4 >= PALETTE_PATH_BYTES, "a companion that fits was refused");
  }
  if (DefaultPalettePath(path, fallback.bytes) == 0) {
    size_t n = strlen(fallback.bytes);
    FUZZ_CHECK(n < PALETTE_PATH_BYTES && EndsWith(fallback.bytes, "default.epl"), "default path malformed");
    FUZZ_CHECK(n == 11 || StartsWith(fallback.bytes, path, n - 12), "default path leaves the picture's folder");
  } else {
    FUZZ_CHECK(fallback.bytes[0] == 0, "a default path that does not fit must be left empty");
    FUZZ_CHECK(length + 12 >= PALETTE_PATH_BYTES, "a default path that fits was refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  StandinSetCodePage((data[0] & 1) ? 932 : 1252);
  size_t path_length = (static_cast<size_t>(data[1]) << 8 | data[2]) % 301;
  if (path_length > size - 3) path_length = size - 3;
  std::string path(reinterpret_cast<const char *>(data + 3), path_length);
  const uint8_t *contents = data + 3 + path_length;
  size_t contents_size = size - 3 - path_length;
  CheckDerivedPaths(path.c_str());

  PaletteTable want, got;
  memset(&got, 0x5A, sizeof got);
  PaletteTable untouched = got;
  bool usable = OracleTable(contents, contents_size, &want);
  int result = ConvertPaletteFile(contents, contents_size, &got);
  FUZZ_CHECK(result == (usable ? 0 : 1), "the conversion's result differs from the oracle");
  FUZZ_CHECK(usable ? SameTable(got, want) : SameTable(got, untouched), "the table differs from the oracle");
  return 0;
}
