// The PNG reader: each refusal its own result, from bytes and from a source;
// and through ecgconv --to-ecg, PNG files that lie about their size and the
// interlaced transparent pictures whose passes are gathered before they are
// composited: the program itself on fixtures made here.
#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/png_reader.h"
#include "tests/ecgconv/run.h"
#include "tests/host/fixtures.h"
#include "tests/host/folder_names.h"

namespace {

using fixture::Bytes;

void PutBig32(Bytes *out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(Bytes *png, const char type[4], const Bytes &data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png->insert(png->end(), typed.begin(), typed.end());
  PutBig32(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A PNG of a few hundred bytes whose IHDR claims `width` x `height` and whose
// one IDAT holds the first `idat_bytes` of a deflated stream of blank rows,
// as a bomb or a cut-off download has it; IEND follows.
Bytes ClaimingPng(uint32_t width, uint32_t height, uint8_t colour_type, uint8_t interlace, size_t idat_bytes) {
  const uint32_t channels = colour_type == 6 ? 4 : 3;
  Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes header;
  PutBig32(&header, width);
  PutBig32(&header, height);
  header.insert(header.end(), {8, colour_type, 0, 0, interlace});
  PutChunk(&png, "IHDR", header);
  // Eight claimed rows deflate to far more than the IDAT keeps.
  Bytes rows(8 * (static_cast<size_t>(width) * channels + 1), 0);
  uLongf deflated_size = compressBound(static_cast<uLong>(rows.size()));
  Bytes deflated(deflated_size);
  EXPECT_EQ(compress2(deflated.data(), &deflated_size, rows.data(), static_cast<uLong>(rows.size()), 9), Z_OK);
  EXPECT_GT(deflated_size, idat_bytes);
  deflated.resize(idat_bytes);
  PutChunk(&png, "IDAT", deflated);
  PutChunk(&png, "IEND", Bytes());
  return png;
}

// An address space of 1 GiB: reading a bomb's claimed size at once fails
// here with "too large for the memory available", instead of taking the
// machine's memory, while reading as the rows come needs a few megabytes.
// AddressSanitizer cannot start in a limited address space, so there the
// reader runs unlimited, its reason still checked.
#if defined(__SANITIZE_ADDRESS__)
const char kLittleMemory[] = "";
#else
const char kLittleMemory[] = "ulimit -v 1048576; ";
#endif

TEST(PngReaderTest, APngClaimingMoreThanItHoldsFailsWithItsOwnReason) {
  struct Case {
    const char *name;
    Bytes png;
  } cases[] = {
      {"rgba-65535.png", ClaimingPng(65535, 65535, 6, 0, 300)},
      {"rgb-20000.png", ClaimingPng(20000, 20000, 2, 0, 100)},
      {"interlaced-65535.png", ClaimingPng(65535, 65535, 6, 1, 300)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.png.size(), 400u);
    fixture::Folder folder;
    std::string input = folder.Write(c.name, c.png);
    for (const char *mode : {"--to-ecg --info ", "--to-ecg "}) {
      SCOPED_TRACE(mode);
      ecgconv_run::ProgramRun run = ecgconv_run::Run(folder, mode + input, kLittleMemory);
      EXPECT_EQ(run.status, 1);
      // libpng's words for a stream that ends before its rows do.
      const std::string said = run.out + run.err;
      EXPECT_NE(said.find(input + ": Not enough image data"), std::string::npos) << said;
      EXPECT_EQ(said.find("memory"), std::string::npos) << said;
    }
    EXPECT_EQ(FolderNames(folder.Root()), std::vector<std::string>{c.name});
  }
}

// An RGBA PNG of `width` x `height` with every alpha from clear to opaque.
Bytes TransparentPng(uint32_t width, uint32_t height, bool interlaced) {
  Bytes png;
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(writer);
  png_set_write_fn(
      writer, &png,
      [](png_structp p, png_bytep data, size_t size) {
        Bytes *out = static_cast<Bytes *>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(writer, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer, info);
  const int passes = png_set_interlace_handling(writer);
  std::vector<Bytes> rows(height, Bytes(4 * width));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t *pixel = &rows[y][4 * x];
      pixel[0] = static_cast<uint8_t>(x * 37), pixel[1] = static_cast<uint8_t>(y * 53);
      pixel[2] = static_cast<uint8_t>((x ^ y) * 11), pixel[3] = static_cast<uint8_t>((x + width * y) * 7);
    }
  }
  for (int pass = 0; pass < passes; ++pass)
    for (Bytes &row : rows) png_write_row(writer, row.data());
  png_write_end(writer, info);
  png_destroy_write_struct(&writer, &info);
  return png;
}

TEST(PngReaderTest, AnInterlacedTransparentPngReadsAsTheSamePictureStoredInOrder) {
  fixture::Folder folder;
  // Odd sizes, so that the passes cover ragged edges.
  std::string in_order = folder.Write("in-order.png", TransparentPng(29, 19, false));
  std::string interlaced = folder.Write("interlaced.png", TransparentPng(29, 19, true));
  ecgconv_run::ProgramRun run = ecgconv_run::Run(folder, "--to-ecg --background 123456 " + in_order + " " + interlaced);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char *extension : {".ECG", ".EPL"}) {
    std::string made = ecgconv_run::ReadText(folder.Path(std::string("in-order") + extension));
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(ecgconv_run::ReadText(folder.Path(std::string("interlaced") + extension)), made) << extension;
  }
}

// Each refusal of the reader is its own result, with its words; a source
// that fails stops the reading with its errno value. Bytes in memory and a
// source fed a few bytes at a time read alike.
struct TrickleSource {
  const Bytes *bytes;
  size_t at = 0;
  size_t failing_at = SIZE_MAX;  // a read starting here fails with EIO
};

int ReadTrickle(void *context, unsigned char *to, size_t count, size_t *got) {
  TrickleSource *source = static_cast<TrickleSource *>(context);
  if (source->at >= source->failing_at) return EIO;
  *got = std::min({count, size_t(3), source->bytes->size() - source->at});
  if (*got > 0) memcpy(to, source->bytes->data() + source->at, *got);
  source->at += *got;
  return 0;
}

TEST(PngReaderTest, EachRefusalIsItsOwnResultWithItsWords) {
  const Bytes good = TransparentPng(5, 4, false);
  Bytes damaged = good;
  damaged[29] ^= 0xFF;  // IHDR's CRC
  struct Case {
    const char *what;
    Bytes png;
    ImagingResult result;
    const char *words;
  } cases[] = {
      {"a whole PNG", good, IMAGING_OK, "done"},
      {"no PNG", Bytes{'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'}, IMAGING_NOT_PNG, "not a PNG file"},
      {"nothing", Bytes(), IMAGING_NOT_PNG, "not a PNG file"},
      {"cut short", Bytes(good.begin(), good.begin() + good.size() / 2), IMAGING_PNG_CUT_SHORT,
       "ends before the picture does"},
      {"a damaged chunk", damaged, IMAGING_PNG_DAMAGED, "IHDR: CRC error"},
      {"wider than 65535", ClaimingPng(70000, 1, 2, 0, 10), IMAGING_PNG_TOO_LARGE,
       "is 70000 x 1 pixels; an ECG picture is at most 65535 wide and 65535 high"},
      {"claiming more than it holds", ClaimingPng(2000, 2000, 6, 0, 40), IMAGING_PNG_DAMAGED, "Not enough image data"},
  };
  const uint8_t background[3] = {1, 2, 3};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PngPixels in_memory, trickled;
    const ImagingResult result = ReadPngBytes(c.png.data(), c.png.size(), background, &in_memory);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(PngReadFailureText(result, in_memory), c.words);
    TrickleSource source = {&c.png};
    EXPECT_EQ(ReadPng(PngSource{ReadTrickle, &source}, background, &trickled), c.result);
    EXPECT_EQ(trickled.libpng_words, in_memory.libpng_words);
    if (result == IMAGING_OK) {
      EXPECT_EQ(Bytes(trickled.rgb.data(), trickled.rgb.data() + trickled.rgb.size()),
                Bytes(in_memory.rgb.data(), in_memory.rgb.data() + in_memory.rgb.size()));
    } else {
      EXPECT_TRUE(in_memory.rgb.empty());
    }
  }
  for (size_t failing_at : {size_t(0), size_t(40)}) {
    SCOPED_TRACE(failing_at);
    TrickleSource failing = {&good, 0, failing_at};
    PngPixels pixels;
    errno = 0;
    const ImagingResult result = ReadPng(PngSource{ReadTrickle, &failing}, background, &pixels);
    EXPECT_EQ(result, IMAGING_READ_FAILED);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(PngReadFailureText(result, pixels), std::string("cannot be read: ") + strerror(EIO));
  }
}

}  // namespace
