// The archive reader on archives other tools made: LZH by jlha (a Java LHA
// archiver) and checked with lhasa, ZIP by Info-ZIP's zip and Python's
// zipfile, a disk image by mtools inside both; and each hostile case, made
// by those tools and then damaged here byte by byte.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "diskimage/diskimage.h"
#include "gtest/gtest.h"
#include "tests/archive/archive_makers.h"
#include "tests/host/fixtures.h"
#include "tests/host/program_run.h"
#include "progutil/disk_names.h"

namespace {

using namespace archive_fixture;

// --- Reading an archive through the library ---

struct Read {
  ArchiveMember member;
  ArchiveResult read = ARC_NOT_READABLE;  // of ArchiveReadMember, where the member was readable
  Bytes bytes;
};

struct Walk {
  ArchiveResult opened = ARC_NOT_READABLE;
  ArchiveResult ended = ARC_NOT_READABLE;  // the last ArchiveNextMember's return
  ArchiveKind kind = ARC_KIND_LZH;
  std::vector<Read> members;
  std::map<std::string, const Read *> by_path;
};

Walk WalkArchive(const Bytes &archive, uint32_t depth = 0) {
  Walk walk;
  ArchiveBytes bytes = {archive.data(), archive.size()};
  ArchiveSource source;
  ArchiveSourceOfBytes(&bytes, &source);
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
  walk.opened = ArchiveOpen(&source, depth, reader.get());
  if (walk.opened != ARC_OK) return walk;
  walk.kind = reader->kind;
  while (true) {
    Read read;
    walk.ended = ArchiveNextMember(reader.get(), &read.member);
    if (walk.ended != ARC_OK) break;
    EXPECT_EQ(read.member.path_bytes, strlen(read.member.path));
    if (read.member.result == ARC_OK && !read.member.is_folder) {
      read.bytes.resize(static_cast<size_t>(read.member.size));
      size_t got = 0;
      read.read = ArchiveReadMember(reader.get(), read.bytes.data(), read.bytes.size(), &got);
      read.bytes.resize(got);
    }
    walk.members.push_back(read);
  }
  ArchiveClose(reader.get());
  for (const Read &read : walk.members) walk.by_path[read.member.path] = &read;
  return walk;
}

// Each member of `files` read back whole, and nothing else but folders.
void ExpectFiles(const Walk &walk, const Files &files) {
  ASSERT_EQ(walk.opened, ARC_OK) << ArchiveResultText(walk.opened);
  EXPECT_EQ(walk.ended, ARC_END) << ArchiveResultText(walk.ended);
  size_t seen = 0;
  for (const Read &read : walk.members) {
    if (read.member.is_folder) continue;
    ++seen;
    auto wanted = files.find(read.member.path);
    ASSERT_NE(wanted, files.end()) << "a member never put in: " << read.member.path;
    EXPECT_EQ(read.member.result, ARC_OK) << read.member.path << ": " << ArchiveResultText(read.member.result);
    EXPECT_EQ(read.read, ARC_OK) << read.member.path << ": " << ArchiveResultText(read.read);
    EXPECT_EQ(read.member.size, wanted->second.size()) << read.member.path;
    EXPECT_TRUE(read.bytes == wanted->second) << read.member.path;
  }
  EXPECT_EQ(seen, files.size());
}

bool IsAscii(const std::string &text) {
  for (unsigned char byte : text)
    if (byte >= 0x80) return false;
  return true;
}

// Every member, or with `ascii_too` false every member of a name past
// ASCII (which reads the same either way), said to be of `encoding`.
void ExpectEncoding(const Walk &walk, ArchiveNameEncoding encoding, bool ascii_too) {
  for (const Read &read : walk.members) {
    if (ascii_too || !IsAscii(read.member.path)) {
      EXPECT_EQ(read.member.encoding, encoding) << read.member.path;
    }
  }
}

// A picture and a palette in a folder, and a picture of a Shift-JIS name
// in the root whose second byte is that of '\' (表 is 0x95 0x5C).
const char kShiftJisName[] = "\x95\x5C\x8E\x86.ECG";  // 表紙.ECG

Bytes Picture(uint16_t width, uint16_t height, unsigned char seed) {
  Bytes body(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>((i / 7 + seed) % 16);
  return fixture::Ecg(width, height, body);
}

Files StandardFiles(bool utf8_names) {
  return {{"CG/A.ECG", Picture(64, 48, 1)},
          {"CG/A.EPL", fixture::Epl(16, 1, std::vector<uint16_t>(16, 0x1234))},
          {utf8_names ? "表紙.ECG" : kShiftJisName, Picture(32, 32, 2)}};
}

// `files` with their names as Shift-JIS, as a Japanese tool stores them.
Files AsShiftJis(const Files &files) {
  Files out;
  for (const auto &file : files) out[file.first == "表紙.ECG" ? kShiftJisName : file.first] = file.second;
  return out;
}

// --- Archives other tools made ---

TEST(Archive, LzhOfEveryMethodAndHeaderLevelJlhaWrites) {
  const struct {
    const char *command;  // jlha's: c, the header level, the method ("z": stored)
    const char *method;   // as lhasa lists it
  } cases[] = {
      {"c0o5", "-lh5-"}, {"c1o5", "-lh5-"}, {"c2o5", "-lh5-"},
      {"c1z", "-lh0-"},  {"c2o6", "-lh6-"}, {"c2o7", "-lh7-"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    fixture::Folder folder;
    Bytes archive = Jlha(folder, c.command, StandardFiles(true));
    fixture::WriteFileBytes(folder.Path("check.lzh"), archive);
    // lhasa, another reader, says the tool made what the row says.
    test_run::ProgramRun listing = Tool("/usr/bin/lhasa", {"v", folder.Path("check.lzh")});
    EXPECT_NE(listing.out.find(c.method), std::string::npos) << listing.out;
    Tool("/usr/bin/lhasa", {"t", folder.Path("check.lzh")});
    Walk walk = WalkArchive(archive);
    EXPECT_EQ(walk.kind, ARC_KIND_LZH);
    ExpectFiles(walk, AsShiftJis(StandardFiles(true)));
    ExpectEncoding(walk, ARC_NAME_SHIFT_JIS, true);
  }
}

TEST(Archive, ShiftJisNamesBecomeTheSystemsNamesByTheDiskImagesRules) {
  fixture::Folder folder;
  Files files = {{"絵/表紙.ECG", Picture(8, 8, 3)}};
  for (const char *command : {"c0o5", "c2o5"}) {
    SCOPED_TRACE(command);
    Walk walk = WalkArchive(Jlha(folder, command, files));
    ASSERT_EQ(walk.members.size() >= 1, true);
    const Read *picture = walk.by_path.count("\x8A\x47/\x95\x5C\x8E\x86.ECG") ? walk.by_path["\x8A\x47/\x95\x5C\x8E\x86.ECG"] : nullptr;
    ASSERT_NE(picture, nullptr) << "paths: " << walk.members.back().member.path;
    EXPECT_EQ(picture->member.encoding, ARC_NAME_SHIFT_JIS);
    // Each folder and name through the one conversion the disk images use.
    EXPECT_EQ(HumanNameToUtf8("\x8A\x47") + "/" + HumanNameToUtf8("\x95\x5C\x8E\x86.ECG"), "絵/表紙.ECG");
    EXPECT_EQ(picture->read, ARC_OK);
  }
}

TEST(Archive, ZipsOfInfoZipAndPythonWithAndWithoutTheUtf8Flag) {
  const struct {
    const char *what;
    std::function<Bytes(fixture::Folder &)> make;
    Files files;  // as the archive holds them
    ArchiveNameEncoding encoding;
  } cases[] = {
      {"Info-ZIP stored, Shift-JIS names as a Japanese system's bytes, no flag",
       [](fixture::Folder &f) { return InfoZip(f, {"-0"}, AsShiftJis(StandardFiles(true)), "C"); },
       AsShiftJis(StandardFiles(true)), ARC_NAME_SHIFT_JIS},
      {"Info-ZIP deflated, Shift-JIS names, no flag",
       [](fixture::Folder &f) { return InfoZip(f, {"-9"}, AsShiftJis(StandardFiles(true)), "C"); },
       AsShiftJis(StandardFiles(true)), ARC_NAME_SHIFT_JIS},
      {"Info-ZIP deflated in a UTF-8 locale: UTF-8 names and its Unicode path field",
       [](fixture::Folder &f) { return InfoZip(f, {"-9"}, StandardFiles(true)); }, StandardFiles(true),
       ARC_NAME_UTF8},
      {"Python stored, UTF-8 flag",
       [](fixture::Folder &f) { return PythonZip(f, "ZIP_STORED", StandardFiles(true)); }, StandardFiles(true),
       ARC_NAME_UTF8},
      {"Python deflated, UTF-8 flag, a name of Latin letters alone",
       [](fixture::Folder &f) { return PythonZip(f, "ZIP_DEFLATED", {{"café/x.ECG", Picture(9, 9, 4)}}); },
       {{"café/x.ECG", Picture(9, 9, 4)}}, ARC_NAME_UTF8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fixture::Folder folder;
    Walk walk = WalkArchive(c.make(folder));
    EXPECT_EQ(walk.kind, ARC_KIND_ZIP);
    ExpectFiles(walk, c.files);
    ExpectEncoding(walk, c.encoding, false);
  }
}

// A Human68k floppy made by mtools, inside a ZIP and an LZH: the member's
// bytes open as the disk image and give back the picture copied into it.
TEST(Archive, ADiskImageInsideAnArchiveOpensAsADiskImage) {
  fixture::Folder folder;
  const Bytes picture = Picture(40, 30, 5);
  const Files files = {{"DISKS/DISK1.XDF", MtoolsFloppy(folder, {{"CG/A.ECG", picture}})}};
  for (int zip = 0; zip < 2; ++zip) {
    SCOPED_TRACE(zip ? "ZIP" : "LZH");
    Walk walk = WalkArchive(zip ? InfoZip(folder, {"-9"}, files) : Jlha(folder, "c2o5", files));
    ExpectFiles(walk, files);
    ASSERT_TRUE(walk.by_path.count("DISKS/DISK1.XDF"));
    const Bytes &member = walk.by_path["DISKS/DISK1.XDF"]->bytes;
    std::unique_ptr<DiskImage> disk(new DiskImage());
    ASSERT_EQ(DiskOpen(member.data(), member.size(), "DISK1.XDF", disk.get()), DISK_OK);
    struct Found {
      DiskImage *disk;
      Bytes picture;
    } found = {disk.get(), {}};
    DiskWalk(disk.get(), [](void *context, const DiskEntry *entry) {
      Found *found = static_cast<Found *>(context);
      if (strcmp(entry->folder, "CG") == 0 && strcmp(entry->name, "A.ECG") == 0) {
        found->picture.resize(entry->size);
        EXPECT_EQ(DiskReadFile(found->disk, entry, found->picture.data(), found->picture.size()), DISK_OK);
      }
      return 0;
    }, &found);
    EXPECT_TRUE(found.picture == picture);
  }
}

TEST(Archive, OnlyLzhAndZipAreArchives) {
  fixture::Folder folder;
  const Bytes tarred = [&] {
    folder.Write("t/A.ECG", Picture(4, 4, 6));
    Tool("/bin/tar", {"-C", folder.Path("t"), "-czf", folder.Path("a.tgz"), "A.ECG"});
    return ReadFile(folder.Path("a.tgz"));
  }();
  const Bytes cases[] = {Picture(8, 8, 7), tarred, Bytes(), Bytes{'P', 'K'}};
  for (const Bytes &bytes : cases) {
    Walk walk = WalkArchive(bytes);
    EXPECT_EQ(walk.opened, ARC_NOT_AN_ARCHIVE) << bytes.size();
  }
}

// --- Hostile archives: the member at fault gets its reason, the rest read ---

// Two Shift-JIS names that code page 932 reads as one character (纊 is both
// ED 40 and FA 5C) are two members with their own bytes, which the names'
// conversion then keeps apart.
TEST(Archive, NamesThatBecomeOneTextKeepTheirOwnBytes) {
  fixture::Folder folder;
  const Files files = {{"\xED\x40.ECG", Picture(4, 4, 1)}, {"\xFA\x5C.ECG", Picture(4, 4, 2)}};
  for (int zip = 0; zip < 2; ++zip) {
    SCOPED_TRACE(zip ? "ZIP" : "LZH");
    // jlha takes names as Unicode text, in which the two are one; zip in the
    // C locale keeps a name's bytes, and an LZH member is renamed here.
    Bytes archive;
    if (zip) {
      archive = InfoZip(folder, {"-0"}, files, "C");
    } else {
      archive = Jlha(folder, "c1o5", {{"AA.ECG", Picture(4, 4, 1)}, {"BB.ECG", Picture(4, 4, 2)}});
      for (const auto &rename : {std::make_pair("AA.ECG", "\xED\x40.ECG"), std::make_pair("BB.ECG", "\xFA\x5C.ECG")}) {
        size_t header = LzhHeader(archive, rename.first);
        memcpy(&archive[header + 22], rename.second, 2);
        FixLzhChecksum(&archive, header);
      }
    }
    Walk walk = WalkArchive(archive);
    ExpectFiles(walk, files);
    ExpectEncoding(walk, ARC_NAME_SHIFT_JIS, false);
  }
  // And the disk images' conversion keeps them apart as text too.
  EXPECT_NE(HumanNameToUtf8("\xED\x40.ECG"), HumanNameToUtf8("\xFA\x5C.ECG"));
}

struct Hostile {
  const char *what;
  std::function<Bytes(fixture::Folder &)> make;
  std::string member;     // the member at fault; "" when the walk itself ends
  ArchiveResult result;   // its ArchiveMember::result, or of its read, or of the walk
  const char *text;       // what a user is told
};

Files TwoPictures() { return {{"BAD.ECG", Picture(64, 64, 8)}, {"GOOD.ECG", Picture(64, 64, 9)}}; }

TEST(Archive, EachHostileMemberIsRefusedWithItsReasonAndTheRestRead) {
  const Hostile cases[] = {
      {"a ZIP member claiming 4 GB",
       [](fixture::Folder &f) {
         Bytes zip = PythonZip(f, "ZIP_STORED", TwoPictures());
         ClaimZipSize(&zip, "BAD.ECG", 0xFFFFFFF0u);
         return zip;
       },
       "BAD.ECG", ARC_TOO_LARGE, "claims more bytes than a member may hold"},
      {"an LZH member claiming 4 GB",
       [](fixture::Folder &f) {
         Bytes lzh = Jlha(f, "c1o5", TwoPictures());
         size_t header = LzhHeader(lzh, "BAD.ECG");
         SetLe32(&lzh, header + 11, 0xFFFFFFF0u);
         FixLzhChecksum(&lzh, header);
         return lzh;
       },
       "BAD.ECG", ARC_TOO_LARGE, "claims more bytes than a member may hold"},
      {"a deflated ZIP member claiming 900 MB from a few KB",
       [](fixture::Folder &f) {
         Bytes zip = PythonZip(f, "ZIP_DEFLATED", TwoPictures());
         ClaimZipSize(&zip, "BAD.ECG", 900u << 20);
         return zip;
       },
       "BAD.ECG", ARC_EXPANDS_TOO_FAR, "claims more bytes than the archive can hold (an archive bomb)"},
      {"a ZIP member named ../ outside the folder",
       [](fixture::Folder &f) { return PythonZip(f, "ZIP_STORED", {{"../BAD.ECG", Picture(4, 4, 1)}, {"GOOD.ECG", Picture(4, 4, 2)}}); },
       "../BAD.ECG", ARC_UNSAFE_PATH, "a path outside the archive's folder"},
      {"a ZIP member of an absolute path",
       [](fixture::Folder &f) { return PythonZip(f, "ZIP_STORED", {{"/tmp/BAD.ECG", Picture(4, 4, 1)}, {"GOOD.ECG", Picture(4, 4, 2)}}); },
       "/tmp/BAD.ECG", ARC_UNSAFE_PATH, "a path outside the archive's folder"},
      {"a ZIP member climbing out with Windows' separators",
       [](fixture::Folder &f) { return PythonZip(f, "ZIP_STORED", {{"A\\..\\..\\BAD.ECG", Picture(4, 4, 1)}, {"GOOD.ECG", Picture(4, 4, 2)}}); },
       "A/../../BAD.ECG", ARC_UNSAFE_PATH, "a path outside the archive's folder"},
      {"a ZIP member on a drive",
       [](fixture::Folder &f) { return PythonZip(f, "ZIP_STORED", {{"C:/BAD.ECG", Picture(4, 4, 1)}, {"GOOD.ECG", Picture(4, 4, 2)}}); },
       "C:/BAD.ECG", ARC_UNSAFE_PATH, "a path outside the archive's folder"},
      {"a level-0 LZH member named ..\\ outside the folder",
       [](fixture::Folder &f) {
         Bytes lzh = Jlha(f, "c0o5", {{"XXXBAD.ECG", Picture(4, 4, 1)}, {"GOOD.ECG", Picture(4, 4, 2)}});
         size_t header = LzhHeader(lzh, "XXXBAD.ECG");
         memcpy(&lzh[header + 22], "..\\", 3);
         FixLzhChecksum(&lzh, header);
         return lzh;
       },
       "../BAD.ECG", ARC_UNSAFE_PATH, "a path outside the archive's folder"},
      {"two ZIP members of the same path",
       [](fixture::Folder &f) {
         Bytes zip = PythonZip(f, "ZIP_STORED", {{"GOOD.ECG", Picture(4, 4, 1)}, {"XOOD.ECG", Picture(4, 4, 2)}});
         size_t second = CentralRecord(zip, "XOOD.ECG");
         zip[second + 46] = 'G';
         zip[Le32(zip, second + 42) + 30] = 'G';
         return zip;
       },
       "GOOD.ECG#2", ARC_SAME_PATH, "another member has the same path"},
      {"a ZIP member whose bytes do not match its CRC",
       [](fixture::Folder &f) {
         Bytes zip = PythonZip(f, "ZIP_STORED", TwoPictures());
         zip[ZipData(zip, "BAD.ECG") + 100] ^= 0x55;
         return zip;
       },
       "BAD.ECG", ARC_CRC_MISMATCH, "CRC error: the bytes are damaged"},
      {"an LZH member whose bytes do not match its CRC",
       [](fixture::Folder &f) {
         Bytes lzh = Jlha(f, "c1z", TwoPictures());
         lzh[LzhHeader(lzh, "BAD.ECG") + 200] ^= 0x55;
         return lzh;
       },
       "BAD.ECG", ARC_CRC_MISMATCH, "CRC error: the bytes are damaged"},
      {"a deflated ZIP member whose data does not decode",
       [](fixture::Folder &f) {
         Bytes zip = PythonZip(f, "ZIP_DEFLATED", TwoPictures());
         size_t data = ZipData(zip, "BAD.ECG");
         for (size_t i = 0; i < 8; ++i) zip[data + i] = 0xFF;
         return zip;
       },
       "BAD.ECG", ARC_DATA_DAMAGED, "damaged compressed data"},
      {"an -lh5- LZH member whose data does not decode",
       [](fixture::Folder &f) {
         Bytes lzh = Jlha(f, "c1o5", TwoPictures());
         // The middle of what follows the base header: its data, past level 1's extended headers.
         const size_t header = LzhHeader(lzh, "BAD.ECG");
         const size_t data = header + lzh[header] + 2 + Le32(lzh, header + 7) / 2;
         for (size_t i = 0; i < 8; ++i) lzh[data + i] = 0xFF;
         return lzh;
       },
       "BAD.ECG", ARC_DATA_DAMAGED, "damaged compressed data"},
      {"a ZIP member compressed by bzip2",
       [](fixture::Folder &f) { return InfoZip(f, {"-Z", "bzip2"}, {{"BAD.ECG", Picture(64, 64, 1)}}); },
       "BAD.ECG", ARC_UNSUPPORTED_METHOD, "compressed by a method not supported"},
      {"an encrypted ZIP member",
       [](fixture::Folder &f) { return InfoZip(f, {"-P", "secret"}, {{"BAD.ECG", Picture(64, 64, 1)}}); },
       "BAD.ECG", ARC_ENCRYPTED, "encrypted"},
      {"a symbolic link in a ZIP",
       [](fixture::Folder &f) {
         WriteFiles(f, "in", {{"GOOD.ECG", Picture(4, 4, 1)}});
         Tool("/bin/ln", {"-s", "/etc/passwd", f.Path("in/BAD.ECG")});
         Tool("/bin/sh", {"-c", "cd \"$0\" && exec /usr/bin/zip -q -y ../made.zip BAD.ECG GOOD.ECG", f.Path("in")});
         return ReadFile(f.Path("made.zip"));
       },
       "BAD.ECG", ARC_NOT_A_FILE, "a link or device, not a file"},
      {"an LZH archive cut short inside its second member",
       [](fixture::Folder &f) {
         Bytes lzh = Jlha(f, "c1z", {{"GOOD.ECG", Picture(64, 64, 1)}, {"LATE.ECG", Picture(64, 64, 2)}});
         lzh.resize(LzhHeader(lzh, "LATE.ECG") + 1000);
         return lzh;
       },
       "LATE.ECG", ARC_TRUNCATED, "the archive ends early"},
      {"a ZIP archive cut short before its central directory",
       [](fixture::Folder &f) {
         Bytes zip = PythonZip(f, "ZIP_STORED", TwoPictures());
         zip.resize(CentralRecord(zip, "BAD.ECG") + 10);
         return zip;
       },
       "", ARC_DAMAGED, "damaged archive"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fixture::Folder folder;
    Walk walk = WalkArchive(c.make(folder));
    EXPECT_STREQ(ArchiveResultText(c.result), c.text);
    if (c.member.empty()) {
      EXPECT_EQ(walk.opened == ARC_OK ? walk.ended : walk.opened, c.result)
          << ArchiveResultText(walk.opened) << " / " << ArchiveResultText(walk.ended);
      continue;
    }
    ASSERT_EQ(walk.opened, ARC_OK) << ArchiveResultText(walk.opened);
    // "NAME#2": the second member of that path.
    const std::string path = c.member.substr(0, c.member.find('#'));
    const size_t wanted = c.member.find('#') == std::string::npos ? 1 : 2;
    size_t seen = 0;
    const Read *at_fault = nullptr;
    for (const Read &read : walk.members)
      if (read.member.path == path && ++seen == wanted) at_fault = &read;
    ASSERT_NE(at_fault, nullptr) << "no member " << c.member;
    ArchiveResult got = at_fault->member.result != ARC_OK ? at_fault->member.result : at_fault->read;
    EXPECT_EQ(got, c.result) << ArchiveResultText(got);
    // The other members read, unless the archive ends at the one at fault.
    for (const Read &read : walk.members) {
      if (&read != at_fault && !read.member.is_folder && read.member.path != path) {
        EXPECT_EQ(read.read, ARC_OK) << read.member.path << ": " << ArchiveResultText(read.read);
      }
    }
    if (c.result != ARC_TRUNCATED) {
      EXPECT_EQ(walk.ended, ARC_END) << ArchiveResultText(walk.ended);
    }
  }
}

// Claims each within what the archive could expand to, but not all of them
// together: the member that passes the bound is refused, as members that
// share their data (the overlapping "zip bomb") are. libarchive itself
// takes one member where two name the same local header.
TEST(Archive, ZipMembersClaimingMoreTogetherThanTheArchiveCanHoldAreRefused) {
  fixture::Folder folder;
  Bytes zip = PythonZip(folder, "ZIP_DEFLATED",
                        {{"1.ECG", Bytes(1 << 20, 0)}, {"2.ECG", Bytes(1 << 20, 0)}, {"3.ECG", Bytes(1 << 20, 0)}});
  const uint64_t bound = zip.size() * uint64_t(ARC_DEFLATE_MAX_RATIO);
  const uint32_t claim = static_cast<uint32_t>(bound * 2 / 5);  // two fit, three do not
  ASSERT_GT(claim, 1u << 20);
  for (const char *name : {"1.ECG", "2.ECG", "3.ECG"}) ClaimZipSize(&zip, name, claim);
  Walk walk = WalkArchive(zip);
  ASSERT_EQ(walk.members.size(), 3u);
  EXPECT_EQ(walk.members[0].member.result, ARC_OK);
  EXPECT_EQ(walk.members[1].member.result, ARC_OK);
  EXPECT_EQ(walk.members[2].member.result, ARC_EXPANDS_TOO_FAR);
  // And the two that lie about their size do not read as if they held it.
  EXPECT_NE(walk.members[0].read, ARC_OK);
  EXPECT_EQ(walk.ended, ARC_END);
}

// ZIPs inside ZIPs, opened a level deeper each: past ARC_MAX_DEPTH the
// innermost is refused, and the levels above it read.
TEST(Archive, ArchivesNestedPastTheDepthAreRefused) {
  fixture::Folder folder;
  Bytes archive = InfoZip(folder, {"-0"}, {{"A.ECG", Picture(4, 4, 1)}});
  for (uint32_t level = 0; level < ARC_MAX_DEPTH + 1; ++level)
    archive = InfoZip(folder, {"-0"}, {{"INNER" + std::to_string(level) + ".ZIP", archive}});
  uint32_t depth = 0;
  ArchiveResult last = ARC_OK;
  while (true) {
    Walk walk = WalkArchive(archive, depth);
    last = walk.opened;
    if (walk.opened != ARC_OK) break;
    ASSERT_EQ(walk.members.size(), 1u);
    EXPECT_EQ(walk.members[0].read, ARC_OK);
    archive = walk.members[0].bytes;
    ArchiveKind kind;
    if (ArchiveRecognise(archive.data(), archive.size(), &kind) != ARC_OK) break;
    ++depth;
  }
  EXPECT_EQ(last, ARC_TOO_DEEP) << ArchiveResultText(last);
  EXPECT_EQ(depth, ARC_MAX_DEPTH + 1);
}

TEST(Archive, AMemberReadsOnceAndOnlyIntoRoomForItAll) {
  fixture::Folder folder;
  Bytes zip = PythonZip(folder, "ZIP_DEFLATED", {{"A.ECG", Picture(16, 16, 1)}});
  ArchiveBytes bytes = {zip.data(), zip.size()};
  ArchiveSource source;
  ArchiveSourceOfBytes(&bytes, &source);
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
  ASSERT_EQ(ArchiveOpen(&source, 0, reader.get()), ARC_OK);
  ArchiveMember member;
  ASSERT_EQ(ArchiveNextMember(reader.get(), &member), ARC_OK);
  Bytes out(static_cast<size_t>(member.size));
  size_t got = 0;
  EXPECT_EQ(ArchiveReadMember(reader.get(), out.data(), out.size() - 1, &got), ARC_BUFFER_TOO_SMALL);
  EXPECT_EQ(ArchiveReadMember(reader.get(), out.data(), out.size(), &got), ARC_NOT_READABLE);
  EXPECT_EQ(ArchiveNextMember(reader.get(), &member), ARC_END);
  EXPECT_EQ(ArchiveNextMember(reader.get(), &member), ARC_END);
  ArchiveClose(reader.get());
  ArchiveClose(reader.get());
}

// The reader asks its source for what it needs, and a failing source ends
// the walk with the system's reason.
TEST(Archive, ASourceThatFailsEndsTheWalkWithItsReason) {
  fixture::Folder folder;
  Bytes zip = PythonZip(folder, "ZIP_STORED", TwoPictures());
  struct Failing {
    ArchiveBytes bytes;
    uint64_t fail_from;
  } failing = {{zip.data(), zip.size()}, CentralRecord(zip, "GOOD.ECG") - 40};
  ArchiveSource source;
  source.size = zip.size();
  source.context = &failing;
  source.read = [](void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
    Failing *f = static_cast<Failing *>(context);
    if (offset + bytes > f->fail_from) {
      errno = EIO;
      return false;
    }
    memcpy(to, f->bytes.bytes + offset, bytes);
    *got = bytes;
    return true;
  };
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
  EXPECT_EQ(ArchiveOpen(&source, 0, reader.get()), ARC_READ_FAILED);
  EXPECT_EQ(errno, EIO);
  ArchiveClose(reader.get());
}

}  // namespace
