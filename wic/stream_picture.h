// An ECG picture as WIC hands it to the codec: an IStream, and the file's
// name where the stream has one. Reads what the stream holds and looks for
// the colours beside the file by Windows' rules (wide paths; the file system
// ignores case).
#ifndef VEMLOT_WIC_STREAM_PICTURE_H
#define VEMLOT_WIC_STREAM_PICTURE_H

#include <objidl.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "format/palette.h"
#include "format/trailer.h"

struct StreamPicture {
  uint16_t width = 0;
  uint16_t height = 0;
  // The body as far as the stream goes: its first min(stream bytes, width x
  // height) bytes, the trailer among them when the body is cut short. Pixels
  // past these are index 0, as the plug-in shows them; they are never stored,
  // so a damaged file costs the memory of its bytes, not of its claimed size.
  std::vector<unsigned char> body;
  PaletteTable palette;
  PaletteSource palette_source = PALETTE_NOT_FOUND;
};

// The trailer of `stream` from its last 32 bytes, and its length. The
// stream's position is left where it was. Fails with the stream's HRESULT.
HRESULT ReadStreamTrailer(IStream *stream, TrailerInfo *trailer, ULONGLONG *stream_bytes);

// Reads the picture in `stream` into `picture`, its colours from the file
// the stream names (companion, default.epl, else the grey ramp). Returns
// S_OK; WINCODEC_ERR_UNKNOWNIMAGEFORMAT for a stream that is no ECG picture
// (a palette among them); E_OUTOFMEMORY; or the stream's failure. The caller
// owns `stream`; nothing of it is kept.
HRESULT ReadStreamPicture(IStream *stream, StreamPicture *picture);

// The palette paths by Windows' rules: the picture's path with everything
// from the last '.' of its file name replaced by ".EPL" (appended to a name
// without one), and "default.epl" in its folder. Either '\' or '/' ends a
// folder; a bare name with a drive ("C:a.ECG") stays on that drive.
std::wstring CompanionPalettePath(const std::wstring &picture_path);
std::wstring DefaultPalettePath(const std::wstring &picture_path);

// The lookup beside the picture at `picture_path`: fills `table` from the
// companion, else from default.epl, and says which; leaves `table` as it
// was and returns PALETTE_NOT_FOUND when neither reads as a palette.
PaletteSource LocatePalette(const std::wstring &picture_path, PaletteTable *table);

#endif
