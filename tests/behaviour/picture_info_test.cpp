#include <string.h>

#include "tests/behaviour/suite.h"

namespace {

// "メモリ展開は未対応です" and "Vemlot.SPI(ﾌﾟﾗｸﾞｲﾝ)" in Shift-JIS.
const std::string kRefusalText =
    "\x83\x81\x83\x82\x83\x8A\x93\x57\x8A\x4A\x82\xCD\x96\xA2\x91\xCE\x89\x9E\x82\xC5\x82\xB7";
const std::string kRefusalCaption = "Vemlot.SPI(\xCC\xDF\xD7\xB8\xDE\xB2\xDD)";

void ExpectOneRefusal() {
  std::vector<host::MessageBoxSeen> boxes = host::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].has_owner);
  EXPECT_EQ(boxes[0].text, kRefusalText);
  EXPECT_EQ(boxes[0].text.size(), 22u);
  EXPECT_EQ(boxes[0].caption, kRefusalCaption);
  EXPECT_EQ(boxes[0].caption.size(), 19u);
  EXPECT_EQ(boxes[0].style, 0u);  // MB_OK, no icon
}

Bytes RecordBytes(const PictureInfo &info) {
  Bytes bytes(sizeof info);
  memcpy(bytes.data(), &info, sizeof info);
  return bytes;
}

class MemoryFlagTest : public PluginTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(MemoryFlagTest, RefusesInputHeldInMemoryBeforeTouchingAnything) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(640, 400, Bytes()));
  host::Reset();
  PictureInfo info;
  memset(&info, 0xCC, sizeof info);
  Bytes before = RecordBytes(info);
  EXPECT_EQ(host::Plugin().GetPictureInfo(picture.c_str(), 0, GetParam(), &info), PLUGIN_UNSUPPORTED);
  EXPECT_EQ(RecordBytes(info), before);
  EXPECT_TRUE(host::OpenedPaths().empty());
  ExpectOneRefusal();

  // Nothing is remembered: the next refusal shows the box again.
  host::Reset();
  EXPECT_EQ(host::Plugin().GetPictureInfo(nullptr, 0, GetParam(), nullptr), PLUGIN_UNSUPPORTED);
  ExpectOneRefusal();
}

INSTANTIATE_TEST_SUITE_P(Bit0Set, MemoryFlagTest, ::testing::Values(1u, 3u, 5u, 7u, 0x101u, 0xFFFFFFFFu));

class FileFlagTest : public PluginTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(FileFlagTest, FillsThePackedRecordFromTheTrailer) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(640, 400, Bytes(10, 7)));
  PictureInfo info;
  memset(&info, 0xCC, sizeof info);
  ASSERT_EQ(host::Plugin().GetPictureInfo(picture.c_str(), 12345, GetParam(), &info), PLUGIN_OK);
  EXPECT_TRUE(host::MessageBoxes().empty());

  Bytes expected = {0, 0, 0, 0,  0, 0, 0, 0,  0x80, 2, 0, 0,  0x90, 1, 0, 0,  1, 0,  1, 0,  8, 0};
  // A 64-bit host aligns hInfo; then hInfo itself, NULL.
  expected.resize(expected.size() + (sizeof(void *) == 8 ? 2 : 0) + sizeof(void *), 0);
  EXPECT_EQ(RecordBytes(info), expected);
  EXPECT_EQ(offsetof(PictureInfo, hInfo), sizeof(void *) == 8 ? 24u : 22u);
  // Only the picture itself is read: no palette is looked for.
  EXPECT_EQ(host::OpenedPaths(), std::vector<std::string>{picture});
}

INSTANTIATE_TEST_SUITE_P(Bit0Clear, FileFlagTest, ::testing::Values(0u, 2u, 4u, 6u, 0x100u));

TEST_F(PluginTest, WidthsAboveAShortStayPositive) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(65535, 65535, Bytes()));
  PictureInfo info;
  ASSERT_EQ(host::Plugin().GetPictureInfo(picture.c_str(), 0, 0, &info), PLUGIN_OK);
  EXPECT_EQ(info.width, 65535);
  EXPECT_EQ(info.height, 65535);
}

TEST_F(PluginTest, PicturesOfNoSizeAreReportedAsSuch) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(0, 5, Bytes()));
  PictureInfo info;
  ASSERT_EQ(host::Plugin().GetPictureInfo(picture.c_str(), 0, 0, &info), PLUGIN_OK);
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(info.height, 5);
}

TEST_F(PluginTest, GetPictureInfoWithNoRecordOpensNothing) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(3, 2, Bytes(6, 1)));
  EXPECT_EQ(host::Plugin().GetPictureInfo(picture.c_str(), 0, 0, nullptr), PLUGIN_UNSUPPORTED);
  EXPECT_TRUE(host::OpenedPaths().empty());
  EXPECT_TRUE(host::MessageBoxes().empty());
}

TEST_F(PluginTest, GetPictureInfoTurnsDownPalettesQuietly) {
  std::string palette = folder.Write("a.EPL", fixture::Epl(16, 16, std::vector<uint16_t>(256, 0xFFFF)));
  PictureInfo info;
  EXPECT_EQ(host::Plugin().GetPictureInfo(palette.c_str(), 0, 0, &info), PLUGIN_UNSUPPORTED);
  EXPECT_TRUE(host::MessageBoxes().empty());
}

TEST_F(PluginTest, GetPictureRefusesMemoryInputLikeGetPictureInfo) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(3, 2, Bytes(6, 1)));
  for (unsigned flag : {1u, 3u, 0x101u}) {
    host::Reset();
    ProgressRecorder::Reset();
    Decoded out = Decode(picture, flag);
    EXPECT_EQ(out.result, PLUGIN_UNSUPPORTED);
    EXPECT_EQ(out.header, Untouched());
    EXPECT_EQ(out.bits, Untouched());
    EXPECT_TRUE(host::OpenedPaths().empty());
    EXPECT_TRUE(host::AllocationRequests().empty());
    EXPECT_TRUE(ProgressRecorder::calls.empty());
    ExpectOneRefusal();
  }
}

}  // namespace
