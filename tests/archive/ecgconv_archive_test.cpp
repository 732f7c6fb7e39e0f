// ecgconv run as a user runs it on archives other tools made (jlha, Info-ZIP's
// zip, Python's zipfile, with disk images by mtools inside): every picture
// inside converted under out/ARCHIVE/ to the very bytes its loose files
// convert to, paired inside its folder, names turned as the disk images'
// are; each hostile member refused with its reason while the rest convert;
// and ecgconv's promises kept for them as for loose pictures.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "gtest/gtest.h"
#include "tests/archive/archive_makers.h"
#include "tests/ecgconv/system_shim.h"
#include "tests/host/fixtures.h"
#include "tests/host/program_run.h"

namespace {

using namespace archive_fixture;

Bytes Picture(uint16_t width, uint16_t height, unsigned char first) {
  return fixture::Ecg(width, height, fixture::Counting(static_cast<size_t>(width) * height, first));
}

Bytes Palette(uint16_t step) {
  std::vector<uint16_t> words(256);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * step + 1);
  return fixture::Epl(16, 16, words);
}

test_run::ProgramRun Ecgconv(const std::vector<std::string> &arguments,
                             const test_run::RunSettings &settings = test_run::RunSettings()) {
  return test_run::RunProgram(ECGCONV_PATH, arguments, settings);
}

bool Exists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void ExpectHas(const std::string &text, const std::string &part) {
  EXPECT_NE(text.find(part), std::string::npos) << "wanted: " << part << "\nin:\n" << text;
}

const char kHyoushi[] = "\x95\x5C\x8E\x86";  // 表紙 in Shift-JIS, 表's second byte that of '\'

// What each archive here holds: a companion in either case, a folder's
// default, none, and a Shift-JIS name with its own companion; as a user's
// files are named (UTF-8), and as a Japanese system's bytes.
Files Standard() {
  return {{"CG/A.ECG", Picture(6, 4, 1)},  {"CG/a.epl", Palette(3)},       {"CG/B.ECG", Picture(3, 5, 2)},
          {"CG/DEFAULT.EPL", Palette(5)},  {"TITLE.ECG", Picture(2, 2, 3)}, {"表紙.ECG", Picture(4, 1, 4)},
          {"表紙.EPL", Palette(7)},        {"README.DOC", fixture::Counting(100)}};
}

Files AsShiftJis(const Files &files) {
  Files out;
  for (const auto &file : files) {
    std::string name = file.first;
    if (name.compare(0, 6, "表紙") == 0) name = kHyoushi + name.substr(6);
    out[name] = file.second;
  }
  return out;
}

// The pictures of Standard(), and what --info and a conversion say of them.
const struct {
  const char *path, *png, *palette;
} kStandardPictures[] = {
    {"CG/A.ECG", "CG/A.png", "CG/a.epl (companion)"},
    {"CG/B.ECG", "CG/B.png", "CG/DEFAULT.EPL (default)"},
    {"TITLE.ECG", "TITLE.png", "none: grey ramp"},
    {"表紙.ECG", "表紙.png", "表紙.EPL (companion)"},
};

class EcgconvArchiveTest : public ::testing::Test {
 protected:
  fixture::Folder folder;
  std::string out = folder.Path("out");
  void SetUp() override { mkdir(out.c_str(), 0777); }

  // ecgconv's PNG of loose picture `path` among `files`, its palette found
  // beside it: what the same picture inside an archive must convert to.
  std::string LoosePng(const Files &files, const std::string &path) {
    const std::string loose = "loose" + std::to_string(++looses_);
    WriteFiles(folder, loose, files);
    const std::string made = folder.Path(loose + "-out");
    mkdir(made.c_str(), 0777);
    test_run::ProgramRun run = Ecgconv({"-o", made, folder.Path(loose + "/" + path)});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return test_run::ReadText(made + "/" + name.substr(0, name.find_last_of('.')) + ".png");
  }

 private:
  int looses_ = 0;
};

TEST_F(EcgconvArchiveTest, EveryMethodAndHeaderLevelConvertsAsTheLooseFilesDo) {
  const struct {
    const char *what, *name;
    std::function<Bytes(fixture::Folder &)> make;
  } cases[] = {
      {"jlha -lh5-, header level 0", "L0.LZH", [](fixture::Folder &f) { return Jlha(f, "c0o5", Standard()); }},
      {"jlha -lh5-, header level 1", "L1.LZH", [](fixture::Folder &f) { return Jlha(f, "c1o5", Standard()); }},
      {"jlha -lh5-, header level 2", "L2.LZH", [](fixture::Folder &f) { return Jlha(f, "c2o5", Standard()); }},
      {"jlha -lh0- (stored)", "STORED.LZH", [](fixture::Folder &f) { return Jlha(f, "c1z", Standard()); }},
      {"jlha -lh6-", "LH6.LZH", [](fixture::Folder &f) { return Jlha(f, "c2o6", Standard()); }},
      {"jlha -lh7-", "LH7.LZH", [](fixture::Folder &f) { return Jlha(f, "c2o7", Standard()); }},
      {"Info-ZIP stored, Shift-JIS names unflagged", "ZIP0.ZIP",
       [](fixture::Folder &f) { return InfoZip(f, {"-0"}, AsShiftJis(Standard()), "C"); }},
      {"Info-ZIP deflated, Shift-JIS names unflagged", "SJIS.ZIP",
       [](fixture::Folder &f) { return InfoZip(f, {"-9"}, AsShiftJis(Standard()), "C"); }},
      {"Info-ZIP deflated, UTF-8 names", "UTF8.ZIP", [](fixture::Folder &f) { return InfoZip(f, {"-9"}, Standard()); }},
      {"Python's zipfile stored, UTF-8 flag", "PY0.ZIP",
       [](fixture::Folder &f) { return PythonZip(f, "ZIP_STORED", Standard()); }},
      {"Python's zipfile deflated, UTF-8 flag", "PY8.ZIP",
       [](fixture::Folder &f) { return PythonZip(f, "ZIP_DEFLATED", Standard()); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = folder.Write(c.name, c.make(folder));
    test_run::ProgramRun run = Ecgconv({"-o", out, archive});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string root = out + "/" + std::string(c.name).substr(0, std::string(c.name).find('.')) + "/";
    for (const auto &picture : kStandardPictures) {
      ExpectHas(run.err, archive + ": " + picture.path + " -> " + root + picture.png + " (palette " + picture.palette +
                             ")\n");
      EXPECT_EQ(test_run::ReadText(root + picture.png), LoosePng(Standard(), picture.path)) << picture.path;
    }
    EXPECT_FALSE(Exists(root + "README.png"));
  }
}

TEST_F(EcgconvArchiveTest, InfoListsPicturesAndPalettesWithThePaletteThatServes) {
  const std::string archive = folder.Write("GAMES.LZH", Jlha(folder, "c2o5", Standard()));
  test_run::ProgramRun run = Ecgconv({"--info", archive});
  EXPECT_EQ(run.status, 0) << run.err;
  // jlha stores the files in the order it is given them: Files' order.
  EXPECT_EQ(run.out, archive + ": LZH (LHA) archive, 4 pictures, 3 palettes\n" +
                         archive + ": CG/A.ECG: picture 6 x 4, palette CG/a.epl (companion)\n" +
                         archive + ": CG/B.ECG: picture 3 x 5, palette CG/DEFAULT.EPL (default)\n" +
                         archive + ": CG/DEFAULT.EPL: palette 16 x 16\n" +
                         archive + ": CG/a.epl: palette 16 x 16\n" +
                         archive + ": TITLE.ECG: picture 2 x 2, palette none: grey ramp\n" +
                         archive + ": 表紙.ECG: picture 4 x 1, palette 表紙.EPL (companion)\n" +
                         archive + ": 表紙.EPL: palette 16 x 16\n");
}

TEST_F(EcgconvArchiveTest, InsidePicksOnePictureToWhereALoosePictureGoes) {
  const std::string archive = folder.Write("GAMES.ZIP", InfoZip(folder, {"-9"}, Standard()));
  test_run::ProgramRun run = Ecgconv({"--inside", "\\cg\\b.ecg", "--inside", "表紙.ECG", "-o", out, archive});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, archive + ": CG/B.ECG -> " + out + "/B.png (palette CG/DEFAULT.EPL (default))\n" + archive +
                         ": 表紙.ECG -> " + out + "/表紙.png (palette 表紙.EPL (companion))\n");
  EXPECT_EQ(test_run::ReadText(out + "/B.png"), LoosePng(Standard(), "CG/B.ECG"));
  test_run::ProgramRun missing = Ecgconv({"--inside", "CG/C.ECG", "--inside", "CG", "-o", out, archive});
  EXPECT_EQ(missing.status, 1);
  // zip wrote no entry of the folder's own: it is listed all the same.
  EXPECT_EQ(missing.err, "ecgconv: " + archive + ": CG: is a folder, not a picture\necgconv: " + archive +
                             ": CG/C.ECG: no such file inside\necgconv: 2 of 2 files failed\n");
  test_run::ProgramRun loose = Ecgconv({"--inside", "A.ECG", folder.Write("A.ECG", Picture(1, 1, 1))});
  EXPECT_EQ(loose.status, 2);
  EXPECT_EQ(loose.err, "ecgconv: --inside applies to disk images and archives, and none is given\n");
}

// GAMES.ZIP -> DISKS/DISK1.XDF -> CG/A.ECG: a disk image mtools made, and an
// LZH, inside a ZIP, each opened as it is opened loose; its pictures go to
// a folder named as a loose image's is, and pair inside the image.
TEST_F(EcgconvArchiveTest, DiskImagesAndArchivesInsideOpenAsTheyDoLoose) {
  const Files on_floppy = {{"CG/A.ECG", Picture(6, 4, 1)}, {"CG/A.EPL", Palette(3)}, {"TOP.ECG", Picture(2, 2, 3)}};
  const Bytes floppy = MtoolsFloppy(folder, on_floppy);
  const Bytes lzh = Jlha(folder, "c2o5", {{"IN/B.ECG", Picture(3, 3, 9)}, {"IN/default.epl", Palette(5)}});
  for (const std::string outer : {"ZIP", "LZH"}) {
    SCOPED_TRACE(outer);
    const Files members = {{"DISKS/DISK1.XDF", floppy}, {"MORE.LZH", lzh}};
    const std::string archive =
        folder.Write("GAMES." + outer, outer == "ZIP" ? InfoZip(folder, {"-9"}, members) : Jlha(folder, "c2o5", members));
    test_run::ProgramRun info = Ecgconv({"--info", archive});
    EXPECT_EQ(info.status, 0) << info.err;
    const std::string kind = outer == "ZIP" ? "ZIP" : "LZH (LHA)";
    EXPECT_EQ(info.out, archive + ": " + kind + " archive, 3 pictures, 2 palettes\n" +
                            archive + ": DISKS/DISK1.XDF: XDF (2HD floppy), MS-DOS boot sector FAT12\n" +
                            archive + ": DISKS/DISK1.XDF/CG/A.ECG: picture 6 x 4, palette DISKS/DISK1.XDF/CG/A.EPL (companion)\n" +
                            archive + ": DISKS/DISK1.XDF/CG/A.EPL: palette 16 x 16\n" +
                            archive + ": DISKS/DISK1.XDF/TOP.ECG: picture 2 x 2, palette none: grey ramp\n" +
                            archive + ": MORE.LZH: LZH (LHA) archive\n" +
                            archive + ": MORE.LZH/IN/B.ECG: picture 3 x 3, palette MORE.LZH/IN/default.epl (default)\n" +
                            archive + ": MORE.LZH/IN/default.epl: palette 16 x 16\n");
    const std::string each = out + "/" + outer;
    mkdir(each.c_str(), 0777);
    test_run::ProgramRun run = Ecgconv({"-o", each, archive});
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectHas(run.err, archive + ": DISKS/DISK1.XDF/CG/A.ECG -> " + each +
                           "/GAMES/DISKS/DISK1/CG/A.png (palette DISKS/DISK1.XDF/CG/A.EPL (companion))\n");
    EXPECT_EQ(test_run::ReadText(each + "/GAMES/DISKS/DISK1/CG/A.png"), LoosePng(on_floppy, "CG/A.ECG"));
    EXPECT_EQ(test_run::ReadText(each + "/GAMES/DISKS/DISK1/TOP.png"), LoosePng(on_floppy, "TOP.ECG"));
    EXPECT_EQ(test_run::ReadText(each + "/GAMES/MORE/IN/B.png"),
              LoosePng({{"IN/B.ECG", Picture(3, 3, 9)}, {"IN/default.epl", Palette(5)}}, "IN/B.ECG"));
    test_run::ProgramRun one = Ecgconv({"--inside", "disks/disk1.xdf/cg/a.ecg", "-o", each, archive});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(Exists(each + "/A.png"));
  }
}

// Each hostile member, made by the tools and then damaged byte by byte, is
// refused with its reason, and the other members convert.
TEST_F(EcgconvArchiveTest, EachHostileMemberIsRefusedWithItsReasonAndTheRestConvert) {
  const Files two = {{"BAD.ECG", Picture(64, 64, 8)}, {"GOOD.ECG", Picture(64, 64, 9)}};
  const struct {
    const char *what;
    std::function<Bytes(fixture::Folder &)> make;
    std::string said;  // after "ecgconv: ARCHIVE: "
  } cases[] = {
      {"a ZIP member claiming 4 GB",
       [&](fixture::Folder &f) {
         Bytes zip = PythonZip(f, "ZIP_STORED", two);
         ClaimZipSize(&zip, "BAD.ECG", 0xFFFFFFF0u);
         return zip;
       },
       "BAD.ECG: claims more bytes than a member may hold"},
      {"an LZH member claiming 4 GB",
       [&](fixture::Folder &f) {
         Bytes lzh = Jlha(f, "c1o5", two);
         size_t header = LzhHeader(lzh, "BAD.ECG");
         SetLe32(&lzh, header + 11, 0xFFFFFFF0u);
         FixLzhChecksum(&lzh, header);
         return lzh;
       },
       "BAD.ECG: claims more bytes than a member may hold"},
      {"a deflate bomb: a ZIP member claiming 900 MB from a few KB",
       [&](fixture::Folder &f) {
         Bytes zip = PythonZip(f, "ZIP_DEFLATED", two);
         ClaimZipSize(&zip, "BAD.ECG", 900u << 20);
         return zip;
       },
       "BAD.ECG: claims more bytes than the archive can hold (an archive bomb)"},
      {"a member named ../ outside the folder",
       [&](fixture::Folder &f) { return PythonZip(f, "ZIP_STORED", {{"../BAD.ECG", Picture(4, 4, 1)}, {"GOOD.ECG", Picture(4, 4, 2)}}); },
       "../BAD.ECG: a path outside the archive's folder"},
      {"a member of an absolute path",
       [&](fixture::Folder &f) { return PythonZip(f, "ZIP_STORED", {{"/tmp/BAD.ECG", Picture(4, 4, 1)}, {"GOOD.ECG", Picture(4, 4, 2)}}); },
       "/tmp/BAD.ECG: a path outside the archive's folder"},
      {"a level-0 LZH member named ..\\ outside the folder",
       [&](fixture::Folder &f) {
         Bytes lzh = Jlha(f, "c0o5", {{"XXXBAD.ECG", Picture(4, 4, 1)}, {"GOOD.ECG", Picture(4, 4, 2)}});
         size_t header = LzhHeader(lzh, "XXXBAD.ECG");
         memcpy(&lzh[header + 22], "..\\", 3);
         FixLzhChecksum(&lzh, header);
         return lzh;
       },
       "../BAD.ECG: a path outside the archive's folder"},
      {"a ZIP member whose bytes do not match its CRC",
       [&](fixture::Folder &f) {
         Bytes zip = PythonZip(f, "ZIP_STORED", two);
         zip[ZipData(zip, "BAD.ECG") + 100] ^= 0x55;
         return zip;
       },
       "BAD.ECG: CRC error: the bytes are damaged"},
      {"an LZH member whose bytes do not match its CRC",
       [&](fixture::Folder &f) {
         Bytes lzh = Jlha(f, "c1z", two);
         lzh[LzhHeader(lzh, "BAD.ECG") + 200] ^= 0x55;
         return lzh;
       },
       "BAD.ECG: CRC error: the bytes are damaged"},
      {"a deflated member whose data does not decode",
       [&](fixture::Folder &f) {
         Bytes zip = PythonZip(f, "ZIP_DEFLATED", two);
         for (size_t i = 0; i < 8; ++i) zip[ZipData(zip, "BAD.ECG") + i] = 0xFF;
         return zip;
       },
       "BAD.ECG: damaged compressed data"},
      // The names' bytes as they are (the C locale): one in Shift-JIS, one in UTF-8, one name once turned.
      {"two members whose names become one in UTF-8",
       [&](fixture::Folder &f) {
         return InfoZip(f, {"-0"}, {{kHyoushi + std::string(".ECG"), Picture(4, 4, 1)}, {"GOOD.ECG", Picture(4, 4, 2)},
                                    {"表紙.ECG", Picture(4, 4, 3)}}, "C");
       },
       "表紙.ECG: another member has the same name once turned into UTF-8"},
      {"an LZH archive cut short inside its last member",
       [&](fixture::Folder &f) {
         Bytes lzh = Jlha(f, "c1z", {{"GOOD.ECG", Picture(64, 64, 1)}, {"LATE.ECG", Picture(64, 64, 2)}});
         lzh.resize(LzhHeader(lzh, "LATE.ECG") + 1000);
         return lzh;
       },
       "LATE.ECG: the archive ends early"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fixture::Folder each;
    const std::string archive = each.Write("HOSTILE.ZIP", c.make(each));
    const std::string made = each.Path("out");
    mkdir(made.c_str(), 0777);
    test_run::ProgramRun run = Ecgconv({"-o", made, archive});
    EXPECT_EQ(run.status, 1);
    ExpectHas(run.err, "ecgconv: " + archive + ": " + c.said + "\n");
    ExpectHas(run.err, archive + ": GOOD.ECG -> " + made + "/HOSTILE/GOOD.png (palette none: grey ramp)\n");
    EXPECT_TRUE(Exists(made + "/HOSTILE/GOOD.png"));
    test_run::ProgramRun info = Ecgconv({"--info", archive});
    EXPECT_EQ(info.status, 1);
    const std::string said = c.said.substr(0, c.said.find(": ")), why = c.said.substr(c.said.find(": ") + 2);
    ExpectHas(info.out, archive + ": " + said + ": cannot be read (" + why + ")\n");
  }
}

// An archive whose own structure is damaged fails as a whole, and the FILEs
// after it convert.
TEST_F(EcgconvArchiveTest, AnArchiveThatCannotBeReadFailsAloneAmongTheFiles) {
  Bytes zip = PythonZip(folder, "ZIP_STORED", {{"A.ECG", Picture(8, 8, 1)}, {"B.ECG", Picture(8, 8, 2)}});
  zip.resize(CentralRecord(zip, "A.ECG") + 10);
  const std::string cut = folder.Write("CUT.ZIP", zip), after = folder.Write("after.ECG", Picture(2, 2, 5));
  test_run::ProgramRun run = Ecgconv({"-o", out, cut, after});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ecgconv: " + cut + ": damaged archive\n" + after + " -> " + out +
                         "/after.png (palette none: grey ramp)\necgconv: 1 of 2 files failed\n");
  test_run::ProgramRun info = Ecgconv({"--info", cut});
  EXPECT_EQ(info.out, cut + ": archive, damaged archive\n");
}

// ZIPs inside ZIPs, each level with a picture of its own: past ARC_MAX_DEPTH
// the innermost is refused, and the pictures of the levels above convert.
TEST_F(EcgconvArchiveTest, ArchivesNestedPastTheDepthAreRefusedAndTheLevelsAboveConvert) {
  Bytes archive = InfoZip(folder, {"-0"}, {{"DEEP.ECG", Picture(4, 4, 1)}});
  std::string inside;
  for (uint32_t level = 0; level <= ARC_MAX_DEPTH; ++level) {
    const std::string name = "INNER" + std::to_string(level) + ".ZIP";
    archive = InfoZip(folder, {"-0"}, {{name, archive}, {"LEVEL" + std::to_string(level) + ".ECG", Picture(2, 2, 2)}});
    inside = inside.empty() ? name : name + "/" + inside;
  }
  const std::string nest = folder.Write("NEST.ZIP", archive);
  test_run::ProgramRun run = Ecgconv({"-o", out, nest});
  EXPECT_EQ(run.status, 1);
  ExpectHas(run.err, "ecgconv: " + nest + ": " + inside + ": archives and disk images nested too deep\n");
  // The outermost level's picture, and the deepest one opened (INNER1.ZIP, four levels down).
  EXPECT_TRUE(Exists(out + "/NEST/LEVEL" + std::to_string(ARC_MAX_DEPTH) + ".png"));
  EXPECT_TRUE(Exists(out + "/NEST/INNER4/INNER3/INNER2/INNER1/LEVEL0.png")) << run.err;
  EXPECT_EQ(run.err.find("DEEP.ECG ->"), std::string::npos) << run.err;
}

// Shift-JIS codes that code page 932 reads as one character keep names of
// their own inside archives too, and a UTF-8 name's '%' and controls are
// escaped as a disk image's are.
TEST_F(EcgconvArchiveTest, NamesTurnAsTheDiskImagesNamesDo) {
  Bytes lzh = Jlha(folder, "c1o5", {{"AA.ECG", Picture(1, 1, 1)}, {"BB.ECG", Picture(1, 1, 2)}});
  for (const auto &rename : {std::make_pair("AA.ECG", "\xED\x40.ECG"), std::make_pair("BB.ECG", "\xFA\x5C.ECG")}) {
    size_t header = LzhHeader(lzh, rename.first);
    memcpy(&lzh[header + 22], rename.second, 2);
    FixLzhChecksum(&lzh, header);
  }
  const std::string archive = folder.Write("NAMES.LZH", lzh);
  const std::string zip =
      folder.Write("NAMES.ZIP", PythonZip(folder, "ZIP_STORED", {{"100%.ECG", Picture(1, 1, 3)}, {"a\u0085b.ECG", Picture(1, 1, 4)}}));
  test_run::ProgramRun run = Ecgconv({"-o", out, archive, zip});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char *made : {"/NAMES/%ED%40.png", "/NAMES/纊.png", "/NAMES/100%25.png", "/NAMES/a%C2%85b.png"}) {
    EXPECT_TRUE(Exists(out + made)) << made << "\n" << run.err;
  }
  EXPECT_EQ(Ecgconv({"--inside", "%ed%40.ECG", "-o", out, archive}).status, 0);
  EXPECT_TRUE(Exists(out + "/%ED%40.png"));
}

// ecgconv's promises, for pictures inside archives as for loose ones: no
// replacement without --force, outputs that meet refused naming the other,
// an archive named twice converted once, messages in the order of the FILEs.
TEST_F(EcgconvArchiveTest, ThePromisesHoldForPicturesInsideArchives) {
  const Files files = {{"SAME.ECG", Picture(1, 1, 1)}};
  const std::string a = folder.Write("a/GAME.LZH", Jlha(folder, "c2o5", files));
  const std::string b = folder.Write("b/GAME.LZH", Jlha(folder, "c2o5", files));
  test_run::ProgramRun run = Ecgconv({"-o", out, a, b, a});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, a + ": SAME.ECG -> " + out + "/GAME/SAME.png (palette none: grey ramp)\necgconv: " + b +
                         ": SAME.ECG: not converted: " + out + "/GAME/SAME.png is already the output of " + a +
                         ": SAME.ECG\necgconv: " + a + ": named more than once, converted once\n" +
                         "ecgconv: 1 of 2 files failed\n");
  test_run::ProgramRun again = Ecgconv({"-o", out, a});
  EXPECT_EQ(again.status, 1);
  ExpectHas(again.err, out + "/GAME/SAME.png exists (use --force to replace it)\n");
  EXPECT_EQ(Ecgconv({"--force", "-o", out, a}).status, 0);

  const std::string first = folder.Write("first.ECG", Picture(1, 1, 2)), last = folder.Write("last.ECG", Picture(1, 1, 3));
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const std::string each = folder.Path("out" + jobs);
    mkdir(each.c_str(), 0777);
    test_run::ProgramRun ordered = Ecgconv({"-j", jobs, "-o", each, first, a, last});
    EXPECT_EQ(ordered.status, 0) << ordered.err;
    EXPECT_EQ(ordered.err, first + " -> " + each + "/first.png (palette none: grey ramp)\n" + a + ": SAME.ECG -> " +
                               each + "/GAME/SAME.png (palette none: grey ramp)\n" + last + " -> " + each +
                               "/last.png (palette none: grey ramp)\n");
  }
}

// A run ended while a picture of an archive is written leaves neither the
// picture nor the folders made for it.
TEST_F(EcgconvArchiveTest, AnInterruptedArchiveLeavesNothingHalfWritten) {
  const std::string archive = folder.Write("GAME.ZIP", PythonZip(folder, "ZIP_DEFLATED", {{"SUB/BIG.ECG", Picture(200, 200, 0)}}));
  test_run::RunSettings settings = ecgconv_run::Shimmed({"VEMLOT_STOP_WRITING=/.BIG.png."});
  bool stopped = false;
  settings.on_stop = [&](pid_t program) {
    stopped = true;
    kill(program, SIGTERM);
  };
  test_run::ProgramRun run = Ecgconv({"-o", out, archive}, settings);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(run.signal, SIGTERM) << run.err;
  EXPECT_FALSE(Exists(out + "/GAME")) << run.err;
}

// Memory holds one member at a time: three members of 96 MiB each, in a
// 256 MiB address space, are listed and the picture after them converted.
TEST_F(EcgconvArchiveTest, MemoryHoldsOneMemberAtATime) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot start in a limited address space";
#endif
  const Bytes zeros(96u << 20, 0);
  // A member of noise beside them keeps the archive within deflate's ratio.
  Bytes noise(1u << 20);
  uint32_t state = 1;
  for (unsigned char &byte : noise) byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
  const std::string archive = folder.Write(
      "BIG.ZIP", PythonZip(folder, "ZIP_DEFLATED",
                           {{"1.BIN", zeros}, {"2.BIN", zeros}, {"3.BIN", zeros}, {"4.BIN", noise}, {"PIC.ECG", Picture(8, 8, 1)}}));
  test_run::ProgramRun info = test_run::RunProgram(
      "/bin/sh", {"-c", "ulimit -v 262144; exec \"$0\" --info \"$1\"", ECGCONV_PATH, archive});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out, archive + ": ZIP archive, 1 picture, 0 palettes\n" + archive +
                          ": PIC.ECG: picture 8 x 8, palette none: grey ramp\n");
  test_run::ProgramRun run = test_run::RunProgram(
      "/bin/sh", {"-c", "ulimit -v 262144; exec \"$0\" -j 1 -o \"$1\" \"$2\"", ECGCONV_PATH, out, archive});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Exists(out + "/BIG/PIC.png"));
}

}  // namespace
