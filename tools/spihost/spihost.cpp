// spihost: a small SUSIE host for the console. Loads any "00IN" import
// plug-in, asks it about one picture, has it decode the picture and writes the
// DIB it hands over as a .bmp file.
//
//   spihost PLUGIN PICTURE OUTPUT.bmp
#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "format/bmp_file.h"

namespace {

#pragma pack(push, 1)
struct HostPictureInfo {
  int32_t left, top, width, height;
  uint16_t x_density, y_density;
  int16_t colorDepth;
#ifdef _WIN64
  uint8_t padding[2];
#endif
  HLOCAL hInfo;
};
#pragma pack(pop)

typedef int(WINAPI *ProgressFunction)(int, int, LONG_PTR);
typedef int(WINAPI *GetPluginInfoFunction)(int, LPSTR, int);
typedef int(WINAPI *IsSupportedFunction)(LPCSTR, void *);
typedef int(WINAPI *GetPictureInfoFunction)(LPCSTR, LONG_PTR, unsigned int, HostPictureInfo *);
typedef int(WINAPI *GetPictureFunction)(LPCSTR, LONG_PTR, unsigned int, HLOCAL *, HLOCAL *, ProgressFunction,
                                         LONG_PTR);

const char *ResultText(int result) {
  switch (result) {
    case -1: return "the plug-in does not provide this function";
    case 0: return "done";
    case 1: return "stopped";
    case 2: return "not a picture this plug-in reads";
    case 3: return "the picture data is broken";
    case 4: return "the plug-in could not get the memory for the picture";
    case 5: return "memory error";
    case 6: return "the picture could not be read";
    case 8: return "the plug-in failed inside";
    default: return "unknown result";
  }
}

int last_percent = -1;
bool progress_shown = false;

int WINAPI ShowProgress(int done, int total, LONG_PTR) {
  if (!progress_shown) return 0;
  int percent = total > 0 ? static_cast<int>((static_cast<int64_t>(done) + 1) * 100 / total) : 100;
  if (percent != last_percent) {
    last_percent = percent;
    fprintf(stderr, "\rdecoding: %3d%%", percent);
  }
  return 0;
}

int Fail(const char *what, const char *detail) {
  fprintf(stderr, "spihost: %s: %s\n", what, detail);
  return 1;
}

// Writes BITMAPFILEHEADER, the BITMAPINFO and the bits as a .bmp file.
int WriteBmp(const char *path, const unsigned char *info, SIZE_T info_room, const unsigned char *bits,
             SIZE_T bits_room) {
  if (info_room < 40) return Fail(path, "the plug-in's header block is too small");
  uint32_t header_size, width, bit_count, compression, colours_used;
  int32_t height;
  memcpy(&header_size, info, 4);
  memcpy(&width, info + 4, 4);
  memcpy(&height, info + 8, 4);
  bit_count = info[14] | info[15] << 8;
  memcpy(&compression, info + 16, 4);
  memcpy(&colours_used, info + 32, 4);
  uint64_t colours = colours_used ? colours_used : (bit_count <= 8 ? 1u << bit_count : 0);
  uint64_t info_bytes = header_size + colours * 4 + (compression == 3 ? 12 : 0);
  uint64_t stride = (static_cast<uint64_t>(width) * bit_count + 31) / 32 * 4;
  uint64_t bits_bytes = stride * static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  if (info_bytes > info_room || bits_bytes > bits_room) return Fail(path, "the plug-in's blocks are smaller than their header says");
  unsigned char file_header[BMP_FILE_HEADER_BYTES];
  if (!MakeBmpFileHeader(file_header, info_bytes, bits_bytes)) return Fail(path, "the picture is too large for a .bmp file");
  FILE *out = fopen(path, "wb");
  if (!out) return Fail(path, "cannot create the file");
  bool ok = fwrite(file_header, 1, sizeof file_header, out) == sizeof file_header && fwrite(info, 1, info_bytes, out) == info_bytes &&
            fwrite(bits, 1, bits_bytes, out) == bits_bytes;
  ok = fclose(out) == 0 && ok;
  if (!ok) {
    remove(path);
    return Fail(path, "cannot write the file");
  }
  printf("%s: %u x %d, %u bits per pixel\n", path, width, height, bit_count);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: spihost PLUGIN PICTURE OUTPUT.bmp\n");
    return 2;
  }
  const char *plugin_path = argv[1], *picture = argv[2], *output = argv[3];
  HMODULE plugin = LoadLibraryA(plugin_path);
  if (!plugin) return Fail(plugin_path, "cannot load the plug-in");
  GetPluginInfoFunction get_plugin_info =
      reinterpret_cast<GetPluginInfoFunction>(reinterpret_cast<void *>(GetProcAddress(plugin, "GetPluginInfo")));
  IsSupportedFunction is_supported =
      reinterpret_cast<IsSupportedFunction>(reinterpret_cast<void *>(GetProcAddress(plugin, "IsSupported")));
  GetPictureInfoFunction get_picture_info =
      reinterpret_cast<GetPictureInfoFunction>(reinterpret_cast<void *>(GetProcAddress(plugin, "GetPictureInfo")));
  GetPictureFunction get_picture =
      reinterpret_cast<GetPictureFunction>(reinterpret_cast<void *>(GetProcAddress(plugin, "GetPicture")));
  if (!get_plugin_info || !is_supported || !get_picture_info || !get_picture) {
    return Fail(plugin_path, "not a SUSIE plug-in: an export is missing");
  }

  char text[256] = {0};
  get_plugin_info(0, text, sizeof text - 1);
  if (strcmp(text, "00IN") != 0) return Fail(plugin_path, "not an import plug-in (kind is not 00IN)");
  get_plugin_info(1, text, sizeof text - 1);
  printf("plug-in: %s\n", text);

  // Hosts hand IsSupported the first 2 KiB of the file, zero-padded.
  static char head[2048];
  FILE *in = fopen(picture, "rb");
  if (!in) return Fail(picture, "cannot open the picture");
  (void)fread(head, 1, sizeof head, in);
  fclose(in);
  if (!is_supported(picture, head)) return Fail(picture, "the plug-in does not read this file");

  HostPictureInfo info;
  int result = get_picture_info(picture, 0, 0, &info);
  if (result != 0) return Fail(picture, ResultText(result));
  printf("picture: %d x %d, %d bits per pixel\n", info.width, info.height, info.colorDepth);
  if (info.hInfo) LocalFree(info.hInfo);

  // Progress redraws one line, which only a console shows as such.
  progress_shown = _isatty(_fileno(stderr)) != 0;
  HLOCAL info_block = nullptr, bits_block = nullptr;
  result = get_picture(picture, 0, 0, &info_block, &bits_block, ShowProgress, 0);
  if (last_percent >= 0) fputc('\n', stderr);
  if (result != 0) {
    // After a stop the blocks are ours to free; after other failures there are none.
    if (result == 1) {
      LocalFree(info_block);
      LocalFree(bits_block);
    }
    return Fail(picture, ResultText(result));
  }
  const unsigned char *info_bytes = static_cast<const unsigned char *>(LocalLock(info_block));
  const unsigned char *bits = static_cast<const unsigned char *>(LocalLock(bits_block));
  static const unsigned char no_bits[1] = {0};
  int status = info_bytes ? WriteBmp(output, info_bytes, LocalSize(info_block), bits ? bits : no_bits,
                                     bits ? LocalSize(bits_block) : 0)
                          : Fail(picture, "the plug-in's header block cannot be read");
  LocalUnlock(info_block);
  LocalUnlock(bits_block);
  LocalFree(info_block);
  LocalFree(bits_block);
  FreeLibrary(plugin);
  return status;
}
