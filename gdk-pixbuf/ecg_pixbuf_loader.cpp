// The gdk-pixbuf loader for X680x0 ECG pictures: every program that reads
// pictures through gdk-pixbuf (GTK 3 and GTK 4 viewers, gdk-pixbuf's own
// thumbnailer) opens them, in the colours of the palette beside the file.
//
// gdk-pixbuf hands a loader either a file (gdk_pixbuf_new_from_file: a
// FILE *, whose descriptor names it) or bytes, chunk by chunk (a
// GdkPixbufLoader: eog, Ristretto, gThumb, Geeqie, and every scaled read).
// Bytes come with no name, so the file the program read them from is looked
// for among those it has in hand (linux/picture_source.h) before the
// colours fall back to the grey ramp.
//
// A picture's size is in its trailer, its last 32 bytes, so nothing is known
// before the last chunk: the whole file is kept until the load ends.
// gdk-pixbuf knows a picture only by its type or name (there is no header
// to sniff), so the loader declares no signature.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <new>
#include <string>
#include <vector>

#include "format/trailer.h"
#include "imaging/thumbnail.h"
#include "linux/picture_source.h"
#include "portable/decode.h"
#include "portable/file.h"

extern "C" {
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);
}

namespace {

// While the first bytes to arrive are fewer than this, the files they may
// come from are looked for again once this many have come: a few bytes
// match too many files, and by then the program still has its file open.
constexpr size_t kWatchedHead = 1024;

// One incremental load, from begin_load to stop_load.
struct Load {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  std::vector<unsigned char> bytes;
  size_t watched = 0;  // bytes the last watch looked for
  PictureSourceWatch watch;
};

gboolean Fail(GError **error, GdkPixbufError code, const char *text) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text);
  return FALSE;
}

// The pixbuf of `picture` in its palette's colours, at its own size or
// shrunk to `size` as ecgconv shrinks thumbnails; NULL when memory fails.
GdkPixbuf *PixbufOf(const EcgPicture &picture, int width, int height) {
  GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!pixbuf) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar *rows = gdk_pixbuf_get_pixels(pixbuf);
  if (width == picture.width && height == picture.height) {
    for (int y = 0; y < height; ++y) {
      const unsigned char *index = picture.indices + picture.stride * y;
      guchar *pixel = rows + static_cast<size_t>(stride) * y;
      for (int x = 0; x < width; ++x, pixel += 3) {
        const PaletteColour &colour = picture.palette.entries[index[x]];
        pixel[0] = colour.red;
        pixel[1] = colour.green;
        pixel[2] = colour.blue;
      }
    }
    return pixbuf;
  }
  const RgbPicture shrunk =
      ShrinkPicture(picture, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  if (shrunk.pixels.empty()) {
    g_object_unref(pixbuf);
    return nullptr;
  }
  for (int y = 0; y < height; ++y) {
    memcpy(rows + static_cast<size_t>(stride) * y, shrunk.pixels.data() + static_cast<size_t>(width) * 3 * y,
           static_cast<size_t>(width) * 3);
  }
  return pixbuf;
}

// Makes the pixbuf of the whole file `bytes`, whose palette is looked for
// beside `picture_file` ("" for none: the grey ramp), telling the caller
// its size first and making the size it asks for where that is smaller.
//
// gdk-pixbuf scales whatever a loader makes to the size it announced, so a
// damaged file, whose body holds fewer rows than its trailer claims,
// announces the rows it holds: it costs what its bytes are worth, never the
// gigabytes a trailer of 65535 x 65535 would, and shows as Qt's plug-in
// shows it read in full.
gboolean Finish(const std::vector<unsigned char> &bytes, const std::string &picture_file,
                GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error) {
  const size_t tail = bytes.size() < TRAILER_BYTES ? bytes.size() : TRAILER_BYTES;
  const TrailerInfo trailer = ClassifyTrailer(bytes.data() + bytes.size() - tail, tail);
  if (trailer.kind != TRAILER_IMAGE) return Fail(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, EcgResultText(ECG_NOT_A_PICTURE));
  // A picture of width or height 0 has no pixbuf; a file that is its
  // trailer alone has no row to show.
  if (trailer.width == 0 || trailer.height == 0 || bytes.size() <= TRAILER_BYTES) {
    return Fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the picture holds no pixel");
  }
  EcgDecodeOptions options;
  options.rows = ECG_ROWS_THE_FILE_HOLDS;
  EcgPicture picture;
  const EcgResult result = EcgDecodeBytes(bytes.data(), bytes.size(), nullptr, 0, options, &picture);
  if (result != ECG_OK) {
    return Fail(error, result == ECG_TOO_LARGE ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                EcgResultText(result));
  }
  picture.height = static_cast<uint16_t>(picture.height - picture.rows_left_out);
  picture.rows_left_out = 0;
  if (!picture_file.empty()) {
    std::string served;
    EcgLocatePalette(picture_file.c_str(), &picture.palette, &served);
  }

  int width = picture.width, height = picture.height;
  if (size_func) size_func(&width, &height, user_data);
  // Asked for no pixels (gdk_pixbuf_get_file_info wants only the size).
  if (width <= 0 || height <= 0) {
    EcgFreePicture(&picture);
    return TRUE;
  }
  // Larger, or larger one way, is gdk-pixbuf's own scaling of the picture.
  if (width > picture.width || height > picture.height) {
    width = picture.width;
    height = picture.height;
  }
  GdkPixbuf *pixbuf = PixbufOf(picture, width, height);
  EcgFreePicture(&picture);
  if (!pixbuf) return Fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, EcgResultText(ECG_TOO_LARGE));
  if (prepared_func) prepared_func(pixbuf, nullptr, user_data);
  if (updated_func) updated_func(pixbuf, 0, 0, width, height, user_data);
  g_object_unref(pixbuf);
  return TRUE;
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                   GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error) {
  Load *load = new (std::nothrow) Load{size_func, prepared_func, updated_func, user_data, {}, 0, {}};
  if (!load) Fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, EcgResultText(ECG_TOO_LARGE));
  return load;
}

gboolean LoadIncrement(gpointer context, const guchar *buffer, guint size, GError **error) {
  Load *load = static_cast<Load *>(context);
  try {
    load->bytes.insert(load->bytes.end(), buffer, buffer + size);
  } catch (const std::bad_alloc &) {
    return Fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, EcgResultText(ECG_TOO_LARGE));
  }
  if (load->watched == 0 || (load->watched < kWatchedHead && load->bytes.size() >= kWatchedHead)) {
    load->watched = load->bytes.size() < kWatchedHead ? load->bytes.size() : kWatchedHead;
    load->watch.Watch(load->bytes.data(), load->watched);
  }
  return TRUE;
}

gboolean StopLoad(gpointer context, GError **error) {
  Load *load = static_cast<Load *>(context);
  const std::string source = load->watch.Find(load->bytes.data(), load->bytes.size());
  const gboolean done = Finish(load->bytes, source, load->size_func, load->prepared_func, load->updated_func,
                               load->user_data, error);
  delete load;
  return done;
}

void KeepPixbuf(GdkPixbuf *pixbuf, GdkPixbufAnimation *, gpointer user_data) {
  *static_cast<GdkPixbuf **>(user_data) = GDK_PIXBUF(g_object_ref(pixbuf));
}

// gdk_pixbuf_new_from_file's route: the file itself, whose descriptor says
// where it is, so no other file holding the same bytes can stand in for it.
GdkPixbuf *LoadFile(FILE *file, GError **error) {
  std::vector<unsigned char> bytes;
  unsigned char piece[64 * 1024];
  size_t got;
  try {
    while ((got = fread(piece, 1, sizeof piece, file)) > 0) bytes.insert(bytes.end(), piece, piece + got);
  } catch (const std::bad_alloc &) {
    Fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, EcgResultText(ECG_TOO_LARGE));
    return nullptr;
  }
  if (ferror(file)) {
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno), "%s", EcgFileResultText(ECG_READ_FAILED).c_str());
    return nullptr;
  }
  GdkPixbuf *pixbuf = nullptr;
  if (!Finish(bytes, NameOfOpenFile(fileno(file)), nullptr, KeepPixbuf, nullptr, &pixbuf, error)) return nullptr;
  if (!pixbuf) Fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the picture holds no pixel");
  return pixbuf;
}

}  // namespace

void fill_vtable(GdkPixbufModule *module) {
  module->load = LoadFile;
  module->begin_load = BeginLoad;
  module->stop_load = StopLoad;
  module->load_increment = LoadIncrement;
}

void fill_info(GdkPixbufFormat *info) {
  static GdkPixbufModulePattern no_signature[] = {{nullptr, nullptr, 0}};
  static gchar *mime_types[] = {const_cast<gchar *>("image/x-x680x0-ecg"), nullptr};
  static gchar *extensions[] = {const_cast<gchar *>("ecg"), nullptr};
  info->name = const_cast<gchar *>("ecg");
  info->signature = no_signature;
  info->description = const_cast<gchar *>("X680x0 ECG picture");
  info->mime_types = mime_types;
  info->extensions = extensions;
  // No state is shared between loads.
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar *>("MIT");
}
