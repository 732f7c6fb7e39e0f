// GIMP 2.10's file plug-in for X680x0 ECG pictures: File > Open gives an
// indexed image whose colour map is the picture's palette in its own order,
// and File > Export As NAME.ECG writes an indexed image back as NAME.ECG and
// NAME.EPL with every pixel's index kept, so that a picture edited in GIMP
// comes back as it went out but for the pixels changed.
//
// The picture and its palette are found and decoded by the portable decoder
// and its file layer, by the rules every front end shares (NAME.EPL, then
// default.epl, else the grey ramp); the palette is kept in order and
// snapped by the same routine as ecgconv --to-ecg and the Qt plug-in
// (encoder/kept_indices.h). This file is only GIMP's side of it.
//
// Procedures (scripts call them with these arguments):
//   file-ecg-load  run-mode, filename, raw-filename -> image
//   file-ecg-save  run-mode, image, drawable, filename, raw-filename
//                  [, replace-palette]
// An RGB or grey image is refused with a message that names
// Image > Mode > Indexed: choosing a palette is the user's step in GIMP (or
// ecgconv --to-ecg's), never a silent part of an export.
#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <stdarg.h>
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "encoder/kept_indices.h"
#include "format/file_layout.h"
#include "portable/decode.h"
#include "portable/file.h"

namespace {

const char kLoadProcedure[] = "file-ecg-load";
const char kSaveProcedure[] = "file-ecg-save";
const char kBinary[] = "file-ecg";
const char kMimeType[] = "image/x-x680x0-ecg";

void Query() {
  static const GimpParamDef load_arguments[] = {
      {GIMP_PDB_INT32, (gchar *)"run-mode", (gchar *)"The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
      {GIMP_PDB_STRING, (gchar *)"filename", (gchar *)"The name of the file to load"},
      {GIMP_PDB_STRING, (gchar *)"raw-filename", (gchar *)"The name entered"},
  };
  static const GimpParamDef load_results[] = {{GIMP_PDB_IMAGE, (gchar *)"image", (gchar *)"Output image"}};
  static const GimpParamDef save_arguments[] = {
      {GIMP_PDB_INT32, (gchar *)"run-mode", (gchar *)"The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
      {GIMP_PDB_IMAGE, (gchar *)"image", (gchar *)"Input image"},
      {GIMP_PDB_DRAWABLE, (gchar *)"drawable", (gchar *)"Drawable to export"},
      {GIMP_PDB_STRING, (gchar *)"filename", (gchar *)"The name of the file to export the image in"},
      {GIMP_PDB_STRING, (gchar *)"raw-filename", (gchar *)"The name entered"},
      {GIMP_PDB_INT32, (gchar *)"replace-palette",
       (gchar *)"Replace a different NAME.EPL that is already there (TRUE or FALSE; FALSE when left out)"},
  };
  gimp_install_procedure(kLoadProcedure, "Opens X680x0 ECG pictures with their EPL palettes",
                         "Opens an X680x0 ECG picture as an indexed image whose colour map is its palette "
                         "(NAME.EPL beside it, else default.epl, else the grey ramp) in its own order.",
                         "Vemlot", "the Vemlot project and its contributors", "2026", "X680x0 ECG picture", nullptr,
                         GIMP_PLUGIN, G_N_ELEMENTS(load_arguments), G_N_ELEMENTS(load_results), load_arguments,
                         load_results);
  gimp_register_file_handler_mime(kLoadProcedure, kMimeType);
  // By the name's extension, as the desktop types the files: a picture's
  // only mark is its trailer, and GIMP 2.10's magic did not find one counted
  // from the end of the file (tried: "-16,string,EEL .ECG").
  gimp_register_load_handler(kLoadProcedure, "ecg", "");

  // Every image type is taken, so that an RGB or grey one is refused with
  // words saying what to do rather than left out of the list unexplained.
  gimp_install_procedure(kSaveProcedure, "Exports indexed images as X680x0 ECG pictures with their EPL palettes",
                         "Writes the indexed image as NAME.ECG and its colour map as NAME.EPL beside it, every "
                         "index kept; colours the X680x0 cannot show are moved to the nearest it can.",
                         "Vemlot", "the Vemlot project and its contributors", "2026", "X680x0 ECG picture",
                         "INDEXED*, RGB*, GRAY*", GIMP_PLUGIN, G_N_ELEMENTS(save_arguments), 0, save_arguments,
                         nullptr);
  gimp_register_file_handler_mime(kSaveProcedure, kMimeType);
  gimp_register_save_handler(kSaveProcedure, "ecg", "");
}

// A message to the user: a dialog or GIMP's error console interactively,
// the terminal in batch mode.
void Tell(const char *format, ...) G_GNUC_PRINTF(1, 2);
void Tell(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  gchar *message = g_strdup_vprintf(format, arguments);
  va_end(arguments);
  gimp_message(message);
  g_free(message);
}

// ---- Open ----

gint32 LoadPicture(const gchar *filename, GError **error) {
  EcgDecodeOptions options;
  // A damaged file whose trailer claims more rows than its bytes hold costs
  // what its bytes are worth; the image holds the rows there are.
  options.rows = ECG_ROWS_THE_FILE_HOLDS;
  EcgPicture picture;
  const EcgResult result = EcgDecodeFile(filename, nullptr, options, &picture);
  if (result != ECG_OK) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not open '%s': %s",
                gimp_filename_to_utf8(filename), EcgFileResultText(result).c_str());
    return -1;
  }
  // A file of its trailer alone has no row to show, as the Qt plug-in
  // refuses it too, whatever the trailer's bytes decode as.
  GStatBuf file_status;
  const bool trailer_alone = g_stat(filename, &file_status) == 0 && file_status.st_size <= TRAILER_BYTES;
  const uint32_t rows = picture.height - picture.rows_left_out;
  if (picture.width == 0 || rows == 0 || trailer_alone) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not open '%s': it holds no row of pixels",
                gimp_filename_to_utf8(filename));
    EcgFreePicture(&picture);
    return -1;
  }
  if (rows < picture.height) {
    Tell("'%s' is damaged: it holds %u of its %u rows, which are all it opens with", gimp_filename_to_utf8(filename),
         rows, static_cast<unsigned>(picture.height));
  }
  if (picture.palette_source == PALETTE_NOT_FOUND) {
    Tell("No palette for '%s' (NAME.EPL or default.epl beside it): it opens in the grey ramp, each index its own "
         "grey",
         gimp_filename_to_utf8(filename));
  }

  const gint32 image = gimp_image_new(picture.width, rows, GIMP_INDEXED);
  gimp_image_set_filename(image, filename);
  guchar colour_map[3 * PALETTE_ENTRIES];
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    const PaletteColour &entry = picture.palette.entries[i];
    colour_map[3 * i] = entry.red, colour_map[3 * i + 1] = entry.green, colour_map[3 * i + 2] = entry.blue;
  }
  gimp_image_set_colormap(image, colour_map, PALETTE_ENTRIES);
  const gint32 layer = gimp_layer_new(image, "Background", picture.width, rows, GIMP_INDEXED_IMAGE, 100,
                                      gimp_image_get_default_new_layer_mode(image));
  gimp_image_insert_layer(image, layer, -1, 0);
  // The layer's own format reads and writes indices as bytes.
  GeglBuffer *buffer = gimp_drawable_get_buffer(layer);
  gegl_buffer_set(buffer, GEGL_RECTANGLE(0, 0, picture.width, static_cast<gint>(rows)), 0,
                  gimp_drawable_get_format(layer), picture.indices, static_cast<gint>(picture.stride));
  g_object_unref(buffer);
  EcgFreePicture(&picture);
  return image;
}

// ---- Export ----

int AppendBytes(void *bytes, const unsigned char *data, size_t count) {
  g_byte_array_append(static_cast<GByteArray *>(bytes), data, static_cast<guint>(count));
  return 0;
}

// The bytes a file will hold, or NULL with `error` set when it cannot be read.
GBytes *FileBytes(const std::string &path) {
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return nullptr;
  return g_bytes_new_take(contents, length);
}

// Asks as GIMP's Export dialog asks before it replaces a file (GTK's own
// question, in GTK's own words and translations), since NAME.EPL is a file
// the user did not name. True to replace it.
bool UserAgreesToReplace(const std::string &path) {
  gimp_ui_init(kBinary, FALSE);
  gchar *name = g_filename_display_basename(path.c_str());
  gchar *folder_path = g_path_get_dirname(path.c_str());
  gchar *folder = g_filename_display_basename(folder_path);
  GtkWidget *dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                             g_dgettext("gtk20", "A file named \"%s\" already exists.  Do you want to replace it?"),
                             name);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      g_dgettext("gtk20", "The file already exists in \"%s\".  Replacing it will overwrite its contents."), folder);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), g_dgettext("gtk20", "_Cancel"), GTK_RESPONSE_CANCEL,
                         g_dgettext("gtk20", "_Replace"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gimp_window_set_transient(GTK_WINDOW(dialog));
  const bool replace = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  g_free(folder);
  g_free(folder_path);
  g_free(name);
  return replace;
}

// One output written whole under a temporary name in its own folder, to be
// put in place by rename once every output is written.
struct PendingFile {
  std::string path;
  std::string temporary;
};

bool WritePending(PendingFile *file, const GByteArray *bytes, GError **error) {
  gchar *folder = g_path_get_dirname(file->path.c_str());
  gchar *name = g_path_get_basename(file->path.c_str());
  gchar *pattern = g_strdup_printf("%s/.%s.XXXXXX", folder, name);
  // 0666 less the umask, as a file GIMP creates itself gets.
  const int fd = g_mkstemp_full(pattern, O_WRONLY | O_CLOEXEC, 0666);
  bool written = fd >= 0;
  if (written) {
    file->temporary = pattern;
    size_t done = 0;
    while (written && done < bytes->len) {
      const ssize_t count = write(fd, bytes->data + done, bytes->len - done);
      written = count > 0 || (count < 0 && errno == EINTR);
      if (count > 0) done += static_cast<size_t>(count);
    }
    written = written && fsync(fd) == 0;
    const int saved = errno;
    written = close(fd) == 0 && written;
    if (!written) errno = saved;
  }
  if (!written) {
    const int saved = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved), "Could not write '%s': %s",
                gimp_filename_to_utf8(file->path.c_str()), g_strerror(saved));
  }
  g_free(pattern);
  g_free(name);
  g_free(folder);
  return written;
}

void RemovePending(const PendingFile &file) {
  if (!file.temporary.empty()) g_unlink(file.temporary.c_str());
}

// Writes the picture and its palette whole under temporary names, then puts
// the palette and then the picture in place: a failure before the renames
// leaves both files as they were, and the renames in one folder do not fail
// for want of space.
bool PlaceFiles(PendingFile files[2], const GByteArray *contents[2], GError **error) {
  bool placed = WritePending(&files[0], contents[0], error) && WritePending(&files[1], contents[1], error);
  for (int i = 0; placed && i < 2; ++i) {
    if (g_rename(files[i].temporary.c_str(), files[i].path.c_str()) != 0) {
      const int saved = errno;
      g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved), "Could not put '%s' in place: %s",
                  gimp_filename_to_utf8(files[i].path.c_str()), g_strerror(saved));
      placed = false;
    } else {
      files[i].temporary.clear();
    }
  }
  RemovePending(files[0]);
  RemovePending(files[1]);
  return placed;
}

// The indices of `drawable`, width x height bytes with no padding, from
// malloc; its alpha, if it has one, is left behind (an ECG picture has none).
unsigned char *DrawableIndices(gint32 drawable, gint width, gint height) {
  const Babl *format = gimp_drawable_get_format(drawable);
  const int pixel_bytes = babl_format_get_bytes_per_pixel(format);
  const uint64_t pixels = PictureBodyBytes(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  unsigned char *indices = static_cast<unsigned char *>(malloc(pixels ? pixels : 1));
  unsigned char *row = static_cast<unsigned char *>(malloc(static_cast<size_t>(width) * pixel_bytes));
  if (!indices || !row) {
    free(indices), free(row);
    return nullptr;
  }
  GeglBuffer *buffer = gimp_drawable_get_buffer(drawable);
  for (gint y = 0; y < height; ++y) {
    gegl_buffer_get(buffer, GEGL_RECTANGLE(0, y, width, 1), 1.0, format, row, GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    unsigned char *to = indices + PictureRowOffset(static_cast<uint16_t>(width), static_cast<uint32_t>(y));
    for (gint x = 0; x < width; ++x) to[x] = row[x * pixel_bytes];
  }
  g_object_unref(buffer);
  free(row);
  return indices;
}

enum SaveOutcome { SAVED, REFUSED, CANCELLED };

SaveOutcome SavePicture(gint32 image, gint32 drawable, const gchar *filename, GimpRunMode run_mode,
                        bool replace_palette, GError **error) {
  const gchar *shown_name = gimp_filename_to_utf8(filename);
  if (gimp_image_base_type(image) != GIMP_INDEXED) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                "An ECG picture is indexed, and this image is %s. Choose its colours with Image > Mode > Indexed, "
                "then export '%s' again.",
                gimp_image_base_type(image) == GIMP_RGB ? "RGB" : "grey", shown_name);
    return REFUSED;
  }
  const gint width = gimp_drawable_width(drawable), height = gimp_drawable_height(drawable);
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                "'%s' would be %d x %d pixels; an ECG picture is 1 to 65535 wide and 1 to 65535 high", shown_name,
                width, height);
    return REFUSED;
  }
  const std::string picture_path = filename;
  const std::string palette_path = EcgCompanionPath(picture_path);
  if (palette_path == picture_path) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                "'%s' is named as a palette: its own palette would take its place. Name the picture NAME.ECG.",
                shown_name);
    return REFUSED;
  }

  gint entries = 0;
  guchar *colour_map = gimp_image_get_colormap(image, &entries);
  unsigned char *indices = DrawableIndices(drawable, width, height);
  KeptPalette kept;
  const EncoderResult kept_result =
      indices ? KeepIndices(indices, PictureBodyBytes(width, height), colour_map, static_cast<unsigned>(entries), &kept)
              : ENCODER_NO_MEMORY;
  g_free(colour_map);
  if (kept_result != ENCODER_OK) {
    free(indices);
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not export '%s': %s", shown_name,
                kept_result == ENCODER_BAD_PALETTE ? "its colour map is empty" : EncoderResultText(kept_result));
    return REFUSED;
  }

  GByteArray *picture_bytes = g_byte_array_new();
  GByteArray *palette_bytes = g_byte_array_new();
  WritePictureFile(indices, static_cast<uint16_t>(width), static_cast<uint16_t>(height), AppendBytes, picture_bytes);
  WritePaletteFile(kept.palette.words, AppendBytes, palette_bytes);
  free(indices);

  // A NAME.EPL that holds other colours may be another picture's palette
  // too: it is replaced only when the user says so (GTK's question, as the
  // Export dialog asked about NAME.ECG) or a script asks in its arguments.
  SaveOutcome outcome = SAVED;
  GBytes *existing = FileBytes(palette_path);
  GBytes *wanted = g_bytes_new_static(palette_bytes->data, palette_bytes->len);
  if (existing && !g_bytes_equal(existing, wanted) && !replace_palette) {
    if (run_mode == GIMP_RUN_NONINTERACTIVE) {
      g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_EXIST,
                  "'%s' is already there with other colours; it is replaced only when replace-palette is TRUE",
                  gimp_filename_to_utf8(palette_path.c_str()));
      outcome = REFUSED;
    } else if (!UserAgreesToReplace(palette_path)) {
      outcome = CANCELLED;
    }
  }
  g_bytes_unref(wanted);
  if (existing) g_bytes_unref(existing);

  if (outcome == SAVED) {
    PendingFile files[2] = {{palette_path, ""}, {picture_path, ""}};
    const GByteArray *contents[2] = {palette_bytes, picture_bytes};
    if (!PlaceFiles(files, contents, error)) outcome = REFUSED;
  }
  g_byte_array_unref(picture_bytes);
  g_byte_array_unref(palette_bytes);
  if (outcome == SAVED && kept.snapped) {
    Tell("%u of the colour map's %u colours are not ones the X680x0 shows: '%s' holds the nearest it shows in their "
         "places",
         kept.snapped, kept.palette.entries, gimp_filename_to_utf8(palette_path.c_str()));
  }
  return outcome;
}

void Run(const gchar *name, gint argument_count, const GimpParam *arguments, gint *result_count,
         GimpParam **results) {
  static GimpParam values[2];
  *result_count = 1;
  *results = values;
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
  gegl_init(nullptr, nullptr);
  GError *error = nullptr;
  const GimpRunMode run_mode = static_cast<GimpRunMode>(arguments[0].data.d_int32);

  if (strcmp(name, kLoadProcedure) == 0 && argument_count >= 3) {
    const gint32 image = LoadPicture(arguments[1].data.d_string, &error);
    if (image != -1) {
      *result_count = 2;
      values[0].data.d_status = GIMP_PDB_SUCCESS;
      values[1].type = GIMP_PDB_IMAGE;
      values[1].data.d_image = image;
    } else {
      values[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
    }
  } else if (strcmp(name, kSaveProcedure) == 0 && argument_count >= 5) {
    gint32 image = arguments[1].data.d_int32, drawable = arguments[2].data.d_int32;
    const bool replace_palette = argument_count >= 6 && arguments[5].data.d_int32 != 0;
    // Interactively, GIMP's own export steps make a flat copy of the image
    // (layers merged, alpha removed), asking first; only an indexed image
    // gets that far, so nothing is ever made indexed here.
    GimpExportReturn exported = GIMP_EXPORT_IGNORE;
    const bool indexed = gimp_image_base_type(image) == GIMP_INDEXED;
    if (indexed && (run_mode == GIMP_RUN_INTERACTIVE || run_mode == GIMP_RUN_WITH_LAST_VALS)) {
      gimp_ui_init(kBinary, FALSE);
      exported = gimp_export_image(&image, &drawable, "ECG", GIMP_EXPORT_CAN_HANDLE_INDEXED);
    }
    if (exported == GIMP_EXPORT_CANCEL) {
      values[0].data.d_status = GIMP_PDB_CANCEL;
    } else {
      switch (SavePicture(image, drawable, arguments[3].data.d_string, run_mode, replace_palette, &error)) {
        case SAVED:
          values[0].data.d_status = GIMP_PDB_SUCCESS;
          break;
        case CANCELLED:
          values[0].data.d_status = GIMP_PDB_CANCEL;
          break;
        default:
          values[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
      }
      if (exported == GIMP_EXPORT_EXPORT) gimp_image_delete(image);
    }
  }
  if (error && values[0].data.d_status == GIMP_PDB_EXECUTION_ERROR) {
    *result_count = 2;
    values[1].type = GIMP_PDB_STRING;
    values[1].data.d_string = error->message;  // GIMP shows it; kept for the plug-in's life
  }
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

MAIN()
