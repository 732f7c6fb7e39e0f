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

#include <string>

#include "format/palette.h"
#include "portable/decode.h"

// The palette paths by Windows' rules: the picture's path with everything
// from the last '.' of its file name replaced by ".EPL" (appended to a name
// without one), and "default.epl" in its folder. Either '\' or '/' ends a
// folder; a bare name with a drive ("C:a.ECG") stays on that drive.
std::wstring EcgWindowsCompanionPath(const std::wstring &picture_path);
std::wstring EcgWindowsDefaultPalettePath(const std::wstring &picture_path);

// Reads the palette file at `path` into `table`: ECG_OK; ECG_CANNOT_OPEN (a
// folder among them); ECG_NOT_REGULAR for a device; ECG_READ_FAILED; or
// ECG_NOT_A_PALETTE for an ECG picture. The table is untouched on failure.
EcgResult EcgWindowsLoadPalette(const std::wstring &path, PaletteTable *table);

// The lookup beside the picture at `picture_path`: fills `table` from the
// companion, else from default.epl, and says which; leaves `table` as it
// was and returns PALETTE_NOT_FOUND when neither reads as a palette.
PaletteSource EcgWindowsLocatePalette(const std::wstring &picture_path, PaletteTable *table);

#endif
