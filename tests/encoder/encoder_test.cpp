// The encoder on pixels in memory: exact where it can be, every output a
// valid picture and palette, and close to the original where it cannot.
#include "encoder/encoder.h"
#include "encoder/kept_indices.h"

#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/encoder/pictures.h"

namespace {

using namespace test_pictures;

struct Encoded {
  EncoderResult result;
  std::vector<unsigned char> indices;
  EncodedPalette palette;
  EncoderSurvey survey;
};

Encoded Encode(const RgbPicture &picture, const EncoderOptions &options) {
  Encoded out;
  out.indices.assign(static_cast<size_t>(picture.width) * picture.height, 0xEE);
  memset(&out.palette, 0xEE, sizeof out.palette);
  memset(&out.survey, 0xEE, sizeof out.survey);
  out.result = EncodePicture(picture.rgb.data(), picture.width, picture.height, options, out.indices.data(),
                             &out.palette, &out.survey);
  return out;
}

// Options for `dither` onto the palette `given`, or, with none, for at most
// `colours` of the encoder's choosing.
EncoderOptions OptionsFor(EncoderDither dither, const std::vector<uint16_t> *given, unsigned colours) {
  EncoderOptions options;
  options.dither = dither;
  if (given) {
    options.palette = given->data();
    options.palette_entries = static_cast<unsigned>(given->size());
  } else {
    options.colours = colours;
  }
  return options;
}

// What a viewer shows of the encoded picture.
std::vector<uint8_t> Decoded(const Encoded &encoded) {
  std::vector<uint8_t> rgb;
  for (unsigned char index : encoded.indices) {
    PaletteColour colour = ConvertColourWord(encoded.palette.words[index]);
    rgb.insert(rgb.end(), {colour.red, colour.green, colour.blue});
  }
  return rgb;
}

RgbPicture Filled(uint16_t width, uint16_t height, std::vector<uint8_t> colours) {
  RgbPicture picture{width, height, {}};
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    size_t k = i % (colours.size() / 3);
    picture.rgb.insert(picture.rgb.end(), colours.begin() + 3 * k, colours.begin() + 3 * k + 3);
  }
  return picture;
}

// Grey from black at the left to white at the right, each column one value.
RgbPicture GreyRamp(uint16_t width, uint16_t height) {
  RgbPicture picture{width, height, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t grey = static_cast<uint8_t>(width > 1 ? (255 * x + (width - 1) / 2) / (width - 1) : 0);
      picture.rgb.insert(picture.rgb.end(), {grey, grey, grey});
    }
  }
  return picture;
}

// Each pixel at its nearest showable colour: what no dithering gives where
// the palette holds all of those.
std::vector<uint8_t> NearestShowable(const RgbPicture &picture) {
  std::vector<uint8_t> nearest = picture.rgb;
  for (uint8_t &value : nearest) value = Showable(value);
  return nearest;
}

TEST(EncoderTest, PicturesWithinTheLatticeComeBackExact) {
  struct Case {
    const char *name;
    RgbPicture picture;
    unsigned colours;
  } cases[] = {
      {"256 colours, all a palette holds", PixelArt(96, 64, 256), 256},
      {"16 colours into 16", PixelArt(40, 30, 16), 16},
      {"two colours into two", PixelArt(7, 3, 2), 2},
      {"one pixel", Filled(1, 1, {255, 0, 132}), 2},
      {"one row", PixelArt(300, 1, 100), 256},
      {"one column", PixelArt(1, 300, 100), 256},
  };
  for (const Case &c : cases) {
    EncoderOptions options;
    options.colours = c.colours;
    for (EncoderDither dither : {ENCODER_DITHER_NONE, ENCODER_DITHER_ORDERED, ENCODER_DITHER_DIFFUSION}) {
      options.dither = dither;
      Encoded out = Encode(c.picture, options);
      ASSERT_EQ(out.result, ENCODER_OK) << c.name;
      EXPECT_EQ(out.survey.method, ENCODER_EXACT) << c.name;
      EXPECT_TRUE(out.survey.exact) << c.name;
      EXPECT_EQ(Decoded(out), c.picture.rgb) << c.name << ", dither " << dither;
    }
  }
}

TEST(EncoderTest, FewColoursOffTheLatticeGoToTheirNearestShowable) {
  // 300 colours as given, which fall on fewer than 256 showable ones.
  RgbPicture picture{60, 5, {}};
  for (int i = 0; i < 300; ++i) {
    picture.rgb.insert(picture.rgb.end(), {static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 64 * 50 + 3),
                                           static_cast<uint8_t>(200 + i % 7)});
  }
  // Asked for no dithering: each pixel its nearest, bit for bit (a ramp
  // like this one is dithered otherwise, which the test below pins).
  EncoderOptions options;
  options.dither = ENCODER_DITHER_NONE;
  Encoded out = Encode(picture, options);
  ASSERT_EQ(out.result, ENCODER_OK);
  EXPECT_EQ(out.survey.method, ENCODER_NEAREST);
  EXPECT_FALSE(out.survey.exact);
  EXPECT_EQ(out.survey.colours, 300u);
  EXPECT_EQ(Decoded(out), NearestShowable(picture));
}

// Smooth pictures band at the lattice's steps, whichever path they take;
// dithering must spread that rounding too (judged blurred, as the eye sees
// it from a distance), and no dithering must still give each pixel its
// nearest entry. Mixing two levels where one was nearest costs plain PSNR:
// about 2.8 dB a channel in theory, more where the palette's own error is
// spread with it; the bounds allow that much and no more.
TEST(EncoderTest, DitheringSpreadsTheLatticesRoundingWhereThePictureIsSmooth) {
  const RgbPicture grey_sky = Sky(320, 240, true), sky = Sky(320, 240, false), ramp = GreyRamp(512, 32);
  struct Case {
    const char *name;
    const RgbPicture *picture;
    unsigned colours;
    EncoderMethod method;
    EncoderDither dither;
    double most_plain_loss;
  } cases[] = {
      {"grey sky, its 32 greys", &grey_sky, 256, ENCODER_NEAREST, ENCODER_DITHER_DIFFUSION, 3.0},
      {"grey sky, its 32 greys", &grey_sky, 256, ENCODER_NEAREST, ENCODER_DITHER_ORDERED, 3.0},
      {"grey ramp, its 32 greys", &ramp, 256, ENCODER_NEAREST, ENCODER_DITHER_DIFFUSION, 3.0},
      {"grey ramp, its 32 greys", &ramp, 256, ENCODER_NEAREST, ENCODER_DITHER_ORDERED, 3.0},
      // Ordered dither over a palette made for the picture is as strong as
      // its entries are apart, which reaches across the lattice's steps or not.
      {"colour sky, quantised to 64", &sky, 64, ENCODER_QUANTISED, ENCODER_DITHER_DIFFUSION, 5.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", dither " + std::to_string(c.dither));
    EncoderOptions options;
    options.colours = c.colours;
    options.dither = ENCODER_DITHER_NONE;
    Encoded plain = Encode(*c.picture, options);
    ASSERT_EQ(plain.result, ENCODER_OK);
    EXPECT_EQ(plain.survey.method, c.method);
    if (c.method == ENCODER_NEAREST) {
      EXPECT_EQ(Decoded(plain), NearestShowable(*c.picture));
    }
    options.dither = c.dither;
    Encoded out = Encode(*c.picture, options);
    ASSERT_EQ(out.result, ENCODER_OK);
    EXPECT_GE(BlurredPsnr(c.picture->rgb, Decoded(out), c.picture->width),
              BlurredPsnr(c.picture->rgb, Decoded(plain), c.picture->width) + 6);
    EXPECT_GE(Psnr(c.picture->rgb, Decoded(out)), Psnr(c.picture->rgb, Decoded(plain)) - c.most_plain_loss);
  }
}

// Where the picture is one colour over an area, or changes sharply, dither
// would show as a texture of its own: a picture of flat patches off the
// lattice keeps each pixel at its nearest under either dither.
TEST(EncoderTest, FlatAreasAndEdgesOffTheLatticeStayTheirNearest) {
  RgbPicture icons = IconSheet(160, 96, 60);
  for (uint8_t &value : icons.rgb) value = static_cast<uint8_t>(value > 250 ? value - 3 : value + 3);
  for (EncoderDither dither : {ENCODER_DITHER_NONE, ENCODER_DITHER_ORDERED, ENCODER_DITHER_DIFFUSION}) {
    EncoderOptions options;
    options.dither = dither;
    Encoded out = Encode(icons, options);
    ASSERT_EQ(out.result, ENCODER_OK);
    EXPECT_EQ(out.survey.method, ENCODER_NEAREST);
    EXPECT_EQ(Decoded(out), NearestShowable(icons)) << "dither " << dither;
  }
  // Shapes over a backdrop, quantised: inside each flat area (a pixel like
  // all 24 around it) diffusion gives what no dither gives, whatever error
  // the smoothed outlines around it spread.
  const RgbPicture artwork = FlatArtwork(320, 240);
  EncoderOptions options;
  options.dither = ENCODER_DITHER_NONE;
  Encoded plain = Encode(artwork, options);
  options.dither = ENCODER_DITHER_DIFFUSION;
  Encoded dithered = Encode(artwork, options);
  ASSERT_EQ(dithered.survey.method, ENCODER_QUANTISED);
  const std::vector<uint8_t> plain_shown = Decoded(plain), dithered_shown = Decoded(dithered);
  size_t inside = 0, speckled = 0;
  for (int y = 2; y + 2 < artwork.height; ++y) {
    for (int x = 2; x + 2 < artwork.width; ++x) {
      const size_t at = 3 * (static_cast<size_t>(y) * artwork.width + x);
      bool flat = true;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          flat = flat && std::equal(artwork.rgb.begin() + at, artwork.rgb.begin() + at + 3,
                                    artwork.rgb.begin() + at + 3 * (dy * artwork.width + dx));
        }
      }
      if (!flat) continue;
      ++inside;
      speckled += !std::equal(plain_shown.begin() + at, plain_shown.begin() + at + 3, dithered_shown.begin() + at);
    }
  }
  EXPECT_GT(inside, artwork.rgb.size() / 3 / 2);
  EXPECT_EQ(speckled, 0u) << "of " << inside;
}

// Pixel art enlarged by repeating each pixel (an icon shown at 8x, a sprite
// sheet at 3x) is flat blocks; under any dither each block must stay one
// entry, or the enlargement shows dots the source never had. The cases reach
// every way a picture is mapped: quantised (shaded art and a sky of more
// colours than entries, where diffusion would otherwise spread its error
// into the blocks), its nearest colours, and a given palette; blocks cut at
// the edges, and rows and columns enlarged unequally, as the machine's
// 512 x 256 modes are shown.
RgbPicture PointScaled(const RgbPicture &small, unsigned across, unsigned down, unsigned left_cut, unsigned top_cut) {
  RgbPicture large{
      static_cast<uint16_t>(small.width * across - left_cut), static_cast<uint16_t>(small.height * down - top_cut), {}};
  for (uint32_t y = top_cut; y < small.height * down; ++y) {
    for (uint32_t x = left_cut; x < small.width * across; ++x) {
      const uint8_t *p = &small.rgb[3 * ((y / down) * small.width + x / across)];
      large.rgb.insert(large.rgb.end(), p, p + 3);
    }
  }
  return large;
}

// `small` inside a margin of `border` pixels of one colour, as an icon sits on its backdrop.
RgbPicture Framed(const RgbPicture &small, unsigned border) {
  RgbPicture framed{static_cast<uint16_t>(small.width + 2 * border), static_cast<uint16_t>(small.height + 2 * border), {}};
  for (uint32_t y = 0; y < framed.height; ++y) {
    for (uint32_t x = 0; x < framed.width; ++x) {
      const bool inside = x >= border && x < border + small.width && y >= border && y < border + small.height;
      const uint8_t backdrop[3] = {250, 250, 250};
      const uint8_t *p = inside ? &small.rgb[3 * ((y - border) * small.width + (x - border))] : backdrop;
      framed.rgb.insert(framed.rgb.end(), p, p + 3);
    }
  }
  return framed;
}

TEST(EncoderTest, PointScaledArtKeepsEveryBlockOneEntryUnderEveryDither) {
  const RgbPicture photograph = PhotographLike(64, 64), sky = Sky(16, 16, false), artwork = FlatArtwork(48, 40),
                   icons = IconSheet(64, 64, 60), framed_sky = Framed(Sky(20, 16, false), 3);
  RgbPicture icons_off_lattice = icons;
  for (uint8_t &value : icons_off_lattice.rgb) value = static_cast<uint8_t>(value > 250 ? value - 3 : value + 3);
  std::vector<uint16_t> given;
  for (unsigned i = 0; i < 24; ++i) given.push_back(static_cast<uint16_t>((i * 0x0F1Bu) & ~1u));
  struct Case {
    const char *name;
    const RgbPicture *small;
    unsigned across, down, left_cut, top_cut;
    unsigned colours;
    bool map_onto_given;
  } cases[] = {
      {"shaded art at 8x, quantised", &photograph, 8, 8, 0, 0, 256, false},
      {"a sky at 24x, quantised", &sky, 24, 24, 0, 0, 64, false},
      // Smooth within, so only the grid keeps its blocks whole; its margin is wider than a block.
      {"a sky at 8x inside a margin, quantised", &framed_sky, 8, 8, 0, 0, 64, false},
      {"flat art at 3x cut at the edges", &artwork, 3, 3, 1, 2, 16, false},
      {"flat art at 2 x 4", &artwork, 2, 4, 0, 0, 16, false},
      {"icons off the lattice at 4x, their nearest colours", &icons_off_lattice, 4, 4, 0, 0, 256, false},
      {"shaded art at 6x onto a given palette", &photograph, 6, 6, 5, 3, 0, true},
  };
  for (const Case &c : cases) {
    const RgbPicture large = PointScaled(*c.small, c.across, c.down, c.left_cut, c.top_cut);
    for (EncoderDither dither : {ENCODER_DITHER_NONE, ENCODER_DITHER_ORDERED, ENCODER_DITHER_DIFFUSION}) {
      SCOPED_TRACE(std::string(c.name) + ", dither " + std::to_string(dither));
      EncoderOptions options = OptionsFor(dither, c.map_onto_given ? &given : nullptr, c.colours);
      Encoded out = Encode(large, options);
      ASSERT_EQ(out.result, ENCODER_OK);
      size_t blocks = 0, broken = 0;
      for (uint32_t by = 0; by < c.small->height; ++by) {
        for (uint32_t bx = 0; bx < c.small->width; ++bx) {
          std::set<unsigned char> entries;
          for (uint32_t y = std::max(by * c.down, c.top_cut); y < (by + 1) * c.down; ++y) {
            for (uint32_t x = std::max(bx * c.across, c.left_cut); x < (bx + 1) * c.across; ++x) {
              entries.insert(out.indices[(y - c.top_cut) * large.width + (x - c.left_cut)]);
            }
          }
          ++blocks;
          broken += entries.size() > 1;
        }
      }
      EXPECT_EQ(broken, 0u) << "of " << blocks << " blocks";
    }
  }
}

// A palette file holds 256 entries, the unused ones black: handed back as
// the palette to map onto, its repeated blacks must dither as one black.
TEST(EncoderTest, DuplicateEntriesInAGivenPaletteDoNotChangeTheDither) {
  const RgbPicture ramp = GreyRamp(256, 16);
  EncoderOptions options;
  options.colours = 2;
  Encoded own = Encode(ramp, options);
  ASSERT_EQ(own.result, ENCODER_OK);
  ASSERT_EQ(own.palette.entries, 2u);
  ASSERT_NE(own.palette.words[0], 0);  // so the padding's black is a third colour
  const std::vector<uint16_t> distinct = {own.palette.words[0], own.palette.words[1], 0};
  for (EncoderDither dither : {ENCODER_DITHER_ORDERED, ENCODER_DITHER_DIFFUSION}) {
    EncoderOptions padded_file, three;
    padded_file.dither = three.dither = dither;
    padded_file.palette = own.palette.words;
    padded_file.palette_entries = PALETTE_ENTRIES;
    three.palette = distinct.data();
    three.palette_entries = 3;
    Encoded from_file = Encode(ramp, padded_file), from_three = Encode(ramp, three);
    ASSERT_EQ(from_file.result, ENCODER_OK);
    ASSERT_EQ(from_three.result, ENCODER_OK);
    EXPECT_EQ(Decoded(from_file), Decoded(from_three)) << "dither " << dither;
  }
}

// A pixel whose colour is an entry has no error to spread and gets that
// entry, under every dither: no dot grid over a white page.
TEST(EncoderTest, PixelsWhoseColourIsAnEntryStayExactUnderEveryDither) {
  const RgbPicture text = TextLike(240, 96), icons = IconSheet(256, 256, 409), ramp = GreyRamp(512, 16);
  const std::vector<uint16_t> greys_and_blue = {MakeColourWord(31, 31, 31), MakeColourWord(0, 0, 0),
                                                MakeColourWord(2, 8, 25), MakeColourWord(10, 10, 10),
                                                MakeColourWord(20, 20, 20)};
  struct Case {
    const char *name;
    const RgbPicture *picture;
    unsigned colours;
    const std::vector<uint16_t> *given;
    unsigned exact_eighths;  // the least share of the pixels that are entries, so the test is not empty
  } cases[] = {
      {"text at 16 colours", &text, 16, nullptr, 4},
      {"text onto five given colours", &text, 0, &greys_and_blue, 4},
      {"icons of 409 showable colours at 256", &icons, 256, nullptr, 4},
      {"grey ramp, its nearest 32 greys", &ramp, 256, nullptr, 1},  // one value in eight is showable
  };
  for (const Case &c : cases) {
    for (EncoderDither dither : {ENCODER_DITHER_NONE, ENCODER_DITHER_ORDERED, ENCODER_DITHER_DIFFUSION}) {
      SCOPED_TRACE(std::string(c.name) + ", dither " + std::to_string(dither));
      EncoderOptions options = OptionsFor(dither, c.given, c.colours);
      Encoded out = Encode(*c.picture, options);
      ASSERT_EQ(out.result, ENCODER_OK);
      std::set<std::vector<uint8_t>> entries;
      for (unsigned i = 0; i < out.palette.entries; ++i) {
        PaletteColour colour = ConvertColourWord(out.palette.words[i]);
        entries.insert({colour.red, colour.green, colour.blue});
      }
      std::vector<uint8_t> shown = Decoded(out);
      size_t exact = 0, moved = 0;
      for (size_t i = 0; i < shown.size(); i += 3) {
        std::vector<uint8_t> pixel(c.picture->rgb.begin() + i, c.picture->rgb.begin() + i + 3);
        if (!entries.count(pixel)) continue;
        ++exact;
        moved += !std::equal(pixel.begin(), pixel.end(), shown.begin() + i);
      }
      EXPECT_GE(exact * 8, shown.size() / 3 * c.exact_eighths);
      EXPECT_EQ(moved, 0u) << "of " << exact;
    }
  }
}

// Where the picture has more colours than allowed, every entry allowed is
// used, and the survey says so before encoding.
TEST(EncoderTest, EveryAllowedEntryIsUsedWhereThePictureHasMoreColours) {
  const RgbPicture icons = IconSheet(256, 256, 409), text = TextLike(240, 96), sky = Sky(320, 240, false),
                   photograph = PhotographLike(160, 120), artwork = FlatArtwork(160, 120);
  struct Case {
    const char *name;
    const RgbPicture *picture;
    unsigned colours;
  } cases[] = {
      {"icons", &icons, 256}, {"icons", &icons, 100}, {"text", &text, 64},  {"text", &text, 16},
      {"text", &text, 2},     {"sky", &sky, 128},     {"sky", &sky, 64},
      {"photograph", &photograph, 256}, {"photograph", &photograph, 255}, {"photograph", &photograph, 3},
      {"artwork", &artwork, 256}, {"artwork", &artwork, 64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.colours));
    EncoderOptions options;
    options.colours = c.colours;
    EncoderSurvey survey;
    ASSERT_EQ(SurveyPicture(c.picture->rgb.data(), c.picture->width, c.picture->height, options, &survey), ENCODER_OK);
    ASSERT_GT(survey.showable_colours, c.colours);
    EXPECT_EQ(survey.entries, c.colours);
    for (EncoderDither dither : {ENCODER_DITHER_NONE, ENCODER_DITHER_DIFFUSION}) {
      options.dither = dither;
      Encoded out = Encode(*c.picture, options);
      ASSERT_EQ(out.result, ENCODER_OK);
      EXPECT_EQ(out.palette.entries, c.colours);
      EXPECT_EQ(out.survey.entries, c.colours);
    }
  }
}

// Whatever the picture and options, the output is a picture a viewer opens:
// every word a showable colour with bit 0 clear, at most the entries asked
// for, none twice, and no index at or past the palette's end.
TEST(EncoderTest, EveryOutputIsAValidPictureWithinItsColours) {
  const RgbPicture photograph = PhotographLike(120, 90), artwork = FlatArtwork(120, 90);
  std::vector<uint16_t> given;
  for (unsigned i = 0; i < 40; ++i) given.push_back(static_cast<uint16_t>(i * 0x0F1Bu | 1));  // bit 0 set on purpose
  struct Case {
    const RgbPicture *picture;
    unsigned colours;
    bool map_onto_given;
  } cases[] = {
      {&photograph, 2, false}, {&photograph, 3, false}, {&photograph, 16, false}, {&photograph, 255, false},
      {&photograph, 256, false}, {&artwork, 2, false}, {&artwork, 64, false}, {&artwork, 256, false},
      {&photograph, 0, true}, {&artwork, 0, true},
  };
  for (const Case &c : cases) {
    for (EncoderDither dither : {ENCODER_DITHER_NONE, ENCODER_DITHER_ORDERED, ENCODER_DITHER_DIFFUSION}) {
      EncoderOptions options = OptionsFor(dither, c.map_onto_given ? &given : nullptr, c.colours);
      std::string name = "colours " + std::to_string(c.colours) + (c.map_onto_given ? " given" : "") + ", dither " +
                         std::to_string(dither);
      Encoded out = Encode(*c.picture, options);
      ASSERT_EQ(out.result, ENCODER_OK) << name;
      const unsigned limit = c.map_onto_given ? static_cast<unsigned>(given.size()) : c.colours;
      EXPECT_LE(out.palette.entries, limit) << name;
      EXPECT_GE(out.palette.entries, c.map_onto_given ? limit : 2u) << name;
      std::set<uint16_t> words;
      for (unsigned i = 0; i < PALETTE_ENTRIES; ++i) {
        EXPECT_EQ(out.palette.words[i] & 1, 0) << name << ", entry " << i;
        if (i >= out.palette.entries) {
          EXPECT_EQ(out.palette.words[i], 0) << name << ", entry " << i;
        } else {
          words.insert(out.palette.words[i]);
        }
      }
      if (c.map_onto_given) {
        for (size_t i = 0; i < given.size(); ++i) EXPECT_EQ(out.palette.words[i], given[i] & ~1) << name;
      } else {
        EXPECT_EQ(words.size(), out.palette.entries) << name << ": an entry twice";
      }
      std::set<unsigned char> used(out.indices.begin(), out.indices.end());
      EXPECT_LT(*used.rbegin(), out.palette.entries) << name;
    }
  }
}

TEST(EncoderTest, PhotographLikePictureStaysCloseToTheOriginal) {
  // The benchmark's figures on this picture are about 1 dB above these
  // floors; a quantiser that loses its way (a poor cut, a k-means that
  // drifts, a search that misses the nearest entry) falls well below them.
  const RgbPicture photograph = PhotographLike(320, 240);
  struct Case {
    EncoderDither dither;
    unsigned colours;
    double floor;
  } cases[] = {
      {ENCODER_DITHER_NONE, 256, 32.0},
      {ENCODER_DITHER_DIFFUSION, 256, 31.5},
      {ENCODER_DITHER_ORDERED, 256, 30.0},
      {ENCODER_DITHER_NONE, 16, 24.0},
  };
  for (const Case &c : cases) {
    EncoderOptions options;
    options.dither = c.dither;
    options.colours = c.colours;
    Encoded out = Encode(photograph, options);
    ASSERT_EQ(out.result, ENCODER_OK);
    EXPECT_EQ(out.survey.method, ENCODER_QUANTISED);
    EXPECT_GE(Psnr(photograph.rgb, Decoded(out)), c.floor) << "dither " << c.dither << ", " << c.colours << " colours";
  }
}

TEST(EncoderTest, WithoutDitherEachPixelTakesItsNearestEntry) {
  // Entries scattered at random, pixels at random: the answer of a search
  // through all entries, the lowest index among equals.
  uint32_t state = 99;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  std::vector<uint16_t> words;
  for (int i = 0; i < 200; ++i) words.push_back(static_cast<uint16_t>(next() >> 16) & ~1);
  words[7] = words[150];  // a duplicate, which must never win over the first
  RgbPicture picture{50, 40, {}};
  for (int i = 0; i < 50 * 40 * 3; ++i) picture.rgb.push_back(static_cast<uint8_t>(next() >> 24));
  EncoderOptions options;
  options.dither = ENCODER_DITHER_NONE;
  options.palette = words.data();
  options.palette_entries = static_cast<unsigned>(words.size());
  Encoded out = Encode(picture, options);
  ASSERT_EQ(out.result, ENCODER_OK);
  for (size_t p = 0; p < out.indices.size(); ++p) {
    int best = -1, best_distance = 1 << 30;
    for (size_t k = 0; k < words.size(); ++k) {
      PaletteColour colour = ConvertColourWord(words[k]);
      int r = colour.red - picture.rgb[3 * p], g = colour.green - picture.rgb[3 * p + 1],
          b = colour.blue - picture.rgb[3 * p + 2];
      if (r * r + g * g + b * b < best_distance) best_distance = r * r + g * g + b * b, best = static_cast<int>(k);
    }
    ASSERT_EQ(out.indices[p], best) << "pixel " << p;
  }
}

TEST(EncoderTest, DitheringKeepsTheMeanOfAColourThePaletteLacks) {
  // A grey the machine shows, between the only two entries, black and white:
  // without dither all of it goes to one; dithered, the mix averages out to it.
  const double grey = Widened(12);  // 99
  RgbPicture picture = Filled(64, 64, {99, 99, 99});
  const std::vector<uint16_t> black_and_white = {MakeColourWord(0, 0, 0), MakeColourWord(31, 31, 31)};
  struct Case {
    EncoderDither dither;
    double lowest, highest;
  } cases[] = {
      {ENCODER_DITHER_NONE, 0, 0},
      {ENCODER_DITHER_ORDERED, grey - 8, grey + 8},
      {ENCODER_DITHER_DIFFUSION, grey - 2, grey + 2},
  };
  for (const Case &c : cases) {
    EncoderOptions options;
    options.dither = c.dither;
    options.palette = black_and_white.data();
    options.palette_entries = 2;
    Encoded out = Encode(picture, options);
    ASSERT_EQ(out.result, ENCODER_OK);
    EXPECT_EQ(out.survey.method, ENCODER_MAPPED);
    EXPECT_FALSE(out.survey.exact);
    std::vector<uint8_t> shown = Decoded(out);
    double mean = 0;
    for (uint8_t value : shown) mean += value;
    mean /= shown.size();
    EXPECT_GE(mean, c.lowest) << "dither " << c.dither;
    EXPECT_LE(mean, c.highest) << "dither " << c.dither;
  }
}

TEST(EncoderTest, PixelsAllInTheGivenPaletteAreMappedExactly) {
  const RgbPicture picture = PixelArt(33, 17, 50);
  Encoded own = Encode(picture, EncoderOptions());
  ASSERT_EQ(own.result, ENCODER_OK);
  // The picture's own palette, reversed and padded with other colours.
  std::vector<uint16_t> words(own.palette.words, own.palette.words + own.palette.entries);
  std::reverse(words.begin(), words.end());
  for (uint16_t extra = 0; words.size() < 256; ++extra) words.push_back(static_cast<uint16_t>(extra * 2));
  EncoderOptions options;
  options.palette = words.data();
  options.palette_entries = 256;
  for (EncoderDither dither : {ENCODER_DITHER_ORDERED, ENCODER_DITHER_DIFFUSION}) {
    options.dither = dither;
    Encoded out = Encode(picture, options);
    ASSERT_EQ(out.result, ENCODER_OK);
    EXPECT_TRUE(out.survey.exact);
    EXPECT_EQ(Decoded(out), picture.rgb) << "dither " << dither;
  }
}

TEST(EncoderTest, SurveyCountsColoursAndTellsWhatEncodingDoes) {
  const RgbPicture art = PixelArt(64, 64, 200), photograph = PhotographLike(64, 64);
  std::set<std::vector<uint8_t>> distinct;
  for (size_t i = 0; i < art.rgb.size(); i += 3) distinct.insert({art.rgb[i], art.rgb[i + 1], art.rgb[i + 2]});
  const unsigned art_colours = static_cast<unsigned>(distinct.size());
  struct Case {
    const RgbPicture *picture;
    unsigned colours;
    EncoderMethod method;
    bool exact;
  } cases[] = {
      {&art, 256, ENCODER_EXACT, true},
      {&art, art_colours, ENCODER_EXACT, true},
      {&art, art_colours - 1, ENCODER_QUANTISED, false},
      {&photograph, 256, ENCODER_QUANTISED, false},
  };
  for (const Case &c : cases) {
    EncoderOptions options;
    options.colours = c.colours;
    EncoderSurvey survey;
    ASSERT_EQ(SurveyPicture(c.picture->rgb.data(), c.picture->width, c.picture->height, options, &survey), ENCODER_OK);
    EXPECT_EQ(survey.method, c.method) << c.colours;
    EXPECT_EQ(survey.exact, c.exact) << c.colours;
    Encoded out = Encode(*c.picture, options);
    EXPECT_EQ(out.survey.method, survey.method);
    EXPECT_EQ(out.survey.colours, survey.colours);
    EXPECT_EQ(out.survey.entries, survey.entries);
    EXPECT_EQ(out.palette.entries, survey.entries);
  }
  EncoderSurvey survey;
  ASSERT_EQ(SurveyPicture(art.rgb.data(), art.width, art.height, EncoderOptions(), &survey), ENCODER_OK);
  EXPECT_EQ(survey.colours, art_colours);
  EXPECT_EQ(survey.showable_colours, art_colours);
}

TEST(EncoderTest, RefusedOptionsWriteNothing) {
  const RgbPicture picture = PixelArt(8, 8, 4);
  const uint16_t one_word = 0;
  struct Case {
    unsigned colours;
    const uint16_t *palette;
    unsigned entries;
    EncoderResult result;
  } cases[] = {
      {0, nullptr, 0, ENCODER_BAD_COLOURS},    {1, nullptr, 0, ENCODER_BAD_COLOURS},
      {257, nullptr, 0, ENCODER_BAD_COLOURS},  {256, &one_word, 0, ENCODER_BAD_PALETTE},
      {256, &one_word, 257, ENCODER_BAD_PALETTE},
  };
  for (const Case &c : cases) {
    EncoderOptions options;
    options.colours = c.colours;
    options.palette = c.palette;
    options.palette_entries = c.entries;
    Encoded out = Encode(picture, options);
    EXPECT_EQ(out.result, c.result) << c.colours << " " << c.entries;
    EXPECT_EQ(out.indices, std::vector<unsigned char>(64, 0xEE));
    EXPECT_EQ(out.palette.entries, 0xEEEEEEEEu);
    EXPECT_STRNE(EncoderResultText(c.result), "");
  }
  // A picture of no pixels is no failure: an empty palette.
  Encoded empty = Encode(RgbPicture{0, 5, {}}, EncoderOptions());
  EXPECT_EQ(empty.result, ENCODER_OK);
  EXPECT_EQ(empty.palette.entries, 0u);
}

// Keeping a picture's own indices: entries snapped in place and counted,
// the rest of the 256 black, indices past the palette counted, and a palette
// of no entries or more than 256 refused with `kept` untouched.
TEST(KeptIndicesTest, EntriesAreSnappedInPlaceAndIndicesPastThePaletteCounted) {
  const uint8_t colours[] = {255, 255, 255, 1, 2, 3, Widened(7), Widened(8), Widened(9), 0, 0, 0};
  const unsigned char indices[] = {0, 1, 2, 1, 6, 6, 0};
  KeptPalette kept;
  ASSERT_EQ(KeepIndices(indices, sizeof indices, colours, 4, &kept), ENCODER_OK);
  EXPECT_EQ(kept.palette.entries, 4u);
  EXPECT_EQ(kept.snapped, 1u);  // (1, 2, 3) alone is off the lattice
  EXPECT_EQ(kept.highest_index, 6u);
  EXPECT_EQ(kept.past_palette, 2u);
  EXPECT_EQ(kept.palette.words[0], MakeColourWord(31, 31, 31));
  EXPECT_EQ(kept.palette.words[1], MakeColourWord(0, 0, 0));
  EXPECT_EQ(kept.palette.words[2], MakeColourWord(7, 8, 9));
  for (unsigned i = 3; i < PALETTE_ENTRIES; ++i) EXPECT_EQ(kept.palette.words[i], 0) << i;

  uint8_t many[3 * 257] = {};
  for (unsigned entries : {0u, 257u}) {
    memset(&kept, 0xEE, sizeof kept);
    EXPECT_EQ(KeepIndices(indices, sizeof indices, many, entries, &kept), ENCODER_BAD_PALETTE) << entries;
    EXPECT_EQ(kept.snapped, 0xEEEEEEEEu);
  }
  ASSERT_EQ(KeepIndices(nullptr, 0, many, 256, &kept), ENCODER_OK);
  EXPECT_EQ(kept.highest_index, 0u);
}

TEST(KeptIndicesTest, RgbPixelsTakeTheFirstEntryOfTheirColourOrFail) {
  const uint8_t colours[] = {10, 20, 30, 40, 50, 60, 10, 20, 30, 0, 0, 0};
  const uint8_t rgb[] = {40, 50, 60, 10, 20, 30, 10, 20, 30, 0, 0, 0, 40, 50, 60};
  unsigned char indices[5];
  ASSERT_TRUE(IndexByPalette(rgb, 5, colours, 4, indices));
  EXPECT_EQ(std::vector<unsigned char>(indices, indices + 5), (std::vector<unsigned char>{1, 0, 0, 3, 1}));
  const uint8_t stranger[] = {10, 20, 30, 10, 20, 31};
  EXPECT_FALSE(IndexByPalette(stranger, 2, colours, 4, indices));
}

}  // namespace
