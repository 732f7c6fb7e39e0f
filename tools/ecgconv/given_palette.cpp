#include "tools/ecgconv/given_palette.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "format/palette.h"
#include "format/trailer.h"
#include "portable/decode.h"
#include "portable/file.h"
#include "portable/file_calls.h"

bool IsGivenPalette(const char *path, std::string *error) {
  FileStatus info;
  if (FileStatusOf(path, &info) != 0) {
    *error = std::string("cannot be read: ") + strerror(errno);
    return false;
  }
  // Checked before anything opens it: a FIFO would block the open.
  if (!S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file";
    return false;
  }
  TrailerInfo trailer = EcgReadTrailer(path);
  uint64_t bytes = static_cast<uint64_t>(info.st_size);
  const uint64_t raw_bytes = 2 * PALETTE_ENTRIES;
  switch (trailer.kind) {
    case TRAILER_PALETTE: {
      uint64_t words = static_cast<uint64_t>(trailer.width) * trailer.height;
      if (words > PALETTE_ENTRIES) words = PALETTE_ENTRIES;
      if (words > 0 && bytes >= 2 * words + TRAILER_BYTES) return true;
      *error = "a palette trailer without the colour words it names";
      return false;
    }
    case TRAILER_IMAGE:
      *error = EcgResultText(ECG_NOT_A_PALETTE);
      return false;
    case TRAILER_OTHER:
      if (bytes == raw_bytes) return true;
      *error = "not a palette: neither 512 bytes of colour words nor a tagged .EPL palette";
      return false;
    default:
      *error = std::string("cannot be read: ") + strerror(errno);
      return false;
  }
}
