// The disk-image reader on images made by the tests' own writer in every
// container, on images mtools writes, and on damaged images.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "diskimage/diskimage.h"
#include "gtest/gtest.h"
#include "tests/diskimage/image_writer.h"
#include "tests/host/fixtures.h"
#include "tests/host/program_run.h"

using disk_fixture::Bytes;
using disk_fixture::Layout;
using disk_fixture::VolumeWriter;

namespace {

// 表示用の画像ファイル (20 bytes of Shift-JIS) cut to 18, with 表's second byte 0x5C.
const std::string kLongName = std::string("\x95\x5c\x8e\xa6\x97\x70\x82\xcc\x89\xe6\x91\x9c\x83\x74\x83\x40\x83\x43", 18) + ".ECG";
const std::string kSjisFolder = "\x83\x74\x83\x48\x83\x8b\x83\x5f";  // フォルダ

Bytes Pattern(size_t count, unsigned seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
  return bytes;
}

struct Listed {
  DiskEntry entry;
  Bytes content;
};

struct Listing {
  DiskResult opened = DISK_NOT_AN_IMAGE, walked = DISK_NOT_AN_IMAGE;
  DiskImage image;
  std::map<std::string, Listed> entries;  // by "volume:folder/name"

  const Listed &At(const std::string &key) const {
    auto found = entries.find(key);
    if (found == entries.end()) {
      ADD_FAILURE() << "not listed: " << key;
      static Listed none;
      return none;
    }
    return found->second;
  }
};

int Collect(void *context, const DiskEntry *entry) {
  auto *listing = static_cast<Listing *>(context);
  std::string key = std::to_string(entry->volume) + ":" + entry->folder + (entry->folder[0] ? "/" : "") + entry->name;
  Listed &listed = listing->entries[key];
  listed.entry = *entry;
  if (entry->result == DISK_OK && !(entry->attributes & DISK_ATTRIBUTE_FOLDER)) {
    listed.content.resize(entry->size);
    EXPECT_EQ(DiskReadFile(&listing->image, entry, listed.content.data(), listed.content.size()), DISK_OK) << key;
  }
  return 0;
}

Listing List(const Bytes &bytes, const char *name = nullptr) {
  Listing listing;
  listing.opened = DiskOpen(bytes.data(), bytes.size(), name, &listing.image);
  if (listing.opened == DISK_OK) listing.walked = DiskWalk(&listing.image, Collect, &listing);
  return listing;
}

// What every round trip puts in a volume, and expects back.
struct Content {
  std::map<std::string, Bytes> files;  // path -> bytes
  std::vector<std::string> folders;
};

Content StandardContent(unsigned seed) {
  Content content;
  content.files["PICTURE.ECG"] = Pattern(3000, seed);
  content.files["EMPTY.TXT"] = Bytes();
  content.files["A/B/DEEP.EPL"] = Pattern(512, seed + 1);
  content.files[kSjisFolder + "/" + kLongName] = Pattern(2100, seed + 2);
  content.files["A/FRAGMENT.ECG"] = Pattern(5 * 1024 + 17, seed + 3);
  content.folders = {"A", "A/B", kSjisFolder};
  return content;
}

Bytes Write(const Layout &layout, const Content &content, VolumeWriter *writer_out = nullptr) {
  VolumeWriter writer(layout);
  for (const auto &folder : content.folders) writer.AddFolder(folder);
  for (const auto &file : content.files) {
    bool fragmented = file.first.find("FRAGMENT") != std::string::npos;
    writer.AddFile(file.first, file.second, fragmented);
  }
  writer.AddDeleted("A/GONE.ECG", Pattern(1500, 99));
  writer.AddDeleted("GONE2.EPL", Pattern(100, 98));
  Bytes volume = writer.Build();
  if (writer_out) *writer_out = writer;
  return volume;
}

void ExpectExactly(const Listing &listing, uint32_t volume, const Content &content) {
  size_t seen = 0;
  for (const auto &listed : listing.entries) {
    if (listed.second.entry.volume != volume) continue;
    ++seen;
    std::string path = listed.first.substr(listed.first.find(':') + 1);
    EXPECT_EQ(listed.second.entry.result, DISK_OK) << path;
    if (listed.second.entry.attributes & DISK_ATTRIBUTE_FOLDER) {
      EXPECT_NE(std::find(content.folders.begin(), content.folders.end(), path), content.folders.end()) << path;
    } else {
      auto want = content.files.find(path);
      ASSERT_NE(want, content.files.end()) << "listed but never written: " << path;
      EXPECT_EQ(listed.second.content, want->second) << path;
    }
  }
  EXPECT_EQ(seen, content.files.size() + content.folders.size());
}

TEST(DiskImage, EveryContainerListsExactlyWhatWasWritten) {
  Content content = StandardContent(1);
  Bytes volume = Write(disk_fixture::TwoHdLayout(), content);
  struct Case {
    const char *what;
    Bytes image;
    const char *name;
    DiskContainer container;
  } cases[] = {
      {"XDF", disk_fixture::Xdf(volume), "GAME.XDF", DISK_CONTAINER_XDF},
      {"XDF of another name, known by its size", disk_fixture::Xdf(volume), "game.img", DISK_CONTAINER_XDF},
      {"DIM with its unused last tracks left out", disk_fixture::Dim(volume, {150, 151, 152, 153}), nullptr,
       DISK_CONTAINER_DIM},
      {"D88, sectors out of order", disk_fixture::D88(volume), "GAME.88D", DISK_CONTAINER_D88},
      {"HDF", disk_fixture::Hdf({volume}), "HD.HDF", DISK_CONTAINER_HDF},
      {"HDF whose table counts 256-byte sectors", disk_fixture::Hdf({volume}, 256), "HD.HDF", DISK_CONTAINER_HDF},
      {"HDS behind another system's partitions", disk_fixture::Hds({volume}, 2), "HD.HDS", DISK_CONTAINER_HDS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Listing listing = List(c.image, c.name);
    ASSERT_EQ(listing.opened, DISK_OK) << DiskResultText(listing.opened);
    EXPECT_EQ(listing.image.container, c.container);
    ASSERT_EQ(listing.walked, DISK_OK) << DiskResultText(listing.walked);
    EXPECT_EQ(listing.image.volume_count, 1u);
    EXPECT_EQ(listing.image.volumes[0].fat_bits, 12u);
    EXPECT_EQ(listing.image.volumes[0].human68k_boot_sector, 1);
    ExpectExactly(listing, 0, content);
  }
}

TEST(DiskImage, EntriesKeepTheirNamesSizesAttributesAndDates) {
  Listing listing = List(disk_fixture::Xdf(Write(disk_fixture::TwoHdLayout(), StandardContent(2))));
  const Listed &long_name = listing.At("0:" + kSjisFolder + "/" + kLongName);
  EXPECT_EQ(std::string(long_name.entry.name), kLongName);  // all 18 + 3 bytes, 0x5C kept
  EXPECT_EQ(std::string(long_name.entry.folder), kSjisFolder);
  EXPECT_EQ(long_name.entry.depth, 1u);
  EXPECT_EQ(long_name.entry.size, 2100u);
  EXPECT_EQ(long_name.entry.attributes, DISK_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(long_name.entry.date, ((1993 - 1980) << 9) | (3 << 5) | 21);
  EXPECT_EQ(long_name.entry.time, (12 << 11) | (34 << 5) | 28);
  const Listed &folder = listing.At("0:A/B");
  EXPECT_EQ(folder.entry.attributes, DISK_ATTRIBUTE_FOLDER);
  EXPECT_EQ(folder.entry.depth, 1u);
  EXPECT_EQ(listing.entries.count("0:A/GONE.ECG"), 0u);
  EXPECT_EQ(listing.entries.count("0:GONE2.EPL"), 0u);
}

TEST(DiskImage, FragmentedFileFollowsItsChainNotItsNeighbours) {
  VolumeWriter writer(disk_fixture::TwoHdLayout());
  writer.AddFile("A/FRAGMENT.ECG", Pattern(5 * 1024 + 17, 4), true);
  Bytes volume = writer.Build();
  const auto &clusters = writer.Where("A/FRAGMENT.ECG").clusters;
  ASSERT_EQ(clusters.size(), 6u);
  EXPECT_GT(clusters[0], clusters[1] + 1);  // apart and falling: no reader can guess them
  Listing listing = List(disk_fixture::Xdf(volume));
  EXPECT_EQ(listing.At("0:A/FRAGMENT.ECG").content, Pattern(5 * 1024 + 17, 4));
}

TEST(DiskImage, SixteenBitFatAndSeveralPartitions) {
  Content small = StandardContent(5);
  Content large = StandardContent(6);
  large.files["BIG.BIN"] = Pattern(4100 * 1024, 7);  // pushes what follows past cluster 4095
  large.files["ZLAST.ECG"] = Pattern(4000, 8);
  Bytes fat12 = Write(disk_fixture::TwoHdLayout(), small);
  VolumeWriter writer(disk_fixture::Fat16Layout());
  Bytes fat16 = Write(disk_fixture::Fat16Layout(), large, &writer);
  ASSERT_GT(writer.Where("ZLAST.ECG").first_cluster, 4095u);
  for (const Bytes &image : {disk_fixture::Hds({fat12, fat16}), disk_fixture::Hdf({fat12, fat16})}) {
    Listing listing = List(image);
    ASSERT_EQ(listing.opened, DISK_OK);
    ASSERT_EQ(listing.walked, DISK_OK);
    ASSERT_EQ(listing.image.volume_count, 2u);
    EXPECT_EQ(listing.image.volumes[0].fat_bits, 12u);
    EXPECT_EQ(listing.image.volumes[1].fat_bits, 16u);
    ExpectExactly(listing, 0, small);
    ExpectExactly(listing, 1, large);
  }
}

TEST(DiskImage, MsDosParameterBlockServesToo) {
  Layout layout = disk_fixture::TwoHdLayout();
  layout.human68k_boot_sector = false;
  Content content = StandardContent(9);
  Listing listing = List(disk_fixture::Xdf(Write(layout, content)));
  ASSERT_EQ(listing.walked, DISK_OK);
  EXPECT_EQ(listing.image.volumes[0].human68k_boot_sector, 0);
  ExpectExactly(listing, 0, content);
}

// --- Written by mtools, an independent FAT writer ---

// One mtools command on `image`, with its checks of the host's drive
// geometry left out (the image is no drive).
void Mtools(const std::string &tool, const std::string &image, const std::vector<std::string> &arguments) {
  std::vector<std::string> line = {"-i", image};
  line.insert(line.end(), arguments.begin(), arguments.end());
  test_run::RunSettings settings;
  settings.environment = {"MTOOLS_SKIP_CHECK=1", "MTOOLS_NO_VFAT=1"};
  test_run::ProgramRun run = test_run::RunProgram("/usr/bin/" + tool, line, settings);
  EXPECT_EQ(run.status, 0) << tool << "\n" << run.out << run.err;
}

Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// mtools writes MS-DOS boot sectors and 8.3 names only, so this checks the
// FAT and folder code against another writer, not Human68k's boot sector or
// its 18 + 3 names. Deleting a file and then copying a larger one in makes
// mtools itself fragment it into the hole.
void MtoolsRoundTrip(const std::string &format, const char *wrap, uint32_t fat_bits) {
  fixture::Folder folder;
  const std::string image = folder.Path("volume.img");
  std::map<std::string, Bytes> want = {
      {"KEEP.ECG", Pattern(3000, 11)}, {"BIG.ECG", Pattern(9000, 12)}, {"SUB/INNER.EPL", Pattern(512, 13)},
      {"SUB/DEEPER/LAST.ECG", Pattern(1, 14)}};
  const std::string hole = folder.Write("hole", Pattern(4096, 15));
  std::map<std::string, std::string> loose;  // each file of `want` written beside the image
  for (const auto &file : want) loose[file.first] = folder.Write(file.first.substr(file.first.find_last_of('/') + 1), file.second);
  std::vector<std::string> geometry;
  std::istringstream words(format);
  for (std::string word; words >> word;) geometry.push_back(word);
  geometry.push_back("::");
  geometry.insert(geometry.begin(), "-C");  // a new image file
  Mtools("mformat", image, geometry);
  Mtools("mcopy", image, {hole, "::HOLE.BIN"});
  Mtools("mcopy", image, {loose["KEEP.ECG"], "::KEEP.ECG"});
  Mtools("mdel", image, {"::HOLE.BIN"});
  Mtools("mcopy", image, {loose["BIG.ECG"], "::BIG.ECG"});
  Mtools("mmd", image, {"::SUB"});
  Mtools("mmd", image, {"::SUB/DEEPER"});
  Mtools("mcopy", image, {loose["SUB/INNER.EPL"], "::SUB/INNER.EPL"});
  Mtools("mcopy", image, {loose["SUB/DEEPER/LAST.ECG"], "::SUB/DEEPER/LAST.ECG"});
  Bytes volume = ReadFile(image);
  ASSERT_FALSE(volume.empty());
  Bytes container = strcmp(wrap, "xdf") == 0 ? volume : disk_fixture::Hds({volume});
  Listing listing = List(container, strcmp(wrap, "xdf") == 0 ? "MTOOLS.XDF" : "MTOOLS.HDS");
  ASSERT_EQ(listing.opened, DISK_OK) << DiskResultText(listing.opened);
  ASSERT_EQ(listing.walked, DISK_OK) << DiskResultText(listing.walked);
  EXPECT_EQ(listing.image.volumes[0].human68k_boot_sector, 0);
  EXPECT_EQ(listing.image.volumes[0].fat_bits, fat_bits);
  size_t files = 0;
  for (const auto &listed : listing.entries) {
    std::string path = listed.first.substr(2);
    EXPECT_EQ(listed.second.entry.result, DISK_OK) << path;
    if (listed.second.entry.attributes & DISK_ATTRIBUTE_FOLDER) {
      EXPECT_TRUE(path == "SUB" || path == "SUB/DEEPER") << path;
      continue;
    }
    ++files;
    ASSERT_TRUE(want.count(path)) << "listed but never copied: " << path;
    EXPECT_EQ(listed.second.content, want[path]) << path;
  }
  EXPECT_EQ(files, want.size());
}

TEST(DiskImage, Fat12WrittenByMtoolsInTheTwoHdGeometry) {
  // Human68k's 2HD: 77 x 2 x 8 sectors of 1,024 bytes, 192 root entries, 1 sector a cluster.
  MtoolsRoundTrip("-t 77 -h 2 -s 8 -S 3 -r 6 -c 1", "xdf", 12);
}

TEST(DiskImage, Fat16WrittenByMtoolsInsideAScsiImage) {
  MtoolsRoundTrip("-T 4400 -h 2 -s 8 -S 3 -r 16 -c 1", "hds", 16);
}

// --- Damaged images ---

struct Damage {
  const char *what;
  std::function<Bytes(VolumeWriter &, Bytes volume)> make;  // the image, from the standard volume
  const char *name;
  std::string entry;      // the entry that must carry `result`; "" for the open or the walk
  DiskResult result;
  const char *text;
};

Layout kTwoHd = disk_fixture::TwoHdLayout();

void SetSize(Bytes *volume, size_t entry_offset, uint32_t size) {
  unsigned char *at = volume->data() + entry_offset + 0x1C;
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(size >> (8 * i));
}
void SetFirstCluster(Bytes *volume, size_t entry_offset, uint32_t cluster) {
  (*volume)[entry_offset + 0x1A] = static_cast<unsigned char>(cluster);
  (*volume)[entry_offset + 0x1B] = static_cast<unsigned char>(cluster >> 8);
}

TEST(DiskImage, DamagedImagesGetTheirErrorAndTheRestStillReads) {
  const std::vector<Damage> damages = {
      {"a chain that loops",
       [](VolumeWriter &w, Bytes v) {
         const auto &c = w.Where("A/FRAGMENT.ECG").clusters;
         disk_fixture::WriteFat(&v, kTwoHd, c.back(), c.front());
         return disk_fixture::Xdf(v);
       },
       nullptr, "A/FRAGMENT.ECG", DISK_CHAIN_LOOPS, "its cluster chain loops back on itself"},
      {"a chain that runs past the file system",
       [](VolumeWriter &w, Bytes v) {
         disk_fixture::WriteFat(&v, kTwoHd, w.Where("PICTURE.ECG").clusters[1], 0xFF0);
         return disk_fixture::Xdf(v);
       },
       nullptr, "PICTURE.ECG", DISK_CHAIN_OUTSIDE, "its cluster chain runs past the end of the file system"},
      {"a chain that runs into another file's",
       [](VolumeWriter &w, Bytes v) {
         // Folder A is walked before PICTURE.ECG, so the later file is the one at fault.
         disk_fixture::WriteFat(&v, kTwoHd, w.Where("PICTURE.ECG").clusters[0], w.Where("A/FRAGMENT.ECG").clusters[2]);
         return disk_fixture::Xdf(v);
       },
       nullptr, "PICTURE.ECG", DISK_CHAIN_CROSSES, "its cluster chain crosses another file's"},
      {"a chain that ends in a free cluster",
       [](VolumeWriter &w, Bytes v) {
         disk_fixture::WriteFat(&v, kTwoHd, w.Where("PICTURE.ECG").clusters[0], 0);
         return disk_fixture::Xdf(v);
       },
       nullptr, "PICTURE.ECG", DISK_CHAIN_BROKEN, "its cluster chain ends in a free or bad cluster"},
      {"a size larger than the chain",
       [](VolumeWriter &w, Bytes v) {
         SetSize(&v, w.Where("PICTURE.ECG").entry_offset, 3 * 1024 + 1);
         return disk_fixture::Xdf(v);
       },
       nullptr, "PICTURE.ECG", DISK_SIZE_PAST_CHAIN, "its size is larger than its cluster chain"},
      {"a folder naming the root as its own cluster",
       [](VolumeWriter &w, Bytes v) {
         SetFirstCluster(&v, w.Where("A").entry_offset, 0);
         return disk_fixture::Xdf(v);
       },
       nullptr, "A", DISK_FOLDER_IN_ITSELF, "the folder contains itself"},
      {"a folder naming the folder above it",
       [](VolumeWriter &w, Bytes v) {
         SetFirstCluster(&v, w.Where("A/B").entry_offset, w.Where("A").first_cluster);
         return disk_fixture::Xdf(v);
       },
       nullptr, "A/B", DISK_FOLDER_IN_ITSELF, "the folder contains itself"},
      {"an image cut short in a file's clusters",
       [](VolumeWriter &w, Bytes v) {
         v = disk_fixture::Xdf(v);
         const auto &c = w.Where("A/FRAGMENT.ECG").clusters;
         v.resize((kTwoHd.DataSector() + (c.front() - 2)) * 1024 + 100);
         return v;
       },
       "CUT.XDF", "A/FRAGMENT.ECG", DISK_TRUNCATED,
       "the disk image is truncated: it ends before a sector the file system uses"},
      {"an image cut short in its root folder",
       [](VolumeWriter &, Bytes v) {
         v.resize(kTwoHd.RootSector() * 1024 + 10);
         return v;
       },
       "CUT.XDF", "", DISK_TRUNCATED, "the disk image is truncated: it ends before a sector the file system uses"},
      {"a DIM leaving out a track a file lies in",
       [](VolumeWriter &w, Bytes v) {
         uint32_t sector = kTwoHd.DataSector() + w.Where("PICTURE.ECG").clusters[0] - 2;
         return disk_fixture::Dim(v, {sector / 8});
       },
       nullptr, "PICTURE.ECG", DISK_SECTOR_MISSING, "it lies in a track or sector the disk image leaves out"},
      {"a DIM of a media type no X680x0 drive has",
       [](VolumeWriter &, Bytes v) {
         Bytes image = disk_fixture::Dim(v);
         image[0] = 0x42;
         return image;
       },
       nullptr, "", DISK_BAD_CONTAINER, "the disk image's header or partition table is damaged"},
      {"a D88 whose track lies past its end",  // the file in that track: the rest reads
       [](VolumeWriter &w, Bytes v) {
         uint32_t sector = kTwoHd.DataSector() + w.Where("PICTURE.ECG").clusters[0] - 2;
         Bytes image = disk_fixture::D88(v);
         image[0x20 + 4 * (sector / 8) + 3] = 0x7F;
         return image;
       },
       nullptr, "PICTURE.ECG", DISK_BAD_CONTAINER, "the disk image's header or partition table is damaged"},
      {"a D88 cut short in its first sector",
       [](VolumeWriter &, Bytes v) {
         Bytes image = disk_fixture::D88(v);
         image.resize(0x2B0 + 10);
         return image;
       },
       nullptr, "", DISK_TRUNCATED, "the disk image is truncated: it ends before a sector the file system uses"},
      {"a D88 cut short before a file's track",
       [](VolumeWriter &w, Bytes v) {
         uint32_t sector = kTwoHd.DataSector() + w.Where("PICTURE.ECG").clusters[0] - 2;
         Bytes image = disk_fixture::D88(v);
         image.resize(0x2B0 + (sector / 8) * 8 * (16 + 1024));
         return image;
       },
       nullptr, "PICTURE.ECG", DISK_TRUNCATED, "the disk image is truncated: it ends before a sector the file system uses"},
      {"a SCSI image without its partition table",
       [](VolumeWriter &, Bytes v) {
         Bytes image = disk_fixture::Hds({v});
         memcpy(image.data() + 0x800, "NONE", 4);
         return image;
       },
       nullptr, "", DISK_BAD_CONTAINER, "the disk image's header or partition table is damaged"},
      {"a 2HD image of zeros",
       [](VolumeWriter &, Bytes) { return Bytes(1261568, 0); }, nullptr, "", DISK_NO_FILE_SYSTEM,
       "no Human68k file system where the volume starts"},
      {"bytes of no container",
       [](VolumeWriter &, Bytes) { return Pattern(5000, 1); }, "notes.txt", "", DISK_NOT_AN_IMAGE,
       "not a disk image this reader knows (XDF, DIM, D88, HDF, HDS)"},
  };
  for (const Damage &damage : damages) {
    SCOPED_TRACE(damage.what);
    VolumeWriter writer(kTwoHd);
    Bytes volume = Write(kTwoHd, StandardContent(20), &writer);
    Listing listing = List(damage.make(writer, volume), damage.name);
    EXPECT_STREQ(DiskResultText(damage.result), damage.text);
    if (damage.entry.empty()) {
      DiskResult failure = listing.opened != DISK_OK ? listing.opened : listing.walked;
      EXPECT_EQ(failure, damage.result) << DiskResultText(failure);
      continue;
    }
    ASSERT_EQ(listing.opened, DISK_OK);
    EXPECT_EQ(listing.walked, DISK_OK) << DiskResultText(listing.walked);
    EXPECT_EQ(listing.At("0:" + damage.entry).entry.result, damage.result)
        << DiskResultText(listing.At("0:" + damage.entry).entry.result);
    // Everything else still lists, and what lists as readable reads (Collect checks).
    size_t readable = 0;
    for (const auto &listed : listing.entries) readable += listed.second.entry.result == DISK_OK;
    EXPECT_GE(readable, 3u);
  }
}

TEST(DiskImage, OnePartitionsDamageLeavesTheOthersReadable) {
  Content first = StandardContent(30), second = StandardContent(31);
  Bytes physically_first = Write(kTwoHd, first), physically_second = Write(kTwoHd, second);
  Bytes image = disk_fixture::Hds({physically_first, physically_second});
  // The table lists the later partition first; the image then ends inside that partition's root folder.
  std::swap_ranges(image.begin() + 0x810, image.begin() + 0x820, image.begin() + 0x820);
  size_t later_start = (static_cast<size_t>(image[0x818 + 1]) << 16 | image[0x818 + 2] << 8 | image[0x818 + 3]) * 1024;
  image.resize(later_start + kTwoHd.RootSector() * 1024 + 10);
  Listing listing = List(image);
  ASSERT_EQ(listing.opened, DISK_OK);
  ASSERT_EQ(listing.image.volume_count, 2u);
  EXPECT_EQ(listing.walked, DISK_TRUNCATED);
  ExpectExactly(listing, 1, first);

  // A partition that starts past the image's end is left out at once.
  Bytes short_image = disk_fixture::Hds({physically_first, physically_second});
  short_image.resize(later_start + 16);
  Listing opened = List(short_image);
  ASSERT_EQ(opened.opened, DISK_OK);
  EXPECT_EQ(opened.image.volume_count, 1u);
  ExpectExactly(opened, 0, first);
}

TEST(DiskImage, NestingPastTheBoundStopsThere) {
  VolumeWriter writer(kTwoHd);
  std::string path = "D";
  for (int level = 1; level < DISK_MAX_DEPTH + 3; ++level) path += "/D";
  writer.AddFile(path + "/X.ECG", Pattern(10, 1));
  Listing listing = List(disk_fixture::Xdf(writer.Build()));
  ASSERT_EQ(listing.walked, DISK_OK);
  size_t too_deep = 0, deepest = 0;
  for (const auto &listed : listing.entries) {
    too_deep += listed.second.entry.result == DISK_TOO_DEEP;
    deepest = std::max<size_t>(deepest, listed.second.entry.depth);
  }
  EXPECT_EQ(too_deep, 1u);
  EXPECT_EQ(deepest, static_cast<size_t>(DISK_MAX_DEPTH));
}

TEST(DiskImage, VisitorStopsTheWalk) {
  Bytes image = disk_fixture::Xdf(Write(kTwoHd, StandardContent(3)));
  DiskImage opened;
  ASSERT_EQ(DiskOpen(image.data(), image.size(), nullptr, &opened), DISK_OK);
  int calls = 0;
  auto stop_at_second = [](void *context, const DiskEntry *) { return ++*static_cast<int *>(context) == 2 ? 1 : 0; };
  EXPECT_EQ(DiskWalk(&opened, stop_at_second, &calls), DISK_STOPPED);
  EXPECT_EQ(calls, 2);
}

TEST(DiskImage, ReadFileRefusesASmallBuffer) {
  Bytes image = disk_fixture::Xdf(Write(kTwoHd, StandardContent(4)));
  Listing listing = List(image);
  const Listed &picture = listing.At("0:PICTURE.ECG");
  Bytes small(picture.entry.size - 1);
  EXPECT_EQ(DiskReadFile(&listing.image, &picture.entry, small.data(), small.size()), DISK_BUFFER_TOO_SMALL);
}

}  // namespace
