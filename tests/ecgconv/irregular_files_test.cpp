// Files that are not what their names make them look: FIFOs where ecgconv
// looks for pictures and palettes, and output names that are symbolic links
// to other files of the batch.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/program_run.h"
#include "tests/host/fixtures.h"

namespace ecgconv_special_files {
namespace {

using fixture::Bytes;
using test_run::ProgramRun;
using test_run::ReadText;
using test_run::RunProgram;

// Each run must finish, taking FIFOs for what they are. Without a check
// before reading, opening a FIFO nobody writes to waits for ever, so every
// run here is bounded by timeout(1), whose status 124 says it hung.
TEST(EcgconvSpecialFilesTest, AFifoIsNeitherAPictureNorAPaletteAndNeverBlocks) {
  struct Case {
    const char *row;
    std::vector<std::string> fifos;            // made in the row's folder
    std::vector<std::string> arguments;        // FOLDER/ replaced by the row's folder
    int status;
    std::string message;                       // part of stderr, "" for none expected
  } cases[] = {
      {"fifo default", {"default.epl"}, {"--thumbnail", "128", "FOLDER/ok.ECG", "FOLDER/t.png"}, 0, ""},
      {"fifo companion", {"ok.EPL"}, {"--thumbnail", "128", "FOLDER/ok.ECG", "FOLDER/t.png"}, 0, ""},
      {"fifo companion in another case", {"OK.epl", "DEFAULT.EPL"},
       {"--thumbnail", "128", "FOLDER/ok.ECG", "FOLDER/t.png"}, 0, ""},
      {"fifo palettes in a batch", {"ok.EPL", "default.epl"}, {"FOLDER/ok.ECG"}, 0, "grey ramp"},
      {"fifo palettes for --info", {"ok.EPL", "default.epl"}, {"--info", "FOLDER/ok.ECG"}, 0, ""},
      {"fifo input to --thumbnail", {"in.ECG"}, {"--thumbnail", "128", "FOLDER/in.ECG", "FOLDER/t.png"}, 1,
       "not a regular file"},
      {"fifo input to a batch", {"in.ECG"}, {"FOLDER/in.ECG"}, 1, "cannot be read"},
      {"fifo input to --to-ecg", {"in.png"}, {"--to-ecg", "FOLDER/in.png"}, 1, "not a regular file"},
      {"fifo input to --to-ecg --info", {"in.png"}, {"--to-ecg", "--info", "FOLDER/in.png"}, 1, ""},
      {"fifo named as a disk image", {"disk.XDF"}, {"--info", "FOLDER/disk.XDF"}, 1, ""},
  };
  for (const Case &c : cases) {
    fixture::Folder folder;
    const std::string root = folder.Path(std::string(c.row) + "/");
    folder.Write(std::string(c.row) + "/ok.ECG", fixture::Ecg(4, 2, Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
    for (const std::string &name : c.fifos) ASSERT_EQ(mkfifo((root + name).c_str(), 0600), 0) << c.row;
    std::vector<std::string> arguments = {"10", ECGCONV_PATH};
    for (std::string argument : c.arguments) {
      if (argument.compare(0, 7, "FOLDER/") == 0) argument = root + argument.substr(7);
      arguments.push_back(argument);
    }
    ProgramRun run = RunProgram("/usr/bin/timeout", arguments);
    EXPECT_NE(run.status, 124) << c.row << ": ecgconv hung";
    EXPECT_EQ(run.status, c.status) << c.row << ": " << run.err;
    if (!c.message.empty()) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << c.row << ": " << run.err;
    }
  }
}

// The shade of the 4 x 1 BMP at `path` (its last byte), -1 when it is none
// or is a link.
int BmpShade(const std::string &path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  std::string bytes = ReadText(path);
  return bytes.size() == 14 + 1064 + 4 ? static_cast<unsigned char>(bytes.back()) : -1;
}

// An output name that is a link to another file of the batch (another
// output, or an input) is that picture's own output: with --force the link
// itself is replaced, never written through; without, it is a file that
// exists. Either way the file it points to keeps its content.
TEST(EcgconvSpecialFilesTest, AnOutputThatLinksToAnotherFileOfTheBatchIsNeverWrittenThrough) {
  struct Case {
    const char *row;
    const char *link_to;                  // what a.bmp points to
    bool b_bmp_before, force, b_first;    // b.bmp there already (shade 9); --force; b.ECG named first
    int status, a_shade, b_shade;         // a_shade -1: a.bmp is still the link
  } cases[] = {
      {"to the other output, forced", "b.bmp", true, true, false, 0, 1, 2},
      {"to the other output, forced, other first", "b.bmp", true, true, true, 0, 1, 2},
      {"to the other output not made yet, forced", "b.bmp", false, true, false, 0, 1, 2},
      {"to an input, forced", "b.ECG", false, true, false, 0, 1, 2},
      {"to the other output, not forced", "b.bmp", false, false, false, 1, -1, 2},
  };
  for (const Case &c : cases) {
    fixture::Folder folder;
    const std::string root = folder.Path(std::string(c.row) + "/");
    const Bytes b_picture = fixture::Ecg(4, 1, Bytes(4, 2));
    folder.Write(std::string(c.row) + "/a.ECG", fixture::Ecg(4, 1, Bytes(4, 1)));
    folder.Write(std::string(c.row) + "/b.ECG", b_picture);
    if (c.b_bmp_before) {  // an earlier run's b.bmp, of shade 9
      const std::string earlier = folder.Write(std::string(c.row) + "/earlier/b.ECG", fixture::Ecg(4, 1, Bytes(4, 9)));
      ASSERT_EQ(RunProgram(ECGCONV_PATH, {"--format", "bmp", "-o", root, earlier}).status, 0);
      ASSERT_EQ(BmpShade(root + "b.bmp"), 9);
    }
    ASSERT_EQ(symlink(c.link_to, (root + "a.bmp").c_str()), 0) << c.row;
    std::vector<std::string> arguments = {"--format", "bmp"};
    if (c.force) arguments.push_back("--force");
    if (c.b_first) arguments.push_back(root + "b.ECG");
    arguments.push_back(root + "a.ECG");
    if (!c.b_first) arguments.push_back(root + "b.ECG");
    ProgramRun run = RunProgram(ECGCONV_PATH, arguments);
    EXPECT_EQ(run.status, c.status) << c.row << ": " << run.err;
    EXPECT_EQ(BmpShade(root + "a.bmp"), c.a_shade) << c.row;
    EXPECT_EQ(BmpShade(root + "b.bmp"), c.b_shade) << c.row;
    EXPECT_EQ(ReadText(root + "b.ECG"), std::string(b_picture.begin(), b_picture.end())) << c.row;
  }
}

}  // namespace
}  // namespace ecgconv_special_files
