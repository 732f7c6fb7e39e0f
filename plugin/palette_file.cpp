#include "plugin/palette_file.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"
#include "plugin/trailer_file.h"

namespace {

// Where the file name of a path starts and where its extension's dot is.
// The scan runs forward so that it can step over double-byte characters of
// the ANSI code page: in Shift-JIS the second byte of a character can be 5C,
// the byte of '\', and a folder such as 表 must never be cut there.
struct PathShape {
  size_t length;
  size_t name_start;  // just after the last '\' or '/'; 0 when there is none
  size_t extension;   // the last '.' at or after name_start; `length` when none
};

PathShape ShapeOf(const char *path) {
  PathShape shape = {0, 0, 0};
  bool has_dot = false;
  size_t i = 0;
  while (path[i] != 0) {
    unsigned char byte = static_cast<unsigned char>(path[i]);
    if (path[i + 1] != 0 && IsDBCSLeadByte(byte)) {
      i += 2;
      continue;
    }
    if (byte == '\\' || byte == '/') {
      shape.name_start = i + 1;
      has_dot = false;
    } else if (byte == '.') {
      shape.extension = i;
      has_dot = true;
    }
    ++i;
  }
  shape.length = i;
  if (!has_dot) shape.extension = i;
  return shape;
}

// destination = the first `kept` bytes of `source`, then each of `parts`.
// Fails, leaving "", when that and the zero byte exceed the buffer.
int BuildPath(char destination[PALETTE_PATH_BYTES], const char *source, size_t kept, const char *const *parts,
              int part_count) {
  size_t total = kept;
  for (int i = 0; i < part_count; ++i) total += strlen(parts[i]);
  if (total >= PALETTE_PATH_BYTES) {
    destination[0] = 0;
    return 1;
  }
  memcpy(destination, source, kept);
  size_t at = kept;
  for (int i = 0; i < part_count; ++i) {
    size_t n = strlen(parts[i]);
    memcpy(destination + at, parts[i], n);
    at += n;
  }
  destination[at] = 0;
  return 0;
}

}  // namespace

int ReplaceExtension(const char *source, char destination[PALETTE_PATH_BYTES], const char *extension) {
  PathShape shape = ShapeOf(source);
  const char *parts[] = {".", extension};
  return BuildPath(destination, source, shape.extension, parts, 2);
}

int DefaultPalettePath(const char *path, char destination[PALETTE_PATH_BYTES]) {
  PathShape shape = ShapeOf(path);
  if (shape.name_start > 0) {
    // On Windows the separator found, '\' or '/', becomes '\'; both name the
    // same folder there. Elsewhere only '/' separates.
    const char separator[] = {PLATFORM_PATH_SEPARATOR, 0};
    const char *parts[] = {separator, PALETTE_DEFAULT_NAME};
    return BuildPath(destination, path, shape.name_start - 1, parts, 2);
  }
  // A bare name is in the current folder, of its drive when it has one
  // ("C:a.EPL" gives "C:default.epl").
  unsigned char first = static_cast<unsigned char>(path[0]);
  bool drive = ((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && path[1] == ':';
  const char *parts[] = {PALETTE_DEFAULT_NAME};
  return BuildPath(destination, path, drive ? 2 : 0, parts, 1);
}

int LoadPalette(const char *path, PaletteTable *table) {
  long body_bytes = PaletteBodyBytes(ReadTrailer(path));
  if (body_bytes < 0) return 1;
  FILE *file = fopen(path, "rb");
  if (!file) return 1;
  unsigned char body[PALETTE_READ_BYTES];
  size_t got = body_bytes > 0 ? fread(body, 1, static_cast<size_t>(body_bytes), file) : 0;
  fclose(file);
  ConvertPaletteBody(body, got, table);
  return 0;
}

PaletteSource LocatePalette(const char *picture_path, PaletteTable *table, char served_path[PALETTE_PATH_BYTES]) {
  // A derived path that does not fit the buffer counts as a failed attempt.
  // The companion keeps the picture's folder, so the default is derived from
  // the picture's path: it is then tried even when the companion did not fit.
  char path[PALETTE_PATH_BYTES];
  PaletteSource source = PALETTE_NOT_FOUND;
  if (ReplaceExtension(picture_path, path, PALETTE_COMPANION_EXTENSION) == 0 && LoadPalette(path, table) == 0) {
    source = PALETTE_FROM_COMPANION;
  } else if (DefaultPalettePath(picture_path, path) == 0 && LoadPalette(path, table) == 0) {
    source = PALETTE_FROM_DEFAULT;
  }
  if (served_path) {
    if (source == PALETTE_NOT_FOUND) path[0] = 0;
    memcpy(served_path, path, strlen(path) + 1);
  }
  return source;
}

void FindPalette(const char *picture_path, PaletteTable *table) { (void)LocatePalette(picture_path, table, nullptr); }
