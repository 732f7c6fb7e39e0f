// The files inside a disk image, as the programs see them: each with its
// name in this system's form, what its trailer says it is, the palette that
// serves each picture (paired inside the image by the plug-in's rules), and
// its bytes read only when asked for. A container yields such entries and
// the run's plan converts them like loose files; an archive reader would
// yield them the same way (see ImageFiles::List).
//
// The image is read by its structure through a pread of the sectors needed,
// never whole: an image larger than memory costs its folders, its FATs and
// one picture's bytes at a time.
#ifndef VEMLOT_PROGUTIL_IMAGE_FILES_H
#define VEMLOT_PROGUTIL_IMAGE_FILES_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "diskimage/diskimage.h"
#include "format/palette.h"
#include "format/trailer.h"

// One file or folder inside the image.
struct ImageFile {
  std::string raw_name;  // as stored: Shift-JIS
  std::string name;      // in this system's form (progutil/disk_names.h): "A.ECG"
  std::string folder;    // the folders above it in that form, "" in the root: "PICS", "partition1/PICS"
  std::string shown;     // folder + "/" + name: how messages and --inside name it
  bool is_folder = false;
  size_t folder_id = 0;  // the same for the files of one folder
  DiskResult read = DISK_OK;  // why it cannot be read, else DISK_OK
  TrailerInfo trailer = {TRAILER_OTHER, 0, 0};
  uint32_t rows_in_file = 0;  // for a picture: the rows its body holds whole
  // Where its bytes are, for reading them later.
  uint32_t volume = 0, first_cluster = 0, size = 0;

  bool IsPicture() const { return !is_folder && read == DISK_OK && trailer.kind == TRAILER_IMAGE; }
  bool IsPalette() const { return !is_folder && read == DISK_OK && trailer.kind == TRAILER_PALETTE; }
};

// The palette that serves a picture inside: its file's index, or none.
struct ImagePalette {
  PaletteSource source = PALETTE_NOT_FOUND;
  long file = -1;      // index in Files(); -1 for the grey ramp
  PaletteTable table;  // the grey ramp when none serves
};

class ImageFiles {
 public:
  ImageFiles();
  ~ImageFiles();
  ImageFiles(const ImageFiles &) = delete;
  ImageFiles &operator=(const ImageFiles &) = delete;

  // Whether the file at `path` is a disk image: not an ECG picture or
  // palette (only the trailer decides those, so a picture is never taken
  // for an image), and known to the reader by its first bytes, size and name.
  static bool IsDiskImage(const std::string &path);

  // Opens the image at `path` and lists every file and folder in it, in the
  // walk's order, folders before their contents; each file's trailer is read
  // (32 bytes), nothing more. false with `error` in words for the user when
  // it is no image that can be opened. The image is closed again: reads open
  // it afresh while they last (Read, PaletteFor), so many images listed at
  // once hold no file open.
  bool List(const std::string &path, std::string *error);

  const std::string &Path() const { return path_; }
  const std::vector<ImageFile> &Files() const { return files_; }
  // DISK_OK, or why the rest of a volume could not be walked.
  DiskResult Walked() const { return walked_; }
  // "XDF (2HD floppy), Human68k FAT12", as --info names the container and its file systems.
  const std::string &Description() const { return description_; }

  // The palette for picture `picture`, by the plug-in's rules inside the
  // image: NAME.EPL in its folder, else default.epl there, each only if it
  // reads as a palette; names match as Human68k matches them. A folder's
  // names are indexed once, so pairing costs a lookup, not a pass over the
  // image. Safe from many threads at once.
  ImagePalette PaletteFor(size_t picture);

  // The whole of file `file` into `bytes`: false with `error` when it cannot
  // be read. Safe from many threads at once (one read at a time).
  bool Read(size_t file, std::vector<unsigned char> *bytes, std::string *error);

  // Closes the image until the next read: call when no more reads come.
  void Close();

 private:
  struct Opened;
  // The image open, for reads; called with `lock_` held.
  bool OpenLocked(std::string *error);
  bool LoadPaletteLocked(size_t file, PaletteTable *table);
  static int Collect(void *context, const DiskEntry *entry);

  std::string path_;
  std::vector<ImageFile> files_;
  DiskResult walked_ = DISK_OK;
  std::string description_;
  // Files by folder and folded name ("id/NAME.EPL" with ASCII letters small).
  std::unordered_map<std::string, std::vector<size_t>> by_folder_and_name_;
  std::mutex lock_;
  std::unique_ptr<Opened> opened_;
  std::map<size_t, std::pair<bool, PaletteTable>> palettes_;  // read so far: whether it served, and its colours
};

#endif
