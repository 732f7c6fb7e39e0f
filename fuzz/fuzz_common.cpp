#include "fuzz/fuzz_common.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void FuzzCheck(bool condition, const char *what, const char *file, int line) {
  if (condition) return;
  fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  abort();
}

std::string ScratchPath(const char *name) {
  static std::string folder;
  if (folder.empty()) {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vemlot-fuzz-XXXXXX";
    char *made = mkdtemp(&pattern[0]);
    FUZZ_CHECK(made != nullptr, "cannot make a scratch folder");
    folder = made;
  }
  return folder + "/" + name;
}

void WriteWhole(const std::string &path, const uint8_t *data, size_t size) {
  FILE *file = fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr, "cannot write a scratch file");
  FUZZ_CHECK(size == 0 || fwrite(data, 1, size, file) == size, "short write of a scratch file");
  fclose(file);
}

int OpenDescriptors() {
  DIR *fds = opendir("/proc/self/fd");
  if (!fds) return -1;
  int count = 0;
  while (readdir(fds)) ++count;
  closedir(fds);
  return count;
}

namespace {

bool Matches(const uint8_t *bytes, const char *text) {
  for (int i = 0; i < 4; ++i) {
    uint8_t want = static_cast<uint8_t>(text[i]);
    uint8_t lower = (want >= 'A' && want <= 'Z') ? static_cast<uint8_t>(want + 32) : want;
    if (bytes[i] != want && bytes[i] != lower) return false;
  }
  return true;
}

}  // namespace

TrailerInfo OracleTrailer(const uint8_t *data, size_t size) {
  TrailerInfo info = {TRAILER_OTHER, 0, 0};
  if (size < 16) return info;
  const uint8_t *tag = data + size - 16;
  if (!Matches(tag, "EEL ")) return info;
  if (Matches(tag + 4, ".ECG")) {
    info.kind = TRAILER_IMAGE;
  } else if (Matches(tag + 4, ".EPL")) {
    info.kind = TRAILER_PALETTE;
  } else {
    return info;
  }
  if (size >= 32) {
    const uint8_t *dimensions = data + size - 32;
    info.width = static_cast<uint16_t>(dimensions[4] << 8 | dimensions[5]);
    info.height = static_cast<uint16_t>(dimensions[6] << 8 | dimensions[7]);
  }
  return info;
}
