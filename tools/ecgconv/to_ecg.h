// ecgconv's other direction: a PNG made into an ECG picture and its EPL
// palette, NAME.ECG and NAME.EPL, with the encoder (encoder/encoder.h).
#ifndef VEMLOT_TOOLS_ECGCONV_TO_ECG_H
#define VEMLOT_TOOLS_ECGCONV_TO_ECG_H

#include <stdint.h>

#include <string>
#include <vector>

#include "encoder/encoder.h"

struct ToEcgOptions {
  std::string output_folder;  // "" for beside each input
  bool force = false;
  EncoderOptions encoder;     // its `palette` points into `given_palette` when one is given
  uint16_t given_palette[PALETTE_ENTRIES];
  uint8_t background[3] = {0, 0, 0};  // behind transparent pixels: black unless told
};

// Reads the palette file at `path` into `options` to map every picture onto;
// false with `error` set when it cannot serve as one.
bool UseGivenPalette(const char *path, ToEcgOptions *options, std::string *error);

// "RRGGBB", "#RRGGBB", "black" or "white" into red, green, blue; false when
// it is none of them.
bool ParseBackground(const char *text, uint8_t background[3]);

// The picture's output for `input`: its name with .ECG for the extension,
// beside it or in the output folder. The palette goes beside it as .EPL.
std::string EcgOutputPath(const std::string &input, const ToEcgOptions &options);

// Whether the file at `path` starts as a PNG does: only such a file takes an
// output name in a batch's plan.
bool StartsAsPng(const std::string &path);

// Makes NAME.ECG and NAME.EPL from the PNG `input`. Both outputs are checked
// before either is written, and both are written whole before either is put
// in place; a failure leaves neither behind. On success `report` says what
// was done ("in.ECG + in.EPL: 256 colours, quantised, diffusion dithering");
// otherwise `error` says why. Safe to call from many threads at once.
bool ConvertPngToEcg(const std::string &input, const ToEcgOptions &options, std::string *report,
                     std::string *error);

// --info for PNGs: one line a file on stdout saying what would be done.
// Returns 0, or 1 when some file is no readable PNG.
int PrintPngInfo(const std::vector<std::string> &files, const ToEcgOptions &options);

#endif
