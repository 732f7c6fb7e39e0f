#include "format/palette.h"
#include "plugin/palette_file.h"
#include "plugin/trailer_file.h"
#include "plugin/exports.h"
#include "plugin/picture.h"

int WINAPI GetPicture(LPCSTR path, LONG_PTR offset, unsigned int flag, HLOCAL *header_block, HLOCAL *bits_block,
                      ProgressCallback progress, LONG_PTR data) {
  (void)offset;  // the pixels always start at the file's first byte
  if (RefuseMemoryInput(flag)) return PLUGIN_UNSUPPORTED;
  // Nowhere to put the handles is the host's fault; nothing is opened or allocated.
  if (!header_block || !bits_block) return PLUGIN_UNSUPPORTED;
  TrailerInfo trailer = ReadTrailer(path);
  if (trailer.kind != TRAILER_IMAGE) return PLUGIN_UNSUPPORTED;

  PaletteTable palette;
  // Without a palette file the picture shows its indices as a grey ramp,
  // which keeps its shapes visible.
  SetGreyRamp(&palette);
  FindPalette(path, &palette);
  return DecodePictureToDib(path, trailer.width, trailer.height, &palette, header_block, bits_block, progress, data);
}
