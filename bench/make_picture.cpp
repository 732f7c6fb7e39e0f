// make_picture KIND W H PICTURE PIXMAP: writes an ECG picture with its
// companion palette (PICTURE with ".EPL"), and the same pixels in those
// colours as a binary PPM, for benchmarks that feed them to other tools.
//
//   hues   smooth hues around the centre with a dithered band (large pictures)
//   scene  flat areas, outlines, banded and dithered gradients, tiles: what
//          drawn X680x0 pictures are made of; indices above 191 unused
//   noise  every pixel an independent index: the worst case for any encoder
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "format/palette.h"
#include "format/trailer.h"

namespace {

struct Rgb {
  unsigned red, green, blue;  // 5-bit levels
};

// Every entry a different colour, so that no tool can merge two of them.
std::vector<Rgb> MakePalette(const std::string &kind) {
  std::vector<Rgb> palette(256);
  for (unsigned i = 0; i < 256; ++i) {
    if (kind == "scene" && i < 16) {
      palette[i] = {(i * 7) % 32, (i * 13 + 5) % 32, (i * 19 + 11) % 32};
    } else if (kind == "scene" && i < 80) {  // sky: deep blue to pale orange
      unsigned t = i - 16;
      palette[i] = {4 + t * 27 / 63, 6 + t * 18 / 63, 24 - t * 14 / 63};
    } else if (kind == "scene" && i < 144) {  // ground: dark green to sand
      unsigned t = i - 80;
      palette[i] = {2 + t * 24 / 63, 8 + t * 16 / 63, 2 + t / 4};
    } else {
      // A walk through all 32768 colours that never repeats within 256 steps.
      unsigned word = (i * 2531u + 977u) & 0x7FFF;
      palette[i] = {word & 31, (word >> 5) & 31, (word >> 10) & 31};
    }
  }
  std::vector<bool> taken(1 << 15);
  for (Rgb &c : palette) {
    auto word = [&] { return c.red | (c.green << 5) | (c.blue << 10); };
    while (taken[word()]) c.blue = (c.blue + 1) & 31, c.green = c.blue == 0 ? (c.green + 1) & 31 : c.green;
    taken[word()] = true;
  }
  return palette;
}

const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

unsigned char Scene(int x, int y, int width, int height) {
  const int horizon = height * 3 / 5;
  // Outlines and flat shapes first, then the backgrounds behind them.
  double sun_dx = x - width * 0.72, sun_dy = y - height * 0.22, sun_r = height * 0.09;
  double sun = sqrt(sun_dx * sun_dx + sun_dy * sun_dy);
  if (sun < sun_r) return 9;
  if (sun < sun_r + 2) return 0;
  for (int b = 0; b < 5; ++b) {  // buildings with lit windows
    int left = width * (4 + b * 11) / 64, right = left + width * 8 / 64, top = horizon - height * (6 + (b * 7) % 13) / 64;
    if (x >= left && x < right && y >= top && y < horizon) {
      if (x == left || x == right - 1 || y == top) return 0;
      bool window = (x - left) % 8 >= 3 && (x - left) % 8 < 6 && (y - top) % 10 >= 4 && (y - top) % 10 < 8;
      return static_cast<unsigned char>(window ? 14 : 2 + b);
    }
  }
  if (y < horizon) {  // sky: a band of one index per step, as palettes ramp
    return static_cast<unsigned char>(16 + y * 64 / horizon);
  }
  if (x < width / 6 && y > height - height / 6) {  // a tiled path
    return static_cast<unsigned char>(((x / 8 + y / 8) & 1) ? 7 : 8);
  }
  // ground: an ordered dither between neighbouring steps
  int level = (y - horizon) * 63 * 16 / (height - horizon);
  int step = level / 16 + (level % 16 > kBayer[y & 3][x & 3] ? 1 : 0);
  return static_cast<unsigned char>(80 + (step > 63 ? 63 : step));
}

unsigned char Hue(int x, int y, int width, int height, unsigned *seed) {
  double dx = x - width / 2.0, dy = y - height / 2.0;
  int hue = static_cast<int>((atan2(dy, dx) + M_PI) / (2 * M_PI) * 192) % 192;
  *seed = *seed * 1103515245u + 12345u;
  bool dithered = (y / 256) % 4 == 1 && ((*seed >> 16) & 3) == 0;
  return static_cast<unsigned char>(dithered ? 192 + (x + y) % 64 : hue);
}

}  // namespace

int main(int argc, char **argv) {
  std::string kind = argc == 6 ? argv[1] : "";
  if (kind != "hues" && kind != "scene" && kind != "noise") {
    fprintf(stderr, "usage: make_picture hues|scene|noise W H PICTURE PIXMAP\n");
    return 2;
  }
  int width = atoi(argv[2]), height = atoi(argv[3]);
  std::vector<unsigned char> body(static_cast<size_t>(width) * height);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char &index = body[static_cast<size_t>(y) * width + x];
      if (kind == "scene") {
        index = Scene(x, y, width, height);
      } else if (kind == "hues") {
        index = Hue(x, y, width, height, &seed);
      } else {
        seed = seed * 1103515245u + 12345u;
        index = static_cast<unsigned char>(seed >> 23);
      }
    }
  }
  std::vector<Rgb> palette = MakePalette(kind);

  std::string picture_path = argv[4];
  std::string palette_path = picture_path.substr(0, picture_path.find_last_of('.')) + ".EPL";
  FILE *picture = fopen(picture_path.c_str(), "wb");
  FILE *colours = fopen(palette_path.c_str(), "wb");
  FILE *pixmap = fopen(argv[5], "wb");
  if (!picture || !colours || !pixmap) return 1;
  unsigned char trailer[32];
  WriteTrailer(".ECG", static_cast<uint16_t>(width), static_cast<uint16_t>(height), trailer);
  fwrite(body.data(), 1, body.size(), picture);
  fwrite(trailer, 1, sizeof trailer, picture);
  std::vector<PaletteColour> shown;
  for (const Rgb &c : palette) {
    uint16_t word = MakeColourWord(c.red, c.green, c.blue);
    fputc(word >> 8, colours);
    fputc(word & 0xFF, colours);
    shown.push_back(ConvertColourWord(word));
  }
  fprintf(pixmap, "P6\n%d %d\n255\n", width, height);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const PaletteColour &c = shown[body[static_cast<size_t>(y) * width + x]];
      row[3 * x] = c.red;
      row[3 * x + 1] = c.green;
      row[3 * x + 2] = c.blue;
    }
    fwrite(row.data(), 1, row.size(), pixmap);
  }
  return fclose(picture) == 0 && fclose(colours) == 0 && fclose(pixmap) == 0 ? 0 : 1;
}
