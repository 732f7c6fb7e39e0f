#include "imaging/png_writer.h"

#include <errno.h>
#include <libdeflate.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/png_writer_settings.h"

namespace {

const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Keeps each chunk modest for readers that hold one whole.
const size_t kMostIdatBytes = static_cast<size_t>(1) << 20;
const PngDeflater kBestDeflater = {false, 12};  // libdeflate's slowest and smallest
const int kStreamingBestLevel = 9;  // zlib's
// The trial deflates every filter at a quick level, which tells how
// repetitive the picture is; on repetitive pictures the slower levels rank
// the filters otherwise (at the quick levels None lost to Up on flat art
// that None wins at level 8 by a fifth), so there the first and None are
// deflated again, at a level that ranks them as the final deflater does.
// More candidates made no benchmark picture smaller (two larger, as level 8
// ranks close ones otherwise than zlib's 9) and a small picture's trial a
// third slower.
const int kRoughTrialLevel = 1;
const int kRefinedLevel = 8;  // libdeflate's, the nearest in ranking to zlib's 9 and quicker
const size_t kRefinedCandidates = 1;
// The sample: bands of rows longer than deflate's 32 KiB window, so that a
// filter that leaves rows to match rows far above (None, on drawn art) is
// judged on the matches it really gets; about an eighth of the picture,
// enough bands to see its parts, few enough bytes to stay quick.
const size_t kTrialBandBytes = 33 * 1024;
const size_t kLeastTrialBytes = 2 * kTrialBandBytes;
const size_t kMostTrialBytes = 512 * 1024;
// The whole picture's deflater, by how well the sample deflated (its
// smallest size over its bytes). Repetitive pictures (drawn art, banded
// gradients) gain a tenth or more from zlib's level 9 over libdeflate's
// levels up to 9, whose matches cover repeated rows less well, and deflate
// quickly there; noisier ones gain a few per cent from each slower level at
// several times the time, and zlib's levels are slower still.
struct DeflaterForRatio {
  double below;
  PngDeflater deflater;
};
const DeflaterForRatio kDeflaters[] = {{0.05, {true, 9}}, {0.5, {false, 7}}};
const PngDeflater kNoisyDeflater = {false, 6};
// --best deflates the filters the trial ranked first at the slowest level,
// one thread each beside the normal result: the filter that wins at level
// 12 was among the trial's first three on every benchmark picture, and the
// others cost time for nothing.
const size_t kBestCandidates = 3;
// They run side by side while their copies of the picture (filtered and
// deflated) fit in this much memory together.
const size_t kMostParallelBestBytes = static_cast<size_t>(1) << 30;

const PngRowFilter kCandidates[] = {PNG_ROW_NONE,  PNG_ROW_SUB,      PNG_ROW_UP,
                                    PNG_ROW_AVERAGE, PNG_ROW_PAETH, PNG_ROW_EACH_ROW,
                                    PNG_ROW_EACH_ROW_BY_ENTROPY};

void PutBigEndian32(unsigned char *out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

struct Compressor {
  explicit Compressor(int level) : handle(libdeflate_alloc_compressor(level)) {}
  ~Compressor() { libdeflate_free_compressor(handle); }
  libdeflate_compressor *handle;
};

// Filtered rows in memory, uninitialised until written.
struct Bytes {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;
  bool Allocate(size_t bytes) {
    data.reset(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
    size = bytes;
    return data != nullptr;
  }
};

// Writes chunks, remembering the first failure and the system's reason.
class ChunkSink {
 public:
  explicit ChunkSink(const PngSink &sink) : sink_(sink) {}
  bool failed() const { return error_number_ != 0; }
  int error_number() const { return error_number_; }

  void Write(const void *data, size_t bytes) {
    if (failed() || bytes == 0) return;
    error_number_ = sink_.write(sink_.context, static_cast<const unsigned char *>(data), bytes);
  }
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
    for (size_t done = 0; done < bytes; done += kMostIdatBytes) {
      Chunk("IDAT", data + done, std::min(kMostIdatBytes, bytes - done));
    }
  }
 private:
  PngSink sink_;
  int error_number_ = 0;
};

// Paeth's predictor without branches, so that the filter loops vectorise:
// the distances from left + above - above_left to each neighbour, as PNG
// defines them, and the nearest, in the order left, above, above-left on ties.
inline unsigned char Paeth(int left, int above, int above_left) {
  const int to_left = abs(above - above_left), to_above = abs(left - above_left),
            to_above_left = abs(left + above - 2 * above_left);
  const int nearer_of_two = to_above <= to_above_left ? above : above_left;
  return static_cast<unsigned char>(to_left <= to_above && to_left <= to_above_left ? left : nearer_of_two);
}

// One row with its filter byte first; `above` is the previous row, or zeros
// for the first. Filtering reads only the unfiltered rows, so every byte is
// independent of the others.
void FilterRow(PngRowFilter filter, const unsigned char *row, const unsigned char *above, size_t width,
               unsigned char *out) {
  out[0] = static_cast<unsigned char>(filter);
  unsigned char *bytes = out + 1;
  switch (filter) {
    case PNG_ROW_NONE:
      memcpy(bytes, row, width);
      break;
    case PNG_ROW_SUB:
      bytes[0] = row[0];
      for (size_t x = 1; x < width; ++x) bytes[x] = static_cast<unsigned char>(row[x] - row[x - 1]);
      break;
    case PNG_ROW_UP:
      for (size_t x = 0; x < width; ++x) bytes[x] = static_cast<unsigned char>(row[x] - above[x]);
      break;
    case PNG_ROW_AVERAGE:
      bytes[0] = static_cast<unsigned char>(row[0] - (above[0] >> 1));
      for (size_t x = 1; x < width; ++x) bytes[x] = static_cast<unsigned char>(row[x] - ((row[x - 1] + above[x]) >> 1));
      break;
    case PNG_ROW_PAETH:
      bytes[0] = static_cast<unsigned char>(row[0] - above[0]);
      for (size_t x = 1; x < width; ++x) bytes[x] = static_cast<unsigned char>(row[x] - Paeth(row[x - 1], above[x], above[x - 1]));
      break;
    default:
      break;
  }
}

// Bits of entropy of a row's bytes taken as a set, up to a constant: the
// negated sum of count x log2(count) over the byte values, whose smallest is
// the row that needs the fewest bits. `count_bits` holds count x log2(count)
// for every count up to the row's width, so no row takes a logarithm.
float RowEntropy(const unsigned char *bytes, size_t width, const float *count_bits) {
  uint32_t counts[256] = {0};
  for (size_t x = 0; x < width; ++x) ++counts[bytes[x]];
  float sum = 0;
  for (uint32_t count : counts) sum += count_bits[count];
  return -sum;
}

uint64_t SumOfMagnitudes(const unsigned char *bytes, size_t width) {
  uint64_t sum = 0;
  for (size_t x = 0; x < width; ++x) sum += static_cast<uint64_t>(abs(static_cast<signed char>(bytes[x])));
  return sum;
}

const int kFilters = PNG_ROW_PAETH + 1;

// Filters rows of `picture`, each into width + 1 bytes; the choices made per
// row try all five filters in a scratch row of their own.
class RowFilterer {
 public:
  explicit RowFilterer(const EcgPicture &picture) : picture_(picture), zeros_(picture.width, 0) {}
  bool Prepare(PngRowFilter filter) {
    if (filter != PNG_ROW_EACH_ROW && filter != PNG_ROW_EACH_ROW_BY_ENTROPY) return true;
    const size_t width = picture_.width;
    scratch_.reset(new (std::nothrow) unsigned char[kFilters * (width + 1)]);
    count_bits_.reset(new (std::nothrow) float[width + 1]);
    if (!scratch_ || !count_bits_) return false;
    for (size_t count = 0; count <= width; ++count) {
      count_bits_[count] = count < 2 ? 0.0f : static_cast<float>(count * log2(static_cast<double>(count)));
    }
    return true;
  }
  void Filter(PngRowFilter filter, uint32_t y, unsigned char *out) const {
    const unsigned char *row = picture_.indices + y * picture_.stride;
    const unsigned char *above = y == 0 ? zeros_.data() : row - picture_.stride;
    const size_t width = picture_.width;
    if (filter != PNG_ROW_EACH_ROW && filter != PNG_ROW_EACH_ROW_BY_ENTROPY) {
      FilterRow(filter, row, above, width, out);
      return;
    }
    const unsigned char *candidates[kFilters];
    for (int f = PNG_ROW_NONE; f <= PNG_ROW_PAETH; ++f) {
      unsigned char *candidate = scratch_.get() + f * (width + 1);
      FilterRow(static_cast<PngRowFilter>(f), row, above, width, candidate);
      candidates[f] = candidate;
    }
    memcpy(out, Choose(filter, candidates), width + 1);
  }
  // Of one row filtered by each of the five filters (filter byte first), the
  // one `filter` (a choice made per row) takes.
  const unsigned char *Choose(PngRowFilter filter, const unsigned char *const candidates[kFilters]) const {
    const size_t width = picture_.width;
    double smallest = HUGE_VAL;
    const unsigned char *chosen = candidates[0];
    for (int f = PNG_ROW_NONE; f <= PNG_ROW_PAETH; ++f) {
      const unsigned char *bytes = candidates[f] + 1;
      const double cost = filter == PNG_ROW_EACH_ROW ? static_cast<double>(SumOfMagnitudes(bytes, width))
                                                     : RowEntropy(bytes, width, count_bits_.get());
      if (cost < smallest) smallest = cost, chosen = candidates[f];
    }
    return chosen;
  }

 private:
  const EcgPicture &picture_;
  std::vector<unsigned char> zeros_;
  std::unique_ptr<unsigned char[]> scratch_;
  std::unique_ptr<float[]> count_bits_;
};

// Threads where the build has them: the page's WebAssembly has none, and
// there a thread that cannot start would end the module, not throw.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
const bool kThreadsBuiltIn = false;
#else
const bool kThreadsBuiltIn = true;
#endif

// Runs job(0) to job(count - 1), side by side when `side_by_side`, one
// thread each; a thread that cannot start leaves its job, and those after
// it, to this thread. Returns how many jobs ran on threads of their own.
template <typename Job>
size_t RunSideBySide(size_t count, bool side_by_side, const Job &job) {
  size_t started = 0;
  std::vector<std::thread> threads;
  if (kThreadsBuiltIn && side_by_side && count > 1) {
    try {
      threads.reserve(count);
      for (; started < count; ++started) threads.emplace_back(job, started);
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
  }
  for (size_t i = started; i < count; ++i) job(i);
  for (std::thread &thread : threads) thread.join();
  return started;
}

// zlib's deflate of `data` in pieces, joined into one zlib stream: each
// piece primed with the 32 KiB before it, so that its matches reach back
// across the seam as in one stream, and ended on a byte boundary (a sync
// flush) but the last. The pieces run side by side, at most one thread per
// processor. How the input is cut depends on its size alone, never on the
// threads there are, so every machine (and the page, which has none) makes
// the same bytes. Pictures that deflate to little (drawn art) gain most,
// since zlib's level 9 is slow on them; each seam costs a block's code
// tables, some tens of bytes.
const size_t kZlibPieceBytes = 128 * 1024;
const size_t kZlibWindowBytes = 32 * 1024;

bool DeflateZlibPieces(const unsigned char *data, size_t bytes, int level, Bytes *out) {
  const size_t pieces = std::max<size_t>(1, (bytes + kZlibPieceBytes - 1) / kZlibPieceBytes);
  const size_t piece_bytes = (bytes + pieces - 1) / pieces;
  std::vector<Bytes> deflated(pieces);
  std::vector<char> done(pieces, 0);
  std::atomic<size_t> next(0);
  auto deflate_pieces = [&](size_t) {
    for (size_t i; (i = next++) < pieces;) {
      const size_t start = i * piece_bytes, length = std::min(piece_bytes, bytes - start);
      z_stream stream;
      memset(&stream, 0, sizeof stream);
      if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) continue;
      const size_t primed = std::min(start, kZlibWindowBytes);
      bool ok = primed == 0 || deflateSetDictionary(&stream, data + start - primed, static_cast<uInt>(primed)) == Z_OK;
      // The bound of one stream, and the sync flush's empty block.
      ok = ok && deflated[i].Allocate(deflateBound(&stream, static_cast<uLong>(length)) + 16);
      if (ok) {
        stream.next_in = const_cast<unsigned char *>(data + start);
        stream.avail_in = static_cast<uInt>(length);
        stream.next_out = deflated[i].data.get();
        stream.avail_out = static_cast<uInt>(deflated[i].size);
        const bool last = i + 1 == pieces;
        const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? status == Z_STREAM_END : status == Z_OK) && stream.avail_in == 0;
        deflated[i].size -= stream.avail_out;
      }
      deflateEnd(&stream);
      done[i] = ok;
    }
  };
  const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  RunSideBySide(std::min(pieces, processors), true, deflate_pieces);
  size_t total = 2 + 4;
  for (size_t i = 0; i < pieces; ++i) {
    if (!done[i]) return false;
    total += deflated[i].size;
  }
  if (!out->Allocate(total)) return false;
  // The zlib header as zlib writes it: deflate with a 32 KiB window, the
  // level's class, and the check that makes the pair a multiple of 31.
  unsigned char *at = out->data.get();
  const unsigned char method = 0x78, level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  at[0] = method;
  at[1] = static_cast<unsigned char>(level_class << 6);
  at[1] = static_cast<unsigned char>(at[1] + 31 - (method * 256 + at[1]) % 31);
  at += 2;
  for (const Bytes &piece : deflated) {
    memcpy(at, piece.data.get(), piece.size);
    at += piece.size;
  }
  PutBigEndian32(at, libdeflate_adler32(1, data, bytes));
  return true;
}

size_t FilteredBytes(const EcgPicture &picture) {
  return (static_cast<size_t>(picture.width) + 1) * picture.height;
}

// All rows filtered by `filter`, deflated whole by `deflater`, into `out`.
bool DeflateWhole(const EcgPicture &picture, PngRowFilter filter, PngDeflater deflater, Bytes *out) {
  Bytes filtered;
  RowFilterer filterer(picture);
  const size_t row_bytes = static_cast<size_t>(picture.width) + 1;
  if (!filterer.Prepare(filter) || !filtered.Allocate(FilteredBytes(picture))) return false;
  for (uint32_t y = 0; y < picture.height; ++y) filterer.Filter(filter, y, filtered.data.get() + y * row_bytes);
  if (deflater.zlib) return DeflateZlibPieces(filtered.data.get(), filtered.size, deflater.level, out);
  Compressor compressor(deflater.level);
  if (!compressor.handle || !out->Allocate(libdeflate_zlib_compress_bound(compressor.handle, filtered.size))) {
    return false;
  }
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
  memset(&stream, 0, sizeof stream);
  if (!row || !out || !filterer.Prepare(filter) || deflateInit(&stream, level) != Z_OK) return false;
  stream.next_out = out.get();
  stream.avail_out = kMostIdatBytes;
  bool ok = true;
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
      if (stream.avail_out == 0 || status == Z_STREAM_END) {
        sink->Idat(out.get(), kMostIdatBytes - stream.avail_out);
        stream.next_out = out.get();
        stream.avail_out = kMostIdatBytes;
      }
      if (status == Z_STREAM_END || (!last && stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
  }
  deflateEnd(&stream);
  return ok;
}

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
  const size_t used = static_cast<size_t>(HighestIndex(picture)) + 1;
  for (size_t i = 0; i < used; ++i) {
    colours[3 * i] = picture.palette.entries[i].red;
    colours[3 * i + 1] = picture.palette.entries[i].green;
    colours[3 * i + 2] = picture.palette.entries[i].blue;
  }
  sink->Chunk("PLTE", colours, 3 * used);
}

ImagingResult Finish(ChunkSink *sink) {
  sink->Chunk("IEND", nullptr, 0);
  if (sink->failed()) {
    errno = sink->error_number();
    return IMAGING_WRITE_FAILED;
  }
  return IMAGING_OK;
}

// One way of deflating the picture whole.
struct DeflateJob {
  PngRowFilter filter;
  PngDeflater deflater;
};

// Runs `jobs` and keeps the smallest stream in `smallest`, the earliest of
// equals; false when not one found the memory. Several run side by side
// where memory allows, one thread each: a thread that cannot start leaves
// its job to this thread, and a job that finds no memory beside the others
// is tried again alone, and skipped if it still finds none.
bool DeflateSmallest(const EcgPicture &picture, const std::vector<DeflateJob> &jobs, Bytes *smallest) {
  std::vector<Bytes> candidates(jobs.size());
  std::vector<char> done(jobs.size(), 0);
  auto run = [&](size_t i) { done[i] = DeflateWhole(picture, jobs[i].filter, jobs[i].deflater, &candidates[i]); };
  const size_t started =
      RunSideBySide(jobs.size(), 2 * FilteredBytes(picture) * jobs.size() <= kMostParallelBestBytes, run);
  bool kept = false;
  auto keep_smaller = [&](size_t i) {
    if (done[i] && (!kept || candidates[i].size < smallest->size)) std::swap(*smallest, candidates[i]), kept = true;
    candidates[i] = Bytes();
  };
  for (size_t i = 0; i < jobs.size(); ++i) keep_smaller(i);
  for (size_t i = 0; i < started; ++i) {
    if (!done[i]) run(i), keep_smaller(i);
  }
  return kept;
}

}  // namespace

PngTrial TryPngRowFilters(const EcgPicture &picture) {
  const size_t row_bytes = static_cast<size_t>(picture.width) + 1;
  const size_t all_bytes = FilteredBytes(picture);
  // A sample of whole bands of rows, spread evenly from the top to the bottom.
  const size_t wanted_bytes = std::min(all_bytes, std::max(kLeastTrialBytes, std::min(kMostTrialBytes, all_bytes / 8)));
  const uint32_t band_rows = static_cast<uint32_t>(
      std::min<size_t>(picture.height, std::max<size_t>(1, (kTrialBandBytes + row_bytes - 1) / row_bytes)));
  // At least two, the top and the bottom: the first row is where filters
  // that reach above differ most.
  const size_t band_bytes = static_cast<size_t>(band_rows) * row_bytes;
  const uint32_t bands = static_cast<uint32_t>(std::max<size_t>(2, wanted_bytes / band_bytes));
  std::vector<uint32_t> rows;
  if (static_cast<uint64_t>(bands) * band_rows >= picture.height) {
    for (uint32_t y = 0; y < picture.height; ++y) rows.push_back(y);
  } else {
    for (uint32_t band = 0; band < bands; ++band) {
      const uint32_t first =
          static_cast<uint32_t>(static_cast<uint64_t>(picture.height - band_rows) * band / (bands - 1));
      for (uint32_t y = first; y < first + band_rows; ++y) rows.push_back(y);
    }
  }
  PngTrial trial;
  for (size_t i = 0; i < PNG_ROW_BY_TRIAL; ++i) trial.ranked[i] = kCandidates[i];
  trial.deflater = kNoisyDeflater;
  Bytes samples[PNG_ROW_BY_TRIAL], out;
  RowFilterer filterer(picture);
  if (!filterer.Prepare(PNG_ROW_EACH_ROW)) return trial;
  for (size_t f = 0; f < PNG_ROW_BY_TRIAL; ++f) {
    if (!samples[f].Allocate(rows.size() * row_bytes)) return trial;
  }
  // The choices made per row take their rows from the five filters' samples.
  for (size_t i = 0; i < rows.size(); ++i) {
    const unsigned char *candidates[kFilters];
    for (int f = PNG_ROW_NONE; f <= PNG_ROW_PAETH; ++f) {
      unsigned char *out = samples[f].data.get() + i * row_bytes;
      filterer.Filter(static_cast<PngRowFilter>(f), rows[i], out);
      candidates[f] = out;
    }
    for (PngRowFilter chooser : {PNG_ROW_EACH_ROW, PNG_ROW_EACH_ROW_BY_ENTROPY}) {
      const unsigned char *chosen = filterer.Choose(chooser, candidates);
      memcpy(samples[chooser].data.get() + i * row_bytes, chosen, row_bytes);
    }
  }
  size_t sizes[PNG_ROW_BY_TRIAL];
  auto deflate_samples = [&](int level, size_t count) {
    Compressor compressor(level);
    if (!compressor.handle || !out.Allocate(libdeflate_zlib_compress_bound(compressor.handle, samples[0].size))) {
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      const Bytes &sample = samples[trial.ranked[i]];
      const size_t bytes =
          libdeflate_zlib_compress(compressor.handle, sample.data.get(), sample.size, out.data.get(), out.size);
      sizes[trial.ranked[i]] = bytes != 0 ? bytes : SIZE_MAX;
    }
    // Ties keep the earlier filter, the cheaper one to undo.
    std::stable_sort(trial.ranked, trial.ranked + count,
                     [&](PngRowFilter a, PngRowFilter b) { return sizes[a] < sizes[b]; });
    return true;
  };
  if (!deflate_samples(kRoughTrialLevel, PNG_ROW_BY_TRIAL)) return trial;
  const double ratio = static_cast<double>(sizes[trial.ranked[0]]) / samples[0].size;
  for (const DeflaterForRatio &deflater : kDeflaters) {
    if (ratio < deflater.below) {
      trial.deflater = deflater.deflater;
      break;
    }
  }
  if (trial.deflater.zlib) {
    // None first among those tried again: the rough level undervalues it most.
    PngRowFilter *none = std::find(trial.ranked, trial.ranked + PNG_ROW_BY_TRIAL, PNG_ROW_NONE);
    std::rotate(trial.ranked, none, none + 1);
    deflate_samples(kRefinedLevel, kRefinedCandidates + 1);
  }
  return trial;
}

ImagingResult WriteIndexedPngWithSettings(const PngSink &output, const EcgPicture &picture, PngEffort effort,
                                          const PngWriterSettings &settings) {
  if (picture.width == 0 || picture.height == 0) return IMAGING_NO_PIXELS;
  try {
    const PngTrial trial = TryPngRowFilters(picture);
    const PngRowFilter chosen = settings.filter == PNG_ROW_BY_TRIAL ? trial.ranked[0] : settings.filter;
    ChunkSink sink(output);
    if (FilteredBytes(picture) > settings.most_bytes_in_one_piece) {
      WriteHeader(picture, &sink);
      const int level = effort == PNG_EFFORT_BEST ? kStreamingBestLevel : std::min(trial.deflater.level, 9);
      if (!DeflateStreaming(picture, chosen, level, &sink)) return IMAGING_TOO_LARGE;
      return Finish(&sink);
    }
    // --best adds its candidates to the normal result, which stays if none beats it.
    std::vector<DeflateJob> jobs = {{chosen, trial.deflater}};
    for (size_t i = 0; effort == PNG_EFFORT_BEST && i < PNG_ROW_BY_TRIAL && jobs.size() <= kBestCandidates; ++i) {
      if (settings.filter == PNG_ROW_BY_TRIAL || trial.ranked[i] == settings.filter) {
        jobs.push_back({trial.ranked[i], kBestDeflater});
      }
    }
    Bytes smallest;
    if (!DeflateSmallest(picture, jobs, &smallest)) return IMAGING_TOO_LARGE;
    WriteHeader(picture, &sink);
    sink.Idat(smallest.data.get(), smallest.size);
    return Finish(&sink);
  } catch (const std::bad_alloc &) {
    return IMAGING_TOO_LARGE;
  }
}

ImagingResult WriteIndexedPng(const PngSink &sink, const EcgPicture &picture, PngEffort effort) {
  return WriteIndexedPngWithSettings(sink, picture, effort, PngWriterSettings());
}
