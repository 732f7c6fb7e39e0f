/*
 * Turns a picture of one-byte palette indices into an indexed PNG, building the chunks itself and
 * leaving deflate and checksums to libdeflate and zlib. WriteIndexedPngWithSettings settles on a
 * row filter, then takes one of two paths by the size of the filtered rows: DeflateWhole
 * compresses in memory before anything is written, while DeflateStreaming sends IDAT chunks as
 * they fill, after the header is out. Both paths write through a ChunkSink, which holds on to a
 * write failure until Finish reports it. Signature, IHDR, PLTE, IDAT and IEND must go out in that
 * order.
 */
#include "tools/ecgconv/png_writer.h"

#include <errno.h>
#include <libdeflate.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "tools/ecgconv/png_writer_settings.h"

namespace {

const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Keeps each chunk modest for readers that hold one whole.
const size_t kMostIdatBytes = static_cast<size_t>(1) << 20;
const int kNormalLevel = 6;
const int kBestLevel = 12;      // libdeflate's slowest and smallest
const int kStreamingBestLevel = 9;  // zlib's
// The trial compresses quickly: at this level the filters ranked as at the
// final level on every benchmark picture (at level 1 one was misjudged).
const int kTrialLevel = 3;
// Pictures this small are tried whole; larger ones by kTrialBands bands of
// rows spread over the picture, about one row in eight.
const size_t kWholeTrialBytes = 64 * 1024;
const uint32_t kTrialBands = 16;
// --best deflates every filter at once, one thread each, while their copies
// of the picture (filtered and deflated) fit in this much memory together.
const size_t kMostParallelBestBytes = static_cast<size_t>(1) << 30;

// The order counts: both the trial and the best-effort search replace their result only by a
// strictly smaller one, so an earlier entry wins a tie. PNG_ROW_BY_TRIAL is absent because
// FilterRow cannot carry it out.
const PngRowFilter kCandidates[] = {PNG_ROW_NONE, PNG_ROW_SUB, PNG_ROW_UP, PNG_ROW_AVERAGE, PNG_ROW_PAETH,
                                    PNG_ROW_EACH_ROW};

// Most significant byte first, as PNG stores its integers: 1000 becomes 0, 0, 3, 232.
void PutBigEndian32(unsigned char *out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

// Owns one libdeflate compressor for its scope. The handle is null when allocation failed, so test
// it before use. Copying the struct would free the handle twice.
struct Compressor {
  explicit Compressor(int level) : handle(libdeflate_alloc_compressor(level)) {}
  ~Compressor() { libdeflate_free_compressor(handle); }
  libdeflate_compressor *handle;
};

// Filtered rows in memory, uninitialised until written.
struct Bytes {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;
  // Reports a shortage of memory by returning false instead of throwing. A request for zero bytes
  // still gets a block, so a null pointer means failure alone. `size` is set even then and means
  // nothing after false.
  bool Allocate(size_t bytes) {
    data.reset(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
    size = bytes;
    return data != nullptr;
  }
};

// Writes chunks, remembering the first failure and the system's reason.
class ChunkSink {
 public:
  explicit ChunkSink(FILE *file) : file_(file) {}
  bool failed() const { return error_number_ != 0; }
  int error_number() const { return error_number_; }

  void Write(const void *data, size_t bytes) {
    if (failed() || bytes == 0) return;
    // A short write need not set errno. Clearing it first keeps a stale value from being reported,
    // and the EIO fallback ensures that a failure is never stored as 0, which failed() reads as
    // success.
    errno = 0;
    if (fwrite(data, 1, bytes, file_) != bytes) error_number_ = errno ? errno : EIO;
  }
  // Length, type, data, checksum. The checksum covers the type and the data but not the length, so
  // it starts at head + 4.
  void Chunk(const char type[4], const unsigned char *data, size_t bytes) {
    unsigned char head[8], tail[4];
    PutBigEndian32(head, static_cast<uint32_t>(bytes));
    memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    // A NULL buffer would restart the sum, as in zlib.
    if (bytes != 0) crc = libdeflate_crc32(crc, data, bytes);
    PutBigEndian32(tail, crc);
    Write(head, sizeof head);
    Write(data, bytes);
    Write(tail, sizeof tail);
  }
  void Idat(const unsigned char *data, size_t bytes) {
    // 2.5 MiB goes out as chunks of 1, 1 and 0.5 MiB. A decoder joins the data of successive IDAT
    // chunks, so a cut may fall anywhere in the zlib stream.
    for (size_t done = 0; done < bytes; done += kMostIdatBytes) {
      Chunk("IDAT", data + done, std::min(kMostIdatBytes, bytes - done));
    }
  }
  void Flush() {
    // Earlier writes may only have reached the stdio buffer, so a full disk can first show here.
    if (!failed() && fflush(file_) != 0) error_number_ = errno ? errno : EIO;
  }

 private:
  FILE *file_;
  int error_number_ = 0;
};

// Picks whichever neighbour is closest to left + above - above_left. With 50, 60 and 50 the
// estimate is 60, so above is returned. The order of the comparisons settles ties as left, above,
// above-left; a decoder repeats the same choice, so changing it would corrupt pictures.
int Paeth(int left, int above, int above_left) {
  int estimate = left + above - above_left;
  int to_left = abs(estimate - left), to_above = abs(estimate - above), to_above_left = abs(estimate - above_left);
  if (to_left <= to_above && to_left <= to_above_left) return left;
  return to_above <= to_above_left ? above : above_left;
}

// One row with its filter byte first; `above` is the previous row, or zeros
// for the first.
void FilterRow(PngRowFilter filter, const unsigned char *row, const unsigned char *above, size_t width,
               unsigned char *out) {
  // The enum value itself goes into the file, so values 0 to 4 must stay PNG's own filter numbers.
  out[0] = static_cast<unsigned char>(filter);
  unsigned char *bytes = out + 1;
  switch (filter) {
    case PNG_ROW_NONE:
      memcpy(bytes, row, width);
      break;
    case PNG_ROW_SUB:
      // A pixel is one byte, so its left neighbour is the byte before, and the first pixel's
      // counts as 0. Differences wrap modulo 256: 3 after 5 is stored as 254, and adding 5 again
      // gives 3.
      bytes[0] = row[0];
      for (size_t x = 1; x < width; ++x) bytes[x] = static_cast<unsigned char>(row[x] - row[x - 1]);
      break;
    case PNG_ROW_UP:
      for (size_t x = 0; x < width; ++x) bytes[x] = static_cast<unsigned char>(row[x] - above[x]);
      break;
    case PNG_ROW_AVERAGE:
      bytes[0] = static_cast<unsigned char>(row[0] - (above[0] >> 1));
      // The sum is formed as an int before halving, so 255 and 254 average to 254 instead of
      // wrapping.
      for (size_t x = 1; x < width; ++x) bytes[x] = static_cast<unsigned char>(row[x] - ((row[x - 1] + above[x]) >> 1));
      break;
    case PNG_ROW_PAETH:
      // With left and above-left both 0, the Paeth prediction is simply the byte above.
      bytes[0] = static_cast<unsigned char>(row[0] - above[0]);
      for (size_t x = 1; x < width; ++x) {
        bytes[x] = static_cast<unsigned char>(row[x] - Paeth(row[x - 1], above[x], above[x - 1]));
      }
      break;
    // PNG_ROW_EACH_ROW is resolved in RowFilterer::Filter and PNG_ROW_BY_TRIAL before filtering
    // starts. Either one arriving here would leave the row's bytes unwritten.
    default:
      break;
  }
}

// Filters rows of `picture`, each into width + 1 bytes; the choice made per
// row tries all five filters in a scratch row of its own.
class RowFilterer {
 public:
  explicit RowFilterer(const EcgPicture &picture) : picture_(picture), zeros_(picture.width, 0) {}
  // Must return true before Filter is called with PNG_ROW_EACH_ROW, which needs room for five
  // filtered rows. The fixed filters need no scratch.
  bool Prepare(PngRowFilter filter) {
    if (filter != PNG_ROW_EACH_ROW) return true;
    scratch_.reset(new (std::nothrow) unsigned char[5 * (static_cast<size_t>(picture_.width) + 1)]);
    return scratch_ != nullptr;
  }
  // Although const, this writes to the scratch rows, so threads must not share one filterer.
  void Filter(PngRowFilter filter, uint32_t y, unsigned char *out) const {
    const unsigned char *row = picture_.indices + y * picture_.stride;
    const unsigned char *above = y == 0 ? zeros_.data() : row - picture_.stride;
    const size_t width = picture_.width;
    if (filter != PNG_ROW_EACH_ROW) {
      FilterRow(filter, row, above, width, out);
      return;
    }
    uint64_t smallest = UINT64_MAX;
    const unsigned char *chosen = nullptr;
    for (int f = PNG_ROW_NONE; f <= PNG_ROW_PAETH; ++f) {
      unsigned char *candidate = scratch_.get() + f * (width + 1);
      FilterRow(static_cast<PngRowFilter>(f), row, above, width, candidate);
      uint64_t sum = 0;
      // Read as signed, 255 counts as 1 and 128 as 128, so small steps up or down both score low.
      // The sum starts at 1 to leave out the filter byte.
      for (size_t x = 1; x <= width; ++x) sum += static_cast<uint64_t>(abs(static_cast<signed char>(candidate[x])));
      if (sum < smallest) smallest = sum, chosen = candidate;
    }
    // The candidate already begins with its own filter byte, so this copy also records the choice.
    memcpy(out, chosen, width + 1);
  }

 private:
  const EcgPicture &picture_;
  std::vector<unsigned char> zeros_;
  std::unique_ptr<unsigned char[]> scratch_;
};

// Each row carries one filter byte: 1000 x 10 pixels make 10010 bytes.
size_t FilteredBytes(const EcgPicture &picture) {
  return (static_cast<size_t>(picture.width) + 1) * picture.height;
}

// All rows filtered by `filter`, deflated whole at `level`, into `out`.
bool DeflateWhole(const EcgPicture &picture, PngRowFilter filter, int level, Bytes *out) {
  Bytes filtered;
  RowFilterer filterer(picture);
  Compressor compressor(level);
  const size_t row_bytes = static_cast<size_t>(picture.width) + 1;
  if (!compressor.handle || !filterer.Prepare(filter) || !filtered.Allocate(FilteredBytes(picture))) return false;
  for (uint32_t y = 0; y < picture.height; ++y) filterer.Filter(filter, y, filtered.data.get() + y * row_bytes);
  // With the bound as its capacity the output always fits. `size` is first that capacity, then the
  // length really produced.
  if (!out->Allocate(libdeflate_zlib_compress_bound(compressor.handle, filtered.size))) return false;
  out->size = libdeflate_zlib_compress(compressor.handle, filtered.data.get(), filtered.size, out->data.get(),
                                       out->size);
  return out->size != 0;
}

// Streams the filtered rows through zlib into IDAT chunks, a row at a time.
bool DeflateStreaming(const EcgPicture &picture, PngRowFilter filter, int level, ChunkSink *sink) {
  const size_t row_bytes = static_cast<size_t>(picture.width) + 1;
  RowFilterer filterer(picture);
  std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[row_bytes]);
  std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kMostIdatBytes]);
  z_stream stream;
  // Zeroed allocator fields make zlib use its default memory functions.
  memset(&stream, 0, sizeof stream);
  // deflateInit comes last, so this early return never leaves a zlib state that needs deflateEnd.
  if (!row || !out || !filterer.Prepare(filter) || deflateInit(&stream, level) != Z_OK) return false;
  stream.next_out = out.get();
  stream.avail_out = kMostIdatBytes;
  bool ok = true;
  // Runs one turn past the last row; that turn supplies no input and only finishes the stream.
  for (uint32_t y = 0; ok && !sink->failed() && y <= picture.height; ++y) {
    const bool last = y == picture.height;
    if (!last) {
      filterer.Filter(filter, y, row.get());
      stream.next_in = row.get();
      stream.avail_in = static_cast<uInt>(row_bytes);
    }
    for (;;) {
      int status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR) ok = false;
      if (!ok) break;
      // Output is sent only when the buffer is full or the stream has ended, so chunks are 1 MiB
      // except perhaps the last.
      if (stream.avail_out == 0 || status == Z_STREAM_END) {
        sink->Idat(out.get(), kMostIdatBytes - stream.avail_out);
        stream.next_out = out.get();
        stream.avail_out = kMostIdatBytes;
      }
      // Having consumed the row is not enough: if the buffer was just filled, zlib may hold more
      // output. As the buffer was reset above, avail_out is nonzero here, and whatever is still
      // pending comes out with later calls.
      if (status == Z_STREAM_END || (!last && stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
  }
  deflateEnd(&stream);
  // A failed write also ends the loop but still gives true; Finish reports it with the system's
  // reason.
  return ok;
}

// Stops after a row that reaches 255, since no index can be higher.
uint8_t HighestIndex(const EcgPicture &picture) {
  uint8_t highest = 0;
  for (uint32_t y = 0; y < picture.height && highest != 255; ++y) {
    const unsigned char *row = picture.indices + y * picture.stride;
    for (size_t x = 0; x < picture.width; ++x) highest = std::max(highest, row[x]);
  }
  return highest;
}

void WriteHeader(const EcgPicture &picture, ChunkSink *sink) {
  sink->Write(kSignature, sizeof kSignature);
  unsigned char header[13];
  PutBigEndian32(header, picture.width);
  PutBigEndian32(header + 4, picture.height);
  header[8] = 8;   // bits per index
  header[9] = 3;   // indexed colour
  header[10] = 0;  // deflate
  header[11] = 0;  // the five row filters
  header[12] = 0;  // not interlaced
  sink->Chunk("IHDR", header, sizeof header);

  unsigned char colours[3 * PALETTE_ENTRIES];
  // A highest index of 4 needs five entries. Unused entries below it are written too, because the
  // indices are not renumbered.
  const size_t used = static_cast<size_t>(HighestIndex(picture)) + 1;
  for (size_t i = 0; i < used; ++i) {
    colours[3 * i] = picture.palette.entries[i].red;
    colours[3 * i + 1] = picture.palette.entries[i].green;
    colours[3 * i + 2] = picture.palette.entries[i].blue;
  }
  sink->Chunk("PLTE", colours, 3 * used);
}

// The only place where write failures become an error text, so each path that wrote something must
// end here.
bool Finish(ChunkSink *sink, std::string *error) {
  sink->Chunk("IEND", nullptr, 0);
  sink->Flush();
  if (sink->failed()) {
    *error = strerror(sink->error_number());
    return false;
  }
  return true;
}

}  // namespace

// Running out of memory here is no error: it settles for PNG_ROW_NONE, which is valid for every
// picture.
PngRowFilter ChoosePngRowFilter(const EcgPicture &picture) {
  const size_t row_bytes = static_cast<size_t>(picture.width) + 1;
  std::vector<uint32_t> rows;
  if (FilteredBytes(picture) <= kWholeTrialBytes || picture.height <= kTrialBands) {
    for (uint32_t y = 0; y < picture.height; ++y) rows.push_back(y);
  } else {
    const uint32_t band_rows = std::max<uint32_t>(1, picture.height / (8 * kTrialBands));
    for (uint32_t band = 0; band < kTrialBands; ++band) {
      // Spreads the bands from the first row to the last. With 1000 rows a band has 7, and the
      // bands start at 0, 66, 132 and so on up to 993, whose band ends at row 999. The 64-bit
      // product cannot overflow.
      const uint32_t first = static_cast<uint32_t>(static_cast<uint64_t>(picture.height - band_rows) * band /
                                                   (kTrialBands - 1));
      for (uint32_t y = first; y < first + band_rows; ++y) rows.push_back(y);
    }
  }
  Bytes filtered, out;
  Compressor compressor(kTrialLevel);
  RowFilterer filterer(picture);
  // One scratch and one pair of buffers serve all the candidates, since each filters the same
  // number of rows.
  if (!compressor.handle || !filterer.Prepare(PNG_ROW_EACH_ROW) || !filtered.Allocate(rows.size() * row_bytes) ||
      !out.Allocate(libdeflate_zlib_compress_bound(compressor.handle, filtered.size))) {
    return PNG_ROW_NONE;
  }
  PngRowFilter chosen = PNG_ROW_NONE;
  size_t smallest = SIZE_MAX;
  for (PngRowFilter filter : kCandidates) {
    for (size_t i = 0; i < rows.size(); ++i) filterer.Filter(filter, rows[i], filtered.data.get() + i * row_bytes);
    size_t bytes = libdeflate_zlib_compress(compressor.handle, filtered.data.get(), filtered.size,
                                            out.data.get(), out.size);
    // Ties keep the earlier filter, the cheaper one to undo.
    if (bytes != 0 && bytes < smallest) smallest = bytes, chosen = filter;
  }
  return chosen;
}

bool WriteIndexedPngWithSettings(FILE *file, const EcgPicture &picture, PngEffort effort,
                                 const PngWriterSettings &settings, std::string *error) {
  if (picture.width == 0 || picture.height == 0) {
    *error = "a PNG cannot hold a picture with no pixels";
    return false;
  }
  const PngRowFilter chosen = settings.filter == PNG_ROW_BY_TRIAL ? ChoosePngRowFilter(picture) : settings.filter;
  ChunkSink sink(file);
  if (FilteredBytes(picture) > settings.most_bytes_in_one_piece) {
    WriteHeader(picture, &sink);
    if (!DeflateStreaming(picture, chosen, effort == PNG_EFFORT_BEST ? kStreamingBestLevel : kNormalLevel, &sink)) {
      *error = "out of memory";
      return false;
    }
    return Finish(&sink, error);
  }
  // Nothing has been written yet, so running out of memory on this path leaves the file untouched.
  Bytes smallest;
  if (!DeflateWhole(picture, chosen, kNormalLevel, &smallest)) {
    *error = "out of memory";
    return false;
  }
  if (effort == PNG_EFFORT_BEST) {
    // Every filter at the slowest level; the normal result stays if none beats it.
    std::vector<PngRowFilter> filters;
    for (PngRowFilter filter : kCandidates) {
      // A filter fixed by the settings leaves itself as the only candidate.
      if (settings.filter == PNG_ROW_BY_TRIAL || filter == settings.filter) filters.push_back(filter);
    }
    std::vector<Bytes> candidates(filters.size());
    // Chars rather than vector<bool>, whose packed bits would make threads setting neighbouring
    // flags race.
    std::vector<char> done(filters.size(), 0);
    auto deflate_candidate = [&](size_t i) { done[i] = DeflateWhole(picture, filters[i], kBestLevel, &candidates[i]); };
    // For six filters the limit is about 89 million filtered bytes: 8192 x 8192 runs in parallel,
    // 10000 x 10000 one after another.
    if (2 * FilteredBytes(picture) * filters.size() <= kMostParallelBestBytes) {
      std::vector<std::thread> threads;
      for (size_t i = 0; i < filters.size(); ++i) threads.emplace_back(deflate_candidate, i);
      for (std::thread &thread : threads) thread.join();
    } else {
      for (size_t i = 0; i < filters.size(); ++i) deflate_candidate(i);
    }
    for (size_t i = 0; i < filters.size(); ++i) {
      // One failed candidate fails the whole call, even though the normal result is at hand.
      if (!done[i]) {
        *error = "out of memory";
        return false;
      }
      if (candidates[i].size < smallest.size) std::swap(smallest, candidates[i]);
    }
  }
  WriteHeader(picture, &sink);
  sink.Idat(smallest.data.get(), smallest.size);
  return Finish(&sink, error);
}

bool WriteIndexedPng(FILE *file, const EcgPicture &picture, PngEffort effort, std::string *error) {
  return WriteIndexedPngWithSettings(file, picture, effort, PngWriterSettings(), error);
}
