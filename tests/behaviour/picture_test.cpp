// GetPicture: the DIB it hands over, its progress reports and its failures.
#include <atomic>
#include <thread>

#include "tests/behaviour/suite.h"

namespace {

// The stand-in refuses what a 32-bit process could not get; only a real
// 64-bit Windows host may grant blocks of 2 GiB and more.
#if defined(_WIN32) && UINTPTR_MAX > 0xFFFFFFFFu
const bool kHostRefusesHugeBlocks = false;
#else
const bool kHostRefusesHugeBlocks = true;
#endif

void ExpectHeader(const Decoded &out, uint32_t width, uint32_t height) {
  ASSERT_EQ(out.header_bytes.size(), 1068u);
  EXPECT_EQ(out.U32(0), 40u);       // biSize
  EXPECT_EQ(out.U32(4), width);     // biWidth
  EXPECT_EQ(out.U32(8), height);    // biHeight: positive, bottom row first
  EXPECT_EQ(out.U16(12), 1u);       // biPlanes
  EXPECT_EQ(out.U16(14), 8u);       // biBitCount
  EXPECT_EQ(out.U32(16), 0u);       // BI_RGB
  EXPECT_EQ(out.U32(20), ((width + 3) & ~3u) * height);  // biSizeImage
  for (size_t offset = 24; offset < 40; offset += 4) EXPECT_EQ(out.U32(offset), 0u) << offset;
  EXPECT_EQ(out.U32(1064), 0u);
}

std::vector<int> Dones() {
  std::vector<int> dones;
  for (const ProgressCall &call : ProgressRecorder::calls) dones.push_back(call.done);
  return dones;
}

class GetPictureTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ProgressRecorder::Reset();
  }
};

TEST_F(GetPictureTest, ThreeByTwoLandsBottomUpAtAStrideOfFour) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(3, 2, Bytes{1, 2, 3, 4, 5, 6}));
  Decoded out = Decode(picture, 0, &ProgressRecorder::Callback, 0x5EED);
  ASSERT_EQ(out.result, PLUGIN_OK);
  ExpectHeader(out, 3, 2);
  EXPECT_EQ(out.bits_bytes, (Bytes{4, 5, 6, 0, 1, 2, 3, 0, 0, 0, 0, 0}));
  ASSERT_EQ(ProgressRecorder::calls.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(ProgressRecorder::calls[k].done, k);
    EXPECT_EQ(ProgressRecorder::calls[k].total, 2);  // the height
    EXPECT_EQ(ProgressRecorder::calls[k].data, 0x5EED);
  }
  EXPECT_EQ(out.locked_after_call, 0u);
  EXPECT_EQ(host::AllocationRequests(), (std::vector<size_t>{1068, 12}));
}

TEST_F(GetPictureTest, DataWordReachesTheProgressFunctionWhole) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(1, 2, Bytes{1, 2}));
  // A 64-bit host's data word may be a pointer above 4 GiB.
  const LONG_PTR data = sizeof(LONG_PTR) == 8 ? static_cast<LONG_PTR>(0x123456789ABCDEF0ull) : 0x9ABCDEF0;
  Decoded out = Decode(picture, 0, &ProgressRecorder::Callback, data);
  ASSERT_EQ(out.result, PLUGIN_OK);
  ASSERT_EQ(ProgressRecorder::calls.size(), 2u);
  for (const ProgressCall &call : ProgressRecorder::calls) EXPECT_EQ(call.data, data);
  EXPECT_EQ(sizeof(PictureInfo), sizeof(void *) == 8 ? 32u : 26u);
}

TEST_F(GetPictureTest, FourByThreeNeedsNoPaddingButGetsTheSpareBytes) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(4, 3, fixture::Counting(12, 1)));
  Decoded out = Decode(picture);
  ASSERT_EQ(out.result, PLUGIN_OK);
  ExpectHeader(out, 4, 3);
  EXPECT_EQ(out.bits_bytes, (Bytes{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(GetPictureTest, ColourTableComesFromTheCompanionByteForByte) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(1, 1, Bytes{7}));
  std::vector<uint16_t> words(256);
  for (size_t i = 0; i < 256; ++i) words[i] = static_cast<uint16_t>(i * 257);
  folder.Write("a.EPL", fixture::Epl(16, 16, words));
  Decoded out = Decode(picture);
  ASSERT_EQ(out.result, PLUGIN_OK);
  EXPECT_EQ(out.Colour(0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(out.Colour(255), (std::vector<int>{255, 255, 255, 0}));  // 0xFFFF
  EXPECT_EQ(out.Colour(0x12), (std::vector<int>{74, 16, 66, 0}));  // 0x1212: g 2, r 8, b 9
}

TEST_F(GetPictureTest, ShortBodyLeavesZerosAndStillSucceeds) {
  // 16 x 4 in 48 bytes: the body's 16 bytes, then the trailer read as pixels.
  Bytes body = fixture::Counting(16, 100);
  Bytes file = fixture::Ecg(16, 4, body);
  std::string picture = folder.Write("a.ECG", file);
  Decoded out = Decode(picture);
  ASSERT_EQ(out.result, PLUGIN_OK);
  Bytes expected(4 * 19, 0);  // H x (W + 3)
  std::copy(file.begin(), file.begin() + 16, expected.begin() + 48);       // file row 0: DIB row 3
  std::copy(file.begin() + 16, file.begin() + 32, expected.begin() + 32);  // the trailer's first half
  std::copy(file.begin() + 32, file.begin() + 48, expected.begin() + 16);  // and its second
  EXPECT_EQ(out.bits_bytes, expected);
  EXPECT_EQ(ProgressRecorder::calls.size(), 4u);
}

TEST_F(GetPictureTest, WidthZeroReadsNothingButReportsEveryRow) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(0, 5, Bytes()));
  Decoded out = Decode(picture);
  ASSERT_EQ(out.result, PLUGIN_OK);
  ExpectHeader(out, 0, 5);
  EXPECT_EQ(out.bits_bytes, Bytes(15, 0));
  EXPECT_EQ(Dones(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(GetPictureTest, HeightZeroAsksForAnEmptyBlockAndReportsNothing) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(7, 0, Bytes()));
  Decoded out = Decode(picture);
  ASSERT_EQ(out.result, PLUGIN_OK);
  ExpectHeader(out, 7, 0);
  EXPECT_EQ(host::AllocationRequests(), (std::vector<size_t>{1068, 0}));
  EXPECT_NE(out.bits, nullptr);
  EXPECT_EQ(out.bits_size, 0u);
  EXPECT_TRUE(ProgressRecorder::calls.empty());
}

TEST_F(GetPictureTest, NoProgressFunctionGivesTheSameDib) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(5, 3, fixture::Counting(15, 1)));
  Decoded with = Decode(picture);
  Decoded without = Decode(picture, 0, nullptr);
  Decoded offset = Decode(picture, 0, &ProgressRecorder::Callback, 0, 100);
  ASSERT_EQ(without.result, PLUGIN_OK);
  EXPECT_EQ(without.header_bytes, with.header_bytes);
  EXPECT_EQ(without.bits_bytes, with.bits_bytes);
  ASSERT_EQ(offset.result, PLUGIN_OK);
  EXPECT_EQ(offset.bits_bytes, with.bits_bytes);  // the second argument is not an offset into the file
}

struct StopCase {
  int stop_at;
  int value;
};

class StopTest : public GetPictureTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, HostCanStopAfterAnyRowAndKeepsWhatWasRead) {
  const StopCase &c = GetParam();
  std::string picture = folder.Write("a.ECG", fixture::Ecg(2, 3, Bytes{1, 2, 3, 4, 5, 6}));
  ProgressRecorder::Reset(c.stop_at, c.value);
  Decoded out = Decode(picture);
  ASSERT_EQ(out.result, PLUGIN_ABORTED);
  EXPECT_EQ(out.locked_after_call, 0u);
  EXPECT_EQ(static_cast<int>(ProgressRecorder::calls.size()), c.stop_at + 1);
  ExpectHeader(out, 2, 3);
  Bytes rows[] = {{5, 6, 0, 0}, {3, 4, 0, 0}, {1, 2, 0, 0}};  // DIB rows 0 to 2
  Bytes expected(15, 0);
  for (int k = 0; k <= c.stop_at; ++k) std::copy(rows[2 - k].begin(), rows[2 - k].end(), expected.begin() + 4 * (2 - k));
  EXPECT_EQ(out.bits_bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, StopTest,
                         ::testing::Values(StopCase{0, 1}, StopCase{2, 256}, StopCase{2, -1}, StopCase{1, 1}));

TEST_F(GetPictureTest, FilesThatAreNoPictureAreTurnedDownQuietly) {
  std::string palette = folder.Write("p.EPL", fixture::Epl(16, 16, std::vector<uint16_t>(256)));
  std::string untagged = folder.Write("u.ECG", fixture::Counting(100));
  for (const std::string &path : {palette, untagged, folder.Path("missing.ECG")}) {
    SCOPED_TRACE(path);
    host::Reset();
    Decoded out = Decode(path);
    EXPECT_EQ(out.result, PLUGIN_UNSUPPORTED);
    EXPECT_EQ(out.header, Untouched());
    EXPECT_EQ(out.bits, Untouched());
    EXPECT_EQ(host::OpenedPaths(), std::vector<std::string>{path});  // no palette was looked for
    EXPECT_TRUE(host::AllocationRequests().empty());
    EXPECT_TRUE(host::MessageBoxes().empty());
  }
}

TEST_F(GetPictureTest, FlagsWithBit0ClearDecode) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(1, 1, Bytes{9}));
  for (unsigned flag : {0u, 2u, 4u, 6u}) {
    Decoded out = Decode(picture, flag);
    EXPECT_EQ(out.result, PLUGIN_OK) << flag;
    EXPECT_EQ(out.bits_bytes, (Bytes{9, 0, 0, 0}));
  }
  EXPECT_TRUE(host::MessageBoxes().empty());
}

TEST_F(GetPictureTest, NullHandleVariablesAreRefusedBeforeAnythingHappens) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(1, 1, Bytes{9}));
  HLOCAL handle = Untouched();
  EXPECT_EQ(host::Plugin().GetPicture(picture.c_str(), 0, 0, nullptr, &handle, nullptr, 0), PLUGIN_UNSUPPORTED);
  EXPECT_EQ(host::Plugin().GetPicture(picture.c_str(), 0, 0, &handle, nullptr, nullptr, 0), PLUGIN_UNSUPPORTED);
  EXPECT_EQ(handle, Untouched());
  EXPECT_TRUE(host::OpenedPaths().empty());
  EXPECT_TRUE(host::AllocationRequests().empty());
}

TEST_F(GetPictureTest, PictureGoneBeforeItsPixelsAreReadIsAReadError) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(3, 2, Bytes{1, 2, 3, 4, 5, 6}));
  host::BeforeOpen([&](const std::string &path, int nth) {
    if (path == picture && nth > 1) fixture::RemoveFile(picture);
  });
  Decoded out = Decode(picture);
  EXPECT_EQ(out.result, PLUGIN_READ_ERROR);
  // Both blocks were freed, and the host is left no handle to them.
  EXPECT_EQ(out.header, nullptr);
  EXPECT_EQ(out.bits, nullptr);
  EXPECT_EQ(host::AllocationRequests().size(), 2u);
  EXPECT_TRUE(ProgressRecorder::calls.empty());
}

TEST_F(GetPictureTest, PictureCutShortBeforeItsPixelsAreReadKeepsItsTrailerSize) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(3, 2, Bytes{1, 2, 3, 4, 5, 6}));
  host::BeforeOpen([&](const std::string &path, int nth) {
    if (path == picture && nth > 1) fixture::WriteFileBytes(picture, Bytes{7, 8});
  });
  Decoded out = Decode(picture);
  ASSERT_EQ(out.result, PLUGIN_OK);
  ExpectHeader(out, 3, 2);
  EXPECT_EQ(out.bits_bytes, (Bytes{0, 0, 0, 0, 7, 8, 0, 0, 0, 0, 0, 0}));
}

TEST_F(GetPictureTest, EveryAllocationRefusedInTurnFreesWhatWasGot) {
  std::string picture = folder.Write("a.ECG", fixture::Ecg(3, 2, Bytes{1, 2, 3, 4, 5, 6}));
  for (unsigned nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    host::Reset();
    host::RefuseAllocation(nth);
    Decoded out = Decode(picture);
    EXPECT_EQ(out.result, PLUGIN_NO_MEMORY);
    EXPECT_EQ(out.header, nullptr);
    // Refusing the header block leaves the bits variable as it was.
    EXPECT_EQ(out.bits, nth == 1 ? Untouched() : nullptr);
    EXPECT_EQ(host::AllocationRequests().size(), nth);
    EXPECT_EQ(host::BlocksLive(), 0u);
    EXPECT_EQ(host::FilesOpen(), 0);
  }
}

TEST_F(GetPictureTest, PicturesTooLargeForA32BitHostAreRefused) {
  struct Case {
    uint16_t width, height;
    uint64_t bits_request;  // H x (W + 3)
  } cases[] = {{65534, 65535, 4294967295u}, {65535, 65535, 4295032830u}, {40000, 60000, 40003u * 60000u}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::string picture = folder.Write("big.ECG", fixture::Ecg(c.width, c.height, Bytes(64, 1)));
    host::Reset();
    if (!kHostRefusesHugeBlocks) GTEST_SKIP() << "a 64-bit host may be granted these";
    Decoded out = Decode(picture);
    EXPECT_EQ(out.result, PLUGIN_NO_MEMORY);
    EXPECT_EQ(out.header, nullptr);
    EXPECT_EQ(out.bits, nullptr);
    std::vector<size_t> requests = host::AllocationRequests();
    if (c.bits_request <= SIZE_MAX) {
      EXPECT_EQ(requests, (std::vector<size_t>{1068, static_cast<size_t>(c.bits_request)}));
    } else {
      EXPECT_EQ(requests, std::vector<size_t>{1068}) << "a size that no SIZE_T holds is never asked for";
    }
  }
}

// Widths of the form 4k + 1 are the ones a stride rounded from W + 2 gets
// wrong; each row must start at W rounded up to four.
TEST_F(GetPictureTest, WidthsOfFourKPlusOneGetWholeRowsOfPadding) {
  for (uint16_t width : {1, 5, 9, 13, 4097}) {
    SCOPED_TRACE(width);
    const uint16_t height = 3;
    Bytes body = fixture::Counting(static_cast<size_t>(width) * height, 1);
    std::string picture = folder.Write("a.ECG", fixture::Ecg(width, height, body));
    Decoded out = Decode(picture);
    ASSERT_EQ(out.result, PLUGIN_OK);
    ExpectHeader(out, width, height);
    const size_t stride = (width + 3u) & ~3u;
    ASSERT_EQ(out.bits_bytes.size(), static_cast<size_t>(height) * (width + 3u));
    Bytes expected(out.bits_bytes.size(), 0);
    for (size_t row = 0; row < height; ++row) {
      std::copy(body.begin() + static_cast<long>(row * width), body.begin() + static_cast<long>((row + 1) * width),
                expected.begin() + static_cast<long>((height - 1 - row) * stride));
    }
    EXPECT_EQ(out.bits_bytes, expected);
  }
}

// A host may decode on several threads through one loaded module: nothing
// of one call may reach another.
TEST_F(GetPictureTest, TwoHostThreadsDecodeDifferentPicturesAtOnce) {
  struct Job {
    std::string picture;
    Decoded alone;
    int mismatches = 0;
  } jobs[2];
  // Large enough that the two threads' reads interleave many times.
  const uint16_t sizes[2][2] = {{1021, 1013}, {1531, 677}};
  for (int j = 0; j < 2; ++j) {
    std::string name = "t" + std::to_string(j);
    jobs[j].picture = folder.Write(name + ".ECG", fixture::Ecg(sizes[j][0], sizes[j][1],
                                                                fixture::Counting(size_t(sizes[j][0]) * sizes[j][1],
                                                                                  static_cast<unsigned char>(j * 101))));
    std::vector<uint16_t> words(256);
    for (size_t i = 0; i < 256; ++i) words[i] = static_cast<uint16_t>(i * (j ? 0x0843u : 0x1111u) + j);
    folder.Write(name + ".EPL", fixture::Epl(16, 16, words));
    jobs[j].alone = Decode(jobs[j].picture, 0, nullptr);
    ASSERT_EQ(jobs[j].alone.result, PLUGIN_OK);
  }
  ASSERT_NE(jobs[0].alone.header_bytes, jobs[1].alone.header_bytes);

  std::atomic<int> ready(0);
  auto run = [&ready](Job *job) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int round = 0; round < 40; ++round) {
      Decoded out = Decode(job->picture, 0, nullptr);
      if (out.result != PLUGIN_OK || out.header_bytes != job->alone.header_bytes ||
          out.bits_bytes != job->alone.bits_bytes) {
        ++job->mismatches;
      }
    }
  };
  std::thread first(run, &jobs[0]), second(run, &jobs[1]);
  first.join();
  second.join();
  EXPECT_EQ(jobs[0].mismatches, 0);
  EXPECT_EQ(jobs[1].mismatches, 0);
}

}  // namespace
