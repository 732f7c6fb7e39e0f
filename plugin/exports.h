// The five functions a SUSIE host calls, as the "00IN" import interface
// defines them, and the records they exchange.
//
// One set of declarations serves the 32-bit module (Vemlot.SPI, every
// argument 32 bits) and the 64-bit one (Vemlot.sph): pointer-sized types are
// LONG_PTR. Everything handed to the host is owned by the host afterwards.
#ifndef VEMLOT_PLUGIN_EXPORTS_H
#define VEMLOT_PLUGIN_EXPORTS_H

#include <stdint.h>

#include "platform/platform.h"

enum PluginResult {
  PLUGIN_NOT_IMPLEMENTED = -1,  // the function is not provided (GetPreview)
  PLUGIN_OK = 0,
  PLUGIN_ABORTED = 1,      // the host's progress function asked to stop
  PLUGIN_UNSUPPORTED = 2,  // input held in memory, or not a tagged ECG picture
  PLUGIN_NO_MEMORY = 4,    // a LocalAlloc was refused
  PLUGIN_READ_ERROR = 6,   // the picture could not be opened for its pixels
};

// The host's record of a picture, packed. 26 bytes in a 32-bit host; a 64-bit
// host aligns hInfo at offset 24, for 32 bytes.
#pragma pack(push, 1)
struct PictureInfo {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  uint16_t x_density;
  uint16_t y_density;
  int16_t colorDepth;
#if UINTPTR_MAX > 0xFFFFFFFFu
  uint8_t padding[2];
#endif
  HLOCAL hInfo;
};
#pragma pack(pop)

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(PictureInfo) == 32, "64-bit hosts expect a 32-byte record");
#else
static_assert(sizeof(PictureInfo) == 26, "32-bit hosts expect a 26-byte record");
#endif

// The host's progress function, called after each row is read: the index of
// that row (0 to H - 1, so the last call passes H - 1, not H), the height H,
// and the host's data word. Returns 0 to go on, anything else to stop.
typedef int(WINAPI *ProgressCallback)(int done, int total, LONG_PTR data);

// Input flag bit 0: the host holds the file in memory, which is not supported.
#define PLUGIN_INPUT_IN_MEMORY 0x1u

extern "C" {

// Copies information text `number` (0 interface kind, 1 description, 2 file
// pattern, 3 format name) as strncpy would; returns the text bytes placed.
// A number above 3 leaves "" and returns 0.
int WINAPI GetPluginInfo(int number, LPSTR buffer, int buffer_length);

// 1 when `path` names an ECG picture by its trailer, else 0.
int WINAPI IsSupported(LPCSTR path, const void *unused);

// Fills `info` with the picture's size and depth. PLUGIN_UNSUPPORTED, with
// `info` untouched, for input in memory or a file that is no ECG picture.
int WINAPI GetPictureInfo(LPCSTR path, LONG_PTR offset, unsigned int flag, PictureInfo *info);

// Delivers the picture as a bottom-up 8-bit DIB: `header_block` receives a
// BITMAPINFO with 256 colours, `bits_block` the rows. The host owns and frees
// both after PLUGIN_OK and PLUGIN_ABORTED, and neither after any other result.
int WINAPI GetPicture(LPCSTR path, LONG_PTR offset, unsigned int flag, HLOCAL *header_block, HLOCAL *bits_block,
                      ProgressCallback progress, LONG_PTR data);

// Previews are not provided: always PLUGIN_NOT_IMPLEMENTED.
int WINAPI GetPreview(LPCSTR path, LONG_PTR offset, unsigned int flag, HLOCAL *header_block, HLOCAL *bits_block,
                      ProgressCallback progress, LONG_PTR data);

}

// True, after showing the refusal message box, when `flag` says the input is
// held in memory; false, showing nothing, otherwise. Exports that take the
// flag ask this first.
bool RefuseMemoryInput(unsigned int flag);

#endif
