// make_picture W H PICTURE BODY: writes an ECG picture and, separately, its
// bare pixel body, for benchmarks that feed the same pixels to other tools.
// The pixels mix smooth hues with a dithered band, as drawn pictures do.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "format/trailer.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: make_picture W H PICTURE BODY\n");
    return 2;
  }
  int width = atoi(argv[1]), height = atoi(argv[2]);
  std::vector<unsigned char> body(static_cast<size_t>(width) * height);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double dx = x - width / 2.0, dy = y - height / 2.0;
      int hue = static_cast<int>((atan2(dy, dx) + M_PI) / (2 * M_PI) * 192) % 192;
      seed = seed * 1103515245u + 12345u;
      bool dithered = (y / 256) % 4 == 1 && ((seed >> 16) & 3) == 0;
      body[static_cast<size_t>(y) * width + x] = static_cast<unsigned char>(dithered ? 192 + (x + y) % 64 : hue);
    }
  }
  unsigned char trailer[32];
  WriteTrailer(".ECG", static_cast<uint16_t>(width), static_cast<uint16_t>(height), trailer);
  FILE *picture = fopen(argv[3], "wb"), *raw = fopen(argv[4], "wb");
  if (!picture || !raw) return 1;
  fwrite(body.data(), 1, body.size(), picture);
  fwrite(trailer, 1, sizeof trailer, picture);
  fwrite(body.data(), 1, body.size(), raw);
  return fclose(picture) == 0 && fclose(raw) == 0 ? 0 : 1;
}
