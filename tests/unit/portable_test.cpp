// The portable decoder where ecgconv cannot show it directly: sizes past
// what a 32-bit host is granted, stopping, and the refusals by kind.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "portable/decode.h"
#include "portable/file.h"
#include "portable/source.h"
#include "tests/host/fixtures.h"

namespace {

using fixture::Bytes;

// The test's own folder, removed after.
class PortableTest : public ::testing::Test {
 protected:
  std::string Write(const std::string &name, const Bytes &bytes) { return folder_.Write(name, bytes); }
  fixture::Folder folder_;
  const std::string root = folder_.Root();
};

// 65534 x 65535 is 4 GiB of indices: past any 32-bit host, within a 64-bit
// process's reach. Only the rows the file holds are touched.
TEST_F(PortableTest, PicturesPastTwoGibibytesDecodeWhereMemoryAllows) {
  if (sizeof(size_t) < 8) GTEST_SKIP() << "a 32-bit process cannot hold it";
  Bytes file = fixture::Ecg(65534, 65535, fixture::Counting(70000, 3));
  EcgPicture picture;
  ASSERT_EQ(EcgDecodeBytes(file.data(), file.size(), nullptr, 0, EcgDecodeOptions(), &picture), ECG_OK);
  EXPECT_EQ(picture.width, 65534);
  EXPECT_EQ(picture.height, 65535);
  EXPECT_EQ(picture.rows_in_file, 1u);
  EXPECT_EQ(picture.indices[65533], static_cast<unsigned char>(3 + 65533));
  EXPECT_EQ(picture.indices[65534 + 1], static_cast<unsigned char>(3 + 65535));
  EXPECT_EQ(picture.indices[size_t(65534) * 65535 - 1], 0);
  EcgFreePicture(&picture);
  EXPECT_EQ(picture.indices, nullptr);
}

int StopAtSecondReport(void *context, uint32_t done, uint32_t total) {
  std::vector<uint32_t> *reports = static_cast<std::vector<uint32_t> *>(context);
  reports->push_back(done);
  EXPECT_EQ(total, 4000u);
  return reports->size() == 2 ? 1 : 0;
}

TEST_F(PortableTest, ProgressRisesToTheHeightAndCanStop) {
  // 4000 rows of 1000 bytes: several of the decoder's reads.
  std::string path = Write("big.ECG", fixture::Ecg(1000, 4000, Bytes(4000000, 9)));
  std::vector<uint32_t> reports;
  EcgDecodeOptions options;
  options.order = ECG_BOTTOM_UP;
  options.progress = StopAtSecondReport;
  options.progress_context = &reports;
  EcgPicture picture;
  EXPECT_EQ(EcgDecodeFile(path.c_str(), nullptr, options, &picture), ECG_STOPPED);
  EXPECT_EQ(picture.indices, nullptr);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_LT(reports[0], reports[1]);
  EXPECT_LT(reports[1], 4000u);
}

// The file is read in blocks that end inside rows; every row must still land
// whole, in the order and stride asked for.
TEST_F(PortableTest, RowsSplitAcrossReadsLandWhole) {
  const uint16_t width = 1001, height = 1500;  // 1.5 MB: blocks end mid-row
  Bytes body(size_t(width) * height);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 7 + i / 251);
  std::string path = Write("rows.ECG", fixture::Ecg(width, height, body));
  EcgDecodeOptions options;
  options.order = ECG_BOTTOM_UP;
  options.row_alignment = 4;
  EcgPicture picture;
  ASSERT_EQ(EcgDecodeFile(path.c_str(), nullptr, options, &picture), ECG_OK);
  ASSERT_EQ(picture.stride, 1004u);
  EXPECT_EQ(picture.rows_in_file, height);
  int wrong = 0;
  for (size_t row = 0; row < height; ++row) {
    const unsigned char *at = picture.indices + (height - 1 - row) * picture.stride;
    wrong += memcmp(at, body.data() + row * width, width) != 0;
    wrong += at[width] != 0 || at[width + 1] != 0 || at[width + 2] != 0;
  }
  EXPECT_EQ(wrong, 0);
  EcgFreePicture(&picture);
}

TEST_F(PortableTest, RefusalsSayWhatTheFileIs) {
  std::string palette = Write("p.EPL", fixture::Epl(16, 16, std::vector<uint16_t>(256, 0x1234)));
  std::string other = Write("o.ECG", fixture::Counting(100));
  std::string picture = Write("a.ECG", fixture::Ecg(2, 2, Bytes{1, 2, 3, 4}));
  std::string folder = root + "/folder.ECG";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  struct Case {
    std::string path;
    const char *palette;
    EcgResult result;
  } cases[] = {
      {palette, nullptr, ECG_IS_PALETTE},
      {other, nullptr, ECG_NOT_A_PICTURE},
      {folder, nullptr, ECG_IS_FOLDER},
      {root + "/missing.ECG", nullptr, ECG_CANNOT_OPEN},
      {picture, picture.c_str(), ECG_NOT_A_PALETTE},
      {picture, folder.c_str(), ECG_IS_FOLDER},
      {picture, palette.c_str(), ECG_OK},
  };
  for (const Case &c : cases) {
    EcgPicture decoded;
    EXPECT_EQ(EcgDecodeFile(c.path.c_str(), c.palette, EcgDecodeOptions(), &decoded), c.result) << c.path;
    EXPECT_EQ(decoded.indices != nullptr, c.result == ECG_OK) << c.path;
    if (c.result == ECG_CANNOT_OPEN) {
      EXPECT_EQ(errno, ENOENT);
    }
    EcgFreePicture(&decoded);
  }
  EXPECT_EQ(EcgReadTrailer(folder.c_str()).kind, TRAILER_NO_FILE);
  EXPECT_STRNE(EcgResultText(ECG_TOO_LARGE), EcgResultText(ECG_READ_FAILED));
}

// Of several names that match ignoring the case of ASCII letters, the first
// in byte order serves, wherever it stands in the list; bytes past ASCII
// match only themselves.
TEST(ChooseNameIgnoringCase, TheFirstMatchInByteOrderServes) {
  struct Case {
    const char *wanted;
    std::vector<const char *> names;
    long chosen;  // -1 for none
  } cases[] = {
      {"a.EPL", {"a.epl", "A.epl", "A.EPL", "b.EPL"}, 2},
      {"a.EPL", {"A.EPL", "a.epl"}, 0},
      {"default.epl", {"x.epl", "Default.Epl", "DEFAULT.EPL", "default.epl"}, 2},
      {"a.EPL", {"a.EPL.", "aa.EPL", "a.EP", "b.EPL"}, -1},
      {"\xe9.EPL", {"\xc9.EPL"}, -1},  // only ASCII letters fold
      {"\xe9.EPL", {"\xe9.epl", "\xe9.EPl"}, 1},
      {"a.EPL", {}, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(EcgChooseNameIgnoringCase(c.wanted, c.names.data(), c.names.size()), c.chosen) << c.wanted;
  }
}

// The lookup through the folder takes the same rule, listed afresh or from
// the run's listings, which read each folder once.
TEST_F(PortableTest, TheLookupServesTheFirstMatchInByteOrder) {
  // Written in an order that is not byte order, each its own colour.
  const char *names[] = {"a.epl", "A.epl", "A.EPL"};
  for (size_t i = 0; i < 3; ++i) Write(names[i], fixture::Epl(1, 1, {static_cast<uint16_t>(0x0842 * (i + 1))}));
  const std::string picture = Write("a.ECG", fixture::Ecg(1, 1, Bytes{0}));
  EcgFolderListings listings;
  for (EcgFolderListings *cache : {static_cast<EcgFolderListings *>(nullptr), &listings, &listings}) {
    PaletteTable table;
    std::string served;
    EXPECT_EQ(EcgLocatePalette(picture.c_str(), &table, &served, cache), PALETTE_FROM_COMPANION);
    EXPECT_EQ(served, root + "/A.EPL");
    EXPECT_EQ(table.entries[0].red, ConvertColourWord(0x0842 * 3).red);
  }
}

// One listings object serves a parallel batch: threads looking in the same
// folders at once all get the rule's answer.
TEST_F(PortableTest, FolderListingsServeManyThreadsAtOnce) {
  for (const char *folder : {"one", "two"}) {
    Write(std::string(folder) + "/p.ECG", fixture::Ecg(1, 1, Bytes{0}));
    Write(std::string(folder) + "/P.epl", fixture::Epl(1, 1, {0x07C0}));
    Write(std::string(folder) + "/Default.EPL", fixture::Epl(1, 1, {0xF800}));
  }
  EcgFolderListings listings;
  std::atomic<int> wrong(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const std::string folder = root + ((t + i) % 2 ? "/one/" : "/two/");
        PaletteTable table;
        std::string served;
        if (EcgLocatePalette((folder + "p.ECG").c_str(), &table, &served, &listings) != PALETTE_FROM_COMPANION ||
            served != folder + "P.epl") {
          ++wrong;
        }
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

int NoteLastReport(void *context, uint32_t done, uint32_t total) {
  *static_cast<std::pair<uint32_t, uint32_t> *>(context) = {done, total};
  return 0;
}

// Progress reaches the height even where the body ends early, as the
// header promises, by either route and in either row order.
TEST_F(PortableTest, ProgressReachesTheHeightOnATruncatedBody) {
  struct Case {
    uint16_t width, height;
    size_t body_bytes;
  } cases[] = {
      {1000, 3000, 1000 * 1500 + 7},  // ends mid-way, after several reads
      {1000, 3000, 0},                // the trailer alone
      {5, 4, 3},                      // ends inside the first row
  };
  for (const Case &c : cases) {
    const Bytes file = fixture::Ecg(c.width, c.height, Bytes(c.body_bytes, 5));
    const std::string path = Write("short.ECG", file);
    for (EcgRowOrder order : {ECG_TOP_DOWN, ECG_BOTTOM_UP}) {
      for (bool from_file : {false, true}) {
        std::pair<uint32_t, uint32_t> last = {0, 0};
        EcgDecodeOptions options;
        options.order = order;
        options.progress = NoteLastReport;
        options.progress_context = &last;
        EcgPicture picture;
        EcgResult result = from_file ? EcgDecodeFile(path.c_str(), nullptr, options, &picture)
                                     : EcgDecodeBytes(file.data(), file.size(), nullptr, 0, options, &picture);
        ASSERT_EQ(result, ECG_OK);
        EXPECT_EQ(last.first, c.height) << c.body_bytes << " bytes, " << (from_file ? "file" : "bytes");
        EXPECT_EQ(last.second, c.height);
        EcgFreePicture(&picture);
      }
    }
  }
}

// A picture opened and classified once decodes from that open file: what
// its name comes to name meanwhile (another picture, nothing) changes
// nothing, and its palette is still looked for beside it by name.
TEST_F(PortableTest, AnOpenedPictureDecodesFromTheFileItOpened) {
  const std::string path = Write("a.ECG", fixture::Ecg(3, 2, Bytes{1, 2, 3, 4, 5, 6}));
  Write("a.EPL", fixture::Epl(16, 16, std::vector<uint16_t>(256, 0xFFFE)));
  for (const char *meanwhile : {"replaced", "removed"}) {
    SCOPED_TRACE(meanwhile);
    EcgFile file;
    ASSERT_EQ(file.Open(path.c_str()), ECG_OK);
    EXPECT_EQ(file.trailer().kind, TRAILER_IMAGE);
    EXPECT_EQ(file.trailer().width, 3);
    EXPECT_EQ(file.file_bytes(), 6u + TRAILER_BYTES);
    const std::string moved = root + "/moved.ECG";
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    if (std::string(meanwhile) == "replaced") Write("a.ECG", fixture::Ecg(1, 1, Bytes{9}));
    EcgPicture picture;
    ASSERT_EQ(EcgDecodeOpenFile(file, nullptr, EcgDecodeOptions(), &picture), ECG_OK);
    EXPECT_EQ(Bytes(picture.indices, picture.indices + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(picture.palette_source, PALETTE_FROM_COMPANION);
    EXPECT_EQ(picture.palette.entries[0].red, 255);
    EcgFreePicture(&picture);
    unlink(path.c_str());
    ASSERT_EQ(rename(moved.c_str(), path.c_str()), 0);
  }
  EcgFile palette;
  ASSERT_EQ(palette.Open((root + "/a.EPL").c_str()), ECG_OK);
  EcgPicture picture;
  EXPECT_EQ(EcgDecodeOpenFile(palette, nullptr, EcgDecodeOptions(), &picture), ECG_IS_PALETTE);
  EcgFile missing;
  EXPECT_EQ(missing.Open((root + "/none.ECG").c_str()), ECG_CANNOT_OPEN);
  EXPECT_EQ(missing.trailer().kind, TRAILER_NO_FILE);
}

// The steps every source shares, on a source of the test's own that fails
// at a chosen offset: a failed read is ECG_READ_FAILED at each step, with
// nothing kept; reads past the end give fewer bytes, never a failure.
struct FailingSource {
  Bytes bytes;
  uint64_t broken;  // a read of this byte fails
};

bool ReadFailing(void *context, uint64_t offset, unsigned char *to, size_t count, size_t *got) {
  const FailingSource *source = static_cast<const FailingSource *>(context);
  if (offset <= source->broken && source->broken - offset < count) return false;
  *got = offset >= source->bytes.size() ? 0 : std::min<size_t>(count, source->bytes.size() - offset);
  if (*got > 0) memcpy(to, source->bytes.data() + offset, *got);
  return true;
}

TEST(SourceSteps, AFailedReadFailsTheStepAndKeepsNothing) {
  const Bytes picture = fixture::Ecg(4, 4, fixture::Counting(16));
  const Bytes palette = fixture::Epl(16, 16, std::vector<uint16_t>(256, 0xFFFE));
  struct Case {
    const char *what;
    const Bytes *file;
    uint64_t broken;
    EcgResult classify, palette, body;
  } cases[] = {
      {"picture, reads whole", &picture, UINT64_MAX, ECG_OK, ECG_NOT_A_PALETTE, ECG_OK},
      {"picture, the body fails", &picture, 10, ECG_OK, ECG_NOT_A_PALETTE, ECG_READ_FAILED},
      {"picture, the trailer fails", &picture, 20, ECG_READ_FAILED, ECG_READ_FAILED, ECG_READ_FAILED},
      {"palette, reads whole", &palette, UINT64_MAX, ECG_OK, ECG_OK, ECG_OK},
      {"palette, its body fails", &palette, 100, ECG_OK, ECG_READ_FAILED, ECG_READ_FAILED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FailingSource failing = {*c.file, c.broken};
    const EcgSource source = {ReadFailing, &failing, c.file->size()};
    TrailerInfo trailer = {TRAILER_NO_FILE, 0, 0};
    EXPECT_EQ(EcgClassifySource(source, &trailer), c.classify);
    PaletteTable table;
    SetGreyRamp(&table);
    EXPECT_EQ(EcgReadPalette(source, &table), c.palette);
    if (c.palette != ECG_OK) {
      EXPECT_EQ(table.entries[7].red, 7) << "a failed palette changed the table";
    }
    if (c.classify != ECG_OK || trailer.kind != TRAILER_IMAGE) continue;
    EcgPicture decoded;
    EXPECT_EQ(EcgDecodeSource(source, trailer, EcgDecodeOptions(), &decoded), c.body);
    EXPECT_EQ(decoded.indices != nullptr, c.body == ECG_OK);
    EcgFreePicture(&decoded);
  }
  // A raw palette shorter than its 512 bytes: the step asks past the end and
  // gets what there is; the entries it does not reach are black.
  const Bytes short_raw = {0xFF, 0xFE, 0xFF, 0xFE};
  const EcgBytes bytes = {short_raw.data(), short_raw.size()};
  PaletteTable table;
  SetGreyRamp(&table);
  ASSERT_EQ(EcgReadPalette(EcgBytesSource(&bytes), &table), ECG_OK);
  EXPECT_EQ(table.entries[1].red, 255);
  EXPECT_EQ(table.entries[2].red, 0);
}

}  // namespace
