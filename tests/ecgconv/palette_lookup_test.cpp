// Which palette serves a picture when ecgconv runs on this system: its own
// path rules, not Windows'. Each row is a picture name that Windows' rules
// read differently, the files beside it, and the one that must serve.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ecgconv/run.h"
#include "tests/host/fixtures.h"

namespace {

using fixture::Bytes;

// A palette whose first entry tells the files apart.
Bytes PaletteNumbered(uint16_t number) { return fixture::Epl(16, 16, std::vector<uint16_t>(256, number)); }

class PaletteLookupTest : public ::testing::Test {
 protected:
  ecgconv_run::ProgramRun Info(const std::string &picture) {
    return ecgconv_run::Run(folder, "--info " + ecgconv_run::ShellQuote(picture));
  }
  fixture::Folder folder;
};

TEST_F(PaletteLookupTest, NamesFollowThisSystemsRules) {
  struct Case {
    const char *why;
    std::string picture;                // in the test's folder
    std::vector<std::string> palettes;  // files beside it; the first must serve
    std::vector<std::string> folders;   // folders made beside it
    const char *served_as;
  } cases[] = {
      {"'\\' is a byte of the name, not a separator", "a\\b.ECG", {"default.epl", "a/default.epl"}, {"a"}, "default"},
      {"Shift-JIS 95 5C is two bytes of the name", "\x95\x5c.ECG", {"default.epl", "\x95/default.epl"}, {"\x95"},
       "default"},
      {"no drive prefixes", "C:x.ECG", {"default.epl", "C:default.epl"}, {}, "default"},
      {"a folder named like the companion is passed over", "a.ECG", {"default.epl"}, {"a.EPL"}, "default"},
      {"several dots: only the last starts the extension", "a.b.ECG", {"a.b.EPL", "a.EPL"}, {}, "companion"},
      {"a companion copied in lower case", "p.ecg", {"p.epl"}, {}, "companion"},
      {"a default in upper case", "q.ECG", {"DEFAULT.EPL"}, {}, "default"},
      // Of several names matching ignoring case, the first in byte order,
      // whatever order the folder lists them in.
      {"companions in three cases: the first in byte order", "a.ECG", {"A.EPL", "a.epl", "A.epl"}, {}, "companion"},
      {"defaults in three cases: the first in byte order", "z.ECG", {"DEFAULT.EPL", "default.EPL", "Default.epl"}, {},
       "default"},
  };
  for (const Case &c : cases) {
    fixture::Folder place;
    for (const std::string &name : c.folders) mkdir(place.Path(name).c_str(), 0755);
    for (size_t i = 0; i < c.palettes.size(); ++i) {
      place.Write(c.palettes[i], PaletteNumbered(static_cast<uint16_t>(i + 1)));
    }
    std::string picture = place.Write(c.picture, fixture::Ecg(2, 1, Bytes{1, 2}));
    ecgconv_run::ProgramRun run = Info(picture);
    EXPECT_EQ(run.status, 0) << c.why << "\n" << run.err;
    std::string want = "palette " + place.Path(c.palettes[0]) + " (" + c.served_as + ")";
    EXPECT_NE(run.out.find(want), std::string::npos) << c.why << "\n" << run.out;
  }
}

// Windows' 260-byte limit is not this system's: a path of any length the
// system opens finds its companion, relative or absolute alike.
TEST_F(PaletteLookupTest, LongFoldersGiveTheSameAnswerByEitherPath) {
  std::string deep = folder.Root();
  while (deep.size() < 257) {
    deep += "/" + std::string(40, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0777), 0) << deep;
  }
  ASSERT_TRUE(fixture::WriteFileBytes(deep + "/a.ECG", fixture::Ecg(2, 1, Bytes{1, 2})));
  ASSERT_TRUE(fixture::WriteFileBytes(deep + "/a.EPL", PaletteNumbered(7)));
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  std::string absolute = std::string(here) + "/" + deep;
  ASSERT_GT(absolute.size(), 260u);

  ecgconv_run::ProgramRun by_absolute = Info(absolute + "/a.ECG");
  EXPECT_NE(by_absolute.out.find("palette " + absolute + "/a.EPL (companion)"), std::string::npos) << by_absolute.out;
  ecgconv_run::ProgramRun by_relative =
      ecgconv_run::Run(folder, "--info a.ECG", "cd " + ecgconv_run::ShellQuote(absolute) + " && ");
  EXPECT_NE(by_relative.out.find("palette a.EPL (companion)"), std::string::npos) << by_relative.out;
}

TEST_F(PaletteLookupTest, AFolderIsNeverAGivenPalette) {
  mkdir(folder.Path("colours").c_str(), 0755);
  std::string picture = folder.Write("x.ECG", fixture::Ecg(2, 1, Bytes{1, 2}));
  ecgconv_run::ProgramRun run =
      ecgconv_run::Run(folder, "-p " + ecgconv_run::ShellQuote(folder.Path("colours")) + " " + picture);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("cannot be used as a palette (is a folder)"), std::string::npos) << run.err;
  EXPECT_NE(access(folder.Path("x.png").c_str(), F_OK), 0);
}

}  // namespace
