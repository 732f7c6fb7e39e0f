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
// beside the picture, else the grey ramp. The PNG is made whole in memory
// first. A regular file at `output` is then written into and cut to size,
// keeping its inode, since a thumbnailer may have made it and read it through
// a descriptor it holds open (Tumbler does); otherwise the file is made under
// a temporary name and renamed into place. An output that is the picture or
// the palette itself is refused. false with `error` in words for the user
// ("out of memory" among them) on failure; a failure before writing leaves
// `output` as it was, and so does a full disk or a file size limit met
// while writing into an existing file, whose room is claimed first.
bool WriteThumbnail(const std::string &input, const char *palette_path, uint32_t longest, const std::string &output,
                    std::string *error);

// The whole of `ecgconv --thumbnail SIZE IN OUT`: `size` as given, `files`
// the operands (IN and OUT). Quiet on success, as thumbnailers are; returns
// the exit status (0, 1 when the thumbnail could not be made, 2 for a usage
// error).
int RunThumbnailCommand(const char *size, const std::vector<std::string> &files, const char *palette_path);

#endif
