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
// zlib's levels for pictures too large to deflate in memory: its slowest
// for --best, and for the rest what the trial chose, but no slower than 7
// where that is libdeflate's thorough level, which zlib has no match for
// and whose nearest, 9, would take minutes over such a picture.
const int kStreamingBestLevel = 9;
const int kStreamingMostLevel = 7;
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
const size_t kSampleRuns = 8;
// The whole picture's deflater, by how well the sample deflated (its
// smallest size over its bytes), and the size of the pieces it deflates
// side by side (DeflateAll).
// - Drawn art (flat areas, banded gradients) gains a tenth or more from
//   zlib's level 9 over libdeflate's levels up to 9, whose matches cover
//   repeated rows less well. zlib's pieces reach back across their seams,
//   which cost a block's code tables each: some tens of bytes, much in files
//   of a few KiB, so pieces of 128 KiB, and of 4 MiB where the picture
//   deflates to a thousandth (nearly one colour), where a seam weighs as
//   much as a piece.
// - Everything else (text, icons, photographs, wallpapers) goes to
//   libdeflate's level 10, the first of its thorough levels: the usual
//   tools deflate as zlib's levels 6 to 7 do, after renumbering the palette,
//   which a writer that keeps the indices cannot, and no quicker level was
//   smaller than they on every benchmark picture. libdeflate's pieces start
//   afresh, which costs several per cent a seam where rows repeat rows far
//   above (text, icons: pieces of 256 KiB; at 128 KiB a text screenshot
//   came within 0.1 % of libvips) and less in grain (photographs: 64 KiB).
// - Noise gains nothing from effort.
// A picture that holds more than kMostPieces pieces is cut in that many
// (two rounds of a 15-processor machine's): the more pieces, the more seams.
struct DeflaterForRatio {
  double below;
  PngDeflater deflater;
};
const DeflaterForRatio kDeflaters[] = {
    {0.002, {true, 9, 4096 * 1024}},
    {0.02, {true, 9, 128 * 1024}},
    {0.1, {false, 10, 256 * 1024}},
    {0.5, {false, 10, 64 * 1024}},
};
const PngDeflater kNoisyDeflater = {false, 6, 64 * 1024};
const size_t kMostPieces = 30;
// --best deflates the filters the trial ranked first at libdeflate's
// slowest level beside the normal result, and keeps the smallest. Two: the
// filter that wins at level 12 was among the trial's first three on every
// picture of an earlier benchmark, and a third costs half as much time
// again, which --best cannot spare against oxipng on small pictures. Its
// pieces are the normal effort's where that is libdeflate's; drawn art,
// which zlib deflates, comes to level 12 in pieces of 128 KiB: icons of a
// few KiB lost to oxipng by their seams in pieces of 64 KiB, and a whole
// 768 x 512 scene took twice oxipng's time in one piece.
const size_t kBestCandidates = 2;
const int kBestLevel = 12;
const size_t kBestDrawnPieceBytes = 128 * 1024;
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

// A libdeflate compressor a thread keeps for the jobs it takes, made at the
// first that needs it (a thorough level's tables take some time to set up).
class Worker {
 public:
  ~Worker() { libdeflate_free_compressor(compressor_); }
  libdeflate_compressor *Compressor(int level) {
    if (compressor_ && level_ != level) libdeflate_free_compressor(compressor_), compressor_ = nullptr;
    if (!compressor_) compressor_ = libdeflate_alloc_compressor(level), level_ = level;
    return compressor_;
  }

 private:
  libdeflate_compressor *compressor_ = nullptr;
  int level_ = 0;
};

// Runs job(i, worker) for i from 0 to count - 1 on at most one thread per
// processor, this one among them, each taking the next job as it finishes
// one; where no thread can start, this thread does them all. A job that
// runs out of memory is left undone (its result says so), since an
// exception may not leave a thread.
template <typename Job>
void RunOnProcessors(size_t count, const Job &job) {
  std::atomic<size_t> next(0);
  auto work = [&] {
    Worker worker;
    for (size_t i; (i = next++) < count;) {
      try {
        job(i, worker);
      } catch (const std::bad_alloc &) {
      }
    }
  };
  const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  if (kThreadsBuiltIn && count > 1) {
    try {
      for (size_t t = 1; t < std::min(count, processors); ++t) threads.emplace_back(work);
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
  }
  work();
  for (std::thread &thread : threads) thread.join();
}

size_t FilteredBytes(const EcgPicture &picture) { return (static_cast<size_t>(picture.width) + 1) * picture.height; }

// One zlib stream deflated in pieces of whole rows side by side, each on its
// own and joined after, so that every processor shares the work. How the rows
// are cut depends on the picture and the deflater alone, never on the
// threads there are, so every machine (and the page, which has none) makes
// the same bytes.
//
// zlib's pieces are primed with the 32 KiB of rows before them, so their
// matches reach back across the seam as in one stream, and end on a byte
// boundary (a sync flush) but the last: they join byte to byte, for some
// tens of bytes a seam. libdeflate has neither priming nor flushes: each
// piece is a whole raw stream, its last block marked final and its end
// anywhere within a byte. zlib's inflate, which stops at each block's end
// and says at which bit, finds where the last block begins and where the
// stream ends; the mark is cleared, and an empty stored block after it ends
// the piece on a byte boundary as a sync flush does, so that the stored
// blocks inside the next piece keep the alignment they were made with.
//
//   zlib stream:  78 xx | piece 0 | piece 1 | ... | last piece | Adler-32 of all rows, big-endian
//   libdeflate's piece but the last:  its blocks, the final mark cleared | 000 (stored, not final),
//                                     zero bits to the byte's end | 00 00 FF FF (no bytes)
const size_t kWindowBytes = 32 * 1024;

// The filtered rows stay until the pieces are joined, for the Adler-32 of
// them all, summed in order (zlib's adler32_combine takes a z_off_t, whose
// size the page's and Windows' builds of zlib and this file need not agree on).
struct Piece {
  Bytes filtered;  // with the rows that primed it first (zlib's pieces)
  size_t primed = 0;
  Bytes deflated;
  uint64_t bits = 0;       // the stream's length
  uint64_t final_bit = 0;  // where its final block's mark is (libdeflate's pieces)
  bool ok = false;
};

// Where the last block of the raw deflate stream `data` begins and where the
// stream ends, in bits from its first; false if it is not one whole stream.
bool FindFinalBlock(const unsigned char *data, size_t bytes, uint64_t *final_bit, uint64_t *end_bit) {
  // Where the inflated bytes go and are forgotten: on the heap, since the
  // page's WebAssembly has a small stack.
  Bytes scratch;
  if (!scratch.Allocate(16 * 1024)) return false;
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  stream.next_in = const_cast<unsigned char *>(data);
  stream.avail_in = static_cast<uInt>(bytes);
  *final_bit = 0;
  bool ok = false;
  for (;;) {
    stream.next_out = scratch.data.get();
    stream.avail_out = static_cast<uInt>(scratch.size);
    const int status = inflate(&stream, Z_BLOCK);
    // data_type: the bits read from the input but not yet used (zlib's
    // documentation says within the last byte; its inflate may hold more
    // whole bytes), plus 64 inside the final block, plus 128 just after a
    // block's end.
    const uint64_t at = static_cast<uint64_t>(bytes - stream.avail_in) * 8 - (stream.data_type & 63);
    if (status != Z_OK) break;
    if (stream.data_type & 128) {
      // Just after the final block's end, before inflate skips to the byte's end.
      if (stream.data_type & 64) {
        *end_bit = at;
        ok = true;
        break;
      }
      *final_bit = at;
    }
  }
  inflateEnd(&stream);
  return ok;
}

void DeflatePiece(const EcgPicture &picture, PngRowFilter filter, PngDeflater deflater, uint32_t first_row,
                  uint32_t end_row, bool last, Worker *worker, Piece *piece) {
  const size_t row_bytes = static_cast<size_t>(picture.width) + 1;
  // zlib's pieces filter the rows of their priming again: filters depend on
  // the rows alone, so those bytes are the ones the piece before deflated.
  const uint32_t priming_rows =
      deflater.zlib && first_row > 0
          ? static_cast<uint32_t>(std::min<size_t>(first_row, (kWindowBytes + row_bytes - 1) / row_bytes))
          : 0;
  const uint32_t start_row = first_row - priming_rows;
  Bytes &filtered = piece->filtered;
  RowFilterer filterer(picture);
  if (!filterer.Prepare(filter) || !filtered.Allocate((end_row - start_row) * row_bytes)) return;
  for (uint32_t y = start_row; y < end_row; ++y)
    filterer.Filter(filter, y, filtered.data.get() + (y - start_row) * row_bytes);
  const size_t primed = priming_rows * row_bytes;
  piece->primed = primed;
  const unsigned char *rows = filtered.data.get() + primed;
  const size_t bytes = filtered.size - primed;
  if (deflater.zlib) {
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, deflater.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    const size_t window = std::min(primed, kWindowBytes);
    bool ok = window == 0 || deflateSetDictionary(&stream, rows - window, static_cast<uInt>(window)) == Z_OK;
    // The bound of one stream, and the sync flush's empty block.
    ok = ok && piece->deflated.Allocate(deflateBound(&stream, static_cast<uLong>(bytes)) + 16);
    if (ok) {
      stream.next_in = const_cast<unsigned char *>(rows);
      stream.avail_in = static_cast<uInt>(bytes);
      stream.next_out = piece->deflated.data.get();
      stream.avail_out = static_cast<uInt>(piece->deflated.size);
      const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
      ok = (last ? status == Z_STREAM_END : status == Z_OK) && stream.avail_in == 0;
      piece->deflated.size -= stream.avail_out;
      piece->bits = static_cast<uint64_t>(piece->deflated.size) * 8;
    }
    deflateEnd(&stream);
    piece->ok = ok;
    return;
  }
  libdeflate_compressor *compressor = worker->Compressor(deflater.level);
  if (!compressor || !piece->deflated.Allocate(libdeflate_deflate_compress_bound(compressor, bytes))) return;
  piece->deflated.size =
      libdeflate_deflate_compress(compressor, rows, bytes, piece->deflated.data.get(), piece->deflated.size);
  piece->ok = piece->deflated.size != 0 &&
              FindFinalBlock(piece->deflated.data.get(), piece->deflated.size, &piece->final_bit, &piece->bits);
}

// The rows of each piece `deflater` cuts `picture` into: as many pieces of
// about its size as the picture holds whole (at most kMostPieces, at least
// one), the rows shared evenly among them, so that no piece is a scrap
// whose seam costs more than it saves.
uint32_t RowsAPiece(const EcgPicture &picture, PngDeflater deflater) {
  const size_t pieces =
      std::max<size_t>(1, std::min(kMostPieces, FilteredBytes(picture) / std::max<size_t>(1, deflater.piece_bytes)));
  return static_cast<uint32_t>((picture.height + pieces - 1) / pieces);
}

const unsigned char kEmptyStoredBlockLengths[4] = {0x00, 0x00, 0xFF, 0xFF};

// One way of deflating the picture whole.
struct DeflateJob {
  PngRowFilter filter;
  PngDeflater deflater;
};

// The pieces of one job joined into one zlib stream in `out`; false where a
// piece found no memory.
bool JoinPieces(PngDeflater deflater, std::vector<Piece>::iterator first, std::vector<Piece>::iterator end,
                Bytes *out) {
  size_t total = 2 + 4;
  for (auto piece = first; piece != end; ++piece) {
    if (!piece->ok) return false;
    // The bits after the stream in its last byte read as the empty block's header: zeros.
    if (piece->bits % 8)
      piece->deflated.data[piece->bits / 8] &= static_cast<unsigned char>((1u << (piece->bits % 8)) - 1);
    const bool realigned = piece + 1 != end && !deflater.zlib;
    if (realigned)
      piece->deflated.data[piece->final_bit / 8] &= static_cast<unsigned char>(~(1u << (piece->final_bit % 8)));
    // Three bits of the empty block's header may not fit in the last byte.
    total += static_cast<size_t>(realigned ? (piece->bits + 3 + 7) / 8 + sizeof kEmptyStoredBlockLengths
                                           : (piece->bits + 7) / 8);
  }
  if (!out->Allocate(total)) return false;
  unsigned char *at = out->data.get();
  memset(at, 0, out->size);
  // The zlib header as zlib writes it: deflate with a 32 KiB window, the
  // level's class, and the check that makes the pair a multiple of 31.
  const unsigned char method = 0x78, level_class = deflater.level < 2    ? 0
                                                   : deflater.level < 6  ? 1
                                                   : deflater.level == 6 ? 2
                                                                         : 3;
  at[0] = method;
  at[1] = static_cast<unsigned char>(level_class << 6);
  at[1] = static_cast<unsigned char>(at[1] + 31 - (method * 256 + at[1]) % 31);
  at += 2;
  uint32_t adler = 1;
  for (auto piece = first; piece != end; ++piece) {
    memcpy(at, piece->deflated.data.get(), static_cast<size_t>((piece->bits + 7) / 8));
    if (piece + 1 != end && !deflater.zlib) {
      at += (piece->bits + 3 + 7) / 8;
      memcpy(at, kEmptyStoredBlockLengths, sizeof kEmptyStoredBlockLengths);
      at += sizeof kEmptyStoredBlockLengths;
    } else {
      at += (piece->bits + 7) / 8;
    }
    adler = libdeflate_adler32(adler, piece->filtered.data.get() + piece->primed, piece->filtered.size - piece->primed);
    piece->deflated = Bytes();
    piece->filtered = Bytes();
  }
  PutBigEndian32(at, adler);
  return true;
}

// The picture deflated by each of `jobs` into `outs` (left empty where one
// found no memory), the pieces of all of them sharing the processors.
void DeflateAll(const EcgPicture &picture, const std::vector<DeflateJob> &jobs, std::vector<Bytes> *outs) {
  std::vector<uint32_t> rows(jobs.size());
  std::vector<size_t> first_piece(jobs.size() + 1, 0);
  for (size_t j = 0; j < jobs.size(); ++j) {
    rows[j] = RowsAPiece(picture, jobs[j].deflater);
    first_piece[j + 1] = first_piece[j] + (picture.height + rows[j] - 1) / rows[j];
  }
  std::vector<Piece> pieces(first_piece.back());
  RunOnProcessors(pieces.size(), [&](size_t i, Worker &worker) {
    const size_t j =
        static_cast<size_t>(std::upper_bound(first_piece.begin(), first_piece.end(), i) - first_piece.begin()) - 1;
    const uint32_t first = static_cast<uint32_t>((i - first_piece[j]) * rows[j]);
    DeflatePiece(picture, jobs[j].filter, jobs[j].deflater, first, std::min<uint32_t>(picture.height, first + rows[j]),
                 i + 1 == first_piece[j + 1], &worker, &pieces[i]);
  });
  outs->clear();
  outs->resize(jobs.size());
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (!JoinPieces(jobs[j].deflater, pieces.begin() + first_piece[j], pieces.begin() + first_piece[j + 1],
                    &(*outs)[j])) {
      (*outs)[j] = Bytes();
    }
  }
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

// Runs `jobs` and keeps the smallest stream in `smallest`, the earliest of
// equals; false when not one found the memory. They run together where
// their streams fit in memory together, else one after another; a job that
// finds no memory beside the others is tried again alone, and skipped if it
// still finds none.
bool DeflateSmallest(const EcgPicture &picture, const std::vector<DeflateJob> &jobs, Bytes *smallest) {
  bool kept = false;
  auto keep_smaller = [&](Bytes *candidate) {
    if (candidate->data && (!kept || candidate->size < smallest->size)) std::swap(*smallest, *candidate), kept = true;
  };
  std::vector<Bytes> outs;
  if (2 * FilteredBytes(picture) * jobs.size() <= kMostParallelBestBytes) {
    DeflateAll(picture, jobs, &outs);
    for (Bytes &out : outs) keep_smaller(&out);
    if (kept) return true;
  }
  for (const DeflateJob &job : jobs) {
    DeflateAll(picture, {job}, &outs);
    keep_smaller(&outs[0]);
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
  Bytes samples[PNG_ROW_BY_TRIAL];
  for (size_t f = 0; f < PNG_ROW_BY_TRIAL; ++f) {
    if (!samples[f].Allocate(rows.size() * row_bytes)) return trial;
  }
  // The samples' rows in runs side by side: the choices made per row weigh
  // all five filters of every row, as much work as deflating the samples.
  // The choices take their rows from the five filters' samples.
  const size_t runs = std::min<size_t>(rows.size(), kSampleRuns);
  std::atomic<bool> filtered(true);
  RunOnProcessors(runs, [&](size_t run, Worker &) {
    RowFilterer filterer(picture);
    if (!filterer.Prepare(PNG_ROW_EACH_ROW)) {
      filtered = false;
      return;
    }
    for (size_t i = rows.size() * run / runs; i < rows.size() * (run + 1) / runs; ++i) {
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
  });
  if (!filtered) return trial;
  size_t sizes[PNG_ROW_BY_TRIAL];
  // Each filter's sample on a processor of its own where there are several:
  // the same sizes, sooner.
  auto deflate_samples = [&](int level, size_t count) {
    std::atomic<bool> ok(true);
    std::vector<Bytes> outs(count);
    RunOnProcessors(count, [&](size_t i, Worker &worker) {
      const Bytes &sample = samples[trial.ranked[i]];
      libdeflate_compressor *compressor = worker.Compressor(level);
      size_t bytes = 0;
      if (compressor && outs[i].Allocate(libdeflate_zlib_compress_bound(compressor, sample.size))) {
        bytes = libdeflate_zlib_compress(compressor, sample.data.get(), sample.size, outs[i].data.get(), outs[i].size);
      } else {
        ok = false;
      }
      sizes[trial.ranked[i]] = bytes != 0 ? bytes : SIZE_MAX;
    });
    // Ties keep the earlier filter, the cheaper one to undo.
    std::stable_sort(trial.ranked, trial.ranked + count,
                     [&](PngRowFilter a, PngRowFilter b) { return sizes[a] < sizes[b]; });
    return ok.load();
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
      const int level = effort == PNG_EFFORT_BEST ? kStreamingBestLevel
                        : trial.deflater.zlib        ? trial.deflater.level
                                                     : std::min(trial.deflater.level, kStreamingMostLevel);
      if (!DeflateStreaming(picture, chosen, level, &sink)) return IMAGING_TOO_LARGE;
      return Finish(&sink);
    }
    // --best adds its candidates to the normal result, which stays if none beats it.
    std::vector<DeflateJob> jobs = {{chosen, trial.deflater}};
    const PngDeflater best = {false, kBestLevel,
                              trial.deflater.zlib ? kBestDrawnPieceBytes : trial.deflater.piece_bytes};
    for (size_t i = 0; effort == PNG_EFFORT_BEST && i < PNG_ROW_BY_TRIAL && jobs.size() <= kBestCandidates; ++i) {
      if (settings.filter == PNG_ROW_BY_TRIAL || trial.ranked[i] == settings.filter) {
        jobs.push_back({trial.ranked[i], best});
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
