// samplegen: makes the sample picture and its palette that ship in samples/.
//
//   samplegen FOLDER      writes FOLDER/vemlot.ECG and FOLDER/vemlot.EPL
//
// 384 x 256 pixels: a colour wheel on a half-bright wheel, with a grey hub;
// colour bars; a sweep through every hue; a grey ramp. Every one of the 256
// palette entries appears.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "format/file_layout.h"
#include "format/palette.h"

namespace {

const int kWidth = 384, kHeight = 256;
const int kHues = 192;         // entries 0..191: the hue wheel at full brightness
const int kGreys = 192;        // entries 192..223: 32 greys, black to white
const int kDimHues = 224;      // entries 224..255: 32 hues at half brightness
const double kPi = 3.14159265358979323846;


// A hue (0 to 1) at full saturation, `level` the brightest 5-bit level.
uint16_t HueWord(double hue, int level) {
  double h = hue * 6;
  int sector = static_cast<int>(h) % 6;
  double f = h - floor(h);
  int up = static_cast<int>(lround(level * f)), down = static_cast<int>(lround(level * (1 - f)));
  int r[] = {level, down, 0, 0, up, level}, g[] = {up, level, level, down, 0, 0}, b[] = {0, 0, up, level, level, down};
  return MakeColourWord(r[sector], g[sector], b[sector]);
}

std::vector<uint16_t> Palette() {
  std::vector<uint16_t> words(256);
  for (int i = 0; i < kHues; ++i) words[i] = HueWord(i / double(kHues), 31);
  for (int i = 0; i < 32; ++i) words[kGreys + i] = MakeColourWord(i, i, i);
  for (int i = 0; i < 32; ++i) words[kDimHues + i] = HueWord(i / 32.0, 15);
  return words;
}

unsigned char Pixel(int x, int y) {
  if (x < 256) {
    double dx = x - 127.5, dy = y - 127.5, radius = sqrt(dx * dx + dy * dy);
    double turn = (atan2(-dy, dx) / (2 * kPi));
    if (turn < 0) turn += 1;
    if (radius < 36) return static_cast<unsigned char>(kGreys + static_cast<int>(radius * 32 / 36));
    if (radius < 116) return static_cast<unsigned char>(static_cast<int>(turn * kHues) % kHues);
    return static_cast<unsigned char>(kDimHues + static_cast<int>(turn * 32) % 32);
  }
  int u = x - 256;  // 0 to 127
  if (y < 160) {
    // White, yellow, cyan, green, magenta, red, blue, black.
    const unsigned char bars[] = {kGreys + 31, 32, 96, 64, 160, 0, 128, kGreys};
    return bars[u / 16];
  }
  if (y < 208) return static_cast<unsigned char>(u * kHues / 128);
  return static_cast<unsigned char>(kGreys + u / 4);
}

int AppendBytes(void *file, const unsigned char *bytes, size_t count) {
  static_cast<std::vector<unsigned char> *>(file)->insert(static_cast<std::vector<unsigned char> *>(file)->end(),
                                                           bytes, bytes + count);
  return 0;
}

bool Save(const std::string &path, const std::vector<unsigned char> &bytes) {
  FILE *out = fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: samplegen FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  std::vector<unsigned char> indices, picture, palette;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) indices.push_back(Pixel(x, y));
  }
  WritePictureFile(indices.data(), kWidth, kHeight, AppendBytes, &picture);
  WritePaletteFile(Palette().data(), AppendBytes, &palette);
  if (!Save(folder + "/vemlot.ECG", picture) || !Save(folder + "/vemlot.EPL", palette)) {
    fprintf(stderr, "samplegen: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
