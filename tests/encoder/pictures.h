// Pictures made by code for the encoder's tests, benchmark and fuzz seeds:
// each a kind of picture people convert, deterministic to the byte.
#ifndef VEMLOT_TESTS_ENCODER_PICTURES_H
#define VEMLOT_TESTS_ENCODER_PICTURES_H

#include <stdint.h>

#include <vector>

// Red, green, blue a pixel, top row first.
namespace test_pictures {

struct RgbPicture {
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Smooth colour fields crossing one another, with grain on every channel:
// tens of thousands of colours, like a photograph.
RgbPicture PhotographLike(uint16_t width, uint16_t height);

// Flat shapes in colours off the lattice, their edges smoothed: a few
// colours over most of the picture and many along the edges.
RgbPicture FlatArtwork(uint16_t width, uint16_t height);

// Tiles and sprites in `colours` showable colours (at most 256), every pixel
// exactly one of them.
RgbPicture PixelArt(uint16_t width, uint16_t height, unsigned colours);

// Dark text on pure white, its strokes' edges smoothed, a few words in a
// link's blue: white over most of it, hundreds of colours along the strokes.
RgbPicture TextLike(uint16_t width, uint16_t height);

// Shaded icons on a flat backdrop, every pixel one of `colours` showable
// colours (fewer where shades of two hues meet), every one used where the
// picture has at least (colours - 1) / 8 icons (one each 32 x 32).
RgbPicture IconSheet(uint16_t width, uint16_t height, unsigned colours);

// A clear evening sky: hues changing slowly from top to bottom and a little
// across, no grain, rounded to 8 bits; where contour bands show most.
// `grey` gives its lightness alone.
RgbPicture Sky(uint16_t width, uint16_t height, bool grey);

// A 5-bit level widened to 8 bits as the machine shows it, and the closest
// such value to `value`, found by trying all 32 levels: the tests' own
// reading of the lattice, apart from the encoder's.
uint8_t Widened(unsigned level);
uint8_t Showable(uint8_t value);

// Peak signal-to-noise ratio of `b` against `a` over all three channels, in
// dB; 99 for identical pixels.
double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

// Three channels a pixel (`width` wide), each blurred by a Gaussian of
// `sigma` pixels, edges repeated.
std::vector<double> Blurred(const std::vector<double> &rgb, uint16_t width, double sigma);

// The PSNR of both pictures (`width` wide) after a Gaussian blur of sigma 2,
// a stand-in for the eye at viewing distance: dither that mixes the right
// shares scores as its mean, bands as their full error.
double BlurredPsnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, uint16_t width);
}  // namespace test_pictures

#endif
