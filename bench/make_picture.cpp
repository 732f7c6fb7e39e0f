// make_picture KIND W H PICTURE PIXMAP: writes an ECG picture with its
// companion palette (PICTURE with ".EPL"), and the same pixels in those
// colours as a binary PPM, for benchmarks that feed them to other tools.
//
//   hues   smooth hues around the centre with a dithered band (large pictures)
//   scene  flat areas, outlines, banded and dithered gradients, tiles: what
//          drawn X680x0 pictures are made of; indices above 191 unused
//   noise  every pixel an independent index: the worst case for any encoder
//   sky    a sky gradient in bands of one index, blocks of banded colours and a
//          disc: a scene as a new user would draw one
//   flat   flat shapes in about 20 colours with outlines: drawn art
//   dithered  smooth shading diffused onto 32 colours: dithered art
//   photo  a photograph-like picture (shading, edges, grain) quantised to 256
//          colours and diffused by ecgconv's own encoder
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/encoder.h"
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
    if ((kind == "scene" || kind == "sky") && i < 16) {
      palette[i] = {(i * 7) % 32, (i * 13 + 5) % 32, (i * 19 + 11) % 32};
    } else if ((kind == "scene" || kind == "sky") && i < 80) {  // sky: deep blue to pale orange
      unsigned t = i - 16;
      palette[i] = {4 + t * 27 / 63, 6 + t * 18 / 63, 24 - t * 14 / 63};
    } else if ((kind == "scene" || kind == "sky") && i < 144) {  // ground: dark green to sand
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

unsigned char Sky(int x, int y, int width, int height) {
  double dx = x - width * 0.7, dy = y - height * 0.35, r = height * 0.15;
  if (dx * dx + dy * dy < r * r) return 9;
  for (int b = 0; b < 4; ++b) {  // blocks, each in horizontal bands of its own colours
    int left = width * (2 + b * 15) / 64, right = left + width * 11 / 64, top = height * (30 + b * 5) / 64;
    if (x >= left && x < right && y >= top) return static_cast<unsigned char>(80 + b * 16 + (y - top) / 6 % 16);
  }
  return static_cast<unsigned char>(16 + y * 64 / height);
}

unsigned char Flat(int x, int y, int width, int height) {
  // Overlapping rectangles and circles in 20 colours, each outlined in index 0.
  unsigned char index = 1;
  for (int s = 0; s < 24; ++s) {
    unsigned h = s * 2654435761u;
    int cx = static_cast<int>(h % width), cy = static_cast<int>((h >> 9) % height);
    int size = 20 + static_cast<int>((h >> 17) % (width / 4));
    int ax = abs(x - cx), ay = abs(y - cy);
    bool circle = s % 2 == 0;
    double d = circle ? sqrt(static_cast<double>(ax) * ax + static_cast<double>(ay) * ay) : std::max(ax, ay);
    if (d < size - 2) index = static_cast<unsigned char>(2 + s % 19);
    else if (d < size) index = 0;
  }
  return index;
}

// Floyd-Steinberg onto the nearest of `palette`'s first `colours` entries;
// `shade` gives each pixel's colour in 8-bit values.
template <typename Shade>
void Diffuse(int width, int height, const std::vector<Rgb> &palette, int colours, Shade shade, unsigned char *body) {
  std::vector<double> error(static_cast<size_t>(width + 2) * 3 * 2, 0.0);
  std::vector<int> nearest(1 << 15, -1);
  for (int y = 0; y < height; ++y) {
    double *here = &error[(y & 1) * (width + 2) * 3], *next = &error[((y + 1) & 1) * (width + 2) * 3];
    std::fill(next, next + (width + 2) * 3, 0.0);
    for (int x = 0; x < width; ++x) {
      double want[3];
      shade(x, y, want);
      for (int c = 0; c < 3; ++c) want[c] += here[3 * (x + 1) + c];
      int cell = 0;
      for (int c = 0; c < 3; ++c) {
        cell = cell << 5 | static_cast<int>(std::min(31.0, std::max(0.0, want[c] * 31 / 255 + 0.5)));
      }
      if (nearest[cell] < 0) {  // the entry nearest the cell's colour, found once
        double best_distance = 1e30;
        for (int i = 0; i < colours; ++i) {
          const int level[3] = {static_cast<int>(palette[i].red), static_cast<int>(palette[i].green),
                                static_cast<int>(palette[i].blue)};
          const int at[3] = {cell >> 10, (cell >> 5) & 31, cell & 31};
          double distance = 0;
          for (int c = 0; c < 3; ++c) distance += (at[c] - level[c]) * (at[c] - level[c]);
          if (distance < best_distance) best_distance = distance, nearest[cell] = i;
        }
      }
      const int best = nearest[cell];
      body[static_cast<size_t>(y) * width + x] = static_cast<unsigned char>(best);
      const unsigned level[3] = {palette[best].red, palette[best].green, palette[best].blue};
      for (int c = 0; c < 3; ++c) {
        double e = want[c] - level[c] * 255.0 / 31;
        here[3 * (x + 2) + c] += e * 7 / 16;
        next[3 * x + c] += e * 3 / 16;
        next[3 * (x + 1) + c] += e * 5 / 16;
        next[3 * (x + 2) + c] += e / 16;
      }
    }
  }
}

void DitheredShade(int x, int y, int width, int height, double rgb[3]) {
  double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
  rgb[0] = 255 * (0.5 + 0.5 * sin(6 * u + 2 * v));
  rgb[1] = 255 * v;
  rgb[2] = 255 * (0.5 + 0.5 * cos(4 * v - 3 * u));
}

void PhotoShade(int x, int y, int width, int height, unsigned *seed, double rgb[3]) {
  double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
  // Sky, hills with an edge, a lit round shape, and the sensor's grain.
  double hill = 0.55 + 0.08 * sin(9 * u) + 0.04 * sin(23 * u + 1);
  double dx = u - 0.3, dy = v - 0.7;
  *seed = *seed * 1103515245u + 12345u;
  double grain = ((*seed >> 16) & 255) / 255.0 * 8 - 4;
  if (dx * dx + dy * dy < 0.02) {
    double light = 1 - sqrt(dx * dx + dy * dy) / 0.15;
    rgb[0] = 200 * light + 40, rgb[1] = 60 * light + 20, rgb[2] = 40 * light + 10;
  } else if (v > hill) {
    double t = (v - hill) / (1 - hill);
    rgb[0] = 40 + 90 * t, rgb[1] = 110 - 40 * t + 20 * sin(40 * u), rgb[2] = 30 + 30 * t;
  } else {
    double t = v / hill;
    rgb[0] = 90 + 150 * t, rgb[1] = 140 + 80 * t, rgb[2] = 230 - 30 * t;
  }
  for (int c = 0; c < 3; ++c) rgb[c] = std::min(255.0, std::max(0.0, rgb[c] + grain));
}

}  // namespace

int main(int argc, char **argv) {
  std::string kind = argc == 6 ? argv[1] : "";
  if (kind != "hues" && kind != "scene" && kind != "noise" && kind != "sky" && kind != "flat" && kind != "dithered" &&
      kind != "photo") {
    fprintf(stderr, "usage: make_picture hues|scene|noise|sky|flat|dithered|photo W H PICTURE PIXMAP\n");
    return 2;
  }
  int width = atoi(argv[2]), height = atoi(argv[3]);
  std::vector<unsigned char> body(static_cast<size_t>(width) * height);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char &index = body[static_cast<size_t>(y) * width + x];
      if (kind == "dithered" || kind == "photo") {
        continue;  // diffused below, as a whole
      } else if (kind == "sky") {
        index = Sky(x, y, width, height);
      } else if (kind == "flat") {
        index = Flat(x, y, width, height);
      } else if (kind == "scene") {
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
  if (kind == "dithered") {
    Diffuse(width, height, palette, 32,
            [&](int x, int y, double rgb[3]) { DitheredShade(x, y, width, height, rgb); }, body.data());
  }
  std::vector<uint16_t> words;
  for (const Rgb &c : palette) words.push_back(MakeColourWord(c.red, c.green, c.blue));
  if (kind == "photo") {  // quantised by our own encoder, whose palette fits the picture
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        double shade[3];
        PhotoShade(x, y, width, height, &seed, shade);
        uint8_t *pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(shade[c] + 0.5);
      }
    }
    EncodedPalette encoded;
    if (EncodePicture(rgb.data(), static_cast<uint16_t>(width), static_cast<uint16_t>(height), EncoderOptions(),
                      body.data(), &encoded, nullptr) != ENCODER_OK) {
      return 1;
    }
    words.assign(encoded.words, encoded.words + PALETTE_ENTRIES);
  }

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
  for (uint16_t word : words) {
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
