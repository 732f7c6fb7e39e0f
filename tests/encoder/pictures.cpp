/*
 * Draws the test pictures from formulas and judges how close two pictures are. Pixels are three
 * bytes, red, green and blue, row after row from the top without padding. The smooth and drawn
 * pictures are worked out in floating point and rounded through Channel, while the pixel art and
 * icons pick five-bit levels and pass them through Widened, so they hold only showable colours.
 * Where chance is needed, a generator starts its own Random from a constant: the same arguments
 * give the same picture, and adding or reordering a draw changes what is drawn after it.
 */
#include "tests/encoder/pictures.h"

#include <stdlib.h>

#include <math.h>

#include <algorithm>
namespace test_pictures {

namespace {

// xorshift32: the same numbers everywhere, unlike rand().
struct Random {
  // Must start non-zero: shifts and exclusive-ors turn zero into zero, so every number after it
  // would be zero.
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // The top 24 bits over 2^24, so from 0 up to but not including 1.
  double Unit() { return (Next() >> 8) / 16777216.0; }
};

// Limits before the cast, so an overshoot such as 260 becomes 255 instead of wrapping to 4.
uint8_t Channel(double value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : lround(value)); }

}  // namespace

RgbPicture PhotographLike(uint16_t width, uint16_t height) {
  RgbPicture picture{width, height, std::vector<uint8_t>(3u * width * height)};
  Random random{0x9E3779B9u};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Positions as fractions of the size, so another size shows the same scene at another scale.
      double u = static_cast<double>(x) / (width ? width : 1), v = static_cast<double>(y) / (height ? height : 1);
      // Broad light, then objects of their own hues over it.
      double r = 128 + 90 * sin(3.1 * u + 1.7 * v) + 30 * sin(17 * u) * cos(13 * v);
      double g = 120 + 80 * cos(2.3 * v - 1.1 * u) + 30 * sin(11 * v + 0.5) * cos(19 * u);
      double b = 110 + 90 * sin(1.9 * (u + v) + 2.0) * cos(4.2 * u) + 30 * cos(23 * u * v);
      // Grain of about +-6 levels, as a sensor leaves it.
      double grain = 12 * (random.Unit() + random.Unit() - 1);
      uint8_t *p = &picture.rgb[3 * (static_cast<size_t>(y) * width + x)];
      // The grain is shared by the three channels and changes brightness; the extra draw of up to
      // 2 levels for each channel adds a little colour noise.
      p[0] = Channel(r + grain + 4 * (random.Unit() - 0.5));
      p[1] = Channel(g + grain + 4 * (random.Unit() - 0.5));
      p[2] = Channel(b + grain + 4 * (random.Unit() - 0.5));
    }
  }
  return picture;
}

// Paints 40 shapes in order over a cream backdrop, later ones covering earlier ones. Their colours
// are any bytes, not only showable ones.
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
        // The larger of the two offsets makes a square of side 2 * radius; the straight distance
        // makes a disc.
        double distance = square ? fmax(fabs(dx), fabs(dy)) : sqrt(dx * dx + dy * dy);
        // One pixel of smoothing at the edge, as drawing programs leave it.
        double cover = radius + 0.5 - distance;
        // With radius 10, a pixel at distance 9.5 is fully covered, at 10 half covered, and from
        // 10.5 on left alone.
        if (cover <= 0) continue;
        if (cover > 1) cover = 1;
        uint8_t *p = &picture.rgb[3 * (static_cast<size_t>(y) * width + x)];
        // Blends with what is already there, so an outline over an earlier shape mixes with that
        // shape and not with the backdrop.
        for (int c = 0; c < 3; ++c) p[c] = Channel(p[c] + (colour[c] - p[c]) * cover);
      }
    }
  }
  return picture;
}

// The colour count must be at least 1, as picks are taken modulo it. It is an upper limit: nothing
// makes every colour appear, and a picture with fewer pixels than colours cannot hold them all.
RgbPicture PixelArt(uint16_t width, uint16_t height, unsigned colours) {
  RgbPicture picture{width, height, std::vector<uint8_t>(3u * width * height)};
  std::vector<uint8_t> palette(3 * colours);
  Random random{777u};
  for (unsigned i = 0; i < colours; ++i) {
    // Distinct showable colours: the index spread over the 32768 of them.
    uint32_t cell = (i * 2654435761u) >> 17;
    // The 15 bits of cell are three levels of five bits. For i = 1 cell is 20251, levels 19, 24
    // and 27, which widen to 156, 198 and 222.
    palette[3 * i] = Widened(cell >> 10);
    palette[3 * i + 1] = Widened((cell >> 5) & 31);
    palette[3 * i + 2] = Widened(cell & 31);
  }
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // 8 x 8 tiles, each drawn from a few colours, so neighbours repeat.
      uint32_t tile = (x / 8) * 31 + (y / 8) * 17;
      // Four consecutive entries form the tile's pattern; about one pixel in seven jumps to a
      // random entry instead.
      uint32_t pick = (tile + ((x ^ y) & 3) + (random.Next() % 7 == 0 ? random.Next() : 0)) % colours;
      for (int c = 0; c < 3; ++c) picture.rgb[3 * (static_cast<size_t>(y) * width + x) + c] = palette[3 * pick + c];
    }
  }
  return picture;
}

RgbPicture TextLike(uint16_t width, uint16_t height) {
  RgbPicture picture{width, height, std::vector<uint8_t>(3u * width * height, 255)};
  // Strokes of a character cell 7 x 12, as ends of segments: the strokes of
  // a few letter shapes, enough for lines that read as text.
  static const double kStrokes[][4] = {{1, 2, 1, 10}, {5, 2, 5, 10}, {1, 2, 5, 2},  {1, 6, 5, 6},
                                       {1, 10, 5, 10}, {1, 10, 5, 2}, {3, 0, 3, 10}, {1, 2, 5, 10}};
  const uint8_t ink[3] = {24, 24, 32}, link[3] = {16, 64, 200};
  Random random{4242u};
  // Only whole cells are drawn, so a picture under 16 rows high stays a white page.
  for (uint32_t top = 4; top + 12 <= height; top += 16) {
    uint32_t word = 0;
    for (uint32_t left = 4; left + 7 <= width; left += 8) {
      if (random.Next() % 6 == 0) {  // a space ends a word
        ++word;
        continue;
      }
      // The fourth word of a line, and every seventh after it, is in the link colour; two spaces
      // in a row advance the count twice.
      const uint8_t *colour = word % 7 == 3 ? link : ink;
      // Letters sit at fractions of a pixel, as a renderer places them.
      const double shift_x = random.Unit(), shift_y = random.Unit() * 0.5;
      unsigned strokes = 2 + random.Next() % 2;
      for (unsigned s = 0; s < strokes; ++s) {
        const double *stroke = kStrokes[random.Next() % 8];
        for (uint32_t y = top; y < top + 12; ++y) {
          for (uint32_t x = left; x < left + 7; ++x) {
            // Distance from the pixel's centre to the segment, a stroke 1.4 pixels wide.
            double px = x - left + 0.5 - shift_x, py = y - top + 0.5 - shift_y;
            double dx = stroke[2] - stroke[0], dy = stroke[3] - stroke[1];
            // How far along the segment the nearest point lies, 0 at its start and 1 at its end.
            // The limit on the next line rounds the ends off: beyond the end, the distance is to
            // the end point. No stroke has zero length, so the divisor is never zero.
            double t = ((px - stroke[0]) * dx + (py - stroke[1]) * dy) / (dx * dx + dy * dy);
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            double ex = px - stroke[0] - t * dx, ey = py - stroke[1] - t * dy;
            // Full ink up to 0.2 from the line, half at 0.7, none from 1.2.
            double cover = 1.2 - sqrt(ex * ex + ey * ey);
            if (cover <= 0) continue;
            if (cover > 1) cover = 1;
            uint8_t *p = &picture.rgb[3 * (static_cast<size_t>(y) * width + x)];
            // Keeping the darker value stops the faint edge of one stroke from lightening another
            // that it crosses.
            for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], Channel(255 + (colour[c] - 255) * cover));
          }
        }
      }
    }
  }
  return picture;
}

RgbPicture IconSheet(uint16_t width, uint16_t height, unsigned colours) {
  RgbPicture picture{width, height, std::vector<uint8_t>(3u * width * height)};
  // Colour 0 the backdrop; the others in hues of 8 shades each, one level
  // apart on every channel, as icons are shaded: near neighbours, which a
  // dither can easily swap.
  const unsigned hues = colours > 1 ? (colours - 1 + 7) / 8 : 1;
  auto colour_of = [colours](unsigned k, uint8_t *p) {
    if (k == 0) {
      p[0] = Widened(26), p[1] = Widened(27), p[2] = Widened(29);
      return;
    }
    unsigned hue = (k - 1) / 8, shade = (k - 1) % 8;
    uint32_t base = (hue * 7919u + 1234u) % 32768u;
    // Starting levels stay below 20, so the lightest shade, 7 more, reaches at most 26 of 31 and
    // never wraps. For k = 10, hue 1 and shade 1, base 9153 gives levels 8, 10 and 1, then 9, 11
    // and 2 with the shade.
    unsigned level[3] = {(base >> 10) % 20, ((base >> 5) & 31) % 20, (base & 31) % 20};
    for (int c = 0; c < 3; ++c) p[c] = Widened(level[c] + shade);
    (void)colours;
  };
  for (size_t i = 0; i < picture.rgb.size(); i += 3) colour_of(0, &picture.rgb[i]);
  // Icons of 24 x 24 in cells of 32, each one hue in 6 x 6 patches of 4 x 4
  // pixels, lighter towards its top left corner.
  unsigned icon = 0;
  for (uint32_t top = 4; top + 24 <= height; top += 32) {
    for (uint32_t left = 4; left + 24 <= width; left += 32, ++icon) {
      unsigned hue = icon % hues;
      for (uint32_t py = 0; py < 6; ++py) {
        for (uint32_t px = 0; px < 6; ++px) {
          // The corner patch gets shade 7 and each diagonal step is one darker, wrapping after
          // eight: at px = py = 5 the sum 10 gives shade 5. Once each hue has had an icon, icon /
          // hues shifts the pattern.
          unsigned k = 1 + 8 * hue + (7 - (px + py + icon / hues) % 8);
          // The last hue may be incomplete: with 60 colours it would run from 57 to 64, so 60 and
          // up become backdrop.
          if (k >= colours) k = 0;
          for (uint32_t y = top + 4 * py; y < top + 4 * py + 4; ++y) {
            for (uint32_t x = left + 4 * px; x < left + 4 * px + 4; ++x) {
              colour_of(k, &picture.rgb[3 * (static_cast<size_t>(y) * width + x)]);
            }
          }
        }
      }
    }
  }
  return picture;
}

// No grain here: slow gradients alone, so rounding to few levels shows as bands.
RgbPicture Sky(uint16_t width, uint16_t height, bool grey) {
  RgbPicture picture{width, height, std::vector<uint8_t>(3u * width * height)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      double u = static_cast<double>(x) / (width ? width : 1), v = static_cast<double>(y) / (height ? height : 1);
      double r = 30 + 190 * pow(v, 1.6) + 12 * u;
      double g = 60 + 110 * v + 6 * sin(3 * u);
      double b = 200 - 90 * pow(v, 0.8) + 10 * u;
      uint8_t *p = &picture.rgb[3 * (static_cast<size_t>(y) * width + x)];
      if (grey) {
        p[0] = p[1] = p[2] = Channel(0.30 * r + 0.59 * g + 0.11 * b);
      } else {
        p[0] = Channel(r), p[1] = Channel(g), p[2] = Channel(b);
      }
    }
  }
  return picture;
}

// Needs b at least as long as a. The mean is over channel values, not pixels: a difference of 1
// everywhere gives about 48.1 dB. Equal or empty input returns 99, which avoids dividing by zero.
double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = static_cast<double>(a[i]) - b[i];
    squares += d * d;
  }
  if (squares == 0 || a.empty()) return 99;
  return 10 * log10(255.0 * 255.0 * a.size() / squares);
}

// A Gaussian blur done as a pass along rows, then one along columns, which equals the full
// two-dimensional blur at far less work. Values stay doubles so that no rounding hides small
// differences; sigma must be above zero.
std::vector<double> Blurred(const std::vector<double> &rgb, uint16_t width, double sigma) {
  const int radius = static_cast<int>(ceil(3 * sigma));
  std::vector<double> weights(2 * radius + 1);
  double total = 0;
  for (int i = -radius; i <= radius; ++i) total += weights[i + radius] = exp(-i * i / (2 * sigma * sigma));
  // Weights that sum to 1 leave a flat area at its own value.
  for (double &weight : weights) weight /= total;
  const long w = width, h = width ? static_cast<long>(rgb.size() / 3 / width) : 0;
  std::vector<double> across(rgb.size()), out(rgb.size());
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int i = -radius; i <= radius; ++i) {
          // Past the border the edge pixel is repeated, so borders do not darken.
          long at = std::min(w - 1, std::max(0L, x + i));
          sum += weights[i + radius] * rgb[3 * (y * w + at) + c];
        }
        across[3 * (y * w + x) + c] = sum;
      }
    }
  }
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int i = -radius; i <= radius; ++i) {
          long at = std::min(h - 1, std::max(0L, y + i));
          // Reads the finished first pass and writes elsewhere; in place, later rows would take in
          // rows already blurred.
          sum += weights[i + radius] * across[3 * (at * w + x) + c];
        }
        out[3 * (y * w + x) + c] = sum;
      }
    }
  }
  return out;
}

// The blur averages neighbouring dither dots into the tone they stand for, so a pattern with the
// right mean scores well here though Psnr marks it down.
double BlurredPsnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, uint16_t width) {
  std::vector<double> blurred_a = Blurred(std::vector<double>(a.begin(), a.end()), width, 2),
                      blurred_b = Blurred(std::vector<double>(b.begin(), b.end()), width, 2);
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) squares += (blurred_a[i] - blurred_b[i]) * (blurred_a[i] - blurred_b[i]);
  if (squares == 0 || a.empty()) return 99;
  return 10 * log10(255.0 * 255.0 * a.size() / squares);
}

// Repeats the top three bits below the five, so the ends are reached: 0 gives 0, 12 gives 99, 31
// gives 255. Takes levels 0 to 31 only.
uint8_t Widened(unsigned level) { return static_cast<uint8_t>((level << 3) | (level >> 2)); }

uint8_t Showable(uint8_t value) {
  uint8_t best = 0;
  for (unsigned level = 0; level < 32; ++level) {
    // Strictly nearer, so a tie keeps the lower level: 4 lies midway between 0 and 8 and gives 0.
    if (abs(Widened(level) - value) < abs(best - value)) best = Widened(level);
  }
  return best;
}

}  // namespace test_pictures
