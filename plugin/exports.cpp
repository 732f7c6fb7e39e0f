#include "plugin/exports.h"

#include <string.h>

#include "plugin/trailer_file.h"
#include "vemlot_version.h"

namespace {

// Shift-JIS (code page 932) byte strings.
const char *const kInformationTexts[] = {
    "00IN",
    "X680x0 ECG to DIB filter ver." VEMLOT_VERSION_TEXT " by the Vemlot project and its contributors",
    "*.ECG",
    "X680x0 ECG",
};
const unsigned kInformationTextCount = sizeof kInformationTexts / sizeof kInformationTexts[0];

// "メモリ展開は未対応です": expanding a picture from memory is not supported.
const char kMemoryInputMessage[] =
    "\x83\x81\x83\x82\x83\x8A\x93\x57\x8A\x4A\x82\xCD\x96\xA2\x91\xCE\x89\x9E\x82\xC5\x82\xB7";
// "Vemlot.SPI(ﾌﾟﾗｸﾞｲﾝ)", the katakana half-width.
const char kMemoryInputCaption[] = "Vemlot.SPI(\xCC\xDF\xD7\xB8\xDE\xB2\xDD)";

}  // namespace

bool RefuseMemoryInput(unsigned int flag) {
  if ((flag & PLUGIN_INPUT_IN_MEMORY) == 0) return false;
  (void)MessageBoxA(nullptr, kMemoryInputMessage, kMemoryInputCaption, MB_OK);
  return true;
}

int WINAPI GetPluginInfo(int number, LPSTR buffer, int buffer_length) {
  // A null buffer or one of no length has no room: nothing is written.
  if (!buffer || buffer_length <= 0) return 0;
  unsigned index = static_cast<unsigned>(number);
  if (index >= kInformationTextCount) {
    buffer[0] = 0;
    return 0;
  }
  const char *text = kInformationTexts[index];
  size_t room = static_cast<size_t>(buffer_length);
  strncpy(buffer, text, room);
  size_t length = strlen(text);
  return static_cast<int>(length < room ? length : room);
}

int WINAPI IsSupported(LPCSTR path, const void *unused) {
  (void)unused;
  return ReadTrailer(path).kind == TRAILER_IMAGE ? 1 : 0;
}

int WINAPI GetPictureInfo(LPCSTR path, LONG_PTR offset, unsigned int flag, PictureInfo *info) {
  (void)offset;  // the trailer is always found from the end of the file
  if (RefuseMemoryInput(flag)) return PLUGIN_UNSUPPORTED;
  // No record to fill is the host's fault; nothing is opened or written.
  if (!info) return PLUGIN_UNSUPPORTED;
  TrailerInfo trailer = ReadTrailer(path);
  if (trailer.kind != TRAILER_IMAGE) return PLUGIN_UNSUPPORTED;
  PictureInfo filled;
  memset(&filled, 0, sizeof filled);
  filled.width = trailer.width;
  filled.height = trailer.height;
  filled.x_density = 1;
  filled.y_density = 1;
  filled.colorDepth = 8;
  filled.hInfo = nullptr;
  memcpy(info, &filled, sizeof filled);
  return PLUGIN_OK;
}

int WINAPI GetPreview(LPCSTR, LONG_PTR, unsigned int, HLOCAL *, HLOCAL *, ProgressCallback, LONG_PTR) {
  return PLUGIN_NOT_IMPLEMENTED;
}
