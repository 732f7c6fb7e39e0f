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
  // --claimed-size: a damaged picture written at the size its trailer claims,
  // the rows its body lacks as index 0 (the plug-in's DIB, byte for byte);
  // by default only the rows its bytes reach are written.
  bool claimed_size = false;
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

// What a conversion says beyond success: for a damaged picture (a body
// shorter than its trailer claims), "damaged: holds 3 of its 400 rows", as
// --info says it; "" for a whole one.
std::string DamageText(uint32_t rows_in_file, uint32_t height);

// Converts `input`. Returns true on success; otherwise `error` says why in
// words for the user. No output file is left behind on failure. `damage`
// gets DamageText of the picture converted ("" when whole): a damaged
// picture is converted, and its caller reports it as such.
// Safe to call from many threads at once (ecgconv -j) when `options` has no
// progress callback.
bool ConvertPicture(const std::string &input, const ConvertOptions &options, std::string *output,
                    std::string *palette_description, std::string *damage, std::string *error);

// How a picture is decoded for the output the options ask: top-down, rows at
// 4 bytes for BMP, and unless options.claimed_size only the rows the file's
// bytes reach.
EcgDecodeOptions DecodeOptionsFor(const ConvertOptions &options);

// Writes a picture decoded with DecodeOptionsFor to `output` as the options
// ask, its height - rows_left_out rows, placed by OutputFile: never over a
// file unless options.force, nothing left behind on failure.
bool WritePictureFile(const std::string &output, const EcgPicture &picture, const ConvertOptions &options,
                      std::string *error);

// "vemlot.EPL (companion)", "default.epl (default)", "given", "none: grey ramp".
std::string DescribePalette(PaletteSource source, const std::string &path);

// "picture 640 x 400", "palette 16 x 16", "not an ECG picture", "cannot be read".
std::string DescribeKind(const TrailerInfo &trailer);

#endif
