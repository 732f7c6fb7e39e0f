#include "tools/ecgconv/disk_images.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "diskimage/diskimage.h"
#include "format/palette.h"
#include "format/trailer.h"
#include "portable/decode.h"
#include "portable/file.h"
#include "portable/file_calls.h"
#include "tools/ecgconv/disk_names.h"
#include "tools/ecgconv/names.h"
#include "tools/ecgconv/output_path.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A file of the image as ecgconv shows it.
struct InsideFile {
  DiskEntry entry;
  std::string raw_name;  // Shift-JIS, as stored
  std::string name;      // UTF-8: "A.ECG"
  std::string shown;     // UTF-8 path inside the image: "PICS/A.ECG"
  std::string folder;    // UTF-8 folder part: "PICS", "" in the root
  size_t folder_id = 0;  // the same for files of one folder
  Bytes bytes;
  DiskResult read = DISK_OK;
  TrailerInfo trailer = {TRAILER_OTHER, 0, 0};
};

struct OpenedImage {
  std::string path;
  Bytes bytes;
  std::unique_ptr<DiskImage> image{new DiskImage()};
  std::vector<InsideFile> files;
  DiskResult walked = DISK_OK;
};

bool ReadWhole(const std::string &path, Bytes *bytes, std::string *error) {
  int fd = -1;
  uint64_t file_bytes = 0;
  const EcgResult opened = EcgOpenRegularFile(path.c_str(), &fd, &file_bytes);
  if (opened != ECG_OK) {
    *error = EcgFileResultText(opened);
    return false;
  }
  bytes->clear();
  bytes->reserve(static_cast<size_t>(file_bytes));
  unsigned char block[1 << 16];
  while (true) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = EcgFileResultText(ECG_READ_FAILED);
      close(fd);
      return false;
    }
    if (got == 0) break;
    bytes->insert(bytes->end(), block, block + got);
  }
  close(fd);
  return true;
}

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasPaletteExtension(const std::string &raw_name) {
  const size_t dot = raw_name.find_last_of('.');
  return dot != std::string::npos && SameHumanName(raw_name.substr(dot), ".EPL");
}

// The walk's entries with their names turned into UTF-8 folder by folder:
// each entry's own name is turned alone, so a stray '/' in a name stays
// inside that name.
struct Collector {
  OpenedImage *opened;
  std::vector<std::string> folder_names;  // by depth
  std::vector<size_t> folder_ids;         // by depth
  size_t next_folder_id = 1;
  bool many_volumes;
};

int Collect(void *context, const DiskEntry *entry) {
  Collector *collector = static_cast<Collector *>(context);
  InsideFile file;
  file.entry = *entry;
  file.raw_name = entry->name;
  collector->folder_names.resize(entry->depth);
  collector->folder_ids.resize(entry->depth);
  std::string folder = collector->many_volumes ? "partition" + std::to_string(entry->volume + 1) : "";
  for (const std::string &name : collector->folder_names) folder += (folder.empty() ? "" : "/") + name;
  file.folder = folder;
  file.folder_id = entry->depth == 0 ? entry->volume : collector->folder_ids.back();
  std::string name = HumanNameToUtf8(file.raw_name);
  file.name = name;
  file.shown = folder.empty() ? name : folder + "/" + name;
  file.read = entry->result;
  if (entry->attributes & DISK_ATTRIBUTE_FOLDER) {
    collector->folder_names.push_back(name);
    collector->folder_ids.push_back(DISK_MAX_VOLUMES + collector->next_folder_id++);
  } else if (file.read == DISK_OK) {
    file.bytes.resize(entry->size);
    file.read = DiskReadFile(collector->opened->image.get(), entry, file.bytes.data(), file.bytes.size());
    if (file.read == DISK_OK) file.trailer = ClassifyTrailer(file.bytes.data(), file.bytes.size());
    // Every file is read, so that a damaged one is named; only pictures and
    // what a picture could take as its palette (a name ending ".EPL", as
    // NAME.EPL and default.epl do) keep their bytes, so the image's other
    // files are not held a second time beside the image.
    if (file.trailer.kind != TRAILER_IMAGE && !HasPaletteExtension(file.raw_name)) Bytes().swap(file.bytes);
  }
  collector->opened->files.push_back(std::move(file));
  return 0;
}

bool OpenImage(const std::string &path, OpenedImage *opened, std::string *error) {
  opened->path = path;
  if (!ReadWhole(path, &opened->bytes, error)) return false;
  DiskResult result = DiskOpen(opened->bytes.data(), opened->bytes.size(), BaseName(path).c_str(), opened->image.get());
  if (result != DISK_OK) {
    *error = DiskResultText(result);
    return false;
  }
  Collector collector{opened, {}, {}, 1, opened->image->volume_count > 1};
  opened->walked = DiskWalk(opened->image.get(), Collect, &collector);
  return true;
}

bool IsFileOfKind(const InsideFile &file, TrailerKind kind) {
  return !(file.entry.attributes & DISK_ATTRIBUTE_FOLDER) && file.read == DISK_OK && file.trailer.kind == kind;
}

// "NAME.EPL" for "NAME.ECG" (only the last extension goes), in the image's own bytes.
std::string CompanionName(const std::string &raw_name) {
  size_t dot = raw_name.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? raw_name : raw_name.substr(0, dot)) + ".EPL";
}

struct InsidePalette {
  PaletteSource source = PALETTE_NOT_FOUND;
  const InsideFile *file = nullptr;
  PaletteTable table;
};

// The plug-in's lookup, inside the image: NAME.EPL in the picture's folder,
// else default.epl there, each only if it reads as a palette; names match as
// Human68k matches them.
InsidePalette PairPalette(const OpenedImage &opened, const InsideFile &picture) {
  InsidePalette palette;
  SetGreyRamp(&palette.table);
  const std::string wanted[2] = {CompanionName(picture.raw_name), "default.epl"};
  for (int pass = 0; pass < 2; ++pass) {
    for (const InsideFile &file : opened.files) {
      if (file.folder_id != picture.folder_id || (file.entry.attributes & DISK_ATTRIBUTE_FOLDER) ||
          file.read != DISK_OK || !SameHumanName(file.raw_name, wanted[pass])) {
        continue;
      }
      if (ConvertPaletteFile(file.bytes.data(), file.bytes.size(), &palette.table) == 0) {
        palette.source = pass == 0 ? PALETTE_FROM_COMPANION : PALETTE_FROM_DEFAULT;
        palette.file = &file;
        return palette;
      }
    }
  }
  return palette;
}

std::string DescribeInsidePalette(const InsidePalette &palette, const ConvertOptions &options) {
  if (!options.palette_path.empty()) return DescribePalette(PALETTE_GIVEN, options.palette_path);
  return DescribePalette(palette.source, palette.file ? palette.file->shown : std::string());
}

// ASCII letters in either case: the UTF-8 bytes of other characters are never letters.
bool SameShownPath(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? a[i] - ('a' - 'A') : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? b[i] - ('a' - 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

// Makes each folder of `relative` below `root` (root itself too) that is
// not there yet.
bool MakeFolders(const std::string &root, const std::string &relative, std::string *error) {
  std::string path = root;
  size_t start = 0;
  while (true) {
    if (MakeFolder(path.c_str()) != 0 && errno != EEXIST) {
      *error = "cannot make the folder " + QuoteName(path) + ": " + strerror(errno);
      return false;
    }
    FileStatus info;
    if (FileStatusOf(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      *error = "cannot make the folder " + QuoteName(path) + ": a file of that name is in the way";
      return false;
    }
    if (start >= relative.size()) return true;
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    path += "/" + relative.substr(start, slash - start);
    start = slash + 1;
  }
}

// The folder outputs go to: -o's, else the image's own.
std::string OutputFolder(const std::string &image_path, const ConvertOptions &options) {
  if (!options.output_folder.empty()) return options.output_folder;
  size_t slash = image_path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : image_path.substr(0, slash == 0 ? 1 : slash);
}

// Where an image's pictures go: a folder named after the image without its
// extension, in the output folder. An image whose name has no extension
// would name its own file, so its folder gets ".contents" added.
std::string ImageFolder(const std::string &image_path, const ConvertOptions &options) {
  std::string name = BaseName(image_path);
  size_t dot = name.find_last_of('.');
  name = dot == std::string::npos || dot == 0 ? name + ".contents" : name.substr(0, dot);
  return OutputFolder(image_path, options) + "/" + name;
}

struct DecodedPicture {
  EcgPicture picture;
  ~DecodedPicture() { EcgFreePicture(&picture); }
};

bool ConvertInside(const OpenedImage &opened, const InsideFile &file, const std::string &output,
                   const std::string &make_root, const std::string &make_relative, const ConvertOptions &options,
                   std::string *palette_description, std::string *error) {
  if (options.format == FORMAT_PNG && (file.trailer.width == 0 || file.trailer.height == 0)) {
    *error = "has no pixels (" + std::to_string(file.trailer.width) + " x " + std::to_string(file.trailer.height) +
             "), which PNG cannot hold; try --format bmp";
    return false;
  }
  InsidePalette palette = PairPalette(opened, file);
  if (!options.palette_path.empty() && EcgLoadPalette(options.palette_path.c_str(), &palette.table) != ECG_OK) {
    *error = "the palette " + QuoteName(options.palette_path) + " cannot be read";
    return false;
  }
  EcgDecodeOptions decode;
  if (options.format == FORMAT_BMP) {
    decode.order = ECG_BOTTOM_UP;
    decode.row_alignment = 4;
  }
  DecodedPicture decoded;
  EcgResult result = EcgDecodeBytes(file.bytes.data(), file.bytes.size(), nullptr, 0, decode, &decoded.picture);
  if (result != ECG_OK) {
    *error = EcgResultText(result);
    return false;
  }
  decoded.picture.palette = palette.table;
  *palette_description = DescribeInsidePalette(palette, options);
  if (!MakeFolders(make_root, make_relative, error)) return false;
  return WritePictureFile(output, decoded.picture, options, error);
}

std::string FileSystemText(const DiskImage &image) {
  std::string text;
  for (uint32_t v = 0; v < image.volume_count; ++v) {
    const DiskVolume &volume = image.volumes[v];
    text += std::string(text.empty() ? "" : ", ") + (volume.human68k_boot_sector ? "Human68k" : "MS-DOS boot sector") +
            " FAT" + std::to_string(volume.fat_bits);
  }
  return text;
}

}  // namespace

bool IsDiskImage(const std::string &path) {
  TrailerInfo trailer = EcgReadTrailer(path.c_str());
  if (trailer.kind != TRAILER_OTHER) return false;
  int fd = -1;
  uint64_t file_bytes = 0;
  if (EcgOpenRegularFile(path.c_str(), &fd, &file_bytes) != ECG_OK) return false;
  unsigned char head[DISK_HEAD_BYTES];
  ssize_t got = ReadFileAt(fd, head, sizeof head, 0);
  close(fd);
  DiskContainer container;
  return got >= 0 && DiskRecognise(head, static_cast<size_t>(got), file_bytes, BaseName(path).c_str(), &container) ==
                         DISK_OK;
}

std::vector<std::string> TakeDiskImages(std::vector<std::string> *files) {
  std::vector<std::string> images, rest;
  for (const std::string &file : *files) (IsDiskImage(file) ? images : rest).push_back(file);
  *files = rest;
  return images;
}

int PrintDiskImageInfo(const std::vector<std::string> &images, const std::string &inside,
                       const ConvertOptions &options) {
  int status = 0;
  for (const std::string &path : images) {
    std::string shown = QuoteName(path), error;
    OpenedImage opened;
    if (!OpenImage(path, &opened, &error)) {
      printf("%s: disk image, %s\n", shown.c_str(), error.c_str());
      status = 1;
      continue;
    }
    size_t pictures = 0, palettes = 0;
    for (const InsideFile &file : opened.files) {
      pictures += IsFileOfKind(file, TRAILER_IMAGE);
      palettes += IsFileOfKind(file, TRAILER_PALETTE);
    }
    printf("%s: %s, %s, %zu picture%s, %zu palette%s\n", shown.c_str(), DiskContainerText(opened.image->container),
           FileSystemText(*opened.image).c_str(), pictures, pictures == 1 ? "" : "s", palettes, palettes == 1 ? "" : "s");
    bool found = inside.empty();
    for (const InsideFile &file : opened.files) {
      if (!inside.empty() && !SameShownPath(file.shown, inside)) continue;
      found = true;
      std::string line = shown + ": " + QuoteName(file.shown) + ": ";
      if (file.read != DISK_OK) {
        line += std::string("cannot be read (") + DiskResultText(file.read) + ")";
        status = 1;
      } else if (IsFileOfKind(file, TRAILER_IMAGE)) {
        line += DescribeKind(file.trailer) + ", palette " + DescribeInsidePalette(PairPalette(opened, file), options);
      } else if (IsFileOfKind(file, TRAILER_PALETTE)) {
        line += DescribeKind(file.trailer);
      } else {
        continue;  // folders and other files: only what a picture needs is listed
      }
      printf("%s\n", line.c_str());
    }
    if (opened.walked != DISK_OK) {
      printf("%s: the rest cannot be read (%s)\n", shown.c_str(), DiskResultText(opened.walked));
      status = 1;
    }
    if (!found) {
      printf("%s: %s: no such file inside\n", shown.c_str(), QuoteName(inside).c_str());
      status = 1;
    }
  }
  return status;
}

DiskRunCounts ConvertDiskImages(const std::vector<std::string> &images, const std::string &inside,
                                const ConvertOptions &options, std::set<std::string> *taken) {
  DiskRunCounts counts;
  const char *extension = options.format == FORMAT_PNG ? ".png" : ".bmp";
  // No output may be one of the run's inputs, these images among them.
  for (const std::string &image : images) taken->insert(LexicalPath(image));
  for (const std::string &path : images) {
    std::string shown = QuoteName(path), error;
    OpenedImage opened;
    if (!OpenImage(path, &opened, &error)) {
      ++counts.pictures;
      ++counts.failed;
      fprintf(stderr, "ecgconv: %s: %s\n", shown.c_str(), error.c_str());
      continue;
    }
    std::string root = ImageFolder(path, options);
    bool found = inside.empty();
    for (const InsideFile &file : opened.files) {
      if (!inside.empty() && !SameShownPath(file.shown, inside)) continue;
      found = true;
      bool picture = IsFileOfKind(file, TRAILER_IMAGE);
      if (file.read == DISK_OK && !picture && (inside.empty() || (file.entry.attributes & DISK_ATTRIBUTE_FOLDER))) {
        continue;
      }
      ++counts.pictures;
      std::string name = shown + ": " + QuoteName(file.shown);
      if (file.read != DISK_OK) {
        ++counts.failed;
        fprintf(stderr, "ecgconv: %s: %s\n", name.c_str(), DiskResultText(file.read));
        continue;
      }
      if (!picture) {
        ++counts.failed;
        fprintf(stderr, "ecgconv: %s: %s\n", name.c_str(),
                file.trailer.kind == TRAILER_PALETTE ? EcgResultText(ECG_IS_PALETTE) : "not an ECG picture");
        continue;
      }
      // One picture named with --inside goes where a loose picture would.
      std::string make_root = inside.empty() ? root : OutputFolder(path, options);
      std::string make_relative = inside.empty() ? file.folder : std::string();
      std::string output =
          OutputPathFor(file.name, make_relative.empty() ? make_root : make_root + "/" + make_relative, extension);
      if (!taken->insert(LexicalPath(output)).second) {
        ++counts.failed;
        fprintf(stderr, "ecgconv: %s: not converted: %s is already an input or output of this run\n", name.c_str(),
                QuoteName(output).c_str());
        continue;
      }
      std::string palette;
      bool ok = ConvertInside(opened, file, output, make_root, make_relative, options, &palette, &error);
      if (ok) {
        fprintf(stderr, "%s -> %s (palette %s)\n", name.c_str(), QuoteName(output).c_str(), palette.c_str());
      } else {
        ++counts.failed;
        fprintf(stderr, "ecgconv: %s: %s\n", name.c_str(), error.c_str());
      }
    }
    if (opened.walked != DISK_OK) {
      ++counts.pictures;
      ++counts.failed;
      fprintf(stderr, "ecgconv: %s: the rest cannot be read (%s)\n", shown.c_str(), DiskResultText(opened.walked));
    }
    if (!found) {
      ++counts.pictures;
      ++counts.failed;
      fprintf(stderr, "ecgconv: %s: %s: no such file inside\n", shown.c_str(), QuoteName(inside).c_str());
    }
  }
  return counts;
}
