// Thumbnails: the shrinking on pictures made here, and `ecgconv --thumbnail`
// run as a thumbnailer runs it.
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/thumbnail.h"
#include "tests/ecgconv/run.h"
#include "tests/host/fixtures.h"
#include "tests/host/folder_names.h"

namespace {

using ecgconv_run::ProgramRun;
using ecgconv_run::ReadText;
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

// A box of any shape: the side that meets its edge first takes the box's
// length; in a square box it is the thumbnail's size.
TEST(FitPictureSize, TheSideThatMeetsTheBoxTakesItsLength) {
  struct Case {
    uint32_t width, height, box_width, box_height, expected_width, expected_height;
  } cases[] = {
      {384, 256, 300, 250, 300, 200},    // the width meets the box first
      {384, 256, 500, 100, 150, 100},    // the height does
      {384, 256, 384, 256, 384, 256},    // fits exactly
      {384, 256, 1000, 1000, 384, 256},  // never enlarged
      {384, 256, 383, 1000, 383, 255},   // 255.33
      {300, 200, 150, 100, 150, 100},    // the box's own proportion
      {1000, 3, 0, 0, 1, 1},             // a box side of 0 counts as 1
      {65535, 65535, 65535, 1, 1, 1},
  };
  for (const Case &row : cases) {
    PictureSize size = FitPictureSize(row.width, row.height, row.box_width, row.box_height);
    EXPECT_EQ(size.width, row.expected_width) << row.width << " x " << row.height << " in " << row.box_width << " x "
                                              << row.box_height;
    EXPECT_EQ(size.height, row.expected_height) << row.width << " x " << row.height << " in " << row.box_width
                                                << " x " << row.box_height;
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

// A damaged picture held only as far as its bytes reach shrinks exactly as
// the same picture decoded whole, its missing rows index 0 (here a colour of
// its own, so a row taken as black would show).
TEST(ShrinkPicture, RowsADamagedFileLacksShrinkAsIndexZero) {
  struct Case {
    uint16_t width, height;
    size_t body_bytes;
    PictureSize size;
  } cases[] = {
      {300, 200, 300 * 7 + 13, {128, 85}},   // 7 rows and a part, then the trailer's bytes
      {300, 200, 0, {5, 3}},                 // only the trailer
      {50, 400, 50 * 390, {16, 128}},        // ten rows short
      {7, 9, 3, {7, 9}},                     // unshrunk: the trailer's bytes fill what is there
      {1000, 3, 1000, {10, 1}},              // all rows into one
  };
  std::vector<uint16_t> words(256);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0x07C0 ^ (i * 0x0842));
  const Bytes palette = fixture::Epl(16, 16, words);
  for (const Case &c : cases) {
    Bytes body(c.body_bytes);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 13 + i / 7);
    const Bytes file = fixture::Ecg(c.width, c.height, body);
    EcgDecodeOptions whole, held;
    held.rows = ECG_ROWS_THE_FILE_HOLDS;
    EcgPicture all_rows, file_rows;
    ASSERT_EQ(EcgDecodeBytes(file.data(), file.size(), palette.data(), palette.size(), whole, &all_rows), ECG_OK);
    ASSERT_EQ(EcgDecodeBytes(file.data(), file.size(), palette.data(), palette.size(), held, &file_rows), ECG_OK);
    EXPECT_GT(file_rows.rows_left_out, 0u) << c.width << " x " << c.height;
    RgbPicture expected = ShrinkPicture(all_rows, c.size), got = ShrinkPicture(file_rows, c.size);
    EXPECT_EQ(got.pixels, expected.pixels) << c.width << " x " << c.height << " from " << c.body_bytes << " bytes";
    EcgFreePicture(&all_rows);
    EcgFreePicture(&file_rows);
  }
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
  // `shell_prefix` runs before the program in the same shell ("ulimit ...; ").
  ProgramRun Ecgconv(const std::string &arguments, const std::string &shell_prefix = "") {
    return ecgconv_run::Run(folder, arguments, shell_prefix);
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

// A 32-byte file claiming 65535 x 65535 holds no row: its thumbnail is the
// claimed shape in the colour of index 0, made from its bytes alone (the
// benchmark bench/damaged_files.sh measures what that costs).
TEST_F(ThumbnailCommandTest, AFileOfATrailerAloneGivesAThumbnailOfIndexZero) {
  std::string picture = folder.Write("empty.ECG", fixture::Ecg(65535, 65535, Bytes()));
  folder.Write("empty.EPL", fixture::Epl(1, 1, {kRed}));
  std::string out = folder.Path("empty.png");
  ProgramRun run = Ecgconv("--thumbnail 256 " + picture + " " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  PngPixels png = ReadPng(out);
  ASSERT_TRUE(png.read);
  EXPECT_EQ(png.width, 256u);
  EXPECT_EQ(png.height, 256u);
  Bytes red;
  for (int i = 0; i < 256 * 256; ++i) red.insert(red.end(), {255, 0, 0});
  EXPECT_EQ(png.pixels, red);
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

// Tumbler makes the output, keeps it open, and reads the thumbnail through
// that descriptor once the thumbnailer has exited: the file it holds must be
// the one that gets the PNG, not one renamed over its name.
TEST_F(ThumbnailCommandTest, WritesIntoTheOutputFileItIsHandedKeepingItsInode) {
  std::string picture = folder.Write("p.ECG", fixture::Ecg(3, 2, {0, 10, 20, 30, 40, 50}));
  struct Case {
    const char *what;
    Bytes before;
  } cases[] = {
      {"empty, as Tumbler makes it", Bytes()},
      {"longer than the thumbnail: cut to it", Bytes(100000, 'x')},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    std::string out = folder.Write("held.png", row.before);
    int held = open(out.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ProgramRun run = Ecgconv("--thumbnail 128 " + picture + " " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat through_descriptor, by_name;
    ASSERT_EQ(fstat(held, &through_descriptor), 0);
    ASSERT_EQ(stat(out.c_str(), &by_name), 0);
    EXPECT_EQ(through_descriptor.st_ino, by_name.st_ino) << "the output was replaced by another file";
    Bytes bytes(static_cast<size_t>(through_descriptor.st_size));
    ASSERT_EQ(pread(held, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(held);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    PngPixels png = ReadPng(out);
    ASSERT_TRUE(png.read) << "a longer old file must be cut to the new PNG";
    EXPECT_EQ(png.pixels, Bytes({0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40, 50, 50, 50}));
    EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"held.png", "p.ECG"}));
  }
}

// Writing into an existing file must not reach files that only share it by
// a link: those names are replaced, or refused, and what they point at kept.
TEST_F(ThumbnailCommandTest, AnOutputThatIsALinkIsReplacedNotWrittenThrough) {
  std::string picture = folder.Write("p.ECG", fixture::Ecg(2, 1, {5, 6}));
  const Bytes precious = {'k', 'e', 'e', 'p'};
  struct Case {
    const char *what;
    bool symbolic;
  } cases[] = {{"a symbolic link", true}, {"a second hard link", false}};
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    std::string target = folder.Write("precious.txt", precious);
    std::string out = folder.Path("out.png");
    remove(out.c_str());
    ASSERT_EQ(row.symbolic ? symlink("precious.txt", out.c_str()) : link(target.c_str(), out.c_str()), 0);
    ProgramRun run = Ecgconv("--thumbnail 128 " + picture + " " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(target), "keep");
    struct stat info;
    ASSERT_EQ(lstat(out.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_TRUE(ReadPng(out).read);
  }
}

// `ecgconv --thumbnail 64 a.ECG a.ECG` would turn the picture into its own
// thumbnail, and an output that is the palette would take the colours away.
TEST_F(ThumbnailCommandTest, RefusesAnOutputThatIsThePictureOrItsPalette) {
  const Bytes picture_bytes = fixture::Ecg(2, 1, {1, 2});
  const Bytes palette_bytes = fixture::Epl(3, 1, {0, kRed, kBlue});
  std::string picture = folder.Path("a.ECG"), palette = folder.Path("a.EPL");
  ASSERT_EQ(mkdir(folder.Path("sub").c_str(), 0777), 0);
  struct Case {
    const char *what;
    std::string arguments;
    const char *message;
  } cases[] = {
      {"the picture", picture + " " + picture, "is the picture itself"},
      {"the picture by another spelling", picture + " " + folder.Root() + "/sub/../a.ECG", "is the picture itself"},
      {"the picture by a hard link", picture + " " + folder.Path("hard.ECG"), "is the picture itself"},
      {"the companion palette", picture + " " + palette, "is the picture's palette"},
      {"the given palette", "-p " + palette + " --thumbnail 64 " + picture + " " + palette, "is the picture's palette"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    folder.Write("a.ECG", picture_bytes);
    folder.Write("a.EPL", palette_bytes);
    remove(folder.Path("hard.ECG").c_str());
    ASSERT_EQ(link(picture.c_str(), folder.Path("hard.ECG").c_str()), 0);
    bool given = row.arguments.rfind("-p ", 0) == 0;
    ProgramRun run = Ecgconv(given ? row.arguments : "--thumbnail 64 " + row.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(picture), std::string(picture_bytes.begin(), picture_bytes.end()));
    EXPECT_EQ(ReadText(palette), std::string(palette_bytes.begin(), palette_bytes.end()));
    EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"a.ECG", "a.EPL", "hard.ECG", "sub"}));
  }
}

// A picture whose thumbnail at full size needs more memory than the system
// grants: here 20000 x 20000 (400 MB of indices, 1.2 GB of RGB) in an address
// space of 1 GiB. Reported, status 1, and nothing written, whether or not
// the output exists.
TEST_F(ThumbnailCommandTest, OutOfMemoryIsReportedWithNothingWritten) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot start in a limited address space";
#endif
  std::string picture = folder.Write("big.ECG", fixture::Ecg(20000, 20000, Bytes(10, 1)));
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "the output exists" : "no output yet");
    std::string out = folder.Path("big.png");
    remove(out.c_str());
    if (exists) folder.Write("big.png", Bytes({'o', 'l', 'd'}));
    ProgramRun run = Ecgconv("--thumbnail 65535 " + picture + " " + out, "ulimit -v 1048576; ");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("big.ECG: out of memory"), std::string::npos) << run.err;
    if (exists) {
      EXPECT_EQ(ReadText(out), "old");
      EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"big.ECG", "big.png"}));
    } else {
      EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"big.ECG"}));
    }
  }
}

}  // namespace
