// bench_spi FOLDER MODULE...: GetPicture of each SUSIE module, as a Windows
// host calls it, against its bound: a fresh zero-filled block of the DIB's
// size (LocalAlloc, as the plug-in gets it) plus one read of the body into it.
// Rounds interleave every module and the bound, in an order that turns each
// round, so that drift in the machine's speed falls on all alike; times come
// from QueryPerformanceCounter. The pictures are made in FOLDER and removed.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/trailer.h"

namespace {

typedef int(WINAPI *ProgressFunction)(int, int, LONG_PTR);
typedef int(WINAPI *GetPictureFunction)(LPCSTR, LONG_PTR, unsigned int, HLOCAL *, HLOCAL *, ProgressFunction,
                                         LONG_PTR);

struct Size {
  uint16_t width, height;
};

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string MakePicture(const std::string &folder, Size size) {
  std::string path = folder + "\\bench-" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".ECG";
  FILE *file = fopen(path.c_str(), "wb");
  if (!file) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  std::vector<unsigned char> row(size.width);
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) row[x] = static_cast<unsigned char>(x ^ y);
    fwrite(row.data(), 1, row.size(), file);
  }
  unsigned char trailer[TRAILER_BYTES];
  WriteTrailer(TRAILER_TYPE_PICTURE, size.width, size.height, trailer);
  fwrite(trailer, 1, sizeof trailer, file);
  fclose(file);
  return path;
}

double DecodeSeconds(GetPictureFunction get_picture, const std::string &path) {
  double start = Now();
  HLOCAL header = nullptr, bits = nullptr;
  int result = get_picture(path.c_str(), 0, 0, &header, &bits, nullptr, 0);
  double seconds = Now() - start;
  if (result != 0) {
    fprintf(stderr, "GetPicture failed: %d\n", result);
    exit(1);
  }
  LocalFree(header);
  LocalFree(bits);
  return seconds;
}

// The least any GetPicture can do: the block the host is handed, fresh and
// zero-filled, and the body read into it at once.
double BoundSeconds(const std::string &path, Size size) {
  double start = Now();
  const size_t block_bytes = static_cast<size_t>(size.height) * (size.width + 3u);
  const size_t body_bytes = static_cast<size_t>(size.height) * size.width;
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, block_bytes);
  unsigned char *bits = static_cast<unsigned char *>(LocalLock(block));
  FILE *file = fopen(path.c_str(), "rb");
  size_t got = file && bits ? fread(bits, 1, body_bytes, file) : 0;
  if (file) fclose(file);
  LocalUnlock(block);
  LocalFree(block);
  double seconds = Now() - start;
  if (got != body_bytes) {
    fprintf(stderr, "the bound's read failed\n");
    exit(1);
  }
  return seconds;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench_spi FOLDER MODULE...\n");
    return 2;
  }
  std::vector<std::string> names;
  std::vector<GetPictureFunction> modules;
  for (int i = 2; i < argc; ++i) {
    HMODULE module = LoadLibraryA(argv[i]);
    FARPROC get_picture = module ? GetProcAddress(module, "GetPicture") : nullptr;
    if (!get_picture) {
      fprintf(stderr, "cannot load GetPicture from %s\n", argv[i]);
      return 1;
    }
    std::string name = argv[i];
    names.push_back(name.substr(name.find_last_of("\\/") + 1));
    modules.push_back(reinterpret_cast<GetPictureFunction>(reinterpret_cast<void *>(get_picture)));
  }
  const Size sizes[] = {{1, 1}, {512, 512}, {768, 512}, {4096, 4096}, {64, 65535}, {65535, 64}};
  printf("%-12s %-16s %9s %9s %7s %7s\n", "picture", "", "min ms", "median ms", "min", "median");
  printf("%-12s %-16s %9s %9s %7s %7s\n", "", "", "", "", "ratio", "ratio");
  for (Size size : sizes) {
    std::string path = MakePicture(argv[1], size);
    const double body_bytes = static_cast<double>(size.width) * size.height;
    // About 2 GiB read per contender, between 15 and 401 rounds.
    const int rounds = std::max(15, std::min(401, static_cast<int>(2e9 / body_bytes)));
    const size_t contenders = modules.size() + 1;  // the last is the bound
    std::vector<std::vector<double>> times(contenders);
    BoundSeconds(path, size);  // into the cache
    for (int round = 0; round < rounds; ++round) {
      for (size_t k = 0; k < contenders; ++k) {
        size_t which = (k + round) % contenders;
        times[which].push_back(which == modules.size() ? BoundSeconds(path, size) : DecodeSeconds(modules[which], path));
      }
    }
    const double bound_min = *std::min_element(times.back().begin(), times.back().end());
    const double bound_median = Median(times.back());
    std::string label = std::to_string(size.width) + " x " + std::to_string(size.height);
    for (size_t which = 0; which < contenders; ++which) {
      const double least = *std::min_element(times[which].begin(), times[which].end());
      const double median = Median(times[which]);
      printf("%-12s %-16s %9.3f %9.3f %7.2f %7.2f\n", which == 0 ? label.c_str() : "",
             which == modules.size() ? "bound" : names[which].c_str(), least * 1e3, median * 1e3, least / bound_min,
             median / bound_median);
    }
    remove(path.c_str());
  }
  printf("Ratios are to the bound: a fresh zero-filled block of the DIB's size and one fread of the body into it.\n");
  return 0;
}
