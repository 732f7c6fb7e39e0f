// The format code on its own, where the exports cannot show a result directly.
#include <string.h>

#include <gtest/gtest.h>

#include "format/bmp_file.h"
#include "format/palette.h"
#include "format/trailer.h"
#include "platform/standin.h"
#include "plugin/palette_file.h"
#include "plugin/trailer_file.h"
#include "tests/host/fixtures.h"

namespace {

using fixture::Bytes;

// Checks the format code through tables of inputs and expected results: trailers read from files,
// BMP file headers, 16-bit colour words widened to 8-bit entries, and the palette paths derived
// from a picture's path. The fixture serves only the trailer test, giving it a folder to write
// into. The code page is state that outlives a call and decides how path bytes pair up, so the
// fixture sets 1252 on both sides of a test, and the double-byte test, which runs without the
// fixture, returns to 1252 itself.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { StandinSetCodePage(1252); }
  void TearDown() override { StandinSetCodePage(1252); }
  fixture::Folder folder;
};

// Letter case in the tag and type does not matter, and a size as odd as 0xFFFF x 0 is reported as
// it stands. A palette tag block without a size reads as 0 x 0. A known tag with another type, or
// a file of 3 bytes, is TRAILER_OTHER.
TEST_F(FormatTest, ReadTrailerGivesKindAndSize) {
  struct Case {
    Bytes bytes;
    TrailerKind kind;
    uint16_t width, height;
  } cases[] = {
      {fixture::Ecg(640, 400, Bytes(256000, 1)), TRAILER_IMAGE, 640, 400},
      {fixture::Epl(16, 17, std::vector<uint16_t>(272)), TRAILER_PALETTE, 16, 17},
      {fixture::Trailer("eel ", ".epl", 0xFFFF, 0), TRAILER_PALETTE, 0xFFFF, 0},
      {fixture::TagBlock(".EPL"), TRAILER_PALETTE, 0, 0},
      {fixture::Trailer("EEL ", ".BMP", 1, 1), TRAILER_OTHER, 0, 0},
      {Bytes(3, 0), TRAILER_OTHER, 0, 0},
  };
  for (const Case &c : cases) {
    std::string path = folder.Write("f", c.bytes);
    TrailerInfo info = ReadTrailer(path.c_str());
    EXPECT_EQ(info.kind, c.kind);
    // The zeros in the TRAILER_OTHER rows are fillers; a size means something only for a picture
    // or a palette.
    if (c.kind != TRAILER_OTHER) {
      EXPECT_EQ(info.width, c.width);
      EXPECT_EQ(info.height, c.height);
    }
  }
  // A path that opens nothing is kept apart from a file that is merely no trailer, and a null path
  // counts as the former.
  EXPECT_EQ(ReadTrailer(folder.Path("none").c_str()).kind, TRAILER_NO_FILE);
  EXPECT_EQ(ReadTrailer(nullptr).kind, TRAILER_NO_FILE);
}

// The header's fields little-endian in place, and no header for a file its
// 32-bit size cannot describe.
TEST(BmpFileHeader, SaysTheSizeAndWhereTheBitsStart) {
  unsigned char header[BMP_FILE_HEADER_BYTES];
  ASSERT_TRUE(MakeBmpFileHeader(header, 1064, 0x01020304));
  // The size is 14 + 1064 + 0x01020304 = 0x0102073A, stored as 3A 07 02 01; the bits start at 14 +
  // 1064 = 0x436, stored as 36 04.
  const unsigned char expected[BMP_FILE_HEADER_BYTES] = {'B', 'M', 0x3A, 0x07, 0x02, 0x01, 0, 0, 0, 0, 0x36, 0x04, 0, 0};
  EXPECT_EQ(memcmp(header, expected, sizeof header), 0);
  // The largest body that fits: the total comes to exactly 0xFFFFFFFF. One byte more would wrap to
  // 0.
  EXPECT_TRUE(MakeBmpFileHeader(header, 1064, 0xFFFFFFFFu - 1064 - BMP_FILE_HEADER_BYTES));
  // The fill shows whether a refused call has written to the header.
  memset(header, 0xAB, sizeof header);
  EXPECT_FALSE(MakeBmpFileHeader(header, 1064, 0xFFFFFFFFu - 1064 - BMP_FILE_HEADER_BYTES + 1));
  EXPECT_EQ(header[0], 0xAB);
}

TEST(ColourWord, WorkedWordsGiveTheirEntries) {
  struct Case {
    uint16_t word;
    int blue, green, red;
  } cases[] = {
      {0x0000, 0, 0, 0},     {0xFFFF, 255, 255, 255}, {0xFFFE, 255, 255, 255}, {0xF800, 0, 255, 0},
      {0x07C0, 0, 0, 255},   {0x003E, 255, 0, 0},     {0x0001, 0, 0, 0},       {0x0842, 8, 8, 8},
      {0x8421, 132, 132, 132}, {0x1234, 214, 16, 66},
  };
  // Green is in bits 15 to 11, red in 10 to 6, blue in 5 to 1, and bit 0 changes nothing. 0x1234
  // holds green 2, red 8 and blue 26, which widen to 16, 66 and 214.
  for (const Case &c : cases) {
    PaletteColour entry = ConvertColourWord(c.word);
    EXPECT_EQ(entry.blue, c.blue) << std::hex << c.word;
    EXPECT_EQ(entry.green, c.green) << std::hex << c.word;
    EXPECT_EQ(entry.red, c.red) << std::hex << c.word;
    EXPECT_EQ(entry.reserved, 0);
  }
}

TEST(ColourWord, LevelsWidenByRepeatingTheirHighBits) {
  // A level v becomes v << 3 | v >> 2, so 15 gives 120 + 3 = 123, and the ends 0 and 31 reach
  // exactly 0 and 255.
  const int widened[][2] = {{0, 0}, {1, 8}, {4, 33}, {15, 123}, {16, 132}, {30, 247}, {31, 255}};
  for (const auto &w : widened) {
    // Green alone, in bits 15 to 11.
    EXPECT_EQ(ConvertColourWord(static_cast<uint16_t>(w[0] << 11)).green, w[1]) << w[0];
  }
}

struct PathCase {
  const char *picture;
  const char *companion;  // NULL: does not fit
  const char *fallback;   // with '/' for the separator written
};

// Backslashes stay as they are; only '/' is turned into the platform's separator.
std::string WithSeparator(const char *path) {
  std::string s = path;
  for (char &c : s) {
    if (c == '/') c = PLATFORM_PATH_SEPARATOR;
  }
  return s;
}

// Only a '.' in the file name starts an extension, so the one in "my.dir" is passed over and
// ".EPL" is appended. A drive's colon ends the folder as a separator does, which keeps
// "C:default.epl" on its drive.
TEST(DerivedPaths, CompanionAndDefault) {
  const PathCase cases[] = {
      {"C:\\pics\\a.ECG", "C:\\pics\\a.EPL", "C:\\pics/default.epl"},
      {"C:\\pics\\a.b.ECG", "C:\\pics\\a.b.EPL", "C:\\pics/default.epl"},
      {"C:/pics/.ECG", "C:/pics/.EPL", "C:/pics/default.epl"},
      {"C:\\pics\\x.ecg", "C:\\pics\\x.EPL", "C:\\pics/default.epl"},
      {"C:\\my.dir\\pic", "C:\\my.dir\\pic.EPL", "C:\\my.dir/default.epl"},
      {"C:\\pics\\a.", "C:\\pics\\a.EPL", "C:\\pics/default.epl"},
      {"C:\\pics\\a.JPEG", "C:\\pics\\a.EPL", "C:\\pics/default.epl"},
      {"abc", "abc.EPL", "default.epl"},
      {".ECG", ".EPL", "default.epl"},
      {"a.ECG", "a.EPL", "default.epl"},
      {"C:a.ECG", "C:a.EPL", "C:default.epl"},
      {"/a.ECG", "/a.EPL", "/default.epl"},
      {"dir/", "dir/.EPL", "dir/default.epl"},
  };
  for (const PathCase &c : cases) {
    char path[PALETTE_PATH_BYTES];
    EXPECT_EQ(ReplaceExtension(c.picture, path, "EPL"), 0);
    EXPECT_STREQ(path, c.companion) << c.picture;
    EXPECT_EQ(DefaultPalettePath(c.picture, path), 0);
    EXPECT_EQ(path, WithSeparator(c.fallback)) << c.picture;
  }
}

// Paths at the edge of the buffer: the derived path and its zero byte must fit.
TEST(DerivedPaths, NothingIsWrittenPastTheBuffer) {
  for (size_t picture_length : {250u, 254u, 255u, 256u, 257u, 259u, 260u, 400u}) {
    // "d/" and ".ECG" take 6 characters, so the whole path has the length under test.
    std::string picture = "d/" + std::string(picture_length - 6, 'p') + ".ECG";
    ASSERT_EQ(picture.size(), picture_length);
    // The 8 extra bytes are a guard that must still hold '#' after success and refusal alike.
    char buffer[PALETTE_PATH_BYTES + 8];
    memset(buffer, '#', sizeof buffer);
    int result = ReplaceExtension(picture.c_str(), buffer, "EPL");
    // ".ECG" and ".EPL" are equally long, so the result has the picture's length: 259 characters
    // and the zero byte fill the buffer.
    EXPECT_EQ(result, picture_length <= 259 ? 0 : 1) << picture_length;
    if (result != 0) {
      EXPECT_STREQ(buffer, "");
    }
    for (size_t i = PALETTE_PATH_BYTES; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#');
  }
  // A shorter old extension makes the companion longer than the picture path.
  std::string picture = std::string(256, 'p') + ".E";
  char buffer[PALETTE_PATH_BYTES];
  // The picture has 258 characters, but its companion would have 256 + 4 = 260.
  EXPECT_EQ(ReplaceExtension(picture.c_str(), buffer, "EPL"), 1);
  EXPECT_EQ(ReplaceExtension(std::string(255, 'p').append(".E").c_str(), buffer, "EPL"), 0);
  EXPECT_EQ(strlen(buffer), 259u);
  // "default.epl" can be longer than the name it replaces.
  std::string folder_path = std::string(247, 'f') + "/a.ECG";
  // 247 + 1 + 11 characters make 259, the longest that fits; the next folder is one longer and is
  // refused.
  EXPECT_EQ(DefaultPalettePath(folder_path.c_str(), buffer), 0);
  EXPECT_EQ(strlen(buffer), 259u);
  folder_path = std::string(248, 'f') + "/a.ECG";
  EXPECT_EQ(DefaultPalettePath(folder_path.c_str(), buffer), 1);
}

TEST(DerivedPaths, DoubleByteCharactersAreNeverCut) {
  // 表 is 95 5C in Shift-JIS: its second byte is that of '\'.
  StandinSetCodePage(932);
  char path[PALETTE_PATH_BYTES];
  EXPECT_EQ(DefaultPalettePath("C:\\\x95\x5c\\a.EPL", path), 0);
  EXPECT_EQ(std::string(path), WithSeparator("C:\\\x95\x5c/default.epl"));
  // The 5C here belongs to the file name's character, so the folder ends after "pics".
  EXPECT_EQ(DefaultPalettePath("C:\\pics\\\x95\x5c.EPL", path), 0);
  EXPECT_EQ(std::string(path), WithSeparator("C:\\pics/default.epl"));
  EXPECT_EQ(ReplaceExtension("C:\\\x83\x5c\\\x83\x5c", path, "EPL"), 0);  // ソ
  EXPECT_STREQ(path, "C:\\\x83\x5c\\\x83\x5c.EPL");
  // A lead byte at the very end stands alone.
  EXPECT_EQ(DefaultPalettePath("C:\\d\\\x95", path), 0);
  EXPECT_EQ(std::string(path), WithSeparator("C:\\d/default.epl"));

  // In a single-byte code page the same bytes are two characters.
  StandinSetCodePage(1252);
  EXPECT_EQ(DefaultPalettePath("C:\\\x95\x5c\\a.EPL", path), 0);
  EXPECT_EQ(std::string(path), WithSeparator("C:\\\x95\x5c/default.epl"));
  // The path that gave "C:\pics" under 932 now has a real separator in its 5C, so the folder runs
  // on through the 95 byte.
  EXPECT_EQ(DefaultPalettePath("C:\\pics\\\x95\x5c.EPL", path), 0);
  EXPECT_EQ(std::string(path), WithSeparator("C:\\pics\\\x95/default.epl"));
}

}  // namespace
