// Decoding speed against what reading the pixels alone costs.
//
//   bench_decode [FOLDER]   (default: the current folder) makes its pictures there
//
// For each size, in interleaved rounds whose order turns each round (so that
// drift in the machine's speed falls on all alike), the minimum and median
// time of:
//   GetPicture      the plug-in's code, as a host calls it
//   its bound       a fresh zero-filled block of the DIB's size and one fread
//                   of the body into it: the host's block is fresh every call,
//                   so its page faults belong to any real bound
//   EcgDecodeFile   the portable file layer (ecgconv and the Qt plug-in)
//   its bound       a fresh block of the pixels' size and one fread into it
//   EcgDecodeBytes  the portable decoder over bytes already in memory (the
//                   page), fed to the same decode loop
//   its bound       a fresh block of the pixels' size and one memcpy into it
// and the ratio of each to its bound. A 1 x 1 picture shows the fixed cost of
// a call. Then IsSupported on a 1 KiB and a 256 MiB file, which should cost
// the same.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "format/trailer.h"
#include "plugin/exports.h"
#include "portable/decode.h"
#include "portable/file.h"

namespace {

double Seconds(const std::function<void()> &work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timing {
  double least, median;
};

// Runs every contender once per round, starting one later each round.
std::vector<Timing> Interleaved(int rounds, const std::vector<std::function<void()>> &contenders) {
  std::vector<std::vector<double>> times(contenders.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < contenders.size(); ++k) {
      size_t which = (k + round) % contenders.size();
      times[which].push_back(Seconds(contenders[which]));
    }
  }
  std::vector<Timing> timings;
  for (std::vector<double> &t : times) {
    std::sort(t.begin(), t.end());
    timings.push_back({t.front(), t[t.size() / 2]});
  }
  return timings;
}

void Trailer(FILE *file, uint16_t width, uint16_t height) {
  unsigned char trailer[TRAILER_BYTES];
  WriteTrailer(TRAILER_TYPE_PICTURE, width, height, trailer);
  fwrite(trailer, 1, sizeof trailer, file);
}

std::string MakePicture(const std::string &folder, uint16_t width, uint16_t height) {
  std::string path = folder + "/bench-" + std::to_string(width) + "x" + std::to_string(height) + ".ECG";
  FILE *file = fopen(path.c_str(), "wb");
  if (!file) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  std::vector<unsigned char> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<unsigned char>(x ^ y);
    fwrite(row.data(), 1, row.size(), file);
  }
  Trailer(file, width, height);
  fclose(file);
  return path;
}

std::string MakeLargeFile(const std::string &folder, const char *name, long bytes) {
  std::string path = folder + "/" + name;
  FILE *file = fopen(path.c_str(), "wb");
  std::vector<unsigned char> block(1 << 20, 0x5A);
  for (long done = 0; done + static_cast<long>(block.size()) <= bytes - 32; done += static_cast<long>(block.size())) {
    fwrite(block.data(), 1, block.size(), file);
  }
  fwrite(block.data(), 1, static_cast<size_t>((bytes - 32) % static_cast<long>(block.size())), file);
  Trailer(file, 16, 16);
  fclose(file);
  return path;
}

void Decode(const std::string &path) {
  HLOCAL header = nullptr, bits = nullptr;
  int result = GetPicture(path.c_str(), 0, 0, &header, &bits, nullptr, 0);
  if (result != PLUGIN_OK) {
    fprintf(stderr, "GetPicture failed: %d\n", result);
    exit(1);
  }
  LocalFree(header);
  LocalFree(bits);
}

void DecodePortably(const std::string &path) {
  EcgPicture picture;
  EcgResult result = EcgDecodeFile(path.c_str(), nullptr, EcgDecodeOptions(), &picture);
  if (result != ECG_OK) {
    fprintf(stderr, "EcgDecodeFile failed: %s\n", EcgResultText(result));
    exit(1);
  }
  EcgFreePicture(&picture);
}

void DecodeBytes(const std::vector<unsigned char> &file) {
  EcgPicture picture;
  EcgResult result = EcgDecodeBytes(file.data(), file.size(), nullptr, 0, EcgDecodeOptions(), &picture);
  if (result != ECG_OK) {
    fprintf(stderr, "EcgDecodeBytes failed: %s\n", EcgResultText(result));
    exit(1);
  }
  EcgFreePicture(&picture);
}

// A fresh block of the body's size and one memcpy of it from memory.
void CopyIntoFreshBlock(const std::vector<unsigned char> &file, size_t body_bytes) {
  unsigned char *block = static_cast<unsigned char *>(malloc(body_bytes ? body_bytes : 1));
  if (!block) exit(1);
  memcpy(block, file.data(), body_bytes);
  // Keeps the copy from being optimised away.
  volatile unsigned char last = body_bytes ? block[body_bytes - 1] : 0;
  (void)last;
  free(block);
}

std::vector<unsigned char> ReadWhole(const std::string &path) {
  std::vector<unsigned char> bytes;
  FILE *file = fopen(path.c_str(), "rb");
  unsigned char buffer[1 << 16];
  for (size_t got; file && (got = fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  if (file) fclose(file);
  return bytes;
}

// A fresh block of `block_bytes` (zero-filled when `zeroed`) and one fread
// of the body's `body_bytes` into it.
void ReadIntoFreshBlock(const std::string &path, size_t block_bytes, size_t body_bytes, bool zeroed) {
  unsigned char *block = static_cast<unsigned char *>(zeroed ? calloc(1, block_bytes) : malloc(block_bytes));
  FILE *file = fopen(path.c_str(), "rb");
  size_t got = file && block ? fread(block, 1, body_bytes, file) : 0;
  if (file) fclose(file);
  free(block);
  if (got != body_bytes) {
    fprintf(stderr, "the bound's read failed\n");
    exit(1);
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string folder = argc > 1 ? argv[1] : ".";
  struct Size {
    uint16_t width, height;
  };
  const Size sizes[] = {{1, 1}, {512, 512}, {768, 512}, {4096, 4096}, {64, 65535}, {65535, 64}};
  printf("%-12s %-16s %9s %9s %7s %7s\n", "picture", "", "min ms", "median ms", "min", "median");
  printf("%-12s %-16s %9s %9s %7s %7s\n", "", "", "", "", "ratio", "ratio");
  for (Size size : sizes) {
    std::string path = MakePicture(folder, size.width, size.height);
    const size_t body = static_cast<size_t>(size.width) * size.height;
    const size_t dib = static_cast<size_t>(size.height) * (size.width + 3u);
    // About 2 GiB read per contender, between 15 and 2001 rounds.
    const int rounds = static_cast<int>(std::max<size_t>(15, std::min<size_t>(2001, (size_t{2} << 30) / body)));
    ReadIntoFreshBlock(path, body, body, false);  // into the page cache
    const std::vector<unsigned char> in_memory = ReadWhole(path);
    std::vector<Timing> t = Interleaved(rounds, {
                                                    [&] { Decode(path); },
                                                    [&] { ReadIntoFreshBlock(path, dib, body, true); },
                                                    [&] { DecodePortably(path); },
                                                    [&] { ReadIntoFreshBlock(path, body, body, false); },
                                                    [&] { DecodeBytes(in_memory); },
                                                    [&] { CopyIntoFreshBlock(in_memory, body); },
                                                });
    std::string label = std::to_string(size.width) + " x " + std::to_string(size.height);
    const char *names[] = {"GetPicture", "  its bound", "EcgDecodeFile", "  its bound", "EcgDecodeBytes", "  its bound"};
    for (size_t i = 0; i < t.size(); ++i) {
      const Timing &bound = t[i | 1];
      printf("%-12s %-16s %9.3f %9.3f %7.2f %7.2f\n", i == 0 ? label.c_str() : "", names[i], t[i].least * 1e3,
             t[i].median * 1e3, t[i].least / bound.least, t[i].median / bound.median);
    }
    unlink(path.c_str());
  }

  std::string small = MakeLargeFile(folder, "bench-1k.ECG", 1024);
  std::string large = MakeLargeFile(folder, "bench-256m.ECG", 256L << 20);
  const int calls = 2000;
  std::vector<Timing> t = Interleaved(15, {
                                              [&] { for (int i = 0; i < calls; ++i) IsSupported(small.c_str(), nullptr); },
                                              [&] { for (int i = 0; i < calls; ++i) IsSupported(large.c_str(), nullptr); },
                                          });
  printf("IsSupported 1 KiB %8.2f us   256 MiB %8.2f us   ratio of medians %.2f (target: 1 within noise)\n",
         t[0].median / calls * 1e6, t[1].median / calls * 1e6, t[1].median / t[0].median);
  unlink(small.c_str());
  unlink(large.c_str());
  return 0;
}
