// bench_encoder ECGCONV CONVERT PNGQUANT WORK [--today ECGCONV] [--crops DIR]
//               [NAME=PNG[:smooth]]...
// PNG to ECG picture, ecgconv against what a user would do instead:
// ImageMagick's `convert IN -colors 256` (its default dither, and
// Floyd-Steinberg) and pngquant, their results moved onto the same 5-bit
// lattice the machine shows; with --today, another build of ecgconv beside this
// one. Pictures: those the code makes, and any PNG named (the script passes
// crops of Debian's wallpapers). For each picture and tool: plain PSNR of
// what the machine would show against the original, SSIM, PSNR after a
// Gaussian blur of sigma 2 (the eye at a distance: bands count, a fine
// dither does not), and the median time of three whole runs (files read and
// written, as a user sees it). Then whether the aim was met: on smooth
// pictures, blurred PSNR at least 3 dB above the best peer's and plain PSNR
// at most 1 dB below it; on the others, plain PSNR at or above
// ImageMagick's and within 1 dB of pngquant's. Exits 1 when it was missed
// anywhere. --crops writes a crop of the sky from each tool, enlarged, for
// docs/ecgconv.md. ImageMagick and pngquant are only run, never linked.
#include <math.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/png_reader.h"
#include "portable/decode.h"
#include "portable/file.h"
#include "tests/encoder/pictures.h"

namespace {

using namespace test_pictures;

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

// The PNG file at `path` over black, read whole and then decoded.
bool ReadPngFile(const std::string &path, PngPixels *pixels) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<unsigned char> bytes;
  unsigned char block[1 << 16];
  for (size_t got; (got = fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + got);
  fclose(file);
  const uint8_t black[3] = {0, 0, 0};
  return ReadPngBytes(bytes.data(), bytes.size(), black, pixels) == IMAGING_OK;
}

std::vector<uint8_t> ReadRgb(const std::string &path) {
  PngPixels pixels;
  if (!ReadPngFile(path, &pixels)) return std::vector<uint8_t>();
  return std::vector<uint8_t>(pixels.rgb.data(), pixels.rgb.data() + pixels.rgb.size());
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

// Mean SSIM over the three channels: Gaussian windows of sigma 1.5, the
// usual constants for 8-bit values.
double Ssim(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, uint16_t width) {
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  std::vector<double> x(a.begin(), a.end()), y(b.begin(), b.end()), xx(a.size()), yy(a.size()), xy(a.size());
  for (size_t i = 0; i < a.size(); ++i) xx[i] = x[i] * x[i], yy[i] = y[i] * y[i], xy[i] = x[i] * y[i];
  std::vector<double> mx = Blurred(x, width, 1.5), my = Blurred(y, width, 1.5), sxx = Blurred(xx, width, 1.5),
                      syy = Blurred(yy, width, 1.5), sxy = Blurred(xy, width, 1.5);
  double total = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double vx = sxx[i] - mx[i] * mx[i], vy = syy[i] - my[i] * my[i], cov = sxy[i] - mx[i] * my[i];
    total += (2 * mx[i] * my[i] + c1) * (2 * cov + c2) / ((mx[i] * mx[i] + my[i] * my[i] + c1) * (vx + vy + c2));
  }
  return a.empty() ? 1 : total / a.size();
}

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// The median of three runs of `command`, in seconds; negative when it failed.
double TimeCommand(const std::string &command) {
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    double start = Now();
    int status = system((command + " >/dev/null 2>&1").c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    times.push_back(Now() - start);
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

struct Tool {
  std::string name;
  std::string command;  // with IN for the input
  std::string output;   // what to read back
  bool ecg;             // the output is an ECG picture rather than a PNG
  bool peer;            // another program, not ecgconv
  std::string crop;     // the crop's file name, "" for none
};

// Skies whose red, green and blue all change both down and across, with
// more colours on the machine's lattice than a palette holds (about 740 and
// 1,780 at 256 x 192): an evening sky, and one whose hues wave, which bends
// the picture's colours into a curved surface that 256 entries cover
// coarsely. What the palette cannot hold, the dither must.
RgbPicture SkyAcross(uint16_t width, uint16_t height, bool waving) {
  RgbPicture picture{width, height, std::vector<uint8_t>(3u * width * height)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      double r = 20 + 200 * v + 30 * sin(6 * u), g = 40 + 120 * v + 40 * u, b = 180 + 60 * u - 150 * v * v;
      if (waving) r = 128 + 100 * sin(3 * u + 2 * v), g = 128 + 100 * sin(2 * u - 3 * v + 1), b = 128 + 100 * sin(4 * u * v + 2);
      uint8_t *p = &picture.rgb[3 * (static_cast<size_t>(y) * width + x)];
      p[0] = static_cast<uint8_t>(lround(r)), p[1] = static_cast<uint8_t>(lround(g)), p[2] = static_cast<uint8_t>(lround(b));
    }
  }
  return picture;
}

struct Case {
  std::string name;
  RgbPicture picture;
  bool smooth;  // where bands would show: the aim on blurred PSNR applies
};

struct Scores {
  double psnr = -1, ssim = 0, blurred = 0, seconds = 0;
};

// A part of the picture, each pixel made `scale` x `scale`, as a PNG; with
// `contrast` above 1, each channel's distance from `mean` (the same for
// every tool's crop) multiplied by it, so steps of one level can be seen.
bool WriteCrop(const std::string &path, const std::vector<uint8_t> &rgb, uint16_t width, uint16_t left,
               uint16_t top, uint16_t crop_width, uint16_t crop_height, int scale, double contrast,
               const double mean[3]) {
  RgbPicture crop{static_cast<uint16_t>(crop_width * scale), static_cast<uint16_t>(crop_height * scale), {}};
  for (uint32_t y = 0; y < crop.height; ++y) {
    for (uint32_t x = 0; x < crop.width; ++x) {
      const uint8_t *p = &rgb[3 * ((static_cast<size_t>(top) + y / scale) * width + left + x / scale)];
      for (int c = 0; c < 3; ++c) {
        double value = mean[c] + (p[c] - mean[c]) * contrast;
        crop.rgb.push_back(static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value + 0.5));
      }
    }
  }
  return WriteRgbPng(path, crop);
}

bool ReadPicture(const std::string &path, RgbPicture *picture) {
  PngPixels pixels;
  if (!ReadPngFile(path, &pixels)) return false;
  picture->width = static_cast<uint16_t>(pixels.width);
  picture->height = static_cast<uint16_t>(pixels.height);
  picture->rgb.assign(pixels.rgb.data(), pixels.rgb.data() + pixels.rgb.size());
  return true;
}

std::string Replace(std::string text, const std::string &from, const std::string &to) {
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: bench_encoder ECGCONV CONVERT PNGQUANT WORK [--today ECGCONV] [--crops DIR] [NAME=PNG[:smooth]]...\n");
    return 2;
  }
  const std::string ecgconv = argv[1], convert = argv[2], pngquant = argv[3], work = argv[4];
  std::string today, crops;
  std::vector<Case> cases = {
      {"sky 1024x768", Sky(1024, 768, false), true},
      {"grey sky 1024x768", Sky(1024, 768, true), true},
      {"sky across 256x192", SkyAcross(256, 192, false), true},
      {"waving sky across 256x192", SkyAcross(256, 192, true), true},
      {"photograph-like 1024x768", PhotographLike(1024, 768), false},
      {"flat artwork 1024x768", FlatArtwork(1024, 768), false},
      {"pixel art 640x400", PixelArt(640, 400, 256), false},
  };
  for (int i = 5; i < argc; ++i) {
    std::string argument = argv[i];
    if ((argument == "--today" || argument == "--crops") && i + 1 < argc) {
      (argument == "--today" ? today : crops) = argv[++i];
      continue;
    }
    size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      fprintf(stderr, "bench_encoder: %s: not NAME=PNG[:smooth]\n", argument.c_str());
      return 2;
    }
    std::string path = argument.substr(equals + 1);
    bool smooth = path.size() > 7 && path.compare(path.size() - 7, 7, ":smooth") == 0;
    if (smooth) path.resize(path.size() - 7);
    Case c{argument.substr(0, equals), {}, smooth};
    if (!ReadPicture(path, &c.picture)) {
      fprintf(stderr, "bench_encoder: cannot read %s\n", path.c_str());
      return 1;
    }
    c.name += " " + std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height);
    cases.push_back(c);
  }
  std::vector<Tool> tools = {
      {"ecgconv (diffusion)", ecgconv + " --to-ecg --force -o " + work + "/diffusion IN", work + "/diffusion/in.ECG",
       true, false, "encoder-sky-new.png"},
      {"ecgconv --dither none", ecgconv + " --to-ecg --dither none --force -o " + work + "/none IN",
       work + "/none/in.ECG", true, false, ""},
  };
  if (!today.empty()) {
    tools.push_back({"ecgconv, the other build (diffusion)", today + " --to-ecg --force -o " + work + "/today IN",
                     work + "/today/in.ECG", true, false, "encoder-sky-other-build.png"});
  }
  tools.push_back({"ImageMagick -colors 256", convert + " IN -colors 256 " + work + "/magick.png",
                   work + "/magick.png", false, true, "encoder-sky-imagemagick.png"});
  tools.push_back({"ImageMagick FS -colors 256", convert + " IN -dither FloydSteinberg -colors 256 " + work + "/fs.png",
                   work + "/fs.png", false, true, ""});
  tools.push_back({"pngquant 256", pngquant + " --force --output " + work + "/pngquant.png 256 IN",
                   work + "/pngquant.png", false, true, "encoder-sky-pngquant.png"});
  system(("mkdir -p " + work + "/diffusion " + work + "/none " + work + "/today").c_str());
  printf("| picture | tool | PSNR dB | SSIM | blurred PSNR dB | time s |\n|---|---|---|---|---|---|\n");
  std::vector<std::string> verdicts;
  bool all_met = true;
  for (const Case &c : cases) {
    std::string input = work + "/in.png";
    if (!WriteRgbPng(input, c.picture)) {
      fprintf(stderr, "bench_encoder: cannot write %s\n", input.c_str());
      return 1;
    }
    std::vector<Scores> scores(tools.size());
    for (size_t t = 0; t < tools.size(); ++t) {
      const Tool &tool = tools[t];
      double seconds = TimeCommand(Replace(tool.command, "IN", input));
      std::vector<uint8_t> result = tool.ecg ? DecodeEcg(tool.output) : ReadRgb(tool.output);
      if (seconds < 0 || result.size() != c.picture.rgb.size()) {
        printf("| %s | %s | failed | | | |\n", c.name.c_str(), tool.name.c_str());
        continue;
      }
      if (!tool.ecg) MoveOntoLattice(&result);
      Scores &s = scores[t];
      s.psnr = Psnr(c.picture.rgb, result);
      s.ssim = Ssim(c.picture.rgb, result, c.picture.width);
      s.blurred = BlurredPsnr(c.picture.rgb, result, c.picture.width);
      s.seconds = seconds;
      printf("| %s | %s | %.2f | %.4f | %.2f | %.3f |\n", c.name.c_str(), tool.name.c_str(), s.psnr, s.ssim,
             s.blurred, s.seconds);
      fflush(stdout);
      if (!crops.empty() && !tool.crop.empty() && c.name == cases[0].name) {
        // The middle of the sky, where its hues change and bands cross.
        const uint16_t left = 0, top = c.picture.height / 2 - 80, crop_width = 256, crop_height = 160;
        double mean[3] = {0, 0, 0};
        for (uint32_t y = top; y < static_cast<uint32_t>(top + crop_height); ++y) {
          for (uint32_t x = left; x < static_cast<uint32_t>(left + crop_width); ++x) {
            for (int k = 0; k < 3; ++k) mean[k] += c.picture.rgb[3 * (static_cast<size_t>(y) * c.picture.width + x) + k];
          }
        }
        for (double &m : mean) m /= static_cast<double>(crop_width) * crop_height;
        std::string stem = crops + "/" + tool.crop.substr(0, tool.crop.size() - 4);
        WriteCrop(stem + ".png", result, c.picture.width, left, top, crop_width, crop_height, 2, 1, mean);
        WriteCrop(stem + "-contrast.png", result, c.picture.width, left, top, crop_width, crop_height, 2, 4, mean);
        if (t == 0) {
          WriteCrop(crops + "/encoder-sky-original.png", c.picture.rgb, c.picture.width, left, top, crop_width,
                    crop_height, 2, 1, mean);
          WriteCrop(crops + "/encoder-sky-original-contrast.png", c.picture.rgb, c.picture.width, left, top,
                    crop_width, crop_height, 2, 4, mean);
        }
      }
    }
    // The best peer on each measure, which may be a different one for each.
    double peer_psnr = 0, peer_blurred = 0;
    for (size_t t = 0; t < tools.size(); ++t) {
      if (!tools[t].peer) continue;
      peer_psnr = std::max(peer_psnr, scores[t].psnr);
      peer_blurred = std::max(peer_blurred, scores[t].blurred);
    }
    const Scores &ours = scores[0];
    char verdict[320];
    bool met;
    if (c.smooth) {
      met = ours.psnr > 0 && ours.blurred >= peer_blurred + 3 && ours.psnr >= peer_psnr - 1;
      snprintf(verdict, sizeof verdict,
               "%s (smooth): blurred PSNR %+.2f dB over the best peer (aim >= +3), plain PSNR %+.2f dB (aim >= -1): %s",
               c.name.c_str(), ours.blurred - peer_blurred, ours.psnr - peer_psnr, met ? "met" : "missed");
    } else {
      const double magick = scores[tools.size() - 3].psnr, quant = scores[tools.size() - 1].psnr;
      met = ours.psnr > 0 && ours.psnr >= magick && ours.psnr >= quant - 1;
      snprintf(verdict, sizeof verdict,
               "%s: plain PSNR %+.2f dB over ImageMagick (aim >= 0), %+.2f dB over pngquant (aim >= -1), blurred "
               "%+.2f dB over the best peer: %s",
               c.name.c_str(), ours.psnr - magick, ours.psnr - quant, ours.blurred - peer_blurred, met ? "met" : "missed");
    }
    verdicts.push_back(verdict);
    all_met = all_met && met;
  }
  printf("\n");
  for (const std::string &verdict : verdicts) printf("%s\n", verdict.c_str());
  printf("aim %s\n", all_met ? "met on every picture" : "missed on some picture");
  return all_met ? 0 : 1;
}
