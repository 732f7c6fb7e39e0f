// How the exports classify files by their trailer.
#include "tests/behaviour/suite.h"

namespace {

enum Expect { PICTURE, NOT_PICTURE };

struct FileCase {
  const char *name;
  Bytes bytes;
  Expect expect;
  uint16_t width = 0;  // for PICTURE
  uint16_t height = 0;
};

Bytes Tagged(const char *tag, const char *type, uint16_t width, uint16_t height, size_t body = 0) {
  return fixture::Concat(fixture::Counting(body), fixture::Trailer(tag, type, width, height));
}

std::vector<FileCase> Cases() {
  std::vector<FileCase> cases = {
      {"upper", Tagged("EEL ", ".ECG", 640, 400, 256000), PICTURE, 640, 400},
      {"lower", Tagged("eel ", ".ecg", 3, 2, 6), PICTURE, 3, 2},
      {"mixed", Tagged("Eel ", ".eCg", 3, 2, 6), PICTURE, 3, 2},
      {"widest", Tagged("EEL ", ".ECG", 65535, 65535), PICTURE, 65535, 65535},
      {"zero_size", Tagged("EEL ", ".ECG", 0, 0), PICTURE, 0, 0},
      {"body_longer_than_size", Tagged("EEL ", ".ECG", 2, 2, 100), PICTURE, 2, 2},
      {"body_shorter_than_size", Tagged("EEL ", ".ECG", 100, 100, 7), PICTURE, 100, 100},
      {"exactly_32_bytes", Tagged("EEL ", ".ECG", 0x1234, 0x0102), PICTURE, 0x1234, 0x0102},
      // Tagged, but too short for a whole dimension block: 0 x 0.
      {"tagged_16_bytes", fixture::TagBlock(".ECG"), PICTURE, 0, 0},
      {"tagged_20_bytes", fixture::Concat(Bytes(4, 0xFF), fixture::TagBlock(".ECG")), PICTURE, 0, 0},
      {"tagged_31_bytes", fixture::Concat(Bytes(15, 0xFF), fixture::TagBlock(".ECG")), PICTURE, 0, 0},
      {"palette", Tagged("EEL ", ".EPL", 16, 16, 512), NOT_PICTURE},
      {"palette_lower", Tagged("eel ", ".ePl", 16, 16, 512), NOT_PICTURE},
      {"tag_with_zero_for_space", Tagged("EEL\0", ".ECG", 3, 2, 6), NOT_PICTURE},
      {"tag_with_no_break_space", Tagged("EEL\xA0", ".ECG", 3, 2, 6), NOT_PICTURE},
      {"type_with_folded_dot", Tagged("EEL ", "\x0E" "ECG", 3, 2, 6), NOT_PICTURE},
      {"type_with_non_ascii_letter", Tagged("EEL ", ".\xC5" "CG", 3, 2, 6), NOT_PICTURE},
      {"other_type", Tagged("EEL ", ".BMP", 3, 2, 6), NOT_PICTURE},
      {"untagged", fixture::Counting(1000), NOT_PICTURE},
      {"empty", Bytes(), NOT_PICTURE},
      {"tag_and_type_in_15_bytes", Bytes{'E', 'E', 'L', ' ', '.', 'E', 'C', 'G', 0, 0, 0, 0, 0, 0, 0}, NOT_PICTURE},
  };
  for (size_t n = 1; n < 16; ++n) {
    cases.push_back({"short", Bytes(n, 'E'), NOT_PICTURE});
  }
  return cases;
}

TEST_F(PluginTest, IsSupportedAndGetPictureInfoAgreeOnEveryKind) {
  for (const FileCase &c : Cases()) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes.size()) + " bytes");
    std::string path = folder.Write(std::string(c.name) + ".ECG", c.bytes);
    host::Reset();
    EXPECT_EQ(host::Plugin().IsSupported(path.c_str(), nullptr), c.expect == PICTURE ? 1 : 0);

    PictureInfo info;
    memset(&info, 0xCC, sizeof info);
    int result = host::Plugin().GetPictureInfo(path.c_str(), 0, 0, &info);
    if (c.expect == PICTURE) {
      ASSERT_EQ(result, PLUGIN_OK);
      EXPECT_EQ(info.width, c.width);
      EXPECT_EQ(info.height, c.height);
    } else {
      EXPECT_EQ(result, PLUGIN_UNSUPPORTED);
      unsigned char untouched[sizeof info];
      memset(untouched, 0xCC, sizeof untouched);
      EXPECT_EQ(memcmp(&info, untouched, sizeof info), 0) << "the record was written on failure";
    }
    EXPECT_TRUE(host::MessageBoxes().empty());
    EXPECT_EQ(host::FilesOpen(), 0);
  }
}

TEST_F(PluginTest, TheNameOfAFilePlaysNoPart) {
  std::string picture_named_as_palette = folder.Write("p.EPL", fixture::Ecg(3, 2, Bytes(6, 1)));
  std::string palette_named_as_picture = folder.Write("q.ECG", fixture::Epl(16, 16, std::vector<uint16_t>(256)));
  std::string no_extension = folder.Write("noext", fixture::Ecg(3, 2, Bytes(6, 1)));
  EXPECT_EQ(host::Plugin().IsSupported(picture_named_as_palette.c_str(), nullptr), 1);
  EXPECT_EQ(host::Plugin().IsSupported(palette_named_as_picture.c_str(), nullptr), 0);
  EXPECT_EQ(host::Plugin().IsSupported(no_extension.c_str(), nullptr), 1);
}

TEST_F(PluginTest, MissingFilesAreNotPictures) {
  std::string missing = folder.Path("missing.ECG");
  EXPECT_EQ(host::Plugin().IsSupported(missing.c_str(), nullptr), 0);
  EXPECT_EQ(host::Plugin().IsSupported("", nullptr), 0);
  PictureInfo info;
  EXPECT_EQ(host::Plugin().GetPictureInfo(missing.c_str(), 0, 0, &info), PLUGIN_UNSUPPORTED);
  EXPECT_EQ(host::OpenedPaths(), (std::vector<std::string>{missing, "", missing}));
}

TEST_F(PluginTest, EachCallReadsItsOwnFile) {
  std::string tagged = folder.Write("tagged.ECG", fixture::Ecg(7, 9, Bytes(63, 0)));
  std::string short_file = folder.Write("short.ECG", Bytes(5, 0));
  std::string untagged = folder.Write("untagged.ECG", Bytes(64, 0));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(host::Plugin().IsSupported(tagged.c_str(), nullptr), 1);
    EXPECT_EQ(host::Plugin().IsSupported(short_file.c_str(), nullptr), 0);
    EXPECT_EQ(host::Plugin().IsSupported(untagged.c_str(), nullptr), 0);
  }
}

TEST_F(PluginTest, IsSupportedReadsOnlyTheFileItIsGiven) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(3, 2, Bytes(6, 1)));
  EXPECT_EQ(host::Plugin().IsSupported(picture.c_str(), reinterpret_cast<const void *>(0x1234)), 1);
  EXPECT_EQ(host::OpenedPaths(), std::vector<std::string>{picture});
}

}  // namespace
