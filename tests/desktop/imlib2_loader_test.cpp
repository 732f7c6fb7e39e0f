// The imlib2 loader as feh and nsxiv use it: imlib2's own API, with only the
// installed loader on imlib2's path (IMLIB2_LOADER_PATH), compared pixel
// for pixel with what ecgconv (run as a program) makes of the same files.
//
// Environment: IMLIB2_LOADER_PATH, VEMLOT_SAMPLES, ECGCONV.
#include <gtest/gtest.h>
// The loader needs no display: without X11's headers, whose macros (None,
// Bool) would break GoogleTest's.
#define X_DISPLAY_MISSING
#include <Imlib2.h>
#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "format/trailer.h"
#include "tests/desktop/desktop_fixtures.h"

namespace {

// The current image's pixels as red, green and blue bytes; it must be opaque.
RgbImage PixelsOfCurrentImage() {
  RgbImage image;
  image.width = imlib_image_get_width();
  image.height = imlib_image_get_height();
  EXPECT_FALSE(imlib_image_has_alpha());
  const uint32_t *pixel = imlib_image_get_data_for_reading_only();
  for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
    EXPECT_EQ(pixel[i] >> 24, 0xFFu);
    image.pixels.push_back((pixel[i] >> 16) & 0xFF);
    image.pixels.push_back((pixel[i] >> 8) & 0xFF);
    image.pixels.push_back(pixel[i] & 0xFF);
  }
  return image;
}

// What imlib2 makes of the file at `path` (its bytes from memory when
// `bytes` is given), loaded in full; empty when it refuses.
RgbImage Load(const std::string &path, const std::string *bytes = nullptr) {
  Imlib_Image loaded = bytes ? imlib_load_image_mem(path.c_str(), bytes->data(), bytes->size())
                             : imlib_load_image_without_cache(path.c_str());
  if (!loaded) return RgbImage();
  imlib_context_set_image(loaded);
  RgbImage image = PixelsOfCurrentImage();
  imlib_free_image_and_decache();
  return image;
}

void ExpectSamePixels(const RgbImage &got, const RgbImage &expected) {
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);
  ASSERT_FALSE(expected.pixels.empty());
  ASSERT_TRUE(got.pixels == expected.pixels);
}

// Files are known by their content: with or without the extension, with a
// companion palette or none, each shows as ecgconv converts it.
TEST(Imlib2LoaderTest, FilesShowAsEcgconvConvertsThem) {
  struct Case {
    const char *picture;
    const char *palette;
  } cases[] = {
      {"vemlot.ECG", "vemlot.EPL"},
      {"vemlot", "vemlot.EPL"},      // no extension: imlib2 asks every loader
      {"photo.ecg", "default.epl"},
      {"grey.ECG", nullptr},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.picture);
    TestFolder here;
    const std::string picture = here.Put(row.picture, FileBytes(Sample("vemlot.ECG")));
    if (row.palette) here.Put(row.palette, FileBytes(Sample("vemlot.EPL")));
    ExpectSamePixels(Load(picture), EcgconvPicture(picture));
  }
}

// From memory the name is only a hint of the format: the palette serves
// only when the file the bytes came from is soundly found (this process has
// it open), otherwise the grey ramp.
TEST(Imlib2LoaderTest, BytesFromMemoryTakeThePaletteOnlyOfAFileInHand) {
  TestFolder here;
  const std::string bytes = FileBytes(Sample("vemlot.ECG"));
  const std::string picture = here.Put("pic.ECG", bytes);
  here.Put("pic.EPL", FileBytes(Sample("vemlot.EPL")));
  const std::string alone = here.Put("alone/pic.ECG", bytes);
  ExpectSamePixels(Load(picture, &bytes), EcgconvPicture(alone));
  FILE *open = fopen(picture.c_str(), "rb");
  ExpectSamePixels(Load(picture, &bytes), EcgconvPicture(picture));
  fclose(open);
}

// imlib2 holds at most 32767 pixels each way; a damaged file shows the rows
// it holds, and no file costs more than its bytes are worth.
TEST(Imlib2LoaderTest, DamagedAndOversizedFilesAreBounded) {
  TestFolder here;
  const std::string short_body = here.Put("short.ECG", ShortBodyPicture());
  RgbImage converted = EcgconvPicture(short_body);
  converted.height = kShortBodyRowsHeld;
  converted.pixels.resize(converted.width * 3 * kShortBodyRowsHeld);
  ExpectSamePixels(Load(short_body), converted);

  const auto start = std::chrono::steady_clock::now();
  struct Case {
    const char *what;
    std::string bytes;
    uint32_t rows;  // 0: refused
  } cases[] = {
      {"a trailer claiming 32767 x 32767 alone", PictureBytes(32767, 32767, ""), 0},
      {"32767 x 32767 claimed, 100000 bytes held", PictureBytes(32767, 32767, std::string(100000, '\x05')), 4},
      {"wider than imlib2 holds", PictureBytes(32768, 1, std::string(32768, '\x01')), 0},
      {"65535 x 65535 claimed, 100000 bytes held", PictureBytes(65535, 65535, std::string(100000, '\x05')), 0},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    const RgbImage image = Load(here.Put("claims.ECG", row.bytes));
    EXPECT_EQ(image.height, row.rows);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no file may cost its claimed size";
}

TEST(Imlib2LoaderTest, RefusesWhatIsNoPicture) {
  TestFolder here;

  for (const NamedBytes &row : FilesThatShowNoPicture()) {
    SCOPED_TRACE(row.what);
    const std::string path = here.Put("refused.ecg", row.bytes);
    int error = 0;
    Imlib_Image image = imlib_load_image_with_errno_return(path.c_str(), &error);
    EXPECT_EQ(image, nullptr);
    if (image) {
      imlib_context_set_image(image);
      imlib_free_image();
    }
  }
}

}  // namespace
