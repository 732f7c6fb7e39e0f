// One picture through the portable decoder into a PNG or BMP file.
#ifndef VEMLOT_TOOLS_ECGCONV_CONVERT_H
#define VEMLOT_TOOLS_ECGCONV_CONVERT_H

#include <stdint.h>

#include <string>

#include "format/palette.h"
#include "format/trailer.h"
#include "imaging/png_writer.h"
#include "portable/file.h"

enum OutputFormat { FORMAT_PNG, FORMAT_BMP };

struct ConvertOptions {
  OutputFormat format = FORMAT_PNG;
  std::string output_folder;           // "" for beside each input
  std::string palette_path;            // given with --palette; "" to look one up
  bool force = false;
  PngEffort png_effort = PNG_EFFORT_NORMAL;  // PNG_EFFORT_BEST with --best
  // Called after each row with the rows done and the total.
  void (*progress)(void *context, int done, int total) = nullptr;
  void *progress_context = nullptr;
  // The run's folder listings, so each folder is read once; NULL reads afresh.
  EcgFolderListings *folder_listings = nullptr;
};

// What serves a picture its colours, as a user is told it.
struct PaletteChoice {
  PaletteTable table;
  std::string description;  // "vemlot.EPL (companion)", "none: grey ramp", ...
};

// The lookup beside the picture, or the palette given, with its description.
PaletteChoice ChoosePalette(const char *picture, const ConvertOptions &options);

// Where the output for `input` goes: its name with .png or .bmp for the
// extension, beside it or in the output folder.
std::string OutputPath(const std::string &input, const ConvertOptions &options);

// Converts `input`. Returns true on success; otherwise `error` says why in
// words for the user. No output file is left behind on failure.
// Safe to call from many threads at once (ecgconv -j) when `options` has no
// progress callback.
bool ConvertPicture(const std::string &input, const ConvertOptions &options, std::string *output,
                    std::string *palette_description, std::string *error);

// Writes a decoded picture (bottom-up with 4-byte rows for BMP) to `output`
// as the options ask, placed by OutputFile: never over a file unless
// options.force, nothing left behind on failure.
bool WritePictureFile(const std::string &output, const EcgPicture &picture, const ConvertOptions &options,
                      std::string *error);

// "vemlot.EPL (companion)", "default.epl (default)", "given", "none: grey ramp".
std::string DescribePalette(PaletteSource source, const std::string &path);

// "picture 640 x 400", "palette 16 x 16", "not an ECG picture", "cannot be read".
std::string DescribeKind(const TrailerInfo &trailer);

#endif
