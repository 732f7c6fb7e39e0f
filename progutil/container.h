// The files inside a container (a disk image, an LZH or ZIP archive, and a
// disk image or archive inside an archive), as the programs see them: each
// with its name in this system's form, what its trailer says it is, the
// palette that serves each picture (paired inside the container by the
// plug-in's rules), and its bytes read only when asked for. A container
// yields these entries and the run's plan (progutil/plan.h) converts them as
// it converts loose files: ecgconv and the page know a container only by
// this interface (progutil/open_container.h opens the right kind).
//
// A reader of another kind of container derives from Container: it lists
// Files() (names already in this system's form) with each file's trailer,
// calls IndexFolders(), and reads a part of a file on demand in
// ReadPartLocked. The pairing, the reading of palettes and the whole-file
// reads are this class's, the same for every kind. A container inside
// another is listed by the outer one: its files follow the file that holds
// it in Files(), under that file's path, each paired inside its own folder.
#ifndef VEMLOT_PROGUTIL_CONTAINER_H
#define VEMLOT_PROGUTIL_CONTAINER_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/palette.h"
#include "format/trailer.h"
#include "progutil/disk_names.h"

// One file or folder inside a container.
struct ContainedFile {
  std::string raw_name;  // as stored (Shift-JIS for Human68k's names)
  StoredNameEncoding encoding = NAME_SHIFT_JIS;  // what raw_name's bytes are
  std::string name;      // in this system's form (progutil/disk_names.h): "A.ECG"
  std::string folder;    // the folders above it in that form, "" at the top: "PICS", "partition1/PICS"
  std::string shown;     // folder + "/" + name: how messages and --inside name it
  // Where its output goes below the container's own folder: `folder`, with
  // a container inside named as a container's folder is (DISK1.XDF's files
  // in "DISKS/DISK1/CG", shown "DISKS/DISK1.XDF/CG/A.ECG").
  std::string output_folder;
  bool is_folder = false;
  size_t folder_id = 0;     // the same for the files of one folder
  std::string unreadable;   // why it cannot be read; "" when it can
  uint64_t size = 0;
  TrailerInfo trailer = {TRAILER_OTHER, 0, 0};
  uint32_t rows_in_file = 0;  // for a picture: the rows its body holds whole
  // For a file that is a container itself, listed with its files after it:
  // what it is ("XDF (2HD floppy), Human68k FAT12"), and why the rest of it
  // could not be listed ("" when all of it was). A container that cannot be
  // opened at all is `unreadable` instead.
  std::string holds, rest_unreadable;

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

// What a container listed from a path reads through: the file, opened at
// its first read and closed by the container's Close(), so that many
// containers listed at once hold no file open between their reads
// (progutil/container_files.h's).
class HeldFile {
 public:
  virtual ~HeldFile() {}
  virtual void Close() = 0;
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

  // `bytes` of file `file` from its byte `offset` into `out`, which the
  // caller sizes; false with `error`. The outer container's reads of a
  // container inside it come this way.
  bool ReadPart(size_t file, uint64_t offset, unsigned char *out, size_t bytes, std::string *error);

  // The colours of file `file` if it reads as a palette (as PaletteFor
  // reads a candidate): false when it does not. Read once, then kept.
  bool ReadPalette(size_t file, PaletteTable *table);

  // Lets go of what reading holds (an open file, a reader's buffers) until
  // the next read: call when no more reads come.
  virtual void Close() = 0;

  // Gives the container the file its source reads, closed with it.
  void HoldFile(std::unique_ptr<HeldFile> file) { held_file_ = std::move(file); }

 protected:
  // Copies `bytes` of file `file` from its byte `offset` (inside the file)
  // into `out`; false with `error`. Called with `lock_` held.
  virtual bool ReadPartLocked(size_t file, uint64_t offset, unsigned char *out, size_t bytes, std::string *error) = 0;
  // Indexes Files() by folder and name, once they are listed.
  void IndexFolders();
  // What a file of `size` bytes at `bytes` is as a palette, as PaletteFor
  // reads a candidate: false when it is none.
  static bool PaletteOfBytes(const unsigned char *bytes, size_t size, PaletteTable *table);
  // Keeps what file `file` is as a palette (whether it serves, and its
  // colours), found while listing (a reader that holds a member whole then,
  // or a container inside this one), so that pairing never reads it again.
  // After IndexFolders().
  void KeepPaletteLocked(size_t file, bool serves, const PaletteTable &table);

  // The held file closed too; for Close().
  void CloseHeldFile() {
    if (held_file_) held_file_->Close();
  }

  std::string path_, description_, rest_unreadable_;
  std::vector<ContainedFile> files_;
  std::mutex lock_;

 private:
  bool LoadPaletteLocked(size_t file, PaletteTable *table);

  // Files by folder and folded name ("id/name.epl").
  std::unordered_map<std::string, std::vector<size_t>> by_folder_and_name_;
  std::map<size_t, std::pair<bool, PaletteTable>> palettes_;  // read so far: whether it served, and its colours
  std::unique_ptr<HeldFile> held_file_;
};

#endif
