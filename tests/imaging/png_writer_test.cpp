// ecgconv's PNG writer, checked by libpng's reader: every filter, both
// compressors, both efforts, the trimmed palette and a failing disk; and
// --best through the program itself.
#include <errno.h>
#include <math.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "imaging/png_writer.h"
#include "imaging/png_writer_settings.h"
#include "tests/host/png_file.h"
#include "tests/ecgconv/run.h"
#include "tests/host/fixtures.h"
#include "tests/host/folder_names.h"

namespace {

using namespace png_file;

using fixture::Bytes;

// A picture whose indices live in the test; `stride` past `width` is
// padding filled with 255, which no output may show.
struct TestPicture {
  std::string name;
  uint16_t width, height;
  size_t stride;
  Bytes indices;
  EcgPicture View() const {
    EcgPicture picture;
    picture.width = width;
    picture.height = height;
    picture.stride = stride;
    picture.indices = const_cast<unsigned char *>(indices.data());
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
      picture.palette.entries[i] = {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                                    static_cast<uint8_t>(i * 7 + 1), 0};
    }
    return picture;
  }
  uint8_t Index(uint32_t x, uint32_t y) const { return indices[y * stride + x]; }
  unsigned HighestIndex() const {
    unsigned highest = 0;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) highest = std::max<unsigned>(highest, Index(x, y));
    return highest;
  }
};

template <typename IndexAt>
TestPicture MakePicture(const std::string &name, uint16_t width, uint16_t height, size_t stride, IndexAt index_at) {
  TestPicture picture{name, width, height, stride, Bytes(stride * height, 255)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) picture.indices[y * stride + x] = static_cast<unsigned char>(index_at(x, y));
  return picture;
}

unsigned Noise(uint32_t x, uint32_t y) { return ((x * 2654435761u) ^ (y * 40503u)) >> 7; }

std::vector<TestPicture> Pictures() {
  return {
      MakePicture("one pixel", 1, 1, 1, [](uint32_t, uint32_t) { return 0u; }),
      MakePicture("one column", 1, 300, 4, [](uint32_t, uint32_t y) { return y % 97; }),
      MakePicture("one row", 300, 1, 300, [](uint32_t x, uint32_t) { return (x * 5) % 211; }),
      // Padding of 255 past a highest index of 200: a writer that reads the
      // padding would show it or lengthen the palette.
      MakePicture("padded rows", 37, 23, 40, [](uint32_t x, uint32_t y) { return Noise(x, y) % 201; }),
      // Larger than the trial takes whole, so it samples bands; bright
      // edges stress the wrap-around of the filters' arithmetic.
      MakePicture("gradients and edges", 700, 130, 700,
                  [](uint32_t x, uint32_t y) { return y < 40 ? x * 255 / 699 : y < 90 ? (x / 8 % 2 ? 255 : 0) : Noise(x, y) % 256; }),
  };
}

int AppendToString(void *bytes, const unsigned char *data, size_t count) {
  static_cast<std::string *>(bytes)->append(reinterpret_cast<const char *>(data), count);
  return 0;
}

// What the writer put in a sink in memory, or "" with the result's words
// in `error` on failure.
std::string Write(const TestPicture &picture, PngEffort effort, const PngWriterSettings &settings, std::string *error) {
  std::string bytes;
  const ImagingResult result = WriteIndexedPngWithSettings(PngSink{AppendToString, &bytes}, picture.View(), effort, settings);
  *error = ImagingResultText(result);
  return result == IMAGING_OK ? bytes : std::string();
}

// The decoded PNG shows exactly the picture's indices, and the palette up to
// the highest of them, colour for colour.
void ExpectSamePicture(const TestPicture &picture, const std::string &png, const std::string &what) {
  DecodedPng decoded = DecodePng(png);
  ASSERT_TRUE(decoded.ok) << what << ": " << decoded.error;
  EXPECT_EQ(decoded.bit_depth, 8) << what;
  EXPECT_EQ(decoded.colour_type, PNG_COLOR_TYPE_PALETTE) << what;
  ASSERT_EQ(decoded.width, picture.width) << what;
  ASSERT_EQ(decoded.height, picture.height) << what;
  for (uint32_t y = 0; y < picture.height; ++y) {
    ASSERT_EQ(decoded.rows[y], Bytes(picture.indices.begin() + y * picture.stride,
                                     picture.indices.begin() + y * picture.stride + picture.width))
        << what << ", row " << y;
  }
  EcgPicture view = picture.View();
  ASSERT_EQ(decoded.palette.size(), picture.HighestIndex() + 1) << what;
  for (size_t i = 0; i < decoded.palette.size(); ++i) {
    EXPECT_EQ(decoded.palette[i].red, view.palette.entries[i].red) << what << ", colour " << i;
    EXPECT_EQ(decoded.palette[i].green, view.palette.entries[i].green) << what << ", colour " << i;
    EXPECT_EQ(decoded.palette[i].blue, view.palette.entries[i].blue) << what << ", colour " << i;
  }
}

TEST(PngWriterTest, EveryFilterAndBothCompressorsDecodeToThePicture) {
  const PngRowFilter filters[] = {PNG_ROW_NONE,  PNG_ROW_SUB,      PNG_ROW_UP,      PNG_ROW_AVERAGE,
                                  PNG_ROW_PAETH, PNG_ROW_EACH_ROW, PNG_ROW_BY_TRIAL};
  for (const TestPicture &picture : Pictures()) {
    for (PngRowFilter filter : filters) {
      for (bool streaming : {false, true}) {
        PngWriterSettings settings;
        settings.filter = filter;
        if (streaming) settings.most_bytes_in_one_piece = 0;
        std::string error;
        std::string png = Write(picture, PNG_EFFORT_NORMAL, settings, &error);
        std::string what = picture.name + ", filter " + std::to_string(filter) + (streaming ? ", streaming" : "");
        ASSERT_FALSE(png.empty()) << what << ": " << error;
        ExpectSamePicture(picture, png, what);
      }
    }
  }
}

// A sky in bands of one index, blocks banded in colours of their own, and a
// disc, as a new user draws a scene: Paeth wins by far, Up does not.
unsigned SkyScene(uint32_t x, uint32_t y) {
  const int dx = static_cast<int>(x) - 538, dy = static_cast<int>(y) - 180;
  if (dx * dx + dy * dy < 77 * 77) return 9;
  for (uint32_t b = 0; b < 4; ++b) {
    const uint32_t left = 24 + b * 180, top = 240 + b * 40;
    if (x >= left && x < left + 132 && y >= top) return 80 + b * 16 + (y - top) / 6 % 16;
  }
  return 16 + y / 8;
}

// Overlapping flat shapes in 20 colours, outlined: None wins by far, since
// rows repeat rows far above them, which a filter hides.
unsigned FlatArt(uint32_t x, uint32_t y) {
  unsigned index = 1;
  for (uint32_t s = 0; s < 24; ++s) {
    const uint32_t h = s * 2654435761u;
    const int cx = static_cast<int>(h % 512), cy = static_cast<int>((h >> 9) % 512), size = 20 + (h >> 17) % 128;
    const int ax = abs(static_cast<int>(x) - cx), ay = abs(static_cast<int>(y) - cy);
    const int distance = s % 2 ? std::max(ax, ay) : static_cast<int>(sqrt(ax * ax + ay * ay));
    if (distance < size - 2) index = 2 + s % 19;
    else if (distance < size) index = 0;
  }
  return index;
}

TEST(PngWriterTest, TrialComesCloseToTheBestSingleFilter) {
  // Each picture favours a different filter by far.
  std::vector<TestPicture> pictures = {
      MakePicture("rows repeat", 600, 200, 600, [](uint32_t x, uint32_t) { return Noise(x, 7); }),
      MakePicture("columns repeat", 600, 200, 600, [](uint32_t, uint32_t y) { return Noise(3, y); }),
      MakePicture("ramps", 600, 200, 600, [](uint32_t x, uint32_t y) { return (x + Noise(0, y)) % 256; }),
      MakePicture("sky scene", 768, 512, 768, SkyScene),
      MakePicture("flat art", 512, 512, 512, FlatArt),
  };
  for (const TestPicture &picture : pictures) {
    std::string error;
    size_t trial = Write(picture, PNG_EFFORT_NORMAL, PngWriterSettings(), &error).size();
    ASSERT_NE(trial, 0u) << error;
    size_t smallest = SIZE_MAX;
    for (PngRowFilter filter : {PNG_ROW_NONE, PNG_ROW_SUB, PNG_ROW_UP, PNG_ROW_AVERAGE, PNG_ROW_PAETH, PNG_ROW_EACH_ROW}) {
      PngWriterSettings settings;
      settings.filter = filter;
      smallest = std::min(smallest, Write(picture, PNG_EFFORT_NORMAL, settings, &error).size());
    }
    EXPECT_LE(trial, smallest + smallest / 20) << picture.name;
  }
}

// The default against each filter alone through zlib at its slowest level
// (the streaming writer's --best), the yardstick the usual tools reach: on
// drawn pictures the trial once picked Up where Paeth won, and Paeth where
// None won, and lost a fifth to that yardstick.
TEST(PngWriterTest, DefaultIsNoLargerThanAnyFilterAloneAtZlibsSlowestLevel) {
  const std::vector<TestPicture> pictures = {
      MakePicture("sky scene", 768, 512, 768, SkyScene),
      MakePicture("flat art", 512, 512, 512, FlatArt),
      MakePicture("ramps", 600, 200, 600, [](uint32_t x, uint32_t y) { return (x + Noise(0, y)) % 256; }),
  };
  for (const TestPicture &picture : pictures) {
    std::string error;
    const size_t chosen = Write(picture, PNG_EFFORT_NORMAL, PngWriterSettings(), &error).size();
    ASSERT_NE(chosen, 0u) << error;
    for (PngRowFilter filter : {PNG_ROW_NONE, PNG_ROW_SUB, PNG_ROW_UP, PNG_ROW_AVERAGE, PNG_ROW_PAETH}) {
      PngWriterSettings settings;
      settings.filter = filter;
      settings.most_bytes_in_one_piece = 0;
      const size_t alone = Write(picture, PNG_EFFORT_BEST, settings, &error).size();
      EXPECT_LE(chosen, alone + alone / 50) << picture.name << ", filter " << filter;
    }
  }
}

TEST(PngWriterTest, BestIsValidAndNoLargerThanNormal) {
  for (const TestPicture &picture : Pictures()) {
    for (bool streaming : {false, true}) {
      PngWriterSettings settings;
      if (streaming) settings.most_bytes_in_one_piece = 0;
      std::string error;
      std::string normal = Write(picture, PNG_EFFORT_NORMAL, settings, &error);
      std::string best = Write(picture, PNG_EFFORT_BEST, settings, &error);
      std::string what = picture.name + (streaming ? ", streaming" : "");
      ASSERT_FALSE(best.empty()) << what << ": " << error;
      ExpectSamePicture(picture, best, what + ", best");
      EXPECT_LE(best.size(), normal.size()) << what;
    }
  }
}

// Writes straight to a stdio stream, as a program's file sink does.
int WriteToStream(void *stream, const unsigned char *bytes, size_t count) {
  errno = 0;
  if (fwrite(bytes, 1, count, static_cast<FILE *>(stream)) == count) return 0;
  return errno != 0 ? errno : EIO;
}

TEST(PngWriterTest, AFailedWriteGivesTheSystemsReason) {
  FILE *full = fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr) << strerror(errno);
  // Unbuffered, so the writer meets the failure itself rather than a later fflush.
  setvbuf(full, nullptr, _IONBF, 0);
  errno = 0;
  const ImagingResult result = WriteIndexedPng(PngSink{WriteToStream, full}, Pictures()[4].View(), PNG_EFFORT_NORMAL);
  EXPECT_EQ(result, IMAGING_WRITE_FAILED);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(ImagingFailureText(result), strerror(ENOSPC));
  fclose(full);
}

TEST(PngWriterTest, APictureWithoutPixelsIsRefused) {
  for (auto size : {std::make_pair(0, 5), std::make_pair(5, 0)}) {
    TestPicture empty{"empty", static_cast<uint16_t>(size.first), static_cast<uint16_t>(size.second), 8, Bytes(40)};
    std::string error;
    EXPECT_EQ(Write(empty, PNG_EFFORT_NORMAL, PngWriterSettings(), &error), "");
    EXPECT_EQ(error, ImagingResultText(IMAGING_NO_PIXELS));
  }
}

// Larger pictures are deflated in pieces side by side, joined into one
// stream: drawn ones by zlib's slowest level, primed across the seams; the
// rest by libdeflate, whose pieces end anywhere within a byte, their final
// marks cleared. Noise deflates to stored blocks, which a piece joined off
// its own byte alignment would misplace. Each must still be the picture,
// at both efforts.
TEST(PngWriterTest, PicturesDeflatedInPiecesDecodeToThePicture) {
  struct Case {
    TestPicture picture;
    bool zlib;
  } cases[] = {
      {MakePicture("flat art", 512, 512, 512, FlatArt), true},
      {MakePicture("sky scene", 768, 512, 770, SkyScene), true},
      {MakePicture("grainy shading", 700, 600, 700,
                   [](uint32_t x, uint32_t y) { return (x / 3 + y / 2 + Noise(x, y) % 24) % 256; }),
       false},
      {MakePicture("noise", 640, 480, 641, [](uint32_t x, uint32_t y) { return Noise(x, y) % 256; }), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.picture.name);
    const PngTrial trial = TryPngRowFilters(c.picture.View());
    EXPECT_EQ(trial.deflater.zlib, c.zlib);
    EXPECT_GE((c.picture.width + 1u) * c.picture.height, 2 * trial.deflater.piece_bytes) << "not in pieces";
    for (PngEffort effort : {PNG_EFFORT_NORMAL, PNG_EFFORT_BEST}) {
      std::string error;
      std::string png = Write(c.picture, effort, PngWriterSettings(), &error);
      ASSERT_FALSE(png.empty()) << error;
      ExpectSamePicture(c.picture, png, c.picture.name + ", effort " + std::to_string(effort));
    }
  }
}

TEST(PngWriterTest, EcgconvBestMakesTheSamePictureNoLarger) {
  fixture::Folder folder;
  const TestPicture picture = Pictures()[4];
  Bytes body;
  for (uint32_t y = 0; y < picture.height; ++y)
    body.insert(body.end(), picture.indices.begin() + y * picture.stride,
                picture.indices.begin() + y * picture.stride + picture.width);
  std::string input = folder.Write("in/pic.ECG", fixture::Ecg(picture.width, picture.height, body));
  folder.Write("normal/.keep", Bytes());
  folder.Write("best/.keep", Bytes());
  ecgconv_run::ProgramRun normal = ecgconv_run::Run(folder, "-o " + folder.Path("normal") + " " + input);
  ecgconv_run::ProgramRun best = ecgconv_run::Run(folder, "--best -o " + folder.Path("best") + " " + input);
  ASSERT_EQ(normal.status, 0) << normal.err;
  ASSERT_EQ(best.status, 0) << best.err;
  std::string normal_png = ecgconv_run::ReadText(folder.Path("normal/pic.png"));
  std::string best_png = ecgconv_run::ReadText(folder.Path("best/pic.png"));
  DecodedPng a = DecodePng(normal_png), b = DecodePng(best_png);
  ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.palette.size(), b.palette.size());
  EXPECT_LT(best_png.size(), normal_png.size());
}

// Both efforts deflate their pieces in threads (zlib's for drawn art,
// libdeflate's for noise); where no thread can start (too many processes,
// or no room for their stacks) they are deflated one after another
// instead: the same files, the whole batch, nothing left behind.
TEST(PngWriterTest, WhereThreadsCannotStartTheSameFilesAreMade) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot start in a limited address space";
#endif
  fixture::Folder folder;
  std::vector<std::string> inputs;
  for (const TestPicture &picture :
       {Pictures()[4], MakePicture("flat art", 512, 512, 512, FlatArt),
        MakePicture("noise", 640, 480, 640, [](uint32_t x, uint32_t y) { return Noise(x, y) % 256; })}) {
    Bytes body;
    for (uint32_t y = 0; y < picture.height; ++y)
      body.insert(body.end(), picture.indices.begin() + y * picture.stride,
                  picture.indices.begin() + y * picture.stride + picture.width);
    inputs.push_back(folder.Write("in/" + std::to_string(inputs.size()) + ".ECG",
                                  fixture::Ecg(picture.width, picture.height, body)));
  }
  const std::string all = inputs[0] + " " + inputs[1] + " " + inputs[2];
  // RLIMIT_NPROC binds no one as root, so there the program runs as a user of no processes.
  const std::string as_user = getuid() == 0 ? "setpriv --reuid=54321 --regid=54321 --clear-groups " : "";
  struct Case {
    const char *name, *prefix;
  } cases[] = {
      {"one process", "exec prlimit --nproc=1 "},
      // Each thread's stack is reserved at the size of the stack limit, which the space left cannot hold.
      {"little address space", "ulimit -s 2000000; ulimit -v 2500000; exec "},
  };
  for (const std::string effort : {"--best", "--format png"}) {
    SCOPED_TRACE(effort);
    // Folders of one name per run, made here and open to the run's user.
    auto out_folder = [&](const std::string &name) {
      folder.Write(name + " " + effort + "/.keep", Bytes());
      const std::string path = folder.Path(name + " " + effort);
      chmod(path.c_str(), 0777);
      return path;
    };
    const std::string free = out_folder("free");
    ecgconv_run::ProgramRun free_run =
        ecgconv_run::Run(folder, effort + " -o " + ecgconv_run::ShellQuote(free) + " " + all);
    ASSERT_EQ(free_run.status, 0) << free_run.err;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      const std::string out = out_folder(c.name);
      ecgconv_run::ProgramRun run = ecgconv_run::Run(folder, effort + " -o " + ecgconv_run::ShellQuote(out) + " " + all,
                                                     std::string(c.prefix) + as_user);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
      for (const char *name : {"0.png", "1.png", "2.png"}) {
        const std::string made = ecgconv_run::ReadText(out + "/" + name);
        EXPECT_TRUE(!made.empty() && made == ecgconv_run::ReadText(free + "/" + name)) << name;
      }
      EXPECT_EQ(FolderNames(out), (std::vector<std::string>{".keep", "0.png", "1.png", "2.png"}));
    }
  }
}

}  // namespace
