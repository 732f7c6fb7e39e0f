// bench_encoder ECGCONV WORK: PNG to ECG picture, ecgconv against what a user
// would do instead, on pictures the code makes: ImageMagick's
// `convert IN -colors 256` and pngquant, their results moved onto the same
// 5-bit lattice the machine shows. Prints, for each picture and tool, the
// PSNR of the decoded result against the original and the median time of
// five whole runs (reading and writing files included, as a user sees it),
// and whether the goal was met; exits 1 when it was missed anywhere.
// ImageMagick and pngquant are only run, never linked.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "portable/decode.h"
#include "tests/encoder/pictures.h"
#include "tools/ecgconv/png_reader.h"

namespace {

bool WriteRgbPng(const std::string &path, const RgbPicture &picture) {
  FILE *file = fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < picture.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(&picture.rgb[3u * picture.width * y]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(file) == 0;
}

std::vector<uint8_t> ReadRgb(const std::string &path) {
  std::vector<uint8_t> none;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return none;
  const uint8_t black[3] = {0, 0, 0};
  PngPixels pixels;
  std::string error;
  bool ok = ReadPng(file, black, &pixels, &error);
  fclose(file);
  return ok ? pixels.rgb : none;
}

// What the machine would show of a peer's colours: each channel at its nearest level.
void MoveOntoLattice(std::vector<uint8_t> *rgb) {
  for (uint8_t &value : *rgb) {
    unsigned level = NearestLevel(value);
    value = ConvertColourWord(MakeColourWord(level, level, level)).red;
  }
}

std::vector<uint8_t> DecodeEcg(const std::string &picture_path) {
  std::vector<uint8_t> rgb;
  EcgPicture picture;
  if (EcgDecodeFile(picture_path.c_str(), nullptr, EcgDecodeOptions(), &picture) != ECG_OK) return rgb;
  for (size_t i = 0; i < static_cast<size_t>(picture.width) * picture.height; ++i) {
    const PaletteColour &colour = picture.palette.entries[picture.indices[i]];
    rgb.push_back(colour.red);
    rgb.push_back(colour.green);
    rgb.push_back(colour.blue);
  }
  EcgFreePicture(&picture);
  return rgb;
}

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// The median of five runs of `command`, in seconds; negative when it failed.
double TimeCommand(const std::string &command) {
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    double start = Now();
    int status = system((command + " >/dev/null 2>&1").c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    times.push_back(Now() - start);
  }
  std::sort(times.begin(), times.end());
  return times[2];
}

struct Tool {
  const char *name;
  std::string command;  // with IN for the input
  std::string output;   // what to read back
  bool ecg;             // the output is an ECG picture rather than a PNG
};

std::string Replace(std::string text, const std::string &from, const std::string &to) {
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: bench_encoder ECGCONV CONVERT PNGQUANT WORK\n");
    return 2;
  }
  const std::string ecgconv = argv[1], convert = argv[2], pngquant = argv[3], work = argv[4];
  struct Case {
    const char *name;
    RgbPicture picture;
  } cases[] = {
      {"photograph-like 1024x768", PhotographLike(1024, 768)},
      {"flat artwork 1024x768", FlatArtwork(1024, 768)},
      {"pixel art 640x400", PixelArt(640, 400, 256)},
  };
  const Tool tools[] = {
      {"ecgconv (diffusion)", ecgconv + " --to-ecg --force -o " + work + "/diffusion IN", work + "/diffusion/in.ECG", true},
      {"ecgconv --dither none", ecgconv + " --to-ecg --dither none --force -o " + work + "/none IN",
       work + "/none/in.ECG", true},
      {"ImageMagick -colors 256", convert + " IN -colors 256 " + work + "/magick.png", work + "/magick.png", false},
      {"pngquant 256", pngquant + " --force --output " + work + "/pngquant.png 256 IN", work + "/pngquant.png", false},
  };
  system(("mkdir -p " + work + "/diffusion " + work + "/none").c_str());
  printf("%-26s %-24s %9s %9s\n", "picture", "tool", "PSNR dB", "time s");
  bool all_met = true;
  for (const Case &c : cases) {
    std::string input = work + "/in.png";
    if (!WriteRgbPng(input, c.picture)) {
      fprintf(stderr, "bench_encoder: cannot write %s\n", input.c_str());
      return 1;
    }
    double psnr[4] = {0, 0, 0, 0}, time[4] = {0, 0, 0, 0};
    for (int t = 0; t < 4; ++t) {
      const Tool &tool = tools[t];
      double seconds = TimeCommand(Replace(tool.command, "IN", input));
      std::vector<uint8_t> result = tool.ecg ? DecodeEcg(tool.output) : ReadRgb(tool.output);
      if (seconds < 0 || result.size() != c.picture.rgb.size()) {
        printf("%-26s %-24s %9s %9s\n", c.name, tool.name, "failed", "-");
        psnr[t] = -1;
        continue;
      }
      if (!tool.ecg) MoveOntoLattice(&result);
      psnr[t] = Psnr(c.picture.rgb, result);
      time[t] = seconds;
      printf("%-26s %-24s %9.2f %9.3f\n", c.name, tool.name, psnr[t], seconds);
    }
    // The goal, for ecgconv as it runs by default: PSNR at or above
    // ImageMagick's, within 0.5 dB of pngquant's, in no more than its time.
    bool met = psnr[0] >= psnr[2] && psnr[0] >= psnr[3] - 0.5 && time[0] <= time[3];
    printf("%-26s goal (PSNR >= ImageMagick, >= pngquant - 0.5 dB, time <= pngquant): %s\n", c.name,
           met ? "met" : "missed");
    all_met = all_met && met;
  }
  return all_met ? 0 : 1;
}
