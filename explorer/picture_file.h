// A picture as Explorer's handlers take it: by its file's path, which the
// shell hands them, with its colours from the palette beside it by Windows'
// rules (NAME.EPL, then default.epl, else the grey ramp; wide paths, names
// that ignore case), decoded by the portable decoder's loop as ecgconv
// decodes it, so that a thumbnail here is ecgconv's thumbnail.
#ifndef VEMLOT_EXPLORER_PICTURE_FILE_H
#define VEMLOT_EXPLORER_PICTURE_FILE_H

#include <windows.h>

#include <string>

#include "portable/decode.h"

// Reads the picture at `path` into `picture` (empty on entry), top down,
// holding only the rows the file's bytes reach (ECG_ROWS_THE_FILE_HOLDS): a
// damaged file costs what it holds, not the size its trailer claims. Returns
// S_OK; the open's failure as an HRESULT (a folder, a missing file);
// WINCODEC_ERR_UNKNOWNIMAGEFORMAT for a file that is no ECG picture (a
// palette among them) or not a disk file; E_OUTOFMEMORY; or the read's
// failure. The caller frees `picture` with EcgFreePicture; on failure it is
// left empty.
HRESULT ReadPictureFile(const std::wstring &path, EcgPicture *picture);

#endif
