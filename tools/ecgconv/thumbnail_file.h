// `ecgconv --thumbnail SIZE IN OUT`: the thumbnail of one picture as an RGB
// PNG file, the way a desktop's thumbnailer entry asks for it.
#ifndef VEMLOT_TOOLS_ECGCONV_THUMBNAIL_FILE_H
#define VEMLOT_TOOLS_ECGCONV_THUMBNAIL_FILE_H

#include <stdint.h>

#include <string>
#include <vector>

// Writes the thumbnail of the picture at `input` (longer side at most
// `longest` pixels, see ThumbnailSize) to `output` as an 8-bit RGB PNG. The
// colours come from `palette_path`, or with NULL from the palette found
// beside the picture, else the grey ramp. `output` is replaced if it exists,
// since thumbnailers are handed a path of their own to fill (Tumbler makes
// the file first), but only once the new file is whole. false with `error`
// in words for the user, and no file left, on failure.
bool WriteThumbnail(const std::string &input, const char *palette_path, uint32_t longest, const std::string &output,
                    std::string *error);

// The whole of `ecgconv --thumbnail SIZE IN OUT`: `size` as given, `files`
// the operands (IN and OUT). Quiet on success, as thumbnailers are; returns
// the exit status (0, 1 when the thumbnail could not be made, 2 for a usage
// error).
int RunThumbnailCommand(const char *size, const std::vector<std::string> &files, const char *palette_path);

#endif
