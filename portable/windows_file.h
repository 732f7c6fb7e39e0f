// The file layer by Windows' rules, over wide paths, for the Windows front
// ends that are handed names by Windows itself (the WIC codec): the palette
// names derived as Windows reads a path, files opened with every sharing
// mode and read at offsets, through the same steps as every other source
// (portable/source.h). Windows' file systems ignore case, so no listing is
// needed to find a palette whose name differs only in case.
//
// Only files on disk are pictures and palettes: a name that Windows takes
// for a device (a companion "CON.EPL", a console or a pipe) is refused
// before anything is read from it, so it can never make a reader wait.
#ifndef VEMLOT_PORTABLE_WINDOWS_FILE_H
#define VEMLOT_PORTABLE_WINDOWS_FILE_H

#include <stdint.h>

#include <string>

#include "format/palette.h"
#include "format/trailer.h"
#include "portable/decode.h"
#include "portable/source.h"

// A picture or palette file opened by Windows' rules and classified by its
// trailer, for the front ends that are handed a file's path (Explorer's
// handlers) rather than a stream: opened with every sharing mode, so that
// reading it never stops a user saving over it or deleting it. Closed when
// it goes.
class EcgWindowsFile {
 public:
  EcgWindowsFile() = default;
  ~EcgWindowsFile();
  EcgWindowsFile(const EcgWindowsFile &) = delete;
  EcgWindowsFile &operator=(const EcgWindowsFile &) = delete;

  // Opens `path` and reads its trailer: ECG_OK; ECG_CANNOT_OPEN (a folder
  // among them), ECG_NOT_REGULAR for what is no file on disk (a device, a
  // pipe), ECG_READ_FAILED; system_error() then holds Windows' error code
  // (0 where it gave none). An EcgWindowsFile opens one file once.
  EcgResult Open(const std::wstring &path);

  TrailerInfo trailer() const { return trailer_; }
  uint64_t file_bytes() const { return file_bytes_; }
  // The file's bytes for the decoder's steps; valid while this is open. A
  // failed read leaves Windows' error code in system_error().
  EcgSource Source();
  // Windows' error code of the last failure, GetLastError's; 0 for none.
  unsigned long system_error() const { return error_; }

 private:
  // The source's read: the context is the file itself.
  static bool ReadAt(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got);

  void *handle_ = nullptr;  // a HANDLE; nullptr while nothing is open
  uint64_t file_bytes_ = 0;
  TrailerInfo trailer_ = {TRAILER_NO_FILE, 0, 0};
  unsigned long error_ = 0;
};

// The palette paths by Windows' rules: the picture's path with everything
// from the last '.' of its file name replaced by ".EPL" (appended to a name
// without one), and "default.epl" in its folder. Either '\' or '/' ends a
// folder; a bare name with a drive ("C:a.ECG") stays on that drive.
std::wstring EcgWindowsCompanionPath(const std::wstring &picture_path);
std::wstring EcgWindowsDefaultPalettePath(const std::wstring &picture_path);

// Reads the palette file at `path` into `table`: EcgWindowsFile::Open's
// results, or ECG_NOT_A_PALETTE for an ECG picture. The table is untouched
// on failure.
EcgResult EcgWindowsLoadPalette(const std::wstring &path, PaletteTable *table);

// The lookup beside the picture at `picture_path`: fills `table` from the
// companion, else from default.epl, and says which; leaves `table` as it
// was and returns PALETTE_NOT_FOUND when neither reads as a palette.
PaletteSource EcgWindowsLocatePalette(const std::wstring &picture_path, PaletteTable *table);

#endif
