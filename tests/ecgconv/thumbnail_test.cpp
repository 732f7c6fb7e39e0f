// Thumbnails: the shrinking on pictures made here, and `ecgconv --thumbnail`
// run as a thumbnailer runs it.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/fixtures.h"
#include "tools/ecgconv/thumbnail.h"

namespace {

using fixture::Bytes;

// A picture in memory as the decoder leaves one, with `stride` bytes a row
// (padding filled with index 255, which must never show) and a grey ramp.
struct HeldPicture {
  std::vector<unsigned char> indices;
  EcgPicture picture;

  HeldPicture(uint16_t width, uint16_t height, const std::vector<unsigned char> &rows, size_t stride = 0) {
    picture.width = width;
    picture.height = height;
    picture.stride = stride ? stride : width;
    indices.assign(picture.stride * height, 255);
    for (uint32_t y = 0; y < height; ++y) {
      std::copy(rows.begin() + y * width, rows.begin() + (y + 1) * width, indices.begin() + y * picture.stride);
    }
    picture.indices = indices.data();
    SetGreyRamp(&picture.palette);
  }
};

TEST(ThumbnailSize, LongerSideFitsAndProportionIsKept) {
  struct Case {
    uint32_t width, height, longest, expected_width, expected_height;
  } cases[] = {
      {384, 256, 128, 128, 85},       // 85.33
      {256, 384, 128, 85, 128},       // standing
      {384, 256, 256, 256, 171},      // 170.67 rounds up
      {300, 300, 128, 128, 128},      // square
      {100, 50, 128, 100, 50},        // fits: never enlarged
      {128, 50, 128, 128, 50},        // fits exactly
      {1000, 1, 10, 10, 1},           // a line keeps a row
      {3, 1000, 10, 1, 10},           // 0.03 of a pixel is still one
      {65535, 65535, 1, 1, 1},        // the largest picture, to one pixel
      {65535, 65534, 65534, 65534, 65533},  // no overflow in the proportion
      {0, 0, 128, 0, 0},
  };
  for (const Case &row : cases) {
    PictureSize size = ThumbnailSize(row.width, row.height, row.longest);
    EXPECT_EQ(size.width, row.expected_width) << row.width << " x " << row.height << " in " << row.longest;
    EXPECT_EQ(size.height, row.expected_height) << row.width << " x " << row.height << " in " << row.longest;
  }
}

// Exact cases, in the grey ramp (index = level) so the means are easy to see.
TEST(ShrinkPicture, EachPixelIsTheMeanOfTheAreaItCovers) {
  struct Case {
    const char *what;
    uint16_t width, height;
    std::vector<unsigned char> rows;
    PictureSize size;
    std::vector<unsigned char> levels;  // one per thumbnail pixel, all three channels alike
  } cases[] = {
      {"the same size is the same picture", 3, 2, {0, 7, 255, 9, 128, 1}, {3, 2}, {0, 7, 255, 9, 128, 1}},
      {"four to one", 2, 2, {0, 255, 255, 255}, {1, 1}, {191}},             // 191.25
      {"a mean of one half rounds up", 2, 2, {0, 1, 1, 0}, {1, 1}, {1}},     // 0.5
      {"thirds across: 2a + b, b + 2c", 3, 1, {0, 90, 255}, {2, 1}, {30, 200}},
      {"thirds down", 1, 3, {0, 90, 255}, {1, 2}, {30, 200}},
      {"a row to a pixel", 5, 1, {10, 20, 30, 40, 51}, {1, 1}, {30}},       // 30.2
      {"rows only", 2, 4, {0, 100, 10, 110, 20, 120, 30, 130}, {2, 2}, {5, 105, 25, 125}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    HeldPicture held(row.width, row.height, row.rows);
    RgbPicture shrunk = ShrinkPicture(held.picture, row.size);
    ASSERT_EQ(shrunk.width, row.size.width);
    ASSERT_EQ(shrunk.height, row.size.height);
    ASSERT_EQ(shrunk.pixels.size(), row.levels.size() * 3);
    for (size_t i = 0; i < row.levels.size(); ++i) {
      EXPECT_EQ(shrunk.pixels[i * 3], row.levels[i]) << "pixel " << i;
      EXPECT_EQ(shrunk.pixels[i * 3 + 1], row.levels[i]) << "pixel " << i;
      EXPECT_EQ(shrunk.pixels[i * 3 + 2], row.levels[i]) << "pixel " << i;
    }
  }
}

// Against areas measured in floating point, on sizes that divide nothing
// evenly, through row padding, in colours whose channels all differ.
TEST(ShrinkPicture, AgreesWithMeasuredAreas) {
  const uint16_t width = 37, height = 23;
  std::vector<unsigned char> rows(width * height);
  unsigned seed = 12345;
  for (unsigned char &index : rows) index = static_cast<unsigned char>((seed = seed * 1103515245 + 12345) >> 16);
  HeldPicture held(width, height, rows, 40);
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    held.picture.palette.entries[i] = {static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7),
                                       static_cast<uint8_t>(i), 0};
  }
  const PictureSize sizes[] = {{10, 7}, {36, 22}, {1, 23}, {37, 1}, {19, 12}};
  for (const PictureSize &size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    RgbPicture shrunk = ShrinkPicture(held.picture, size);
    ASSERT_EQ(shrunk.pixels.size(), size_t(size.width) * size.height * 3);
    for (uint32_t ty = 0; ty < size.height; ++ty) {
      for (uint32_t tx = 0; tx < size.width; ++tx) {
        double sum[3] = {0, 0, 0};
        for (uint32_t y = 0; y < height; ++y) {
          double top = std::max(double(y) / height, double(ty) / size.height);
          double bottom = std::min(double(y + 1) / height, double(ty + 1) / size.height);
          if (bottom <= top) continue;
          for (uint32_t x = 0; x < width; ++x) {
            double left = std::max(double(x) / width, double(tx) / size.width);
            double right = std::min(double(x + 1) / width, double(tx + 1) / size.width);
            if (right <= left) continue;
            const PaletteColour &colour = held.picture.palette.entries[rows[y * width + x]];
            double area = (right - left) * (bottom - top) * size.width * size.height;
            sum[0] += colour.red * area;
            sum[1] += colour.green * area;
            sum[2] += colour.blue * area;
          }
        }
        for (int c = 0; c < 3; ++c) {
          ASSERT_LE(std::fabs(shrunk.pixels[(ty * size.width + tx) * 3 + c] - sum[c]), 0.5 + 1e-6)
              << "pixel " << tx << "," << ty << " channel " << c;
        }
      }
    }
  }
}

struct ProgramRun {
  int status;
  std::string err;
};

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A PNG as its pixels in RGB, and whether the file itself is plain RGB.
struct PngPixels {
  bool read = false, rgb = false;
  uint32_t width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

PngPixels ReadPng(const std::string &path) {
  PngPixels result;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
  result.rgb = (image.format & PNG_FORMAT_FLAG_COLOR) && !(image.format & PNG_FORMAT_FLAG_COLORMAP) &&
               !(image.format & PNG_FORMAT_FLAG_ALPHA);
  image.format = PNG_FORMAT_RGB;
  result.pixels.resize(PNG_IMAGE_SIZE(image));
  result.read = png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) != 0;
  result.width = image.width;
  result.height = image.height;
  return result;
}

class ThumbnailCommandTest : public ::testing::Test {
 protected:
  ProgramRun Ecgconv(const std::string &arguments) {
    std::string err = folder.Path("stderr.txt");
    std::string command = std::string(ECGCONV_PATH) + " " + arguments + " >/dev/null 2>" + err + " </dev/null";
    int status = system(command.c_str());
    ProgramRun run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(err)};
    remove(err.c_str());
    return run;
  }

  fixture::Folder folder;
};

// Colour words: green 15-11, red 10-6, blue 5-1.
const uint16_t kRed = 0x07C0, kGreen = 0xF800, kBlue = 0x003E;

// Where the colours come from: the companion, a given palette, or none.
TEST_F(ThumbnailCommandTest, ColoursComeFromThePaletteAPictureHas) {
  // Left half index 1, right half index 2.
  Bytes body = {1, 1, 2, 2, 1, 1, 2, 2};
  struct Case {
    const char *what;
    const char *companion;  // words of a companion palette, as a name, or nullptr
    bool given;             // a palette given with -p: red and green
    unsigned char left[3], right[3];
  } cases[] = {
      {"companion: red and blue", "companion", false, {255, 0, 0}, {0, 0, 255}},
      {"given palette wins", "companion", true, {255, 0, 0}, {0, 255, 0}},
      {"no palette: grey ramp", nullptr, false, {1, 1, 1}, {2, 2, 2}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    std::string picture = folder.Write("picture.ECG", fixture::Ecg(4, 2, body));
    std::string companion = folder.Path("picture.EPL");
    if (row.companion) {
      folder.Write("picture.EPL", fixture::Epl(3, 1, {0, kRed, kBlue}));
    } else {
      remove(companion.c_str());
    }
    std::string given = row.given ? " -p " + folder.Write("given.epl", fixture::Epl(3, 1, {0, kRed, kGreen})) : "";
    std::string out = folder.Path("thumbnail.png");
    ProgramRun run = Ecgconv(given + " --thumbnail 2 " + picture + " " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "thumbnailers are quiet when they succeed";
    PngPixels png = ReadPng(out);
    ASSERT_TRUE(png.read);
    EXPECT_TRUE(png.rgb);
    ASSERT_EQ(png.width, 2u);
    ASSERT_EQ(png.height, 1u);
    EXPECT_EQ(Bytes(png.pixels.begin(), png.pixels.begin() + 3), Bytes(row.left, row.left + 3));
    EXPECT_EQ(Bytes(png.pixels.begin() + 3, png.pixels.end()), Bytes(row.right, row.right + 3));
  }
}

TEST_F(ThumbnailCommandTest, SmallPictureKeepsItsSizeAndPixels) {
  std::string picture = folder.Write("small.ecg", fixture::Ecg(3, 2, {0, 10, 20, 30, 40, 50}));
  std::string out = folder.Path("small.png");
  ASSERT_EQ(Ecgconv("--thumbnail 256 " + picture + " " + out).status, 0);
  PngPixels png = ReadPng(out);
  ASSERT_TRUE(png.read);
  EXPECT_TRUE(png.rgb) << "RGB even unscaled, as every thumbnail is";
  EXPECT_EQ(png.width, 3u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.pixels, Bytes({0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40, 50, 50, 50}));
}

// Tumbler makes the output file before it runs the thumbnailer.
TEST_F(ThumbnailCommandTest, ReplacesTheOutputItIsHanded) {
  std::string picture = folder.Write("p.ECG", fixture::Ecg(2, 1, {5, 6}));
  std::string out = folder.Write("made-by-tumbler.png", Bytes());
  ProgramRun run = Ecgconv("--thumbnail 128 " + picture + " " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(ReadPng(out).read);
}

TEST_F(ThumbnailCommandTest, FailuresLeaveTheOutputAsItWas) {
  struct Case {
    const char *what;
    Bytes input;  // empty: no input file at all
    const char *size;
    int status;
    const char *message;
  } cases[] = {
      {"not a picture", Bytes(40, 'x'), "128", 1, "not an ECG picture"},
      {"a palette", fixture::Epl(1, 1, {kRed}), "128", 1, ": "},
      {"no pixels", fixture::Ecg(0, 5, Bytes()), "128", 1, "width or height 0"},
      {"no file", Bytes(), "128", 1, ": "},
      {"size 0", fixture::Ecg(1, 1, {1}), "0", 2, "size in pixels"},
      {"size not a number", fixture::Ecg(1, 1, {1}), "big", 2, "size in pixels"},
      {"size negative", fixture::Ecg(1, 1, {1}), "-5", 2, "size in pixels"},
      {"size with a unit", fixture::Ecg(1, 1, {1}), "12px", 2, "size in pixels"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    std::string input = folder.Path("input.ecg");
    remove(input.c_str());
    if (!row.input.empty()) folder.Write("input.ecg", row.input);
    std::string out = folder.Write("out.png", Bytes({'o', 'l', 'd'}));
    ProgramRun run = Ecgconv(std::string("--thumbnail ") + row.size + " " + input + " " + out);
    EXPECT_EQ(run.status, row.status);
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(out), "old");
  }
}

// Usage errors, as for conversions: nothing is written.
TEST_F(ThumbnailCommandTest, TakesOnePictureOneOutputAndAPaletteThatIsOne) {
  std::string picture = folder.Write("p.ECG", fixture::Ecg(1, 1, {1}));
  std::string out = folder.Path("out.png");
  struct Case {
    std::string arguments;
    const char *message;
  } cases[] = {
      {"--thumbnail 64 " + picture, "--thumbnail SIZE IN OUT"},
      {"--thumbnail 64 " + picture + " " + out + " " + out, "--thumbnail SIZE IN OUT"},
      {"--thumbnail 64", "--thumbnail SIZE IN OUT"},
      {"-p " + picture + " --thumbnail 64 " + picture + " " + out, "cannot be used as a palette"},
  };
  for (const Case &row : cases) {
    ProgramRun run = Ecgconv(row.arguments);
    EXPECT_EQ(run.status, 2) << row.arguments;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << row.arguments;
  }
}

}  // namespace
