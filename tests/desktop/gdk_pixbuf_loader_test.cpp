// The gdk-pixbuf loader as GTK programs use it: gdk-pixbuf's own API, with
// a loaders cache that holds the installed loader (GDK_PIXBUF_MODULE_FILE)
// and the installed file types (XDG_DATA_DIRS), compared pixel for pixel
// with what ecgconv (run as a program) makes of the same files.
//
// Environment: GDK_PIXBUF_MODULE_FILE, XDG_DATA_DIRS, VEMLOT_SAMPLES, ECGCONV,
// GDK_PIXBUF_THUMBNAILER (the program).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "format/trailer.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/host/program_run.h"

namespace {

const char *self_path;  // this program, which reads bytes as a viewer started with a file does

// A pixbuf's pixels as red, green and blue bytes, rows unpadded.
RgbImage PixelsOf(GdkPixbuf *pixbuf) {
  RgbImage image;
  if (!pixbuf) return image;
  EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
  EXPECT_FALSE(gdk_pixbuf_get_has_alpha(pixbuf));
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const guchar *rows = gdk_pixbuf_read_pixels(pixbuf);
  for (uint32_t y = 0; y < image.height; ++y) {
    const guchar *row = rows + static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf)) * y;
    image.pixels.insert(image.pixels.end(), row, row + image.width * 3);
  }
  return image;
}

// Owns a pixbuf and the error of the call that made it.
struct Loaded {
  GdkPixbuf *pixbuf = nullptr;
  GError *error = nullptr;
  ~Loaded() {
    if (pixbuf) g_object_unref(pixbuf);
    if (error) g_error_free(error);
  }
  std::string Error() const { return error ? error->message : "no error"; }
};

void ExpectSamePixels(const RgbImage &got, const RgbImage &expected) {
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);
  ASSERT_FALSE(expected.pixels.empty());
  for (uint32_t y = 0; y < got.height; ++y) {
    ASSERT_EQ(0, memcmp(got.pixels.data() + y * got.width * 3, expected.pixels.data() + y * got.width * 3,
                        got.width * 3))
        << "row " << y;
  }
}

// Feeds `bytes` to a GdkPixbufLoader for the ECG type in pieces, as a viewer
// streams a file, calling `between` after the first piece.
template <typename Between>
void LoadBytes(const std::string &bytes, Between between, Loaded *loaded, int width = -1, int height = -1) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_mime_type("image/x-x680x0-ecg", &loaded->error);
  ASSERT_NE(loader, nullptr) << loaded->Error();
  if (width > 0) gdk_pixbuf_loader_set_size(loader, width, height);
  const size_t piece = 4096;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size(); done += piece) {
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(bytes.data()) + done,
                                 std::min(piece, bytes.size() - done), &loaded->error);
    if (done == 0) between();
  }
  if (gdk_pixbuf_loader_close(loader, ok ? &loaded->error : nullptr) && ok) {
    loaded->pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (loaded->pixbuf) g_object_ref(loaded->pixbuf);
  }
  g_object_unref(loader);
}

void LoadBytes(const std::string &bytes, Loaded *loaded) {
  LoadBytes(bytes, [] {}, loaded);
}

TEST(GdkPixbufLoaderTest, IsRegisteredForTheTypeAndTheName) {
  GSList *formats = gdk_pixbuf_get_formats();
  GdkPixbufFormat *ecg = nullptr;
  for (GSList *format = formats; format; format = format->next) {
    gchar *name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat *>(format->data));
    if (strcmp(name, "ecg") == 0) ecg = static_cast<GdkPixbufFormat *>(format->data);
    g_free(name);
  }
  g_slist_free(formats);
  ASSERT_NE(ecg, nullptr) << "the loaders cache holds no ecg loader";
  gchar **types = gdk_pixbuf_format_get_mime_types(ecg);
  gchar **extensions = gdk_pixbuf_format_get_extensions(ecg);
  EXPECT_STREQ(types[0], "image/x-x680x0-ecg");
  EXPECT_STREQ(extensions[0], "ecg");
  EXPECT_FALSE(gdk_pixbuf_format_is_writable(ecg));
  g_strfreev(types);
  g_strfreev(extensions);
}

// By name, through both of gdk-pixbuf's routes (the file handed to the
// loader, and its bytes streamed by gdk_pixbuf_new_from_file_at_scale),
// each file shows as ecgconv converts it.
TEST(GdkPixbufLoaderTest, FilesByNameShowAsEcgconvConvertsThem) {
  struct Case {
    const char *picture;  // the sample's name here
    const char *palette;  // the sample palette's name beside it, or nullptr
  } cases[] = {
      {"vemlot.ECG", "vemlot.EPL"},  // as the sample comes
      {"photo.ecg", "default.epl"},  // the folder's default palette
      {"lower.ecg", "LOWER.EPL"},    // a companion differing in case
      {"grey.ECG", nullptr},         // no palette: the grey ramp
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.picture);
    TestFolder here;
    const std::string picture = here.Put(row.picture, FileBytes(Sample("vemlot.ECG")));
    if (row.palette) here.Put(row.palette, FileBytes(Sample("vemlot.EPL")));
    const RgbImage expected = EcgconvPicture(picture);

    Loaded file;
    file.pixbuf = gdk_pixbuf_new_from_file(picture.c_str(), &file.error);
    ASSERT_NE(file.pixbuf, nullptr) << file.Error();
    ExpectSamePixels(PixelsOf(file.pixbuf), expected);

    Loaded streamed;
    streamed.pixbuf = gdk_pixbuf_new_from_file_at_scale(picture.c_str(), -1, -1, TRUE, &streamed.error);
    ASSERT_NE(streamed.pixbuf, nullptr) << streamed.Error();
    ExpectSamePixels(PixelsOf(streamed.pixbuf), expected);
  }
}

// Bytes come without a name: the palette serves only where the file they
// were read from is soundly found (one file this process has in hand holds
// exactly these bytes); otherwise the grey ramp.
TEST(GdkPixbufLoaderTest, BytesTakeThePaletteOfTheOneFileThatHoldsThem) {
  TestFolder here;
  const std::string bytes = FileBytes(Sample("vemlot.ECG"));
  const std::string picture = here.Put("a/pic.ECG", bytes);
  here.Put("a/pic.EPL", FileBytes(Sample("vemlot.EPL")));
  const std::string twin = here.Put("b/pic.ECG", bytes);  // the same bytes, with no palette
  std::string other_bytes = bytes;
  other_bytes[other_bytes.size() - TRAILER_BYTES - 1] ^= 1;  // the last pixel differs
  const std::string other = here.Put("c/pic.ECG", other_bytes);
  here.Put("c/pic.EPL", FileBytes(Sample("vemlot.EPL")));
  const RgbImage colours = EcgconvPicture(picture), grey = EcgconvPicture(twin);

  struct Case {
    const char *what;
    std::vector<std::string> open_before;   // files this process has open while the bytes arrive
    std::vector<std::string> open_after;    // of those, still open when the load ends
    const RgbImage *shows;
  } cases[] = {
      {"the file still open", {picture}, {picture}, &colours},
      {"the file open twice", {picture, picture}, {picture, picture}, &colours},
      {"the file closed once its first bytes came", {picture}, {}, &colours},
      {"no file open", {}, {}, &grey},
      {"two files with these bytes", {picture, twin}, {picture, twin}, &grey},
      {"a file differing in its last pixel", {other}, {other}, &grey},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    std::vector<FILE *> files;
    for (const std::string &path : row.open_before) files.push_back(fopen(path.c_str(), "rb"));
    Loaded loaded;
    LoadBytes(bytes, [&] {
      for (size_t i = row.open_after.size(); i < files.size(); ++i) fclose(files[i]);
      files.resize(row.open_after.size());
    }, &loaded);
    for (FILE *file : files) fclose(file);
    ASSERT_NE(loaded.pixbuf, nullptr) << loaded.Error();
    ExpectSamePixels(PixelsOf(loaded.pixbuf), *row.shows);
  }
}

// A viewer started with the picture's name (a double-click) that reads it
// whole, closes it and hands over the bytes: the file named on its command
// line serves. This program plays the viewer, as a process of its own.
TEST(GdkPixbufLoaderTest, BytesTakeThePaletteOfTheFileNamedOnTheCommandLine) {
  TestFolder here;
  const std::string picture = here.Put("pic.ECG", FileBytes(Sample("vemlot.ECG")));
  here.Put("pic.EPL", FileBytes(Sample("vemlot.EPL")));
  const std::string shown = here.path() + "/shown.png";
  for (const std::string &named : {picture, "file://" + picture}) {
    SCOPED_TRACE(named);
    const test_run::ProgramRun run = test_run::RunProgram(self_path, {"--show-bytes-of", named, shown});
    ASSERT_EQ(run.status, 0) << run.err;
    RgbImage image;
    ASSERT_TRUE(ReadRgbPng(shown, &image));
    ExpectSamePixels(image, EcgconvPicture(picture));
  }
}

// A smaller size asked for (a thumbnail) is ecgconv's area-averaged
// thumbnail; a larger one is gdk-pixbuf's own scaling of the picture.
TEST(GdkPixbufLoaderTest, ScaledReadsAreEcgconvsThumbnails) {
  TestFolder here;
  const std::string picture = here.Put("pic.ECG", FileBytes(Sample("vemlot.ECG")));
  here.Put("pic.EPL", FileBytes(Sample("vemlot.EPL")));
  for (int size : {128, 5}) {
    SCOPED_TRACE(size);
    Loaded loaded;
    loaded.pixbuf = gdk_pixbuf_new_from_file_at_scale(picture.c_str(), size, size, TRUE, &loaded.error);
    ASSERT_NE(loaded.pixbuf, nullptr) << loaded.Error();
    ExpectSamePixels(PixelsOf(loaded.pixbuf), EcgconvThumbnail(picture, size));
  }
  Loaded larger;
  larger.pixbuf = gdk_pixbuf_new_from_file_at_scale(picture.c_str(), 768, 768, TRUE, &larger.error);
  ASSERT_NE(larger.pixbuf, nullptr) << larger.Error();
  EXPECT_EQ(gdk_pixbuf_get_width(larger.pixbuf), 768);
  EXPECT_EQ(gdk_pixbuf_get_height(larger.pixbuf), 512);
}

// gdk-pixbuf's own thumbnailer, as a desktop runs it, makes ecgconv's
// thumbnail in the colours of the palette beside the picture.
TEST(GdkPixbufLoaderTest, GdkPixbufsThumbnailerMakesEcgconvsThumbnail) {
  TestFolder here;
  const std::string picture = here.Put("pic.ECG", FileBytes(Sample("vemlot.ECG")));
  here.Put("pic.EPL", FileBytes(Sample("vemlot.EPL")));
  const std::string thumbnail = here.path() + "/thumbnail.png";
  const test_run::ProgramRun run =
      test_run::RunProgram(getenv("GDK_PIXBUF_THUMBNAILER"), {"-s", "128", picture, thumbnail});
  ASSERT_EQ(run.status, 0) << run.err;
  RgbImage made;
  ASSERT_TRUE(ReadRgbPng(thumbnail, &made));
  ExpectSamePixels(made, EcgconvThumbnail(picture, 128));
}

// A picture small enough to know by heart: rows in order, red, green and
// blue in their places, entries the palette lacks black.
TEST(GdkPixbufLoaderTest, PixelsAndColoursOfASmallPicture) {
  TestFolder here;
  const std::string picture = here.Put("small.ecg", PictureBytes(3, 2, std::string("\x00\x01\x02\x02\x01\x04", 6)));
  here.Put("small.EPL", PaletteBytes({0x0000, 0xF800, 0x07C0, 0x003E}));  // black, green, red, blue
  Loaded loaded;
  loaded.pixbuf = gdk_pixbuf_new_from_file(picture.c_str(), &loaded.error);
  ASSERT_NE(loaded.pixbuf, nullptr) << loaded.Error();
  const RgbImage image = PixelsOf(loaded.pixbuf);
  const std::vector<unsigned char> expected = {0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0};
  EXPECT_EQ(image.pixels, expected);
}

// A damaged file, whose body holds fewer rows than its trailer claims, shows
// the rows it holds (the last perhaps in part, as ecgconv converts it) and
// says so in its size; one that holds none is refused. None costs more
// memory or time than its bytes are worth.
TEST(GdkPixbufLoaderTest, DamagedFilesShowTheRowsTheyHold) {
  TestFolder here;
  const std::string short_body = here.Put("short.ECG", ShortBodyPicture());
  RgbImage converted = EcgconvPicture(short_body);
  converted.height = kShortBodyRowsHeld;
  converted.pixels.resize(converted.width * 3 * kShortBodyRowsHeld);
  Loaded file;
  file.pixbuf = gdk_pixbuf_new_from_file(short_body.c_str(), &file.error);
  ASSERT_NE(file.pixbuf, nullptr) << file.Error();
  ExpectSamePixels(PixelsOf(file.pixbuf), converted);
  int width = 0, height = 0;
  EXPECT_NE(gdk_pixbuf_get_file_info(short_body.c_str(), &width, &height), nullptr);
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, static_cast<int>(kShortBodyRowsHeld));

  const auto start = std::chrono::steady_clock::now();
  struct Case {
    const char *what;
    std::string bytes;
    int rows;  // 0: refused
  } cases[] = {
      {"a trailer claiming 65535 x 65535 alone", PictureBytes(65535, 65535, ""), 0},
      {"65535 x 65535 claimed, 100000 bytes held", PictureBytes(65535, 65535, std::string(100000, '\x05')), 2},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    const std::string path = here.Put("claims.ECG", row.bytes);
    Loaded by_name;
    by_name.pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &by_name.error);
    Loaded by_bytes;
    LoadBytes(row.bytes, &by_bytes);
    Loaded thumbnail;
    thumbnail.pixbuf = gdk_pixbuf_new_from_file_at_scale(path.c_str(), 256, 256, TRUE, &thumbnail.error);
    for (const Loaded *loaded : {&by_name, &by_bytes, &thumbnail}) {
      if (row.rows == 0) {
        EXPECT_EQ(loaded->pixbuf, nullptr);
        EXPECT_NE(loaded->error, nullptr);
      } else {
        ASSERT_NE(loaded->pixbuf, nullptr) << loaded->Error();
        EXPECT_LE(gdk_pixbuf_get_height(loaded->pixbuf), row.rows);
      }
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no file may cost its claimed size";
}

// What is no picture is refused with an error, by name and from bytes.
TEST(GdkPixbufLoaderTest, RefusesWhatIsNoPicture) {
  TestFolder here;

  for (const NamedBytes &row : FilesThatShowNoPicture()) {
    SCOPED_TRACE(row.what);
    const std::string path = here.Put("refused.ecg", row.bytes);
    Loaded by_name;
    by_name.pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &by_name.error);
    EXPECT_EQ(by_name.pixbuf, nullptr);
    EXPECT_NE(by_name.error, nullptr);
    Loaded by_bytes;
    LoadBytes(row.bytes, &by_bytes);
    EXPECT_EQ(by_bytes.pixbuf, nullptr);
  }
}

// As a viewer started with FILE on its command line: reads it whole, closes
// it, hands its bytes to a loader and writes what it shows to PNG.
int ShowBytesOf(const char *named, const char *png) {
  std::string path = named;
  if (path.compare(0, 7, "file://") == 0) path.erase(0, 7);
  const std::string bytes = FileBytes(path);
  Loaded loaded;
  LoadBytes(bytes, &loaded);
  if (!loaded.pixbuf) {
    fprintf(stderr, "%s\n", loaded.Error().c_str());
    return 1;
  }
  return WriteRgbPng(png, PixelsOf(loaded.pixbuf)) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  self_path = argv[0];
  if (argc == 4 && strcmp(argv[1], "--show-bytes-of") == 0) return ShowBytesOf(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
