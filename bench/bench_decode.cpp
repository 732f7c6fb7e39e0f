// Decoding speed against what reading the pixels alone costs.
//
//   bench_decode [FOLDER]   (default: the current folder) makes its pictures there
//
// For each case it prints the median of several runs and the ratio to its
// bound: GetPicture on a 4096 x 4096 picture against one fread of the whole
// body into a buffer of the same size; a 64 x 262144 picture, per row; and
// IsSupported on a 1 KiB and a 256 MiB file, which should cost the same.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "plugin/exports.h"
#include "format/trailer.h"

namespace {

double MedianSeconds(int runs, const std::function<void()> &work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs `a` and `b` in turn, so that drift in the machine's speed falls on
// both alike, and gives the median of each.
std::pair<double, double> MedianSecondsOfPair(int runs, const std::function<void()> &a,
                                              const std::function<void()> &b) {
  std::vector<double> times_a, times_b;
  for (int i = 0; i < runs; ++i) {
    times_a.push_back(MedianSeconds(1, a));
    times_b.push_back(MedianSeconds(1, b));
  }
  std::sort(times_a.begin(), times_a.end());
  std::sort(times_b.begin(), times_b.end());
  return {times_a[times_a.size() / 2], times_b[times_b.size() / 2]};
}

void Trailer(FILE *file, uint16_t width, uint16_t height) {
  unsigned char trailer[32];
  WriteTrailer(".ECG", width, height, trailer);
  fwrite(trailer, 1, 32, file);
}

std::string MakePicture(const std::string &folder, const char *name, uint16_t width, uint16_t height) {
  std::string path = folder + "/" + name;
  FILE *file = fopen(path.c_str(), "wb");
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

int WINAPI CountRows(int, int, LONG_PTR data) {
  ++*reinterpret_cast<long *>(data);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string folder = argc > 1 ? argv[1] : ".";
  std::string square = MakePicture(folder, "bench-4096.ECG", 4096, 4096);
  std::string tall = MakePicture(folder, "bench-64x262144.ECG", 64, 65535);  // heights stop at 65535
  std::string small = MakeLargeFile(folder, "bench-1k.ECG", 1024);
  std::string large = MakeLargeFile(folder, "bench-256m.ECG", 256L << 20);
  const int runs = 15;

  // The bound: the body read by one fread into a buffer allocated once.
  std::vector<unsigned char> body(4096u * 4096u);
  auto read_body = [&] {
    FILE *file = fopen(square.c_str(), "rb");
    size_t got = fread(body.data(), 1, body.size(), file);
    fclose(file);
    if (got != body.size()) exit(1);
  };
  read_body();  // into the page cache
  auto [decode, bound] = MedianSecondsOfPair(runs * 3, [&] { Decode(square); }, read_body);
  printf("GetPicture 4096 x 4096     %8.3f ms   one fread of the body %8.3f ms   ratio %.2f (target 1.25)\n",
         decode * 1e3, bound * 1e3, decode / bound);

  long rows = 0;
  std::vector<unsigned char> tall_body(64u * 65535u);
  auto [tall_time, tall_bound] = MedianSecondsOfPair(
      runs,
      [&] {
        HLOCAL header = nullptr, bits = nullptr;
        GetPicture(tall.c_str(), 0, 0, &header, &bits, CountRows, reinterpret_cast<LONG_PTR>(&rows));
        LocalFree(header);
        LocalFree(bits);
      },
      [&] {
        FILE *file = fopen(tall.c_str(), "rb");
        if (fread(tall_body.data(), 1, tall_body.size(), file) != tall_body.size()) exit(1);
        fclose(file);
      });
  printf("GetPicture 64 x 65535      %8.3f ms   %.1f ns per row (with a progress call)   ratio to one fread %.2f\n",
         tall_time * 1e3, tall_time / 65535 * 1e9, tall_time / tall_bound);

  const int calls = 2000;
  auto [small_total, large_total] = MedianSecondsOfPair(
      runs, [&] { for (int i = 0; i < calls; ++i) IsSupported(small.c_str(), nullptr); },
      [&] { for (int i = 0; i < calls; ++i) IsSupported(large.c_str(), nullptr); });
  double small_time = small_total / calls, large_time = large_total / calls;
  printf("IsSupported 1 KiB          %8.2f us   256 MiB %8.2f us   ratio %.2f (target: 1 within noise)\n",
         small_time * 1e6, large_time * 1e6, large_time / small_time);

  for (const std::string &path : {square, tall, small, large}) unlink(path.c_str());
  return 0;
}
