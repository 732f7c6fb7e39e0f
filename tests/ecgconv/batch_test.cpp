// ecgconv's promises in real batches, the program itself run on fixtures of
// each test: outputs that collide, signals, file systems without hard links,
// writes that fail, long and odd names.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/ecgconv/program_run.h"
#include "tests/host/folder_names.h"
#include "tests/host/fixtures.h"

namespace {

using fixture::Bytes;

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The names in `folder`, sorted.
// Bytes that do not compress, so a PNG of them is as large as the picture.
Bytes Noise(size_t count, uint32_t seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<unsigned char>(seed >> 24);
  }
  return bytes;
}

// A 4 x 1 picture every pixel of which is `shade`: a BMP of it ends in those four bytes.
Bytes Flat(unsigned char shade) { return fixture::Ecg(4, 1, Bytes(4, shade)); }

// The shade of the 4 x 1 picture in the BMP at `path`; -1 when it is none.
int BmpShade(const std::string &path) {
  std::string bytes = ReadText(path);
  if (bytes.size() != 14 + 1064 + 4 || bytes.compare(0, 2, "BM") != 0) return -1;
  return static_cast<unsigned char>(bytes.back());
}

class EcgconvBatchTest : public ::testing::Test {
 protected:
  ProgramRun Ecgconv(const std::vector<std::string> &arguments, const RunSettings &settings = RunSettings()) {
    return RunProgram(ECGCONV_PATH, arguments, settings);
  }
  // The program with the test's system shim loaded, asked for `requests`.
  static RunSettings Shimmed(std::vector<std::string> requests) {
    RunSettings settings;
    settings.environment = std::move(requests);
    settings.environment.push_back(std::string("LD_PRELOAD=") + ECGCONV_SHIM_PATH);
    // Under AddressSanitizer the shim comes first, which is all it needs.
    const char *asan = getenv("ASAN_OPTIONS");
    settings.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                                   "verify_asan_link_order=0");
    return settings;
  }

  fixture::Folder folder;
};

TEST_F(EcgconvBatchTest, InputsThatShareAnOutputAreRefusedAndTheSameInputIsConvertedOnce) {
  // Each row in a folder of its own, R; files named in `inputs` hold Flat(shade).
  struct Case {
    const char *row;
    std::map<std::string, int> files;  // name -> shade; -1: a file that is no picture
    std::vector<std::string> arguments;  // names inside R, options as they are
    int status;
    std::map<std::string, int> outputs;  // what R holds afterwards besides the inputs
    std::vector<std::string> messages;   // with R for the row's folder
    std::map<std::string, std::string> links = {};  // symbolic link -> what it points to
  } cases[] = {
      {"case", {{"a.ECG", 1}, {"a.ecg", 2}, {"c.ECG", 6}}, {"a.ECG", "a.ecg", "c.ECG"}, 1,
       {{"a.bmp", 1}, {"c.bmp", 6}},
       {"ecgconv: R/a.ecg: not converted: R/a.bmp is already the output of R/a.ECG\n", "1 of 3 files failed"}},
      {"folders", {{"x/a.ECG", 4}, {"y/a.ECG", 5}, {"c.ECG", 6}}, {"-o", "out", "x/a.ECG", "y/a.ECG", "c.ECG"}, 1,
       {{"out/a.bmp", 4}, {"out/c.bmp", 6}},
       {"ecgconv: R/y/a.ECG: not converted: R/out/a.bmp is already the output of R/x/a.ECG\n"}},
      {"folder linked", {{"x/a.ECG", 4}, {"x/a.ecg", 5}}, {"x/a.ECG", "z/a.ecg"}, 1, {{"x/a.bmp", 4}},
       {"ecgconv: R/z/a.ecg: not converted: R/z/a.bmp is already the output of R/x/a.ECG\n"}, {{"z", "x"}}},
      {"twice", {{"b.ECG", 3}, {"c.ECG", 6}}, {"b.ECG", "b.ECG", "c.ECG"}, 0, {{"b.bmp", 3}, {"c.bmp", 6}},
       {"ecgconv: R/b.ECG: named more than once, converted once\n"}},
      // A file that fails fails once, and counts once.
      {"missing twice", {{"c.ECG", 6}}, {"gone.ECG", "c.ECG", "gone.ECG"}, 1, {{"c.bmp", 6}},
       {"ecgconv: R/gone.ECG: cannot be read", "ecgconv: 1 of 2 files failed\n"}},
      {"spelt", {{"b.ECG", 3}}, {"b.ECG", "./b.ECG"}, 0, {{"b.bmp", 3}},
       {"ecgconv: R/./b.ECG: the same file as R/b.ECG, converted once\n"}},
      // A file that is no picture writes nothing, so it takes no name from one that is.
      {"not a picture", {{"a.BAK", -1}, {"a.ECG", 1}}, {"a.BAK", "a.ECG"}, 1, {{"a.bmp", 1}},
       {"ecgconv: R/a.BAK: not an ECG picture\n"}},
      {"output is an input", {{"p.bmp", 7}, {"q.ECG", 8}}, {"p.bmp", "q.ECG"}, 1, {{"q.bmp", 8}},
       {"ecgconv: R/p.bmp: not converted: its output R/p.bmp is an input of this run\n"}},
  };
  int row_number = 0;
  for (const Case &c : cases) {
    for (bool force : {false, true}) {
      SCOPED_TRACE(std::string(c.row) + (force ? " with --force" : ""));
      std::string root = folder.Path("row" + std::to_string(row_number++));
      for (const auto &file : c.files) {
        folder.Write(root.substr(folder.Root().size() + 1) + "/" + file.first,
                     file.second < 0 ? fixture::Counting(100) : Flat(static_cast<unsigned char>(file.second)));
      }
      mkdir((root + "/out").c_str(), 0777);
      for (const auto &link : c.links) ASSERT_EQ(symlink(link.second.c_str(), (root + "/" + link.first).c_str()), 0);
      std::vector<std::string> arguments = {"--format", "bmp"};
      if (force) arguments.push_back("--force");
      for (const std::string &argument : c.arguments) {
        arguments.push_back(argument[0] == '-' ? argument : root + "/" + argument);
      }
      ProgramRun run = Ecgconv(arguments);
      EXPECT_EQ(run.status, c.status) << run.err;
      for (std::string message : c.messages) {
        for (size_t at = 0; (at = message.find("R/", at)) != std::string::npos; at += root.size()) {
          message.replace(at, 1, root);
        }
        EXPECT_NE(run.err.find(message), std::string::npos) << "wanted: " << message << "got: " << run.err;
      }
      for (const auto &output : c.outputs) {
        EXPECT_EQ(BmpShade(root + "/" + output.first), output.second) << output.first;
      }
      // The picture named p.bmp is still the picture.
      if (c.files.count("p.bmp")) {
        EXPECT_EQ(ReadText(root + "/p.bmp").size(), 4u + 32u);
      }
      std::vector<std::string> expected;
      for (const auto &file : c.files) expected.push_back(file.first.substr(0, file.first.find('/')));
      for (const auto &link : c.links) expected.push_back(link.first);
      for (const auto &output : c.outputs) {
        if (output.first.find('/') == std::string::npos) expected.push_back(output.first);
      }
      expected.push_back("out");
      std::sort(expected.begin(), expected.end());
      expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
      EXPECT_EQ(FolderNames(root), expected);
    }
  }
}

TEST_F(EcgconvBatchTest, ASignalRemovesThePictureInFlightAndKeepsTheFinishedOnes) {
  struct Stage {
    const char *row;
    std::vector<std::string> shim;
    size_t files_in_flight;  // the pictures, a.png, the temporary file and what else is there
  } stages[] = {
      {"while written", {"VEMLOT_STOP_WRITING=/.b.png."}, 5},
      // Without links or a rename that refuses to replace, the file is copied into place.
      {"while copied into place", {"VEMLOT_REFUSE_LINK=1", "VEMLOT_REFUSE_NOREPLACE=1", "VEMLOT_STOP_WRITING=/b.png"}, 6},
  };
  std::string a = folder.Write("a.ECG", Flat(1));
  std::string b = folder.Write("b.ECG", fixture::Ecg(300, 200, Noise(300 * 200, 1)));
  std::string c = folder.Write("c.ECG", Flat(3));
  for (const Stage &stage : stages) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(stage.row) + ", " + strsignal(signal_number));
      std::vector<std::string> in_flight;
      RunSettings settings = Shimmed(stage.shim);
      settings.on_stop = [&](pid_t program) {
        in_flight = FolderNames(folder.Root());
        kill(program, signal_number);
      };
      ProgramRun run = Ecgconv({a, b, c}, settings);
      EXPECT_EQ(run.status, 128 + signal_number) << run.err;
      EXPECT_NE(run.err.find("ecgconv: interrupted; " + folder.Path("b.png") + " was not finished\n"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(in_flight.size(), stage.files_in_flight) << "it stopped with b's files there";
      EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"a.ECG", "a.png", "b.ECG", "c.ECG"}));
      EXPECT_GT(ReadText(folder.Path("a.png")).size(), 0u);
      fixture::RemoveFile(folder.Path("a.png"));
    }
  }
}

TEST_F(EcgconvBatchTest, FileSystemsWithoutHardLinksStillNeverReplace) {
  struct Case {
    const char *row;
    std::vector<std::string> refused;
  } cases[] = {
      {"no links (vfat, exFAT)", {"VEMLOT_REFUSE_LINK=1"}},
      {"no links, no rename that refuses to replace (old FUSE)", {"VEMLOT_REFUSE_LINK=1", "VEMLOT_REFUSE_NOREPLACE=1"}},
  };
  std::string picture = folder.Write("pic.ECG", Flat(9));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    ProgramRun run = Ecgconv({"--format", "bmp", picture}, Shimmed(c.refused));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(BmpShade(folder.Path("pic.bmp")), 9);
    struct stat info;
    ASSERT_EQ(stat(folder.Path("pic.bmp").c_str(), &info), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "the mode a new file gets";

    // Once it exists, it stays.
    fixture::WriteFileBytes(folder.Path("pic.bmp"), Bytes{'k', 'e', 'e', 'p'});
    run = Ecgconv({"--format", "bmp", picture}, Shimmed(c.refused));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(folder.Path("pic.bmp") + " exists (use --force to replace it)"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadText(folder.Path("pic.bmp")), "keep");
    EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"pic.ECG", "pic.bmp"}));
    fixture::RemoveFile(folder.Path("pic.bmp"));
  }
}

TEST_F(EcgconvBatchTest, AWriteThatFailsIsReportedWithTheSystemsReasonAndLeavesNothing) {
  // Output of 100 bytes at most: a small picture fails when its file is
  // flushed and closed, a large one while it is written.
  struct Case {
    const char *format;
    uint16_t width, height;
  } cases[] = {{"bmp", 2, 2}, {"bmp", 400, 300}, {"png", 1, 1}, {"png", 400, 300}};
  for (const Case &c : cases) {
    std::string row = std::string(c.format) + " " + std::to_string(c.width) + " x " + std::to_string(c.height);
    SCOPED_TRACE(row);
    std::string picture = folder.Write("pic.ECG", fixture::Ecg(c.width, c.height, Noise(c.width * c.height, 2)));
    RunSettings settings;
    settings.file_size_limit = 100;
    ProgramRun run = Ecgconv({"--format", c.format, picture}, settings);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ecgconv: " + picture + ": cannot write " + folder.Path("pic.") + c.format +
                           ": File too large\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("libpng"), std::string::npos) << run.err;
    EXPECT_EQ(FolderNames(folder.Root()), std::vector<std::string>{"pic.ECG"});
  }
}

TEST_F(EcgconvBatchTest, AFullDiskIsReportedAsSuchAndTheRestOfTheBatchGoesOn) {
  // A 64 KiB tmpfs of the test's own, in a mount namespace that ends with the run.
  std::string disk = folder.Path("disk");
  mkdir(disk.c_str(), 0777);
  std::vector<std::string> unshare = {"--mount", "sh", "-c"};
  if (getuid() != 0) unshare.insert(unshare.begin(), "--map-root-user");
  std::vector<std::string> probe = unshare;
  probe.insert(probe.end(), {"mount -t tmpfs -o size=64k tmpfs \"$0\"", disk});
  ProgramRun tried = RunProgram("/usr/bin/unshare", probe);
  if (tried.status != 0) GTEST_SKIP() << "no tmpfs can be mounted here: " << tried.err;

  std::string small = folder.Write("small.ECG", Flat(1));
  std::string large = folder.Write("large.ECG", fixture::Ecg(300, 300, Noise(300 * 300, 3)));
  std::string other = folder.Write("other.ECG", Flat(2));
  for (const char *format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> arguments = unshare;
    arguments.insert(arguments.end(),
                     {"mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 99\n"
                      "\"$@\"; status=$?\n"
                      "ls -A \"$0\"; exit $status",
                      disk, ECGCONV_PATH, "--format", format, "-o", disk, small, large, other});
    ProgramRun run = RunProgram("/usr/bin/unshare", arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("ecgconv: " + large + ": cannot write " + disk + "/large." + format +
                           ": No space left on device\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("libpng"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, std::string("other.") + format + "\nsmall." + format + "\n");
  }
}

TEST_F(EcgconvBatchTest, OutputNamesUpToTheSystemsLimitAreWritten) {
  std::vector<std::string> arguments;
  std::vector<std::string> expected;
  for (size_t length : {248, 251, 255}) {
    std::string base(length - 4, 'n');
    base[0] = static_cast<char>('a' + length % 26);
    arguments.push_back(folder.Write(base + ".ECG", Flat(5)));
    expected.push_back(base + ".ECG");
    expected.push_back(base + ".png");
  }
  std::sort(expected.begin(), expected.end());
  ProgramRun run = Ecgconv(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FolderNames(folder.Root()), expected);
  arguments.insert(arguments.begin(), "--force");
  run = Ecgconv(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FolderNames(folder.Root()), expected);
}

TEST_F(EcgconvBatchTest, NamesWithControlBytesAreQuotedAndOthersPrintAsTheyAre) {
  struct Case {
    std::string name, printed;  // printed with F for the test's folder
  } cases[] = {
      {"plain.ECG", "F/plain.ECG"},
      {"with space.ECG", "F/with space.ECG"},
      {"it's.ECG", "F/it's.ECG"},
      {"\xE7\xB5\xB5.ECG", "F/\xE7\xB5\xB5.ECG"},               // 絵 in UTF-8
      {"\x95\x5C.ECG", "F/\x95\x5C.ECG"},                         // 表 in Shift-JIS, its second byte '\'
      {"\xB6\xDE\x83\x5C.ECG", "F/\xB6\xDE\x83\x5C.ECG"},          // half-width katakana and ソ in Shift-JIS
      {"new\nline.ECG", "'F/new'$'\\n''line.ECG'"},
      {"\nfirst.ECG", "'F/'$'\\n''first.ECG'"},
      {"esc\x1B[31m.ECG", "'F/esc'$'\\033''[31m.ECG'"},
      {"tab\t\x01.ECG", "'F/tab'$'\\t\\001''.ECG'"},
      {"it's\r.ECG", "'F/it'\\''s'$'\\r''.ECG'"},
      {"del\x7F.ECG", "'F/del'$'\\177''.ECG'"},
      {"c1\xC2\x9B" "2J.ECG", "'F/c1'$'\\302\\233''2J.ECG'"},  // CSI in UTF-8
  };
  std::vector<std::string> arguments = {"--info"};
  std::string expected;
  for (Case &c : cases) {
    c.printed.replace(c.printed.find('F'), 1, folder.Root());
    arguments.push_back(folder.Write(c.name, Flat(1)));
    expected += c.printed + ": picture 4 x 1";
  }
  ProgramRun run = Ecgconv(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string heads;  // each line up to its size
  for (size_t at = 0; at < run.out.size();) {
    size_t end = run.out.find('\n', at);
    if (end == std::string::npos) end = run.out.size();
    std::string line = run.out.substr(at, end - at);
    heads += line.substr(0, line.find(" x 1") + 4);
    at = end + 1;
  }
  EXPECT_EQ(heads, expected) << run.out;

  // A quoted name pastes back into a shell as the very name.
  for (const Case &c : cases) {
    if (c.printed[0] != '\'') continue;
    ProgramRun shell = RunProgram("/bin/bash", {"-c", "printf %s " + c.printed});
    EXPECT_EQ(shell.out, folder.Path(c.name)) << c.printed;
  }

  // Converting, every line of the report is one picture's.
  arguments.erase(arguments.begin());
  run = Ecgconv(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(static_cast<size_t>(std::count(run.err.begin(), run.err.end(), '\n')), arguments.size()) << run.err;
  for (unsigned char byte : run.err) EXPECT_TRUE(byte >= 0x20 || byte == '\n') << static_cast<int>(byte);
  EXPECT_NE(run.err.find("'" + folder.Root() + "/new'$'\\n''line.ECG' -> '" + folder.Root() + "/new'$'\\n''line.png'"),
            std::string::npos)
      << run.err;
}

TEST_F(EcgconvBatchTest, OnlyTheLastExtensionIsReplaced) {
  struct Case {
    const char *input, *output;
  } cases[] = {
      {"a.b.ECG", "a.b.png"},
      {"a.b.c.ecg", "a.b.c.png"},
      {"v1.2/pic", "v1.2/pic.png"},
      {"v1.2/.ECG", "v1.2/.ECG.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    ProgramRun run = Ecgconv({folder.Write(c.input, Flat(1))});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Exists(folder.Path(c.output))) << run.err;
  }
}

TEST_F(EcgconvBatchTest, TheSampleRunSaysWhenThePluginsDisagree) {
  struct Case {
    const char *row;
    Bytes first, second;
    int status;
    const char *message;
  } cases[] = {
      {"same", Bytes{1, 2, 3}, Bytes{1, 2, 3}, 0, "Both plug-ins gave the same picture.\n"},
      {"differ", Bytes{1, 2, 3}, Bytes{1, 2, 4}, 1, "differ"},
      {"one missing", Bytes{1, 2, 3}, Bytes(), 1, "differ"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    std::string first = folder.Write("32.bmp", c.first), second = folder.Path("64.bmp");
    if (!c.second.empty()) folder.Write("64.bmp", c.second);
    ProgramRun run = RunProgram("/bin/bash", {VEMLOT_SOURCE_DIR "/scripts/compare-pictures.sh", first, second},
                                RunSettings());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find(second), std::string::npos) << run.err;
    }
    fixture::RemoveFile(second);
  }
}

}  // namespace
