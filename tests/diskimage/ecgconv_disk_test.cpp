// ecgconv run as a user runs it on disk images the tests write: every
// picture inside converted under out/IMAGE/, paired with its palette inside
// the image, names turned into UTF-8, and ecgconv's promises kept.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/palette.h"
#include "gtest/gtest.h"
#include "tests/diskimage/image_writer.h"
#include "tests/ecgconv/png_file.h"
#include "tests/ecgconv/on_exfat.h"
#include "tests/ecgconv/run.h"
#include "tests/ecgconv/system_shim.h"
#include "tests/host/fixtures.h"
#include "tests/host/program_run.h"

using disk_fixture::Bytes;
using ecgconv_run::ProgramRun;
using ecgconv_run::ShellQuote;
using png_file::DecodedPng;
using png_file::ReadPng;

namespace {

// 表示用の画像ファイ: 18 bytes of Shift-JIS, 表's second byte being 0x5C.
const std::string kLongName = std::string("\x95\x5c\x8e\xa6\x97\x70\x82\xcc\x89\xe6\x91\x9c\x83\x74\x83\x40\x83\x43", 18);
const std::string kLongNameUtf8 = "表示用の画像ファイ";
const std::string kSjisFolder = "\x83\x74\x83\x48\x83\x8b\x83\x5f";  // フォルダ

Bytes Picture(uint16_t width, uint16_t height, unsigned char first) {
  return fixture::Ecg(width, height, fixture::Counting(static_cast<size_t>(width) * height, first));
}

std::vector<uint16_t> Words(uint16_t step) {
  std::vector<uint16_t> words(256);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * step + 1);
  return words;
}

Bytes Palette(uint16_t step) { return fixture::Epl(16, 16, Words(step)); }

// The palette's colours as ecgconv's PNG holds them.
std::vector<png_color> Colours(const Bytes &palette_file, size_t count) {
  PaletteTable table;
  EXPECT_EQ(ConvertPaletteFile(palette_file.data(), palette_file.size(), &table), 0);
  std::vector<png_color> colours;
  for (size_t i = 0; i < count; ++i) {
    colours.push_back({table.entries[i].red, table.entries[i].green, table.entries[i].blue});
  }
  return colours;
}

std::vector<png_color> Grey(size_t count) {
  std::vector<png_color> colours;
  for (size_t i = 0; i < count; ++i) {
    unsigned char level = static_cast<unsigned char>(i);
    colours.push_back({level, level, level});
  }
  return colours;
}

bool operator==(const png_color &a, const png_color &b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

void ExpectPng(const std::string &path, uint16_t width, uint16_t height, unsigned char first,
               const std::vector<png_color> &colours) {
  DecodedPng png = ReadPng(path);
  ASSERT_TRUE(png.ok) << path << ": " << png.error;
  EXPECT_EQ(png.width, width);
  EXPECT_EQ(png.height, height);
  ASSERT_EQ(png.rows.size(), height);
  for (uint16_t y = 0; y < height; ++y) {
    for (uint16_t x = 0; x < width; ++x) {
      EXPECT_EQ(png.rows[y][x], static_cast<unsigned char>(first + y * width + x)) << path;
    }
  }
  ASSERT_EQ(png.palette.size(), colours.size()) << path;
  for (size_t i = 0; i < colours.size(); ++i) EXPECT_TRUE(png.palette[i] == colours[i]) << path << " entry " << i;
}

bool Exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// What every image here holds: pairs by companion (in either case), by
// default.epl, none; Shift-JIS names, bytes with no UTF-8 form, '%'.
Bytes StandardVolume(disk_fixture::VolumeWriter *writer) {
  writer->AddFile("PIC.ECG", Picture(4, 2, 10));
  writer->AddFile("PIC.EPL", Palette(3));
  writer->AddFile("GALLERY/ONE.ECG", Picture(3, 3, 0), true);
  writer->AddFile("GALLERY/DEFAULT.EPL", Palette(5));
  writer->AddFile("GALLERY/two.ecg", Picture(2, 2, 40));
  writer->AddFile("GALLERY/TWO.EPL", Palette(7));
  writer->AddFile(kSjisFolder + "/" + kLongName + ".ECG", Picture(5, 1, 100));
  writer->AddFile("X\xA0.ECG", Picture(1, 1, 7));
  writer->AddFile("100%.ECG", Picture(1, 2, 8));
  writer->AddFile("README.DOC", fixture::Counting(300));
  writer->AddDeleted("GONE.ECG", Picture(2, 2, 1));
  return writer->Build();
}

class EcgconvDiskTest : public ::testing::Test {
 protected:
  fixture::Folder folder;
  std::string out = folder.Path("out");
  std::string Image(const std::string &name, const Bytes &bytes) { return folder.Write(name, bytes); }
  void SetUp() override { mkdir(out.c_str(), 0777); }
};

TEST_F(EcgconvDiskTest, ConvertsEveryPictureInsideKeepingFoldersAndPalettes) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  std::string image = Image("DISK.XDF", disk_fixture::Xdf(StandardVolume(&writer)));
  ProgramRun run = ecgconv_run::Run(folder, "-o " + ShellQuote(out) + " " + ShellQuote(image));
  ASSERT_EQ(run.status, 0) << run.err;
  std::string root = out + "/DISK/";
  ExpectPng(root + "PIC.png", 4, 2, 10, Colours(Palette(3), 18));
  ExpectPng(root + "GALLERY/ONE.png", 3, 3, 0, Colours(Palette(5), 9));
  ExpectPng(root + "GALLERY/two.png", 2, 2, 40, Colours(Palette(7), 44));
  ExpectPng(root + "フォルダ/" + kLongNameUtf8 + ".png", 5, 1, 100, Grey(105));
  ExpectPng(root + "X%A0.png", 1, 1, 7, Grey(8));  // 0xA0 has no UTF-8 form: escaped, not dropped
  ExpectPng(root + "100%25.png", 1, 2, 8, Grey(10));
  EXPECT_FALSE(Exists(root + "README.png"));
  EXPECT_FALSE(Exists(root + "GONE.png"));
  EXPECT_NE(run.err.find(image + ": PIC.ECG -> " + root + "PIC.png (palette PIC.EPL (companion))"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("GALLERY/ONE.ECG -> " + root + "GALLERY/ONE.png (palette GALLERY/DEFAULT.EPL (default))"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("GALLERY/two.ecg -> " + root + "GALLERY/two.png (palette GALLERY/TWO.EPL (companion))"),
            std::string::npos)
      << run.err;

  // Run again: nothing is replaced without --force; with it, all is.
  ProgramRun again = ecgconv_run::Run(folder, "-o " + ShellQuote(out) + " " + ShellQuote(image));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find(root + "PIC.png exists (use --force to replace it)"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("6 of 6 files failed"), std::string::npos) << again.err;
  EXPECT_EQ(ecgconv_run::Run(folder, "--force -o " + ShellQuote(out) + " " + ShellQuote(image)).status, 0);
}

TEST_F(EcgconvDiskTest, InfoListsPicturesAndPalettesWithTheirPairing) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  std::string image = Image("DISK.XDF", disk_fixture::Xdf(StandardVolume(&writer)));
  ProgramRun run = ecgconv_run::Run(folder, "--info " + ShellQuote(image));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const std::string &line : {
           image + ": XDF (2HD floppy), Human68k FAT12, 6 pictures, 3 palettes\n",
           image + ": PIC.ECG: picture 4 x 2, palette PIC.EPL (companion)\n",
           image + ": PIC.EPL: palette 16 x 16\n",
           image + ": GALLERY/ONE.ECG: picture 3 x 3, palette GALLERY/DEFAULT.EPL (default)\n",
           image + ": フォルダ/" + kLongNameUtf8 + ".ECG: picture 5 x 1, palette none: grey ramp\n",
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "in:\n" << run.out;
  }
  EXPECT_EQ(run.out.find("README"), std::string::npos);
  EXPECT_EQ(run.out.find("GONE"), std::string::npos);
}

TEST_F(EcgconvDiskTest, InsideConvertsOnePictureAsALoosePictureGoes) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  std::string image = Image("DISK.XDF", disk_fixture::Xdf(StandardVolume(&writer)));
  ProgramRun run = ecgconv_run::Run(folder, "--inside gallery/one.ecg -o " + ShellQuote(out) + " " + ShellQuote(image));
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectPng(out + "/ONE.png", 3, 3, 0, Colours(Palette(5), 9));
  EXPECT_FALSE(Exists(out + "/DISK"));

  ProgramRun missing = ecgconv_run::Run(folder, "--inside NOPE.ECG -o " + ShellQuote(out) + " " + ShellQuote(image));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(image + ": NOPE.ECG: no such file inside"), std::string::npos) << missing.err;
  ProgramRun palette = ecgconv_run::Run(folder, "--inside PIC.EPL -o " + ShellQuote(out) + " " + ShellQuote(image));
  EXPECT_EQ(palette.status, 1);
  std::string loose = folder.Write("loose.ECG", Picture(1, 1, 0));
  EXPECT_EQ(ecgconv_run::Run(folder, "--inside PIC.ECG " + ShellQuote(loose)).status, 2);
}

TEST_F(EcgconvDiskTest, EveryContainerAndEveryPartition) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  Bytes volume = StandardVolume(&writer);
  disk_fixture::VolumeWriter second(disk_fixture::Fat16Layout());
  second.AddFile("HD/BIG.ECG", Picture(6, 6, 3));
  Bytes fat16 = second.Build();
  struct Case {
    const char *name;
    Bytes image;
    std::string picture;
  } cases[] = {
      {"FLOPPY.DIM", disk_fixture::Dim(volume), "FLOPPY/GALLERY/ONE.png"},
      {"FLOPPY.D88", disk_fixture::D88(volume), "FLOPPY/GALLERY/ONE.png"},
      {"SASI.HDF", disk_fixture::Hdf({volume}), "SASI/GALLERY/ONE.png"},
      {"SCSI.HDS", disk_fixture::Hds({volume, fat16}), "SCSI/partition1/GALLERY/ONE.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fixture::Folder each;
    std::string each_out = each.Path("out");
    mkdir(each_out.c_str(), 0777);
    std::string image = each.Write(c.name, c.image);
    ProgramRun run = ecgconv_run::Run(each, "-o " + ShellQuote(each_out) + " " + ShellQuote(image));
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectPng(each_out + "/" + c.picture, 3, 3, 0, Colours(Palette(5), 9));
  }
  fixture::Folder scsi;
  std::string image = scsi.Write("SCSI.HDS", disk_fixture::Hds({volume, fat16}));
  ProgramRun run = ecgconv_run::Run(scsi, ShellQuote(image));  // beside the image
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectPng(scsi.Path("SCSI/partition2/HD/BIG.png"), 6, 6, 3, Grey(39));
}

TEST_F(EcgconvDiskTest, DamagedPicturesAreNamedAndTheRestConverted) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  Bytes volume = StandardVolume(&writer);
  const auto &clusters = writer.Where("PIC.ECG").clusters;
  disk_fixture::WriteFat(&volume, disk_fixture::TwoHdLayout(), clusters.back(), clusters.front());
  std::string image = Image("BAD.XDF", disk_fixture::Xdf(volume));
  ProgramRun run = ecgconv_run::Run(folder, "-o " + ShellQuote(out) + " " + ShellQuote(image));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ecgconv: " + image + ": PIC.ECG: its cluster chain loops back on itself"), std::string::npos)
      << run.err;
  EXPECT_FALSE(Exists(out + "/BAD/PIC.png"));
  EXPECT_TRUE(Exists(out + "/BAD/GALLERY/ONE.png"));

  std::string cut = Image("CUT.XDF", Bytes(volume.begin(), volume.begin() + 7000));
  ProgramRun truncated = ecgconv_run::Run(folder, "-o " + ShellQuote(out) + " " + ShellQuote(cut));
  EXPECT_EQ(truncated.status, 1);
  EXPECT_NE(truncated.err.find("truncated"), std::string::npos) << truncated.err;
}

// Inside an image as loose: a damaged picture is named so by --info and by
// its conversion, which writes the rows its bytes reach and fails the status.
TEST_F(EcgconvDiskTest, ADamagedPictureInsideIsReportedAndWrittenToTheRowsItHolds) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  writer.AddFile("DAM.ECG", fixture::Ecg(40, 30, fixture::Counting(100, 1)));
  writer.AddFile("WHOLE.ECG", Picture(2, 2, 0));
  std::string image = Image("DISK.XDF", disk_fixture::Xdf(writer.Build()));
  ProgramRun info = ecgconv_run::Run(folder, "--info " + ShellQuote(image));
  EXPECT_NE(info.out.find(image + ": DAM.ECG: picture 40 x 30, damaged: holds 2 of its 30 rows, palette none: grey ramp\n"),
            std::string::npos)
      << info.out;
  ProgramRun run = ecgconv_run::Run(folder, "-o " + ShellQuote(out) + " " + ShellQuote(image));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(image + ": DAM.ECG -> " + out + "/DISK/DAM.png (palette none: grey ramp), damaged: holds 2 of its "
                         "30 rows\n"),
            std::string::npos)
      << run.err;
  DecodedPng png = ReadPng(out + "/DISK/DAM.png");
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.height, 4u);  // 132 bytes reach into a fourth row of 40
  ExpectPng(out + "/DISK/WHOLE.png", 2, 2, 0, Grey(4));
}

TEST_F(EcgconvDiskTest, AFileWhereTheImagesFolderGoesIsLeftAlone) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  std::string image = Image("DISK.XDF", disk_fixture::Xdf(StandardVolume(&writer)));
  fixture::WriteFileBytes(out + "/DISK", Bytes{1, 2, 3});
  ProgramRun run = ecgconv_run::Run(folder, "--force -o " + ShellQuote(out) + " " + ShellQuote(image));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot make the folder " + out + "/DISK: a file of that name is in the way"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ecgconv_run::ReadText(out + "/DISK"), std::string("\x01\x02\x03"));
}

// Outputs that meet are refused naming the other, and the earlier FILE (or
// the earlier picture in an image) keeps its output, whichever kind it is.
TEST_F(EcgconvDiskTest, OutputsThatMeetAreRefusedNamingTheOther) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  writer.AddFile("SAME.ECG", Picture(1, 1, 1));
  writer.AddFile("SAME.PIC", Picture(1, 1, 2));  // a picture too: only the trailer decides
  Bytes volume = writer.Build();
  std::string a = Image("a/DISK.XDF", disk_fixture::Xdf(volume));
  std::string b = Image("b/DISK.XDF", disk_fixture::Xdf(volume));
  ProgramRun run = ecgconv_run::Run(folder, "--force -o " + ShellQuote(out) + " " + ShellQuote(a) + " " + ShellQuote(b));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(a + ": SAME.PIC: not converted: " + out + "/DISK/SAME.png is already the output of " + a +
                         ": SAME.ECG\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(b + ": SAME.ECG: not converted: " + out + "/DISK/SAME.png is already the output of " + a +
                         ": SAME.ECG\n"),
            std::string::npos)
      << run.err;
  ExpectPng(out + "/DISK/SAME.png", 1, 1, 1, Grey(2));  // the first one's, kept

  // Beside the image, a loose picture in the folder its pictures go to: the
  // image comes first, so its picture keeps the output, and after it the other way round.
  for (bool image_first : {true, false}) {
    SCOPED_TRACE(image_first);
    fixture::Folder beside;
    std::string image = beside.Write("DISK.XDF", disk_fixture::Xdf(volume));
    std::string loose = beside.Write("DISK/SAME.ECG", Picture(1, 1, 5));
    ProgramRun both = ecgconv_run::Run(
        beside, "--force " + (image_first ? ShellQuote(image) + " " + ShellQuote(loose) : ShellQuote(loose) + " " + ShellQuote(image)));
    EXPECT_EQ(both.status, 1);
    const std::string refused = image_first ? loose + ": not converted: " + beside.Path("DISK/SAME.png") +
                                                  " is already the output of " + image + ": SAME.ECG\n"
                                            : image + ": SAME.ECG: not converted: " + beside.Path("DISK/SAME.png") +
                                                  " is already the output of " + loose + "\n";
    EXPECT_NE(both.err.find(refused), std::string::npos) << both.err;
    ExpectPng(beside.Path("DISK/SAME.png"), 1, 1, image_first ? 1 : 5, Grey(image_first ? 2 : 6));
  }

  // The same meeting spelt from the folder itself, where the image's output
  // is ./DISK/SAME.png and the loose picture's DISK/SAME.png.
  fixture::Folder here;
  here.Write("DISK.XDF", disk_fixture::Xdf(volume));
  here.Write("DISK/SAME.ECG", Picture(1, 1, 5));
  ProgramRun spelt = ecgconv_run::Run(here, "--force DISK/SAME.ECG DISK.XDF", "cd " + ShellQuote(here.Root()) + " && ");
  EXPECT_EQ(spelt.status, 1);
  EXPECT_NE(spelt.err.find("DISK.XDF: SAME.ECG: not converted"), std::string::npos) << spelt.err;
  ExpectPng(here.Path("DISK/SAME.png"), 1, 1, 5, Grey(6));
}

// ecgconv with its arguments as they are (no shell), for names of any byte.
test_run::ProgramRun Ecgconv(const std::vector<std::string> &arguments,
                             const test_run::RunSettings &settings = test_run::RunSettings()) {
  return test_run::RunProgram(ECGCONV_PATH, arguments, settings);
}

// One case rule for every output: on exFAT, which ignores case, two pictures
// of one image whose names differ in case, and two images whose names do,
// are one output, refused naming the other, with --force too; the folders
// an image's pictures go to do not exist before the run, so the rule is the
// one measured on the output folder.
TEST_F(EcgconvDiskTest, OnACaseIgnoringOutputFolderNamesThatDifferInCaseAreOneOutput) {
  disk_fixture::VolumeWriter cases(disk_fixture::TwoHdLayout());
  cases.AddFile("B.ECG", Picture(1, 1, 1));
  cases.AddFile("b.ecg", Picture(1, 1, 2));
  Image("stage/CASE.XDF", disk_fixture::Xdf(cases.Build()));
  disk_fixture::VolumeWriter game(disk_fixture::TwoHdLayout());
  game.AddFile("PIC.ECG", Picture(1, 1, 3));
  Bytes game_image = disk_fixture::Xdf(game.Build());
  Image("stage/GAME.XDF", game_image);
  Image("stage/other/game.xdf", game_image);
  ecgconv_run::ExfatRun exfat = ecgconv_run::RunOnExfat(folder, folder.Path("stage"),
                                                        "\"$e\" --force -o out CASE.XDF; echo \"status $?\"\n"
                                                        "\"$e\" --force -o out GAME.XDF other/game.xdf; echo \"status $?\"\n"
                                                        "LC_ALL=C ls out out/CASE out/GAME\n",
                                                        ECGCONV_PATH);
  if (!exfat.mounted) GTEST_SKIP() << exfat.why_not;
  const test_run::ProgramRun &run = exfat.run;
  EXPECT_NE(run.out.find("ecgconv: CASE.XDF: b.ecg: not converted: out/CASE/b.png is already the output of CASE.XDF: "
                         "B.ECG\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("ecgconv: other/game.xdf: PIC.ECG: not converted: out/game/PIC.png is already the output of "
                         "GAME.XDF: PIC.ECG\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("out:\nCASE\nGAME\n\nout/CASE:\nB.png\n\nout/GAME:\nPIC.png\n"), std::string::npos) << run.out;
}

// Shift-JIS codes that code page 932 turns into one character (ED 40 and
// FA 5C are both 纊, 87 54 and FA 4A both Ⅰ, 87 90 and 81 E0 both ≒) keep
// names of their own: the code the character turns back into is written as
// the character, the other escaped, and --inside tells them apart.
TEST_F(EcgconvDiskTest, NamesThatWouldBecomeOneStayApart) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  const char *codes[] = {"\xED\x40", "\xFA\x5C", "\x87\x54", "\xFA\x4A", "\x87\x90", "\x81\xE0"};
  const char *names[] = {"%ED%40", "纊", "Ⅰ", "%FA%4A", "%87%90", "≒"};
  for (int i = 0; i < 6; ++i) writer.AddFile(std::string(codes[i]) + ".ECG", Picture(1, 1, static_cast<unsigned char>(i)));
  std::string image = Image("DISK.XDF", disk_fixture::Xdf(writer.Build()));
  ProgramRun run = ecgconv_run::Run(folder, "-o " + ShellQuote(out) + " " + ShellQuote(image));
  EXPECT_EQ(run.status, 0) << run.err;
  for (int i = 0; i < 6; ++i) ExpectPng(out + "/DISK/" + names[i] + ".png", 1, 1, static_cast<unsigned char>(i), Grey(i + 1));
  ProgramRun one = ecgconv_run::Run(folder, "--inside %ed%40.ECG -o " + ShellQuote(out) + " " + ShellQuote(image));
  EXPECT_EQ(one.status, 0) << one.err;
  ExpectPng(out + "/%ED%40.png", 1, 1, 0, Grey(1));
}

// An image larger than memory is read by its structure: 64 GiB of nothing
// named as a hard disk, or a gibibyte of zeros named as a floppy, cost a few
// sectors, and the other FILEs are still reported.
TEST_F(EcgconvDiskTest, ImagesLargerThanMemoryAreReadByTheirStructure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot start in a limited address space";
#endif
  std::string picture = folder.Write("a.ECG", Picture(2, 2, 0));
  std::string huge = folder.Path("huge.HDS"), zeros = folder.Path("zeros.XDF");
  ASSERT_TRUE(fixture::WriteFileBytes(huge, Bytes()) && fixture::WriteFileBytes(zeros, Bytes()));
  ASSERT_EQ(truncate(huge.c_str(), 64LL << 30), 0);
  ASSERT_EQ(truncate(zeros.c_str(), 1LL << 30), 0);
  ProgramRun run = ecgconv_run::Run(folder, "--info " + ShellQuote(picture) + " " + ShellQuote(huge) + " " +
                                                ShellQuote(zeros), "ulimit -v 262144; ");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, picture + ": picture 2 x 2, palette none: grey ramp\n" + huge +
                         ": disk image, the disk image's header or partition table is damaged\n" + zeros +
                         ": disk image, no Human68k file system where the volume starts\n")
      << run.err;
  ProgramRun converted = ecgconv_run::Run(folder, "-o " + ShellQuote(out) + " " + ShellQuote(picture) + " " +
                                                      ShellQuote(huge), "ulimit -v 262144; ");
  EXPECT_EQ(converted.status, 1);
  ExpectPng(out + "/a.png", 2, 2, 0, Grey(4));
}

// mtools, like Windows NT, keeps case flags in byte 0x0C of an entry, where
// Human68k keeps a name's continuation: names mcopy writes from small
// letters are their 8 + 3, and pair with their palettes.
TEST_F(EcgconvDiskTest, NamesWrittenByMtoolsKeepTheirPalettes) {
  if (access("/usr/bin/mformat", X_OK) != 0) GTEST_SKIP() << "no mtools";
  std::string image = folder.Path("MTOOLS.XDF");
  std::string picture = folder.Write("shot.ecg", Picture(2, 1, 3)), palette = folder.Write("shot.epl", Palette(3));
  test_run::RunSettings settings;
  settings.environment = {"MTOOLS_SKIP_CHECK=1"};
  ASSERT_EQ(test_run::RunProgram("/usr/bin/mformat", {"-C", "-i", image, "-t", "77", "-h", "2", "-s", "8", "-S", "3", "-r",
                                                      "6", "-c", "1", "::"},
                                 settings)
                .status,
            0);
  ASSERT_EQ(test_run::RunProgram("/usr/bin/mcopy", {"-i", image, picture, palette, "::"}, settings).status, 0);
  ProgramRun run = ecgconv_run::Run(folder, "--info " + ShellQuote(image));
  EXPECT_NE(run.out.find(image + ": SHOT.ECG: picture 2 x 1, palette SHOT.EPL (companion)\n"), std::string::npos)
      << run.out;
}

// An image named twice, by another spelling or a link, is converted once,
// as a loose picture named twice is.
TEST_F(EcgconvDiskTest, AnImageNamedTwiceIsConvertedOnce) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  writer.AddFile("PIC.ECG", Picture(1, 1, 1));
  std::string image = Image("G.XDF", disk_fixture::Xdf(writer.Build()));
  std::string link = folder.Path("L.XDF");
  ASSERT_EQ(symlink("G.XDF", link.c_str()), 0);
  ProgramRun run = ecgconv_run::Run(folder, "-o " + ShellQuote(out) + " " + ShellQuote(image) + " " + ShellQuote(image) +
                                                " " + ShellQuote(link));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, image + ": PIC.ECG -> " + out + "/G/PIC.png (palette none: grey ramp)\necgconv: " + image +
                         ": named more than once, converted once\necgconv: " + link + ": the same file as " + image +
                         ", converted once\n");
}

// --inside: Human68k's own separator and a leading one are taken, several
// are several pictures, a folder is refused as no picture, '' is no path.
TEST_F(EcgconvDiskTest, InsideTakesHuman68kPathsAndMoreThanOne) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  std::string image = Image("DISK.XDF", disk_fixture::Xdf(StandardVolume(&writer)));
  ProgramRun run = Ecgconv({"--inside", "\\GALLERY\\ONE.ECG", "--inside", "/pic.ecg", "-o", out, image});
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectPng(out + "/ONE.png", 3, 3, 0, Colours(Palette(5), 9));
  ExpectPng(out + "/PIC.png", 4, 2, 10, Colours(Palette(3), 18));
  ProgramRun folder_named = Ecgconv({"--inside", "GALLERY", "-o", out, image});
  EXPECT_EQ(folder_named.status, 1);
  EXPECT_EQ(folder_named.err, "ecgconv: " + image + ": GALLERY: is a folder, not a picture\necgconv: 1 of 1 files failed\n");
  EXPECT_EQ(Ecgconv({"--inside", "", image}).status, 2);
}

// Messages come in the order of the FILEs, an image's pictures where the
// image stands, with -j 1 and side by side alike.
TEST_F(EcgconvDiskTest, MessagesComeInTheOrderOfTheFiles) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  writer.AddFile("IN.ECG", Picture(1, 1, 1));
  std::string image = Image("H.XDF", disk_fixture::Xdf(writer.Build()));
  std::string a = folder.Write("a.ECG", Picture(1, 1, 2)), z = folder.Write("z.ECG", Picture(1, 1, 3));
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const std::string each = folder.Path("out" + jobs);
    mkdir(each.c_str(), 0777);
    ProgramRun run = Ecgconv({"-j", jobs, "-o", each, a, image, z});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, a + " -> " + each + "/a.png (palette none: grey ramp)\n" + image + ": IN.ECG -> " + each +
                           "/H/IN.png (palette none: grey ramp)\n" + z + " -> " + each + "/z.png (palette none: grey ramp)\n");
  }
}

// A run ended while an image's picture is written leaves neither the
// picture nor the folders made for it.
TEST_F(EcgconvDiskTest, AnInterruptedImageLeavesNoEmptyFolders) {
  disk_fixture::VolumeWriter writer(disk_fixture::TwoHdLayout());
  writer.AddFile("SUB/BIG.ECG", Picture(200, 200, 0));
  std::string image = Image("DISK.XDF", disk_fixture::Xdf(writer.Build()));
  test_run::RunSettings settings = ecgconv_run::Shimmed({"VEMLOT_STOP_WRITING=/.BIG.png."});
  bool stopped = false;
  settings.on_stop = [&](pid_t program) {
    stopped = true;
    kill(program, SIGTERM);
  };
  ProgramRun run = Ecgconv({"-o", out, image}, settings);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(run.signal, SIGTERM) << run.err;
  EXPECT_FALSE(Exists(out + "/DISK")) << run.err;
}

// A D88 file holding several disks back to back (as emulators save a set)
// gives each its own folder; an X68IPL30 boot sector is Human68k's own.
TEST_F(EcgconvDiskTest, EveryDiskOfAD88SetAndHuman68ksOwnBootSector) {
  disk_fixture::VolumeWriter first(disk_fixture::TwoHdLayout()), second(disk_fixture::TwoHdLayout());
  first.AddFile("ONE.ECG", Picture(1, 1, 1));
  second.AddFile("TWO.ECG", Picture(1, 1, 2));
  Bytes set = disk_fixture::D88(first.Build()), other = disk_fixture::D88(second.Build());
  set.insert(set.end(), other.begin(), other.end());
  std::string image = Image("SET.D88", set);
  ProgramRun run = ecgconv_run::Run(folder, "-o " + ShellQuote(out) + " " + ShellQuote(image));
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectPng(out + "/SET/disk1/ONE.png", 1, 1, 1, Grey(2));
  ExpectPng(out + "/SET/disk2/TWO.png", 1, 1, 2, Grey(3));

  disk_fixture::Layout layout = disk_fixture::TwoHdLayout();
  layout.human68k_boot_sector = false;  // MS-DOS's form of the block, as Human68k's formatter writes it
  disk_fixture::VolumeWriter formatted(layout);
  formatted.AddFile("A.ECG", Picture(1, 1, 1));
  Bytes volume = formatted.Build();
  const unsigned char ipl[] = {0x60, 0x3C, 0x90, 'X', '6', '8', 'I', 'P', 'L', '3', '0'};
  std::copy(ipl, ipl + sizeof ipl, volume.begin());
  std::string human = Image("IPL.XDF", disk_fixture::Xdf(volume));
  ProgramRun info = ecgconv_run::Run(folder, "--info " + ShellQuote(human));
  EXPECT_NE(info.out.find(human + ": XDF (2HD floppy), Human68k FAT12, 1 picture, 0 palettes\n"), std::string::npos)
      << info.out;
}

}  // namespace
