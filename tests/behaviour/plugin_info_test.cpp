#include <string.h>

#include "tests/behaviour/suite.h"
#include "vemlot_version.h"

namespace {

struct InfoCase {
  int number;
  int length;
  std::string expected;  // the whole buffer afterwards; '#' is the untouched filler
  int result;
};

const char kFiller = '#';

class GetPluginInfoTest : public PluginTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(GetPluginInfoTest, CopiesLikeStrncpy) {
  const InfoCase &c = GetParam();
  std::string buffer(300, kFiller);
  EXPECT_EQ(host::Plugin().GetPluginInfo(c.number, &buffer[0], c.length), c.result);
  EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected);
  EXPECT_EQ(buffer.find_first_not_of(kFiller, c.expected.size()), std::string::npos)
      << "written beyond the buffer length";
}

std::string Padded(const std::string &text, size_t length) { return text + std::string(length - text.size(), '\0'); }

INSTANTIATE_TEST_SUITE_P(
    Texts, GetPluginInfoTest,
    ::testing::Values(InfoCase{0, 5, std::string("00IN\0", 5), 4}, InfoCase{0, 4, "00IN", 4},
                      InfoCase{3, 2, "X6", 2}, InfoCase{2, 260, Padded("*.ECG", 260), 5},
                      InfoCase{3, 11, std::string("X680x0 ECG\0", 11), 10}, InfoCase{3, 1, "X", 1},
                      InfoCase{4, 10, std::string(1, '\0'), 0}, InfoCase{-1, 10, std::string(1, '\0'), 0},
                      InfoCase{0x7FFFFFFF, 10, std::string(1, '\0'), 0},
                      // No room: nothing is written.
                      InfoCase{0, 0, "", 0}, InfoCase{0, -1, "", 0}, InfoCase{4, 0, "", 0}));

TEST_F(PluginTest, DescriptionNamesTheVersionAndCredit) {
  char buffer[256];
  int length = host::Plugin().GetPluginInfo(1, buffer, sizeof buffer);
  const char prefix[] = "X680x0 ECG to DIB filter ver." VEMLOT_VERSION_TEXT " ";
  ASSERT_GT(length, static_cast<int>(strlen(prefix)));
  EXPECT_EQ(std::string(buffer, strlen(prefix)), prefix);
  EXPECT_EQ(length, static_cast<int>(strlen(buffer)));
  EXPECT_NE(std::string(buffer).find("Vemlot"), std::string::npos);
}

TEST_F(PluginTest, NullBufferGetsNothingForAnyNumber) {
  for (int number : {0, 1, 2, 3, 4, -1}) EXPECT_EQ(host::Plugin().GetPluginInfo(number, nullptr, 100), 0);
}

TEST_F(PluginTest, GetPreviewIsNotProvidedWhateverItIsGiven) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(2, 2, Bytes(4, 1)));
  HLOCAL header = Untouched(), bits = Untouched();
  for (unsigned flag : {0u, 1u}) {
    EXPECT_EQ(host::Plugin().GetPreview(picture.c_str(), 0, flag, &header, &bits, &ProgressRecorder::Callback, 0),
              PLUGIN_NOT_IMPLEMENTED);
  }
  EXPECT_EQ(host::Plugin().GetPreview(nullptr, 0, 1, nullptr, nullptr, nullptr, 0), PLUGIN_NOT_IMPLEMENTED);
  EXPECT_EQ(header, Untouched());
  EXPECT_EQ(bits, Untouched());
  EXPECT_TRUE(host::MessageBoxes().empty());
  EXPECT_TRUE(host::OpenedPaths().empty());
  EXPECT_TRUE(host::AllocationRequests().empty());
}

}  // namespace
