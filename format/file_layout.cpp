#include "format/file_layout.h"

#include "format/bytes.h"

// Bodies go out in pieces no larger than this, so a 32-bit size_t holds
// each whatever the picture's size.
#define MOST_BYTES_A_WRITE (1u << 30)

int WritePictureFile(const unsigned char *indices, uint16_t width, uint16_t height, FileBytesWriter write,
                     void *context) {
  uint64_t body = PictureBodyBytes(width, height);
  for (uint64_t done = 0; done < body;) {
    size_t count = body - done < MOST_BYTES_A_WRITE ? static_cast<size_t>(body - done) : MOST_BYTES_A_WRITE;
    int failure = write(context, indices + done, count);
    if (failure != 0) return failure;
    done += count;
  }
  unsigned char trailer[TRAILER_BYTES];
  WriteTrailer(TRAILER_TYPE_PICTURE, width, height, trailer);
  return write(context, trailer, TRAILER_BYTES);
}

int WritePaletteFile(const uint16_t words[PALETTE_ENTRIES], FileBytesWriter write, void *context) {
  unsigned char file[PALETTE_FILE_BYTES];
  for (int i = 0; i < PALETTE_ENTRIES; ++i) WriteBigEndian16(file + 2 * i, words[i]);
  WriteTrailer(TRAILER_TYPE_PALETTE, PALETTE_FILE_SIDE, PALETTE_FILE_SIDE, file + 2 * PALETTE_ENTRIES);
  return write(context, file, PALETTE_FILE_BYTES);
}
