// ecgconv's PNG writer, checked by libpng's reader: every filter, both
// compressors, both efforts, the trimmed palette and a failing disk; and
// --best through the program itself.
#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ecgconv/png_file.h"
#include "tests/ecgconv/run.h"
#include "tests/host/fixtures.h"
#include "tools/ecgconv/png_writer.h"
#include "tools/ecgconv/png_writer_settings.h"

namespace {

using fixture::Bytes;

// A picture whose indices live in the test; `stride` past `width` is
// padding filled with 255, which no output may show.
struct TestPicture {
  std::string name;
  uint16_t width, height;
  size_t stride;
  Bytes indices;
  EcgPicture View() const {
    EcgPicture picture;
    picture.width = width;
    picture.height = height;
    picture.stride = stride;
    picture.indices = const_cast<unsigned char *>(indices.data());
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
      picture.palette.entries[i] = {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                                    static_cast<uint8_t>(i * 7 + 1), 0};
    }
    return picture;
  }
  uint8_t Index(uint32_t x, uint32_t y) const { return indices[y * stride + x]; }
  unsigned HighestIndex() const {
    unsigned highest = 0;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) highest = std::max<unsigned>(highest, Index(x, y));
    return highest;
  }
};

template <typename IndexAt>
TestPicture MakePicture(const std::string &name, uint16_t width, uint16_t height, size_t stride, IndexAt index_at) {
  TestPicture picture{name, width, height, stride, Bytes(stride * height, 255)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) picture.indices[y * stride + x] = static_cast<unsigned char>(index_at(x, y));
  return picture;
}

unsigned Noise(uint32_t x, uint32_t y) { return ((x * 2654435761u) ^ (y * 40503u)) >> 7; }

std::vector<TestPicture> Pictures() {
  return {
      MakePicture("one pixel", 1, 1, 1, [](uint32_t, uint32_t) { return 0u; }),
      MakePicture("one column", 1, 300, 4, [](uint32_t, uint32_t y) { return y % 97; }),
      MakePicture("one row", 300, 1, 300, [](uint32_t x, uint32_t) { return (x * 5) % 211; }),
      // Padding of 255 past a highest index of 200: a writer that reads the
      // padding would show it or lengthen the palette.
      MakePicture("padded rows", 37, 23, 40, [](uint32_t x, uint32_t y) { return Noise(x, y) % 201; }),
      // Larger than the trial takes whole, so it samples bands; bright
      // edges stress the wrap-around of the filters' arithmetic.
      MakePicture("gradients and edges", 700, 130, 700,
                  [](uint32_t x, uint32_t y) { return y < 40 ? x * 255 / 699 : y < 90 ? (x / 8 % 2 ? 255 : 0) : Noise(x, y) % 256; }),
  };
}

// What the writer put in a stream in memory, or "" with `error` on failure.
std::string Write(const TestPicture &picture, PngEffort effort, const PngWriterSettings &settings, std::string *error) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *file = open_memstream(&buffer, &size);
  bool ok = WriteIndexedPngWithSettings(file, picture.View(), effort, settings, error);
  fclose(file);
  std::string bytes(buffer, size);
  free(buffer);
  return ok ? bytes : std::string();
}

// The decoded PNG shows exactly the picture's indices, and the palette up to
// the highest of them, colour for colour.
void ExpectSamePicture(const TestPicture &picture, const std::string &png, const std::string &what) {
  DecodedPng decoded = DecodePng(png);
  ASSERT_TRUE(decoded.ok) << what << ": " << decoded.error;
  EXPECT_EQ(decoded.bit_depth, 8) << what;
  EXPECT_EQ(decoded.colour_type, PNG_COLOR_TYPE_PALETTE) << what;
  ASSERT_EQ(decoded.width, picture.width) << what;
  ASSERT_EQ(decoded.height, picture.height) << what;
  for (uint32_t y = 0; y < picture.height; ++y) {
    ASSERT_EQ(decoded.rows[y], Bytes(picture.indices.begin() + y * picture.stride,
                                     picture.indices.begin() + y * picture.stride + picture.width))
        << what << ", row " << y;
  }
  EcgPicture view = picture.View();
  ASSERT_EQ(decoded.palette.size(), picture.HighestIndex() + 1) << what;
  for (size_t i = 0; i < decoded.palette.size(); ++i) {
    EXPECT_EQ(decoded.palette[i].red, view.palette.entries[i].red) << what << ", colour " << i;
    EXPECT_EQ(decoded.palette[i].green, view.palette.entries[i].green) << what << ", colour " << i;
    EXPECT_EQ(decoded.palette[i].blue, view.palette.entries[i].blue) << what << ", colour " << i;
  }
}

TEST(PngWriterTest, EveryFilterAndBothCompressorsDecodeToThePicture) {
  const PngRowFilter filters[] = {PNG_ROW_NONE,  PNG_ROW_SUB,      PNG_ROW_UP,      PNG_ROW_AVERAGE,
                                  PNG_ROW_PAETH, PNG_ROW_EACH_ROW, PNG_ROW_BY_TRIAL};
  for (const TestPicture &picture : Pictures()) {
    for (PngRowFilter filter : filters) {
      for (bool streaming : {false, true}) {
        PngWriterSettings settings;
        settings.filter = filter;
        if (streaming) settings.most_bytes_in_one_piece = 0;
        std::string error;
        std::string png = Write(picture, PNG_EFFORT_NORMAL, settings, &error);
        std::string what = picture.name + ", filter " + std::to_string(filter) + (streaming ? ", streaming" : "");
        ASSERT_FALSE(png.empty()) << what << ": " << error;
        ExpectSamePicture(picture, png, what);
      }
    }
  }
}

TEST(PngWriterTest, TrialComesCloseToTheBestSingleFilter) {
  // Each picture favours a different filter by far.
  std::vector<TestPicture> pictures = {
      MakePicture("rows repeat", 600, 200, 600, [](uint32_t x, uint32_t) { return Noise(x, 7); }),
      MakePicture("columns repeat", 600, 200, 600, [](uint32_t, uint32_t y) { return Noise(3, y); }),
      MakePicture("ramps", 600, 200, 600, [](uint32_t x, uint32_t y) { return (x + Noise(0, y)) % 256; }),
  };
  for (const TestPicture &picture : pictures) {
    std::string error;
    size_t trial = Write(picture, PNG_EFFORT_NORMAL, PngWriterSettings(), &error).size();
    ASSERT_NE(trial, 0u) << error;
    size_t smallest = SIZE_MAX;
    for (PngRowFilter filter : {PNG_ROW_NONE, PNG_ROW_SUB, PNG_ROW_UP, PNG_ROW_AVERAGE, PNG_ROW_PAETH, PNG_ROW_EACH_ROW}) {
      PngWriterSettings settings;
      settings.filter = filter;
      smallest = std::min(smallest, Write(picture, PNG_EFFORT_NORMAL, settings, &error).size());
    }
    EXPECT_LE(trial, smallest + smallest / 20) << picture.name;
  }
}

TEST(PngWriterTest, BestIsValidAndNoLargerThanNormal) {
  for (const TestPicture &picture : Pictures()) {
    for (bool streaming : {false, true}) {
      PngWriterSettings settings;
      if (streaming) settings.most_bytes_in_one_piece = 0;
      std::string error;
      std::string normal = Write(picture, PNG_EFFORT_NORMAL, settings, &error);
      std::string best = Write(picture, PNG_EFFORT_BEST, settings, &error);
      std::string what = picture.name + (streaming ? ", streaming" : "");
      ASSERT_FALSE(best.empty()) << what << ": " << error;
      ExpectSamePicture(picture, best, what + ", best");
      EXPECT_LE(best.size(), normal.size()) << what;
    }
  }
}

TEST(PngWriterTest, AFailedWriteGivesTheSystemsReason) {
  FILE *full = fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr) << strerror(errno);
  std::string error;
  EXPECT_FALSE(WriteIndexedPng(full, Pictures()[4].View(), PNG_EFFORT_NORMAL, &error));
  EXPECT_EQ(error, strerror(ENOSPC));
  fclose(full);
}

TEST(PngWriterTest, APictureWithoutPixelsIsRefused) {
  for (auto size : {std::make_pair(0, 5), std::make_pair(5, 0)}) {
    TestPicture empty{"empty", static_cast<uint16_t>(size.first), static_cast<uint16_t>(size.second), 8, Bytes(40)};
    std::string error;
    EXPECT_EQ(Write(empty, PNG_EFFORT_NORMAL, PngWriterSettings(), &error), "");
    EXPECT_NE(error, "");
  }
}

TEST(PngWriterTest, EcgconvBestMakesTheSamePictureNoLarger) {
  fixture::Folder folder;
  const TestPicture picture = Pictures()[4];
  Bytes body;
  for (uint32_t y = 0; y < picture.height; ++y)
    body.insert(body.end(), picture.indices.begin() + y * picture.stride,
                picture.indices.begin() + y * picture.stride + picture.width);
  std::string input = folder.Write("in/pic.ECG", fixture::Ecg(picture.width, picture.height, body));
  folder.Write("normal/.keep", Bytes());
  folder.Write("best/.keep", Bytes());
  ecgconv_run::ProgramRun normal = ecgconv_run::Run(folder, "-o " + folder.Path("normal") + " " + input);
  ecgconv_run::ProgramRun best = ecgconv_run::Run(folder, "--best -o " + folder.Path("best") + " " + input);
  ASSERT_EQ(normal.status, 0) << normal.err;
  ASSERT_EQ(best.status, 0) << best.err;
  std::string normal_png = ecgconv_run::ReadText(folder.Path("normal/pic.png"));
  std::string best_png = ecgconv_run::ReadText(folder.Path("best/pic.png"));
  DecodedPng a = DecodePng(normal_png), b = DecodePng(best_png);
  ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.palette.size(), b.palette.size());
  EXPECT_LT(best_png.size(), normal_png.size());
}

}  // namespace
