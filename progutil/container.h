// The files inside a container (a disk image now; an archive, or a disk
// image inside an archive, next), as the programs see them: each with its
// name in this system's form, what its trailer says it is, the palette that
// serves each picture (paired inside the container by the plug-in's rules),
// and its bytes read only when asked for. A container yields these entries
// and the run's plan (progutil/plan.h) converts them as it converts loose
// files: ecgconv knows a container only by this interface.
//
// A reader of another kind of container derives from Container: it lists
// Files() (folders before their contents, names already in this system's
// form) with each file's trailer, calls IndexFolders(), and reads a part of
// a file on demand in ReadPartLocked. The pairing, the reading of palettes
// and the whole-file reads are this class's, the same for every kind.
#ifndef VEMLOT_PROGUTIL_CONTAINER_H
#define VEMLOT_PROGUTIL_CONTAINER_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/palette.h"
#include "format/trailer.h"

// One file or folder inside a container.
struct ContainedFile {
  std::string raw_name;  // as stored (Shift-JIS for Human68k's names)
  std::string name;      // in this system's form (progutil/disk_names.h): "A.ECG"
  std::string folder;    // the folders above it in that form, "" at the top: "PICS", "partition1/PICS"
  std::string shown;     // folder + "/" + name: how messages and --inside name it
  bool is_folder = false;
  size_t folder_id = 0;     // the same for the files of one folder
  std::string unreadable;   // why it cannot be read; "" when it can
  uint64_t size = 0;
  TrailerInfo trailer = {TRAILER_OTHER, 0, 0};
  uint32_t rows_in_file = 0;  // for a picture: the rows its body holds whole

  bool Readable() const { return !is_folder && unreadable.empty(); }
  bool IsPicture() const { return Readable() && trailer.kind == TRAILER_IMAGE; }
  bool IsPalette() const { return Readable() && trailer.kind == TRAILER_PALETTE; }
};

// The palette that serves a picture inside: its file, or none.
struct ContainedPalette {
  PaletteSource source = PALETTE_NOT_FOUND;
  long file = -1;      // index in Files(); -1 for the grey ramp
  PaletteTable table;  // the grey ramp when none serves
};

class Container {
 public:
  Container() {}
  virtual ~Container() {}
  Container(const Container &) = delete;
  Container &operator=(const Container &) = delete;

  const std::string &Path() const { return path_; }
  const std::vector<ContainedFile> &Files() const { return files_; }
  // "XDF (2HD floppy), Human68k FAT12": what --info says of the container.
  const std::string &Description() const { return description_; }
  // Why the rest of it could not be listed; "" when all of it was.
  const std::string &RestUnreadable() const { return rest_unreadable_; }

  // The palette for picture `picture`, by the plug-in's rules inside the
  // container: NAME.EPL in its folder, else default.epl there, each only if
  // it reads as a palette (its trailer, then the words it names: a file too
  // large to be one costs those bytes only); names match as Human68k matches
  // them. A folder's names are indexed once, so pairing costs a lookup, not
  // a pass over the container. Safe from many threads at once.
  ContainedPalette PaletteFor(size_t picture);

  // The whole of file `file` into `bytes`; false with `error` in words for
  // the user. Safe from many threads at once (one read at a time).
  bool Read(size_t file, std::vector<unsigned char> *bytes, std::string *error);

  // Lets go of what reading holds (an open file, a reader's buffers) until
  // the next read: call when no more reads come.
  virtual void Close() = 0;

 protected:
  // Copies `bytes` of file `file` from its byte `offset` (inside the file)
  // into `out`; false with `error`. Called with `lock_` held.
  virtual bool ReadPartLocked(size_t file, uint64_t offset, unsigned char *out, size_t bytes, std::string *error) = 0;
  // Indexes Files() by folder and name, once they are listed.
  void IndexFolders();

  std::string path_, description_, rest_unreadable_;
  std::vector<ContainedFile> files_;
  std::mutex lock_;

 private:
  bool LoadPaletteLocked(size_t file, PaletteTable *table);

  // Files by folder and folded name ("id/name.epl").
  std::unordered_map<std::string, std::vector<size_t>> by_folder_and_name_;
  std::map<size_t, std::pair<bool, PaletteTable>> palettes_;  // read so far: whether it served, and its colours
};

#endif
