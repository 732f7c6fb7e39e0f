// ecgconv's promises in real batches, the program itself run on fixtures of
// each test: outputs that collide, signals, file systems without hard links,
// writes that fail, long and odd names.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ecgconv/on_exfat.h"
#include "tests/ecgconv/system_shim.h"
#include "tests/host/program_run.h"
#include "tests/host/folder_names.h"
#include "tests/host/fixtures.h"

namespace {

using fixture::Bytes;
using test_run::ProgramRun;
using test_run::ReadText;
using test_run::RunProgram;
using test_run::RunSettings;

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

using ecgconv_run::Shimmed;

class EcgconvBatchTest : public ::testing::Test {
 protected:
  ProgramRun Ecgconv(const std::vector<std::string> &arguments, const RunSettings &settings = RunSettings()) {
    return RunProgram(ECGCONV_PATH, arguments, settings);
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

TEST_F(EcgconvBatchTest, EverySignalThatEndsItRemovesThePictureInFlightKeepsTheFinishedOnesAndEndsItByThatSignal) {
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
  // SIGQUIT's default would leave a core file in the folder.
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                                SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGRTMIN, SIGRTMAX};
  for (const Stage &stage : stages) {
    for (int signal_number : ending_signals) {
      SCOPED_TRACE(std::string(stage.row) + ", " + strsignal(signal_number));
      std::vector<std::string> in_flight;
      RunSettings settings = Shimmed(stage.shim);
      settings.on_stop = [&](pid_t program) {
        in_flight = FolderNames(folder.Root());
        kill(program, signal_number);
      };
      ProgramRun run = Ecgconv({"-j", "1", a, b, c}, settings);
      // Ended by the signal itself, as a shell needs to see to stop a loop.
      EXPECT_EQ(run.signal, signal_number) << run.status << run.err;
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

// A PNG of `width` x `height` noise, made by ecgconv itself from an ECG picture.
std::string MakePng(fixture::Folder &folder, const std::string &name, uint16_t width, uint16_t height) {
  std::string picture = folder.Write(name + ".source.ECG", fixture::Ecg(width, height, Noise(width * height, 4)));
  ProgramRun made = RunProgram(ECGCONV_PATH, {picture});
  EXPECT_EQ(made.status, 0) << made.err;
  fixture::RemoveFile(picture);
  std::string png = folder.Path(name + ".png");
  EXPECT_EQ(rename(folder.Path(name + ".source.png").c_str(), png.c_str()), 0);
  return png;
}

TEST_F(EcgconvBatchTest, OnATerminalJobsSideBySideDrawTheBarAndReportInTheOrderGiven) {
  // Large pictures first, so that later ones finish before them.
  std::string command = std::string(ECGCONV_PATH) + " -j 3";
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    uint16_t side = static_cast<uint16_t>(i < 2 ? 600 : 4);
    std::string picture =
        folder.Write("p" + std::to_string(i) + ".ECG", fixture::Ecg(side, side, Noise(side * side, static_cast<uint32_t>(i))));
    command += " " + picture;
    expected.push_back(picture + " -> " + folder.Path("p" + std::to_string(i) + ".png") + " (palette none: grey ramp)");
  }
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give it a terminal";
  ProgramRun run = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"});
  EXPECT_EQ(run.status, 0) << run.out;
  // The terminal's lines, each bar (drawn and wiped after a \r) taken out.
  std::vector<std::string> lines, bars;
  std::string line;
  for (char c : run.out) {
    if (c == '\r' || c == '\n') {
      size_t bar = line.find('[');
      if (bar == 0) bars.push_back(line);
      else if (!line.empty() && line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  EXPECT_EQ(lines, expected) << run.out;
  ASSERT_FALSE(bars.empty()) << run.out;
  int last = -1;
  for (const std::string &bar : bars) {
    int percent = atoi(bar.substr(bar.find(']') + 1).c_str());
    EXPECT_GE(percent, last) << bar;
    last = percent;
  }
}

TEST_F(EcgconvBatchTest, ASignalDuringJobsSideBySideTakesBackEveryOutputInFlight) {
  std::vector<std::string> arguments = {"-j", "4"};
  for (int i = 0; i < 8; ++i) {
    arguments.push_back(
        folder.Write("p" + std::to_string(i) + ".ECG", fixture::Ecg(400, 300, Noise(400 * 300, static_cast<uint32_t>(i)))));
  }
  RunSettings settings = Shimmed({"VEMLOT_STOP_WRITING=/.p5.png."});
  settings.on_stop = [&](pid_t program) { kill(program, SIGTERM); };
  ProgramRun run = Ecgconv(arguments, settings);
  EXPECT_EQ(run.signal, SIGTERM) << run.status << run.err;
  EXPECT_NE(run.err.find("ecgconv: interrupted; " + folder.Path("p5.png") + " was not finished\n"), std::string::npos)
      << run.err;
  for (const std::string &name : FolderNames(folder.Root())) {
    EXPECT_NE(name[0], '.') << "a temporary file left: " << name;
    // Each output there is one a job had placed whole, or was told of as not finished.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
      EXPECT_EQ(run.err.find(folder.Path(name) + " was not finished"), std::string::npos) << name;
      EXPECT_EQ(ReadText(folder.Path(name)).compare(1, 3, "PNG"), 0) << name;
    }
  }
  EXPECT_FALSE(Exists(folder.Path("p5.png")));
}

// Without palettes beside them, every picture's lookup looks through its
// folder for names that differ only in case: the folder is read once a run,
// however many pictures it holds and however many jobs share them.
TEST_F(EcgconvBatchTest, EachFolderIsReadOncePerRun) {
  std::vector<std::string> pictures;
  for (int i = 0; i < 40; ++i) pictures.push_back(folder.Write("many/p" + std::to_string(i) + ".ECG", Flat(1)));
  folder.Write("out/.keep", Bytes());
  const std::string log = folder.Path("folders.log");
  struct Case {
    const char *name;
    std::vector<std::string> options;
  } cases[] = {
      {"converting, one job", {"--force", "-j", "1", "-o", folder.Path("out")}},
      {"converting, four jobs", {"--force", "-j", "4", "-o", folder.Path("out")}},
      {"--info", {"--info"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fixture::RemoveFile(log);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), pictures.begin(), pictures.end());
    ProgramRun run = Ecgconv(arguments, Shimmed({"VEMLOT_LOG_FOLDERS=" + log}));
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(ReadText(log));
    int reads = 0;
    for (std::string line; std::getline(lines, line);) reads += line == folder.Path("many/") || line == folder.Path("many");
    EXPECT_EQ(reads, 1) << ReadText(log);
  }
}

// A picture is opened once to be planned (what it is, and which outputs it
// makes) and once to be converted, its palette once; --info opens it once.
// Each open more is a round trip on a share or a slow disk, for every file
// of a batch.
TEST_F(EcgconvBatchTest, APictureIsOpenedOnceToPlanAndOnceToConvert) {
  const std::string picture = folder.Write("p.ECG", Flat(1));
  const std::string palette = folder.Write("p.EPL", fixture::Epl(16, 16, std::vector<uint16_t>(256, 0x07C0)));
  const std::string out = folder.Path("out"), log = folder.Path("opens.log");
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  const struct {
    std::vector<std::string> arguments;
    int picture_opens, palette_opens;
  } cases[] = {
      {{"-o", out, picture}, 2, 1},
      {{"--force", "--format", "bmp", "-o", out, picture}, 2, 1},
      {{"--info", picture}, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments.front());
    fixture::RemoveFile(log);
    ProgramRun run = Ecgconv(c.arguments, Shimmed({"VEMLOT_LOG_OPENS=" + log}));
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(ReadText(log));
    int picture_opens = 0, palette_opens = 0;
    for (std::string line; std::getline(lines, line);) {
      picture_opens += line == picture;
      palette_opens += line == palette;
    }
    EXPECT_EQ(picture_opens, c.picture_opens) << ReadText(log);
    EXPECT_EQ(palette_opens, c.palette_opens) << ReadText(log);
  }
}

TEST_F(EcgconvBatchTest, AReportNobodyReadsEndsTheRunAsSigpipeWouldWithNothingHalfWritten) {
  std::string a = folder.Write("a.ECG", Flat(1)), b = folder.Write("b.ECG", Flat(2));
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  close(report[0]);
  pid_t program = fork();
  if (program == 0) {
    dup2(report[1], STDERR_FILENO);
    int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    execl(ECGCONV_PATH, ECGCONV_PATH, "-j", "1", a.c_str(), b.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  // a.png was placed before the report of it failed; b was never begun.
  EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"a.ECG", "a.png", "b.ECG"}));
}

TEST_F(EcgconvBatchTest, ASignalAtAnyStepOfToEcgLeavesBothOutputsOrNeither) {
  struct Step {
    const char *row;
    std::vector<std::string> shim;
    bool force;  // over an old a.ECG and a.EPL, which must come back
  } steps[] = {
      {"while the picture is written", {"VEMLOT_STOP_WRITING=/.a.ECG."}, false},
      {"while the palette is written", {"VEMLOT_STOP_WRITING=/.a.EPL."}, false},
      {"as the picture takes its name", {"VEMLOT_STOP_PLACING=/a.ECG"}, false},
      {"between the two placements", {"VEMLOT_STOP_PLACING=/a.EPL"}, false},
      {"while the palette is copied into place (no links)",
       {"VEMLOT_REFUSE_LINK=1", "VEMLOT_REFUSE_NOREPLACE=1", "VEMLOT_STOP_WRITING=/a.EPL"}, false},
      {"--force, while the palette is written", {"VEMLOT_STOP_WRITING=/.a.EPL."}, true},
      {"--force, as the picture replaces the old one", {"VEMLOT_STOP_PLACING=/a.ECG"}, true},
      {"--force, between the two placements", {"VEMLOT_STOP_PLACING=/a.EPL"}, true},
  };
  std::string png = MakePng(folder, "a", 300, 200);
  for (const Step &step : steps) {
    SCOPED_TRACE(step.row);
    if (step.force) {
      folder.Write("a.ECG", Bytes{'o', 'l', 'd', 'P'});
      folder.Write("a.EPL", Bytes{'o', 'l', 'd', 'L'});
    }
    bool stopped = false;
    RunSettings settings = Shimmed(step.shim);
    settings.on_stop = [&](pid_t program) {
      stopped = true;
      kill(program, SIGTERM);
    };
    std::vector<std::string> arguments = {"--to-ecg", png};
    if (step.force) arguments.insert(arguments.begin(), "--force");
    ProgramRun run = Ecgconv(arguments, settings);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(run.signal, SIGTERM) << run.status << run.err;
    EXPECT_NE(run.err.find("ecgconv: interrupted; " + folder.Path("a.ECG") + " and " + folder.Path("a.EPL") +
                           " were not finished\n"),
              std::string::npos)
        << run.err;
    if (step.force) {
      EXPECT_EQ(ReadText(folder.Path("a.ECG")), "oldP");
      EXPECT_EQ(ReadText(folder.Path("a.EPL")), "oldL");
      EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"a.ECG", "a.EPL", "a.png"}));
      fixture::RemoveFile(folder.Path("a.ECG"));
      fixture::RemoveFile(folder.Path("a.EPL"));
    } else {
      EXPECT_EQ(FolderNames(folder.Root()), std::vector<std::string>{"a.png"});
    }
  }
}

TEST_F(EcgconvBatchTest, ToEcgTakesBackOnlyThePictureItPlacedAndOnlyWhileItIsThatFile) {
  std::string png = MakePng(folder, "s", 4, 4);
  // With --force a folder where the palette goes fails the pair before the
  // old picture is touched.
  folder.Write("s.ECG", Bytes{'k', 'e', 'e', 'p'});
  ASSERT_EQ(mkdir(folder.Path("s.EPL").c_str(), 0777), 0);
  ProgramRun run = Ecgconv({"--to-ecg", "--force", png});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("cannot write " + folder.Path("s.EPL") + ": Is a directory"), std::string::npos) << run.err;
  EXPECT_EQ(ReadText(folder.Path("s.ECG")), "keep");
  EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"s.ECG", "s.EPL", "s.png"}));
  rmdir(folder.Path("s.EPL").c_str());
  fixture::RemoveFile(folder.Path("s.ECG"));

  // Another run replaces the picture this one placed, and makes the palette,
  // before this one places its palette: the other run's files stay.
  RunSettings settings = Shimmed({"VEMLOT_STOP_PLACING=/s.EPL"});
  settings.on_stop = [&](pid_t) {
    folder.Write("other.ECG", Bytes{'t', 'h', 'e', 'i', 'r', 's'});
    rename(folder.Path("other.ECG").c_str(), folder.Path("s.ECG").c_str());
    folder.Write("s.EPL", Bytes{'t', 'o', 'o'});
  };
  run = Ecgconv({"--to-ecg", png}, settings);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(folder.Path("s.EPL") + " exists (use --force to replace it)"), std::string::npos) << run.err;
  EXPECT_EQ(ReadText(folder.Path("s.ECG")), "theirs");
  EXPECT_EQ(ReadText(folder.Path("s.EPL")), "too");
  EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"s.ECG", "s.EPL", "s.png"}));
}

TEST_F(EcgconvBatchTest, CtrlCStopsAShellLoopAndLeavesNothingHalfWritten) {
  std::string big = folder.Write("big.ECG", fixture::Ecg(300, 200, Noise(300 * 200, 5)));
  std::string small = folder.Write("small.ECG", Flat(1));
  std::string said = folder.Path("said.txt");
  // Ctrl-C signals the terminal's whole process group: the shell and ecgconv.
  pid_t shell = fork();
  if (shell == 0) {
    setpgid(0, 0);
    setenv("VEMLOT_STOP_WRITING", "/.big.png.", 1);
    for (const std::string &variable : Shimmed({}).environment) putenv(strdup(variable.c_str()));
    std::string loop = std::string("for f in \"$1\" \"$2\"; do \"$0\" \"$f\" 2>/dev/null; echo \"after $f\"; done >\"$3\"");
    execl("/bin/bash", "bash", "-c", loop.c_str(), ECGCONV_PATH, big.c_str(), small.c_str(), said.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  setpgid(shell, shell);
  // Until ecgconv stops with big's temporary file there.
  bool in_flight = false;
  for (int waited = 0; waited < 1000 && !in_flight; ++waited) {
    for (const std::string &name : FolderNames(folder.Root())) in_flight |= name.rfind(".big.png.", 0) == 0;
    if (!in_flight) usleep(10000);
  }
  if (!in_flight) kill(-shell, SIGKILL);
  ASSERT_TRUE(in_flight);
  usleep(50000);
  kill(-shell, SIGINT);
  kill(-shell, SIGCONT);
  int status = 0;
  ASSERT_EQ(waitpid(shell, &status, 0), shell);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(ReadText(said), "");
  EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"big.ECG", "said.txt", "small.ECG"}));
}

TEST_F(EcgconvBatchTest, APaletteGivenMustBeAPaletteTaggedOrOfExactly512Bytes) {
  std::string picture = folder.Write("pic.ECG", Flat(1));
  std::string png = MakePng(folder, "art", 4, 4);
  struct Case {
    const char *row;
    std::string path;
    int status;
  } cases[] = {
      {"tagged, 16 x 16", folder.Write("tagged.EPL", fixture::Epl(16, 16, std::vector<uint16_t>(256, 0x07C0))), 0},
      {"tagged, 4 words", folder.Write("short.EPL", fixture::Epl(4, 1, {0xF800, 0x07C0, 0x003E, 0xFFFE})), 0},
      {"raw, 512 bytes", folder.Write("raw.pal", fixture::Words(std::vector<uint16_t>(256, 0x003E))), 0},
      {"raw, 511 bytes", folder.Write("511.pal", fixture::Counting(511)), 2},
      {"raw, 513 bytes", folder.Write("513.pal", fixture::Counting(513)), 2},
      {"empty", folder.Write("empty.EPL", Bytes()), 2},
      {"a PNG", png, 2},
      {"a picture", picture, 2},
      {"tagged, its words missing", folder.Write("cut.EPL", fixture::Trailer("EEL ", ".EPL", 16, 16)), 2},
      {"/dev/null", "/dev/null", 2},
      {"a folder", folder.Root(), 2},
      {"missing", folder.Path("none.EPL"), 2},
  };
  std::string fifo = folder.Path("fifo.EPL");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::vector<Case> rows(std::begin(cases), std::end(cases));
  rows.push_back({"a FIFO", fifo, 2});
  for (const Case &c : rows) {
    for (bool to_ecg : {false, true}) {
      SCOPED_TRACE(std::string(c.row) + (to_ecg ? ", --to-ecg" : ""));
      std::vector<std::string> arguments = {"-o", folder.Path("out"), "-p", c.path, to_ecg ? png : picture};
      if (to_ecg) arguments.insert(arguments.begin(), "--to-ecg");
      mkdir(folder.Path("out").c_str(), 0777);
      ProgramRun run = Ecgconv(arguments);
      EXPECT_EQ(run.status, c.status) << run.err;
      if (c.status == 2) {
        EXPECT_NE(run.err.find("ecgconv: " + c.path + ": cannot be used as a palette ("), std::string::npos) << run.err;
        EXPECT_EQ(FolderNames(folder.Path("out")), std::vector<std::string>{});
      }
      fixture::RemoveFile(folder.Path("out/pic.png"));
      fixture::RemoveFile(folder.Path("out/art.ECG"));
      fixture::RemoveFile(folder.Path("out/art.EPL"));
    }
  }
}

TEST_F(EcgconvBatchTest, ToEcgRefusesAPaletteOutputThatIsAnInputOfTheRun) {
  std::string png = MakePng(folder, "b", 4, 4);
  std::string precious = folder.Write("b.EPL", Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'});
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "");
    std::vector<std::string> arguments = {"--to-ecg", png, precious};
    if (force) arguments.insert(arguments.begin(), "--force");
    ProgramRun run = Ecgconv(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("ecgconv: " + png + ": not converted: its output " + precious + " is an input of this run\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadText(precious), "precious");
    EXPECT_EQ(FolderNames(folder.Root()), (std::vector<std::string>{"b.EPL", "b.png"}));
  }
}

TEST_F(EcgconvBatchTest, ForcedRunsSideBySideNeverTakeAnotherFileForTheirOwnOutput) {
  // While the run is between two pictures, the file it placed for the first
  // becomes the second's output too (another run's doing: here a hard link,
  // as a reused inode number would look). --force replaces it, as asked.
  std::string first = folder.Write("p1.ECG", Flat(1));
  std::string second = folder.Write("p2.ECG", Flat(2));
  // It stops at its first message, on the pipe of its stderr, said once p1.bmp is placed.
  RunSettings settings = Shimmed({"VEMLOT_STOP_WRITING=pipe:"});
  bool stopped = false;
  settings.on_stop = [&](pid_t) {
    stopped = link(folder.Path("p1.bmp").c_str(), folder.Path("p2.bmp").c_str()) == 0;
  };
  ProgramRun run = Ecgconv({"-j", "1", "--force", "--format", "bmp", first, second}, settings);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(BmpShade(folder.Path("p1.bmp")), 1);
  EXPECT_EQ(BmpShade(folder.Path("p2.bmp")), 2);

  // And three runs at once over the same pictures, each with --force.
  std::vector<std::string> arguments = {"--force", "--format", "bmp", "-o", folder.Path("out")};
  mkdir(folder.Path("out").c_str(), 0777);
  for (int i = 0; i < 200; ++i) {
    arguments.push_back(folder.Write("in/p" + std::to_string(i) + ".ECG", Flat(static_cast<unsigned char>(i))));
  }
  std::vector<std::string> commands;
  std::string shell;
  for (int run_number = 0; run_number < 3; ++run_number) {
    shell += "\"$0\" \"$@\" 2>>" + folder.Path("said.txt") + " & ";
  }
  shell += "wait";
  arguments.insert(arguments.begin(), {"-c", shell, ECGCONV_PATH});
  RunProgram("/bin/bash", arguments);
  std::string said = ReadText(folder.Path("said.txt"));
  EXPECT_EQ(said.find("ecgconv: "), std::string::npos) << said.substr(0, 2000);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(BmpShade(folder.Path("out/p" + std::to_string(i) + ".bmp")), i) << i;
  }
}

TEST_F(EcgconvBatchTest, JobsSideBySideWriteWhatOneJobWritesAndSayItInTheSameOrder) {
  // Pictures of many sizes, so that later ones finish first; a collision, a
  // repeat and a failure among them, each of which must be told in its place.
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    uint16_t width = static_cast<uint16_t>(i % 3 == 0 ? 300 : 8), height = static_cast<uint16_t>(i % 3 == 0 ? 200 : 4);
    names.push_back(folder.Write("in/p" + std::to_string(i) + ".ECG",
                                 fixture::Ecg(width, height, Noise(width * height, static_cast<uint32_t>(i)))));
  }
  names.insert(names.begin() + 5, folder.Write("other/p1.ECG", Flat(3)));
  names.insert(names.begin() + 9, names[2]);
  names.insert(names.begin() + 12, folder.Write("in/bad.ECG", fixture::Counting(50)));
  folder.Write("in/default.epl", fixture::Epl(16, 16, std::vector<uint16_t>(256, 0x07C0)));
  std::map<std::string, std::string> first_outputs;
  std::string first_said;
  for (const char *jobs : {"1", "2", "7", "32"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    std::string out = folder.Path(std::string("out") + jobs);
    mkdir(out.c_str(), 0777);
    std::vector<std::string> arguments = {"-j", jobs, "-o", out};
    arguments.insert(arguments.end(), names.begin(), names.end());
    ProgramRun run = Ecgconv(arguments);
    EXPECT_EQ(run.status, 1);
    std::string said = run.err;
    for (size_t at; (at = said.find(out)) != std::string::npos;) said.replace(at, out.size(), "OUT");
    std::map<std::string, std::string> outputs;
    for (const std::string &name : FolderNames(out)) outputs[name] = ReadText(out + "/" + name);
    if (first_said.empty()) {
      first_said = said;
      first_outputs = outputs;
      EXPECT_EQ(outputs.size(), 24u);
      EXPECT_NE(said.find("other/p1.ECG: not converted: OUT/p1.png is already the output of"), std::string::npos)
          << said;
    } else {
      EXPECT_EQ(said, first_said);
      EXPECT_TRUE(outputs == first_outputs) << "every output byte for byte that of -j 1";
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

TEST_F(EcgconvBatchTest, OnExfatThroughFuseNamesThatDifferInCaseAreOneFile) {
  folder.Write("stage/x/P.ECG", Flat(1));
  folder.Write("stage/y/p.ECG", Flat(2));
  folder.Write("stage/b.EPL", Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'});
  ProgramRun png = RunProgram(ECGCONV_PATH, {"-o", folder.Path("stage"), folder.Write("b.ECG", Flat(3))});
  ASSERT_EQ(png.status, 0) << png.err;
  rename(folder.Path("stage/b.png").c_str(), folder.Path("stage/B.png").c_str());
  ecgconv_run::ExfatRun exfat = ecgconv_run::RunOnExfat(folder, folder.Path("stage"),
                                                        "\"$e\" --format bmp -o out x/P.ECG y/p.ECG; echo \"status $?\"\n"
                                                        "\"$e\" --format bmp --force -o out y/p.ECG x/P.ECG; echo \"status $?\"\n"
                                                        "\"$e\" --to-ecg --force B.png b.epl; echo \"status $?\"\n"
                                                        "ls out | wc -l; cat b.epl; echo; LC_ALL=C ls\n",
                                                        ECGCONV_PATH);
  if (!exfat.mounted) GTEST_SKIP() << exfat.why_not;
  const ProgramRun &run = exfat.run;
  EXPECT_EQ(run.status, 0) << run.out;
  // Each run refuses the second picture for the same output file, with --force too.
  EXPECT_NE(run.out.find("ecgconv: y/p.ECG: not converted: out/p.bmp is already the output of x/P.ECG\n"
                         "ecgconv: 1 of 2 files failed\nstatus 1\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("ecgconv: x/P.ECG: not converted: out/P.bmp is already the output of y/p.ECG\n"),
            std::string::npos)
      << run.out;
  // B.png's palette goes to B.EPL, which here is the input b.epl.
  EXPECT_NE(run.out.find("ecgconv: B.png: not converted: its output ./B.EPL is an input of this run\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("status 1\n1\nprecious\nB.png\nb.EPL\nout\nx\ny\n"), std::string::npos) << run.out;
}

// The common `mkdir out && ecgconv -o out *`: an empty folder tells nothing
// of its case by its names, so it is asked (a probe file made and removed),
// and on a file system that tells case apart both pictures convert.
TEST_F(EcgconvBatchTest, AnEmptyOutputFolderIsProbedForItsCase) {
  std::string out = folder.Path("out");
  mkdir(out.c_str(), 0777);
  std::string upper = folder.Write("Q.ECG", Flat(1)), lower = folder.Write("q.ECG", Flat(2));
  ProgramRun run = Ecgconv({"--format", "bmp", "-o", out, upper, lower});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(BmpShade(out + "/Q.bmp"), 1);
  EXPECT_EQ(BmpShade(out + "/q.bmp"), 2);
  EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"Q.bmp", "q.bmp"}));  // no probe left behind
}

// A file the run reads is never one it writes: the palette given with -p is
// an input like the FILEs, so --to-ecg cannot put NAME.EPL over it.
TEST_F(EcgconvBatchTest, ThePaletteGivenIsNeverAnOutput) {
  std::string png = MakePng(folder, "p", 4, 4);
  Bytes raw(512);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i * 7 + 1);  // low bits set
  std::string palette = folder.Write("p.EPL", raw);
  ProgramRun run = Ecgconv({"--to-ecg", "--force", "-p", palette, png});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("ecgconv: " + png + ": not converted: its output " + palette + " is an input of this run\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadText(palette), std::string(raw.begin(), raw.end()));
  EXPECT_FALSE(Exists(folder.Path("p.ECG")));
}

// Only single-byte ASCII letters match in either case: in a Shift-JIS name
// the second byte of a character is no letter, so ア (83 41) does not take
// ヂ's (83 61) palette.
TEST_F(EcgconvBatchTest, ShiftJisNamesFoldOnlyTheirAsciiLetters) {
  folder.Write("\x83\x61.EPL", fixture::Epl(16, 16, std::vector<uint16_t>(256, 0x7FFF)));
  std::string picture = folder.Write("\x83\x41.ECG", Flat(1));
  std::string ascii = folder.Write("x\x83\x41.ECG", Flat(1));
  folder.Write("X\x83\x41.EPL", fixture::Epl(16, 16, std::vector<uint16_t>(256, 0x7FFF)));
  ProgramRun run = Ecgconv({"--info", picture, ascii});
  EXPECT_EQ(run.out, picture + ": picture 4 x 1, palette none: grey ramp\n" + ascii + ": picture 4 x 1, palette " +
                         folder.Path("X\x83\x41.EPL") + " (companion)\n");
}

// A listing, the usage or the version that cannot be written fails the run.
TEST_F(EcgconvBatchTest, WhatStandardOutputLosesFailsTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::string picture = folder.Write("a.ECG", Flat(1));
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"--info", picture}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(arguments[0]);
    std::vector<std::string> shell = {"-c", "exec \"$@\" > /dev/full", "sh", ECGCONV_PATH};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    ProgramRun run = RunProgram("/bin/sh", shell);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("ecgconv: cannot write the standard output: No space left on device\n"), std::string::npos)
        << run.err;
  }
}

// Small things a user meets: the option named in its error, --thumbnail's
// options that would be ignored refused, a C1 control (0x9B, an 8-bit
// terminal's CSI) in a name that is not UTF-8 quoted while Shift-JIS
// characters print as they are.
TEST_F(EcgconvBatchTest, UsageErrorsNameWhatIsWrong) {
  std::string picture = folder.Write("a.ECG", Flat(1));
  struct Case {
    std::vector<std::string> arguments;
    const char *said;
  } cases[] = {
      {{"--bogus", picture}, "ecgconv: unknown option --bogus\n"},
      {{"-x", picture}, "ecgconv: unknown option -x\n"},
      {{"--info", "--thumbnail", "64", picture, folder.Path("t.png")}, "do not apply with --thumbnail\n"},
      {{"-o", folder.Root(), "--thumbnail", "64", picture, folder.Path("t.png")}, "do not apply with --thumbnail\n"},
      {{"-f", "bmp", "--thumbnail", "64", picture, folder.Path("t.png")}, "do not apply with --thumbnail\n"},
      {{"--inside", "", picture}, "ecgconv: --inside takes the path of a picture inside a disk image or archive\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ProgramRun run = Ecgconv(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  EXPECT_FALSE(Exists(folder.Path("t.png")));
  std::string csi = folder.Write("a\x9b" "31mb.ECG", Flat(1));
  std::string kanji = folder.Write("\x9b\x41.ECG", Flat(1));  // a Shift-JIS character whose lead byte is 0x9B
  ProgramRun run = Ecgconv({"--info", csi, kanji});
  EXPECT_EQ(run.out, "'" + folder.Path("a") + "'$'\\233''31mb.ECG': picture 4 x 1, palette none: grey ramp\n" + kanji +
                         ": picture 4 x 1, palette none: grey ramp\n");
}

// A thumbnail that cannot be written whole (a file size limit here) leaves
// the OUT it was handed as it was: the room is claimed before a byte changes.
TEST_F(EcgconvBatchTest, AThumbnailThatCannotBeWrittenLeavesItsOutputAsItWas) {
  std::string picture = folder.Write("n.ECG", fixture::Ecg(256, 256, Noise(256 * 256, 9)));
  std::string out = folder.Write("t.png", Bytes{'o', 'l', 'd'});
  RunSettings settings;
  settings.file_size_limit = 1024;
  ProgramRun run = Ecgconv({"--thumbnail", "256", picture, out}, settings);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  EXPECT_EQ(ReadText(out), "old");
}

// The progress bar fits the terminal's width: a line that wrapped would
// leave a line of the bar behind at every draw.
TEST_F(EcgconvBatchTest, TheProgressBarFitsANarrowTerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give it a terminal";
  std::string picture = folder.Write("big.ECG", fixture::Ecg(2000, 2000, Noise(2000 * 2000, 3)));
  ProgramRun run =
      RunProgram("/usr/bin/script", {"-qec", "stty cols 24; " + std::string(ECGCONV_PATH) + " -j 1 " + picture, "/dev/null"});
  EXPECT_EQ(run.status, 0) << run.out;
  size_t bars = 0;
  std::string segment;
  for (char c : run.out + "\r") {
    if (c != '\r' && c != '\n') {
      segment += c;
      continue;
    }
    if (segment.find('%') != std::string::npos) {
      ++bars;
      EXPECT_LE(segment.size(), 23u) << segment;
    }
    segment.clear();
  }
  EXPECT_GT(bars, 0u) << run.out;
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
                      // One at a time: side by side, the large picture's
                      // temporary can take the room another is being written in.
                      disk, ECGCONV_PATH, "-j", "1", "--format", format, "-o", disk, small, large, other});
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
