// Pictures inside X680x0 disk images (XDF, DIM, D88, HDF, HDS), for ecgconv:
// the images' files listed, each picture paired with its palette inside the
// image by the plug-in's rules, and converted under a folder named after the
// image, with every promise ecgconv makes for loose pictures.
#ifndef VEMLOT_TOOLS_ECGCONV_DISK_IMAGES_H
#define VEMLOT_TOOLS_ECGCONV_DISK_IMAGES_H

#include <stddef.h>

#include <set>
#include <string>
#include <vector>

#include "tools/ecgconv/convert.h"

// Whether the file at `path` is a disk image: not an ECG picture or palette
// (only the trailer decides those, so a picture is never taken for an
// image), and known to the reader by its first bytes, size and name.
bool IsDiskImage(const std::string &path);

// Moves the disk images out of `files`, keeping the order of both.
std::vector<std::string> TakeDiskImages(std::vector<std::string> *files);

// --info for each image: what it is, then each picture and palette inside
// (or with `inside` non-empty, that file alone) with its size and the
// palette that would serve it, and each file that cannot be read with why.
// Returns 0, or 1 when an image or a file in it cannot be read.
int PrintDiskImageInfo(const std::vector<std::string> &images, const std::string &inside,
                       const ConvertOptions &options);

struct DiskRunCounts {
  size_t pictures = 0;  // pictures tried, images that could not be opened among them
  size_t failed = 0;
  size_t damaged = 0;   // converted to the rows their bytes hold
};

// Converts every picture inside each image to
// OUTPUT/IMAGE/FOLDER/NAME.png (OUTPUT: -o, else the image's folder; IMAGE:
// the image's name without its extension), or with `inside` non-empty only
// that picture, to OUTPUT/NAME.png as a loose picture goes. `taken` holds
// the run's other inputs and the outputs they take; an output already in it
// (or naming one of `images`) is refused, and each one placed here is added.
// Reports each picture on stderr.
DiskRunCounts ConvertDiskImages(const std::vector<std::string> &images, const std::string &inside,
                                const ConvertOptions &options, std::set<std::string> *taken);

#endif
