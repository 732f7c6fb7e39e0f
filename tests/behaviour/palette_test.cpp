// Where GetPicture finds a picture's colours and how it reads them, seen in
// the colour table it hands over and in the files it opens.
#include <stdlib.h>

#include "tests/behaviour/suite.h"

namespace {

// Word i of a distinct palette: every entry tells which word it came from.
std::vector<uint16_t> DistinctWords(size_t count, uint16_t salt = 0) {
  std::vector<uint16_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>((i * 0x0842u + salt * 0x1111u) ^ (i << 11));
  return words;
}

std::vector<int> EntryOf(uint16_t word) {
  int g = (word >> 11) & 31, r = (word >> 6) & 31, b = (word >> 1) & 31;
  auto widen = [](int v) { return (v << 3) | (v >> 2); };
  return {widen(b), widen(g), widen(r), 0};
}

std::vector<int> Grey(int i) { return {i, i, i, 0}; }
const std::vector<int> kBlack = {0, 0, 0, 0};

// Entries 0 to 255 should be the words' colours, then black where `words` ends.
void ExpectTable(const Decoded &out, const std::vector<uint16_t> &words) {
  ASSERT_EQ(out.result, PLUGIN_OK);
  for (int i = 0; i < 256; ++i) {
    std::vector<int> expected = static_cast<size_t>(i) < words.size() ? EntryOf(words[i]) : kBlack;
    ASSERT_EQ(out.Colour(i), expected) << "entry " << i;
  }
}

void ExpectGreyRamp(const Decoded &out) {
  ASSERT_EQ(out.result, PLUGIN_OK);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out.Colour(i), Grey(i)) << "entry " << i;
}

std::string DefaultIn(const fixture::Folder &folder, const std::string &subfolder = "") {
  return folder.Path(subfolder.empty() ? "default.epl" : subfolder + "/default.epl");
}

Bytes SmallPicture() { return fixture::Ecg(2, 1, Bytes{1, 2}); }

TEST_F(PluginTest, CompanionPaletteWinsAndTheDefaultIsNeverOpened) {
  std::string picture = folder.Write("a.ECG", SmallPicture());
  std::vector<uint16_t> words = DistinctWords(256, 1);
  std::string companion = folder.Write("a.EPL", fixture::Epl(16, 16, words));
  folder.Write("default.epl", fixture::Epl(16, 16, DistinctWords(256, 2)));
  ExpectTable(Decode(picture), words);
  EXPECT_EQ(host::OpenedPaths(), (std::vector<std::string>{picture, companion, companion, picture}));
}

TEST_F(PluginTest, DefaultPaletteServesWhenThereIsNoCompanion) {
  std::string picture = folder.Write("a.ECG", SmallPicture());
  std::vector<uint16_t> words = DistinctWords(256, 2);
  std::string fallback = folder.Write("default.epl", fixture::Epl(16, 16, words));
  ExpectTable(Decode(picture), words);
  EXPECT_EQ(host::OpenedPaths(),
            (std::vector<std::string>{picture, folder.Path("a.EPL"), fallback, fallback, picture}));
}

TEST_F(PluginTest, NoPaletteAtAllGivesAGreyRampAndNoComplaint) {
  std::string picture = folder.Write("a.ECG", SmallPicture());
  ExpectGreyRamp(Decode(picture));
  EXPECT_EQ(host::OpenedPaths(),
            (std::vector<std::string>{picture, folder.Path("a.EPL"), DefaultIn(folder), picture}));
  EXPECT_TRUE(host::MessageBoxes().empty());
}

TEST_F(PluginTest, CompanionNameIsUpperCaseWhateverThePictureUses) {
  std::string picture = folder.Write("x.ecg", SmallPicture());
  Decode(picture);
  ASSERT_GE(host::OpenedPaths().size(), 2u);
  EXPECT_EQ(host::OpenedPaths()[1], folder.Path("x.EPL"));
}

struct TaggedCase {
  const char *name;
  uint16_t width, height;
  size_t words_in_body;
  size_t words_that_count;  // how many entries come from the body
};

class TaggedPaletteTest : public PluginTest, public ::testing::WithParamInterface<TaggedCase> {};

TEST_P(TaggedPaletteTest, ReadsWidthTimesHeightWordsAtMost256) {
  const TaggedCase &c = GetParam();
  std::string picture = folder.Write("a.ECG", SmallPicture());
  std::vector<uint16_t> words = DistinctWords(c.words_in_body, 3);
  folder.Write("a.EPL", fixture::Epl(c.width, c.height, words));
  folder.Write("default.epl", fixture::Epl(16, 16, DistinctWords(256, 4)));
  words.resize(c.words_that_count);
  ExpectTable(Decode(picture), words);
  EXPECT_EQ(host::OpenedPaths().size(), 4u) << "the default was tried after a successful companion";
}

INSTANTIATE_TEST_SUITE_P(Sizes, TaggedPaletteTest,
                         ::testing::Values(TaggedCase{"16x16", 16, 16, 256, 256}, TaggedCase{"256x1", 256, 1, 256, 256},
                                           TaggedCase{"1x256", 1, 256, 256, 256},
                                           TaggedCase{"16x17", 16, 17, 272, 256},
                                           TaggedCase{"widest", 65535, 65535, 256, 256},
                                           TaggedCase{"8x8", 8, 8, 256, 64}, TaggedCase{"0x16", 0, 16, 256, 0},
                                           TaggedCase{"16x0", 16, 0, 256, 0}),
                         [](const ::testing::TestParamInfo<TaggedCase> &info) { return info.param.name; });

TEST_F(PluginTest, ShortTaggedBodyRunsOnIntoTheTrailer) {
  std::string picture = folder.Write("a.ECG", SmallPicture());
  std::vector<uint16_t> words = DistinctWords(50, 5);
  Bytes file = fixture::Epl(16, 16, words);
  ASSERT_EQ(file.size(), 132u);
  folder.Write("a.EPL", file);
  Decoded out = Decode(picture);
  // Entries 50 to 65 are the trailer's 32 bytes read as words.
  for (size_t i = 0; i < 16; ++i) words.push_back(static_cast<uint16_t>(file[100 + 2 * i] << 8 | file[101 + 2 * i]));
  ExpectTable(out, words);
}

TEST_F(PluginTest, UntaggedFilesAreRawPalettes) {
  struct Case {
    const char *name;
    size_t words;
    size_t words_that_count;
  } cases[] = {{"full", 256, 256}, {"short", 50, 50}, {"long", 300, 256}, {"empty", 0, 0}};
  std::string picture = folder.Write("a.ECG", SmallPicture());
  folder.Write("default.epl", fixture::Epl(16, 16, DistinctWords(256, 6)));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> words = DistinctWords(c.words, 7);
    folder.Write("a.EPL", fixture::Words(words));
    host::Reset();
    words.resize(c.words_that_count);
    ExpectTable(Decode(picture), words);
    EXPECT_EQ(host::OpenedPaths().size(), 4u) << "the default was tried after a successful companion";
  }
}

TEST_F(PluginTest, TaggedFileOfAnotherTypeIsReadAsARawPalette) {
  std::string picture = folder.Write("a.ECG", SmallPicture());
  std::vector<uint16_t> words = DistinctWords(256, 8);
  folder.Write("a.EPL", fixture::Concat(fixture::Words(words), fixture::Trailer("EEL ", ".BMP", 1, 1)));
  ExpectTable(Decode(picture), words);
}

TEST_F(PluginTest, CompanionThatIsAPictureIsPassedOverForTheDefault) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(3, 2, Bytes{1, 2, 3, 4, 5, 6}));
  folder.Write("a.EPL", fixture::Ecg(16, 16, Bytes(256, 9)));
  std::vector<uint16_t> words = DistinctWords(256, 9);
  folder.Write("default.epl", fixture::Epl(16, 16, words));
  Decoded out = Decode(picture);
  ExpectTable(out, words);
  EXPECT_EQ(out.U32(4), 3u);  // the picture keeps its own size
  EXPECT_EQ(out.U32(8), 2u);
}

TEST_F(PluginTest, WorkedColourWordsGiveTheirEntries) {
  std::string picture = folder.Write("a.ECG", SmallPicture());
  std::vector<uint16_t> words = {0x0000, 0xFFFF, 0xFFFE, 0xF800, 0x07C0, 0x003E, 0x0001, 0x0842, 0x8421, 0x1234};
  folder.Write("a.EPL", fixture::Epl(5, 2, words));
  Decoded out = Decode(picture);
  ASSERT_EQ(out.result, PLUGIN_OK);
  const std::vector<std::vector<int>> expected = {{0, 0, 0, 0},       {255, 255, 255, 0}, {255, 255, 255, 0},
                                                  {0, 255, 0, 0},     {0, 0, 255, 0},     {255, 0, 0, 0},
                                                  {0, 0, 0, 0},       {8, 8, 8, 0},       {132, 132, 132, 0},
                                                  {214, 16, 66, 0}};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out.Colour(i), expected[static_cast<size_t>(i)]) << "word " << i;
}

TEST_F(PluginTest, PictureWithoutExtensionLooksForItsNamePlusEpl) {
  std::string picture = folder.Write("my.dir/pic", SmallPicture());
  std::vector<uint16_t> words = DistinctWords(256, 10);
  std::string companion = folder.Write("my.dir/pic.EPL", fixture::Epl(16, 16, words));
  ExpectTable(Decode(picture), words);
  EXPECT_EQ(host::OpenedPaths()[1], companion);
}

TEST_F(PluginTest, BareNamesLookInTheWorkingFolder) {
  folder.Write("a.ECG", SmallPicture());
  std::vector<uint16_t> words = DistinctWords(256, 21);
  folder.Write("default.epl", fixture::Epl(16, 16, words));
  fixture::WorkingFolder inside(folder.Root());
  ExpectTable(Decode("a.ECG"), words);
  EXPECT_EQ(host::OpenedPaths(),
            (std::vector<std::string>{"a.ECG", "a.EPL", "default.epl", "default.epl", "a.ECG"}));
}

TEST_F(PluginTest, PictureNamedOnlyByItsExtensionKeepsTheDot) {
  std::string picture = folder.Write(".ECG", SmallPicture());
  std::vector<uint16_t> words = DistinctWords(256, 11);
  std::string companion = folder.Write(".EPL", fixture::Epl(16, 16, words));
  ExpectTable(Decode(picture), words);
  EXPECT_EQ(host::OpenedPaths()[1], companion);
}

// A picture path whose companion has exactly `companion_length` bytes.
std::string PictureWithCompanionOf(fixture::Folder &folder, size_t companion_length, const char *extension) {
  size_t prefix = folder.Path("").size();
  std::string name = std::string(companion_length - prefix - 4, 'n') + extension;
  return folder.Write(name, SmallPicture());
}

TEST_F(PluginTest, DerivedPathsMustFitTheBuffer) {
  // 259 bytes and the zero byte fit; 260 do not, and the default serves.
  std::vector<uint16_t> words = DistinctWords(256, 12);
  folder.Write("default.epl", fixture::Epl(16, 16, words));
  for (size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    std::string picture = PictureWithCompanionOf(folder, length, ".ECG");
    host::Reset();
    ExpectTable(Decode(picture), words);
    std::vector<std::string> opened = host::OpenedPaths();
    std::string companion = picture.substr(0, picture.size() - 3) + "EPL";
    bool tried = std::find(opened.begin(), opened.end(), companion) != opened.end();
    EXPECT_EQ(tried, length == 259u);
  }
  // A shorter old extension makes the companion longer than the picture.
  std::string picture = PictureWithCompanionOf(folder, 260, ".E");
  ASSERT_EQ(picture.size(), 258u);
  host::Reset();
  ExpectTable(Decode(picture), words);
  EXPECT_EQ(host::OpenedPaths().size(), 4u);  // picture, default twice, picture
}

TEST_F(PluginTest, PicturePathLongerThanTheBufferStillFindsTheDefault) {
  std::string name = std::string(150, 'd') + "/" + std::string(150, 'p') + ".ECG";
  // Windows' ANSI file calls open no path of MAX_PATH bytes or more, so there
  // such a picture never reaches the lookup.
  if (!fixture::WriteFileBytes(folder.Path(name), Bytes())) {
    folder.Write(std::string(150, 'd') + "/probe", Bytes());
    if (!fixture::WriteFileBytes(folder.Path(name), Bytes())) GTEST_SKIP() << "this host opens no such path";
  }
  std::string picture = folder.Write(name, SmallPicture());
  ASSERT_GT(picture.size(), 300u);
  std::vector<uint16_t> words = DistinctWords(256, 13);
  std::string fallback = folder.Write(std::string(150, 'd') + "/default.epl", fixture::Epl(16, 16, words));
  ExpectTable(Decode(picture), words);
  EXPECT_EQ(host::OpenedPaths(), (std::vector<std::string>{picture, fallback, fallback, picture}));
}

class ShiftJisTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (host::UseShiftJis()) return;
    // The run meant for these cases must not pass by skipping them.
    if (getenv("VEMLOT_REQUIRE_SHIFT_JIS")) FAIL() << "the ANSI code page is not 932 (is ja_JP.UTF-8 generated?)";
    GTEST_SKIP() << "the ANSI code page is not 932 here (run with LC_ALL=ja_JP.UTF-8)";
  }
};

// 表 and ソ are 95 5C and 83 5C: their second byte is that of '\'.
TEST_F(ShiftJisTest, FolderNamesAreNeverCutInsideACharacter) {
  for (const char *name : {"\x95\x5c", "\x83\x5c", "\x8f\x5c\x94\x5c"}) {  // 表, ソ, 十能
    SCOPED_TRACE(name);
    std::string subfolder = name;
    std::string picture = folder.Write(subfolder + "/a.ECG", SmallPicture());
    std::vector<uint16_t> words = DistinctWords(256, 14);
    std::string fallback = folder.Write(subfolder + "/default.epl", fixture::Epl(16, 16, words));
    host::Reset();
    host::UseShiftJis();
    ExpectTable(Decode(picture), words);
    EXPECT_EQ(host::OpenedPaths(),
              (std::vector<std::string>{picture, folder.Path(subfolder + "/a.EPL"), fallback, fallback, picture}));
  }
}

TEST_F(ShiftJisTest, FileNamesEndingInTheSeparatorByteKeepTheirFolder) {
  std::string picture = folder.Write("\x97\x5c.ECG", SmallPicture());  // 予.ECG
  std::vector<uint16_t> words = DistinctWords(256, 15);
  std::string fallback = folder.Write("default.epl", fixture::Epl(16, 16, words));
  ExpectTable(Decode(picture), words);
  EXPECT_EQ(host::OpenedPaths(),
            (std::vector<std::string>{picture, folder.Path("\x97\x5c.EPL"), fallback, fallback, picture}));
}

TEST_F(ShiftJisTest, CompanionBesideAShiftJisPictureServes) {
  std::string picture = folder.Write("\x95\x5c/\x94\x5c.ECG", SmallPicture());  // 表\能.ECG
  std::vector<uint16_t> words = DistinctWords(256, 16);
  std::string companion = folder.Write("\x95\x5c/\x94\x5c.EPL", fixture::Epl(16, 16, words));
  ExpectTable(Decode(picture), words);
  EXPECT_EQ(host::OpenedPaths()[1], companion);
}

}  // namespace

namespace {

TEST_F(PluginTest, CompanionGoneBetweenItsTrailerAndItsBodyFallsBackToTheDefault) {
  std::string picture = folder.Write("a.ECG", SmallPicture());
  std::string companion = folder.Write("a.EPL", fixture::Epl(16, 16, DistinctWords(256, 17)));
  std::vector<uint16_t> words = DistinctWords(256, 18);
  std::string fallback = folder.Write("default.epl", fixture::Epl(16, 16, words));
  int companion_opens = 0;
  host::BeforeOpen([&](const std::string &path, int) {
    if (path == companion && ++companion_opens == 2) fixture::RemoveFile(companion);
  });
  ExpectTable(Decode(picture), words);
  EXPECT_EQ(host::OpenedPaths(),
            (std::vector<std::string>{picture, companion, companion, fallback, fallback, picture}));
}

TEST_F(PluginTest, DefaultGoneBetweenItsTrailerAndItsBodyLeavesTheGreyRamp) {
  std::string picture = folder.Write("a.ECG", SmallPicture());
  std::string fallback = folder.Write("default.epl", fixture::Epl(16, 16, DistinctWords(256, 19)));
  int fallback_opens = 0;
  host::BeforeOpen([&](const std::string &path, int) {
    if (path == fallback && ++fallback_opens == 2) fixture::RemoveFile(fallback);
  });
  ExpectGreyRamp(Decode(picture));
}

TEST_F(PluginTest, FoldersAreNeitherPicturesNorPalettes) {
  std::string picture = folder.Write("a.ECG", SmallPicture());
  folder.Write("a.EPL/inside", Bytes());  // a folder where the companion would be
  std::vector<uint16_t> words = DistinctWords(256, 20);
  folder.Write("default.epl", fixture::Epl(16, 16, words));
  Decoded out = Decode(picture);
  ASSERT_EQ(out.result, PLUGIN_OK);
  // Where a folder opens for reading at all, it reads as an empty raw palette.
  std::vector<int> first = out.Colour(1);
  EXPECT_TRUE(first == EntryOf(words[1]) || first == kBlack);
  EXPECT_EQ(host::Plugin().IsSupported(folder.Path("a.EPL").c_str(), nullptr), 0);
}

}  // namespace
