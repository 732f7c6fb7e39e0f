#include "tests/encoder/pictures.h"

#include <stdlib.h>

#include <math.h>

namespace {

// xorshift32: the same numbers everywhere, unlike rand().
struct Random {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double Unit() { return (Next() >> 8) / 16777216.0; }
};

uint8_t Channel(double value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : lround(value)); }

}  // namespace

RgbPicture PhotographLike(uint16_t width, uint16_t height) {
  RgbPicture picture{width, height, std::vector<uint8_t>(3u * width * height)};
  Random random{0x9E3779B9u};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      double u = static_cast<double>(x) / (width ? width : 1), v = static_cast<double>(y) / (height ? height : 1);
      // Broad light, then objects of their own hues over it.
      double r = 128 + 90 * sin(3.1 * u + 1.7 * v) + 30 * sin(17 * u) * cos(13 * v);
      double g = 120 + 80 * cos(2.3 * v - 1.1 * u) + 30 * sin(11 * v + 0.5) * cos(19 * u);
      double b = 110 + 90 * sin(1.9 * (u + v) + 2.0) * cos(4.2 * u) + 30 * cos(23 * u * v);
      // Grain of about +-6 levels, as a sensor leaves it.
      double grain = 12 * (random.Unit() + random.Unit() - 1);
      uint8_t *p = &picture.rgb[3 * (static_cast<size_t>(y) * width + x)];
      p[0] = Channel(r + grain + 4 * (random.Unit() - 0.5));
      p[1] = Channel(g + grain + 4 * (random.Unit() - 0.5));
      p[2] = Channel(b + grain + 4 * (random.Unit() - 0.5));
    }
  }
  return picture;
}

RgbPicture FlatArtwork(uint16_t width, uint16_t height) {
  RgbPicture picture{width, height, std::vector<uint8_t>(3u * width * height)};
  for (size_t i = 0; i < picture.rgb.size(); i += 3) {
    picture.rgb[i] = 250, picture.rgb[i + 1] = 246, picture.rgb[i + 2] = 238;
  }
  Random random{12345u};
  for (int shape = 0; shape < 40; ++shape) {
    double cx = random.Unit() * width, cy = random.Unit() * height;
    double radius = (0.04 + 0.12 * random.Unit()) * (width < height ? width : height);
    uint8_t colour[3] = {static_cast<uint8_t>(random.Next()), static_cast<uint8_t>(random.Next()),
                         static_cast<uint8_t>(random.Next())};
    bool square = shape % 3 == 0;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        double distance = square ? fmax(fabs(dx), fabs(dy)) : sqrt(dx * dx + dy * dy);
        // One pixel of smoothing at the edge, as drawing programs leave it.
        double cover = radius + 0.5 - distance;
        if (cover <= 0) continue;
        if (cover > 1) cover = 1;
        uint8_t *p = &picture.rgb[3 * (static_cast<size_t>(y) * width + x)];
        for (int c = 0; c < 3; ++c) p[c] = Channel(p[c] + (colour[c] - p[c]) * cover);
      }
    }
  }
  return picture;
}

RgbPicture PixelArt(uint16_t width, uint16_t height, unsigned colours) {
  RgbPicture picture{width, height, std::vector<uint8_t>(3u * width * height)};
  std::vector<uint8_t> palette(3 * colours);
  Random random{777u};
  for (unsigned i = 0; i < colours; ++i) {
    // Distinct showable colours: the index spread over the 32768 of them.
    uint32_t cell = (i * 2654435761u) >> 17;
    palette[3 * i] = Widened(cell >> 10);
    palette[3 * i + 1] = Widened((cell >> 5) & 31);
    palette[3 * i + 2] = Widened(cell & 31);
  }
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // 8 x 8 tiles, each drawn from a few colours, so neighbours repeat.
      uint32_t tile = (x / 8) * 31 + (y / 8) * 17;
      uint32_t pick = (tile + ((x ^ y) & 3) + (random.Next() % 7 == 0 ? random.Next() : 0)) % colours;
      for (int c = 0; c < 3; ++c) picture.rgb[3 * (static_cast<size_t>(y) * width + x) + c] = palette[3 * pick + c];
    }
  }
  return picture;
}

double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = static_cast<double>(a[i]) - b[i];
    squares += d * d;
  }
  if (squares == 0 || a.empty()) return 99;
  return 10 * log10(255.0 * 255.0 * a.size() / squares);
}

uint8_t Widened(unsigned level) { return static_cast<uint8_t>((level << 3) | (level >> 2)); }

uint8_t Showable(uint8_t value) {
  uint8_t best = 0;
  for (unsigned level = 0; level < 32; ++level) {
    if (abs(Widened(level) - value) < abs(best - value)) best = Widened(level);
  }
  return best;
}
