// The file layer of the portable decoder: pictures and palettes read from
// paths by this system's rules (see portable/decode.h for the names), each
// file opened once and read at offsets, through the same steps as every
// other source (portable/source.h).
//
// Only regular files are pictures and palettes. A folder, a FIFO, a device
// or a socket is refused before anything is read from it, and opening never
// waits, so a FIFO named like a palette cannot hang a thumbnailer.
#ifndef VEMLOT_PORTABLE_FILE_H
#define VEMLOT_PORTABLE_FILE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "format/palette.h"
#include "format/trailer.h"
#include "portable/decode.h"
#include "portable/source.h"

// The names in each folder the case-insensitive lookup has looked in, each
// folder read once: a batch over a folder of 20,000 pictures would otherwise
// read it twice for every picture. The caller owns it and keeps it for one
// run (a folder that changes meanwhile is not read again); one may serve
// several threads at once.
class EcgFolderListings {
 public:
  // A folder's names, indexed by their ASCII letters made small (names that
  // match ignoring case share it), so a lookup costs a search, not a pass
  // over thousands of names.
  struct Listing {
    std::multimap<std::string, std::string> by_folding;
  };

  // The listing of `folder` ("dir/", or "./"), read on first use; empty when
  // it cannot be read.
  std::shared_ptr<const Listing> Names(const std::string &folder);

 private:
  // A folder's listing, read by the first thread that asks for it while
  // others asking for the same folder wait. A lock and a flag rather than
  // std::call_once, whose thread-local state would make every program and
  // plug-in that links this need the dynamic loader by name.
  struct Folder {
    std::mutex reading;
    bool read = false;
    std::shared_ptr<const Listing> listing;
  };
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Folder>> folders_;
};

// A picture or palette file opened by this layer and classified by its
// trailer, so a front end that looks at a file first (its kind, its size,
// how damaged it is) and then decodes it opens it once. Closed when it goes.
class EcgFile {
 public:
  EcgFile() = default;
  ~EcgFile();
  EcgFile(const EcgFile &) = delete;
  EcgFile &operator=(const EcgFile &) = delete;

  // Opens `path` as EcgOpenRegularFile does and reads its trailer: ECG_OK,
  // or that call's failures, with errno set and nothing left open. An
  // EcgFile opens one file once.
  EcgResult Open(const char *path);

  const std::string &path() const { return path_; }
  // The trailer of the file opened; TRAILER_NO_FILE before it is.
  TrailerInfo trailer() const { return trailer_; }
  uint64_t file_bytes() const { return file_bytes_; }
  // The file's bytes for the decoder's steps; valid while this is open. A
  // failed read leaves errno telling why.
  EcgSource Source() const;

 private:
  int fd_ = -1;
  uint64_t file_bytes_ = 0;
  TrailerInfo trailer_ = {TRAILER_NO_FILE, 0, 0};
  std::string path_;
};

// Decodes the picture in `file`, opened and classified, as EcgDecodeFile
// does; ECG_IS_PALETTE or ECG_NOT_A_PICTURE for a file that is no picture.
EcgResult EcgDecodeOpenFile(const EcgFile &file, const char *palette_path, const EcgDecodeOptions &options,
                            EcgPicture *picture, EcgFolderListings *listings = nullptr);

// Opens `path` for reading as this layer opens pictures and palettes:
// without waiting, and refused unless it is a regular file. On ECG_OK `*fd`
// is the caller's to close and `*file_bytes` its size; otherwise
// ECG_CANNOT_OPEN, ECG_IS_FOLDER, ECG_NOT_REGULAR or ECG_READ_FAILED, with
// errno set, and nothing left open. For the program's other inputs (PNG
// files, disk images), so that none of them can hang it either.
EcgResult EcgOpenRegularFile(const char *path, int *fd, uint64_t *file_bytes);

// Reads up to `bytes` at `offset` of the file open at `*(int *)context`
// into `to`, `*got` fewer only where the file ends; false when a read fails
// (errno says why). The shape of the decoder's body source and the disk
// reader's source, so one pread serves them all.
bool EcgReadFileAt(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got);

// EcgResultText, with the system's reason (errno) after it where the result
// has one.
std::string EcgFileResultText(EcgResult result);

// Decodes the picture at `path`, opened once. `palette_path` names the
// palette to use; NULL looks for it beside the picture (companion, default,
// grey ramp), in `listings` when given (NULL reads the folder afresh). A
// given palette that cannot be read fails the call. On failure `picture` is
// left empty; errno holds the system's reason for ECG_CANNOT_OPEN and
// ECG_READ_FAILED. EcgFile.Open then EcgDecodeOpenFile, for a caller that
// looks at the file between them.
EcgResult EcgDecodeFile(const char *path, const char *palette_path, const EcgDecodeOptions &options,
                        EcgPicture *picture, EcgFolderListings *listings = nullptr);

// The trailer of the file at `path`, read from its last 32 bytes alone:
// TRAILER_NO_FILE when it cannot be opened or is not a regular file. For a
// picture, `rows_in_file` (when not NULL) gets the rows its body holds whole,
// fewer than its height when the file is damaged (see EcgPicture).
TrailerInfo EcgReadTrailer(const char *path, uint32_t *rows_in_file = nullptr);

// Reads the palette file at `path` into `table`: ECG_OK, ECG_CANNOT_OPEN,
// ECG_IS_FOLDER, ECG_NOT_REGULAR, ECG_READ_FAILED or ECG_NOT_A_PALETTE (the
// table untouched on failure).
EcgResult EcgLoadPalette(const char *path, PaletteTable *table);

// The lookup beside the picture at `picture_path`: fills `table` from the
// companion, else the default, and says which served and its path; leaves
// `table` as it was and returns PALETTE_NOT_FOUND when neither does.
// `listings` as for EcgDecodeFile.
PaletteSource EcgLocatePalette(const char *picture_path, PaletteTable *table, std::string *served_path,
                               EcgFolderListings *listings = nullptr);

#endif
