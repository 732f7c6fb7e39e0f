// A picture's thumbnail made the way Nautilus makes it: its type from GIO,
// the thumbnailer entry GNOME's factory finds for that type, run in the
// factory's bubblewrap sandbox. Test-only; nothing shipped links this.
//
//   gnome_thumbnail PICTURE EXPECTED.png [UNLIKE.png]
//
// Passes (status 0) when the thumbnail has every pixel of EXPECTED.png and,
// if given, differs from UNLIKE.png.
#define GNOME_DESKTOP_USE_UNSTABLE_API
#include <gio/gio.h>
#include <libgnome-desktop/gnome-desktop-thumbnail.h>
#include <stdio.h>
#include <string.h>

namespace {

int Fail(const char *what, const char *detail) {
  fprintf(stderr, "gnome_thumbnail: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  return 1;
}

gboolean SamePixels(GdkPixbuf *a, GdkPixbuf *b) {
  int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
  int channels = gdk_pixbuf_get_n_channels(a);
  if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b) ||
      channels != gdk_pixbuf_get_n_channels(b) || gdk_pixbuf_get_bits_per_sample(a) != 8 ||
      gdk_pixbuf_get_bits_per_sample(b) != 8) {
    return FALSE;
  }
  for (int y = 0; y < height; ++y) {
    const guchar *row_a = gdk_pixbuf_read_pixels(a) + static_cast<gsize>(y) * gdk_pixbuf_get_rowstride(a);
    const guchar *row_b = gdk_pixbuf_read_pixels(b) + static_cast<gsize>(y) * gdk_pixbuf_get_rowstride(b);
    if (memcmp(row_a, row_b, static_cast<size_t>(width) * channels) != 0) return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) return Fail("usage: gnome_thumbnail PICTURE EXPECTED.png [UNLIKE.png]", nullptr);
  GError *error = nullptr;
  GFile *file = g_file_new_for_commandline_arg(argv[1]);
  GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_TIME_MODIFIED,
                                      G_FILE_QUERY_INFO_NONE, nullptr, &error);
  if (!info) return Fail(argv[1], error->message);
  const char *type = g_file_info_get_content_type(info);
  printf("%s: %s\n", argv[1], type);
  char *uri = g_file_get_uri(file);
  time_t modified = static_cast<time_t>(g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED));

  GnomeDesktopThumbnailFactory *factory = gnome_desktop_thumbnail_factory_new(GNOME_DESKTOP_THUMBNAIL_SIZE_NORMAL);
  if (!gnome_desktop_thumbnail_factory_can_thumbnail(factory, uri, type, modified)) {
    return Fail("GNOME has no thumbnailer for this type", type);
  }
  GdkPixbuf *made = gnome_desktop_thumbnail_factory_generate_thumbnail(factory, uri, type, nullptr, &error);
  if (!made) return Fail("GNOME made no thumbnail", error->message);
  printf("thumbnail: %d x %d, %d channels\n", gdk_pixbuf_get_width(made), gdk_pixbuf_get_height(made),
         gdk_pixbuf_get_n_channels(made));

  GdkPixbuf *expected = gdk_pixbuf_new_from_file(argv[2], &error);
  if (!expected) return Fail(argv[2], error->message);
  if (!SamePixels(made, expected)) return Fail("the thumbnail differs from", argv[2]);
  if (argc == 4) {
    GdkPixbuf *unlike = gdk_pixbuf_new_from_file(argv[3], &error);
    if (!unlike) return Fail(argv[3], error->message);
    if (SamePixels(made, unlike)) return Fail("the thumbnail is the same as", argv[3]);
    g_object_unref(unlike);
  }
  printf("the thumbnail is %s, pixel for pixel\n", argv[2]);
  g_object_unref(expected);
  g_object_unref(made);
  g_object_unref(factory);
  g_free(uri);
  g_object_unref(info);
  g_object_unref(file);
  return 0;
}
