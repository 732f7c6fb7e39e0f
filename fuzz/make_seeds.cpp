// Writes the seed corpus of each fuzz target, made from the test fixtures'
// builders: make_seeds FOLDER makes FOLDER/trailer, FOLDER/palette and
// FOLDER/picture. Each seed is named after the case it stands for.
#include <png.h>
#include <stdio.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "tests/diskimage/image_writer.h"
#include "tests/host/fixtures.h"

using fixture::Bytes;

namespace {

// Set once by main before the first call of Seed, which builds every path from it.
std::string root;

// Makes the target's folder on first use; on later calls mkdir fails harmlessly because it exists.
// A seed that cannot be opened is reported and skipped, so the others are still written. A name
// used twice for one target overwrites the earlier seed.
void Seed(const char *target, const std::string &name, const Bytes &bytes) {
  std::string folder = root + "/" + target;
  mkdir(folder.c_str(), 0755);
  FILE *file = fopen((folder + "/" + name).c_str(), "wb");
  if (!file) {
    perror(name.c_str());
    return;
  }
  // An empty seed still leaves a file of no bytes, which is a case of its own.
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

// The step 0x0843 has bits 11, 6 and 1 set, the lowest bit of each five-bit colour field, so all
// three change from word to word. The cast keeps the low 16 bits: word 31 would be 0x1001D and
// becomes 0x001D.
std::vector<uint16_t> Ramp(size_t count) {
  std::vector<uint16_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(i * 0x0843u);
  return words;
}

// Palette input: options, the path's length, the path, the file.
Bytes PaletteInput(unsigned char options, const std::string &path, const Bytes &file) {
  // The length is stored high byte first, as the palette target reads it: 300 becomes 1, 44. That
  // target takes it modulo 301, so a longer path would be split in the wrong place.
  Bytes input = {options, static_cast<unsigned char>(path.size() >> 8), static_cast<unsigned char>(path.size())};
  input.insert(input.end(), path.begin(), path.end());
  return fixture::Concat(input, file);
}

// Picture input: flag, refusal, stop row, companion palette, picture.
Bytes PictureInput(unsigned char flag, unsigned char refuse, uint16_t stop, const Bytes &palette, const Bytes &picture) {
  // The palette length is one byte in units of four, so a palette may have at most 1020 bytes. One
  // of 544 bytes is stored as 136.
  Bytes input = {flag, refuse, static_cast<unsigned char>(stop >> 8), static_cast<unsigned char>(stop),
                 static_cast<unsigned char>(palette.size() / 4)};
  // Up to three odd bytes at the end are dropped to match the rounded length; left in, they would
  // be read as the start of the picture.
  input.insert(input.end(), palette.begin(), palette.begin() + static_cast<long>(palette.size() / 4 * 4));
  return fixture::Concat(input, picture);
}

// Decode input: layout bits, the palette's length, the palette, the picture.
Bytes DecodeInput(unsigned char layout, const Bytes &palette, const Bytes &picture) {
  // Uses the same four-byte units and the same 1020-byte limit as PictureInput; an empty palette
  // gives length 0.
  Bytes input = {layout, static_cast<unsigned char>(palette.size() / 4)};
  input.insert(input.end(), palette.begin(), palette.begin() + static_cast<long>(palette.size() / 4 * 4));
  return fixture::Concat(input, picture);
}

// libpng hands over its output in pieces, so each is appended to the buffer registered with
// png_set_write_fn.
void AppendPngBytes(png_structp png, png_bytep data, size_t length) {
  Bytes *bytes = static_cast<Bytes *>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);
}

// A PNG of `width` x `height` whose row bytes count up from `first`, with a
// palette (and one transparent entry) when it is indexed.
Bytes Png(uint32_t width, uint32_t height, int colour_type, int depth, bool interlaced, unsigned char first) {
  // Collects the whole file in memory and must outlive the png struct, which holds its address.
  // The colour type and depth passed in have to be a pair that PNG allows.
  Bytes bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, AppendPngBytes, nullptr);
  png_set_IHDR(png, info, width, height, depth, colour_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  unsigned char alphas[1] = {0};
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 16; ++i) colours[i] = png_color{static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 8), 99};
    // A depth of 2 gives 4 entries and a depth of 4 gives 16, which is also all that the array
    // holds.
    png_set_PLTE(png, info, colours, 1 << depth < 16 ? 1 << depth : 16);
    // The single alpha value makes entry 0 fully transparent; entries without one stay opaque.
    png_set_tRNS(png, info, alphas, 1, nullptr);
  }
  png_write_info(png, info);
  // Row bytes are packed and rounded up: 7 pixels of 4 bits take 4 bytes, 13 pixels of 1 bit take
  // 2.
  Bytes rows(png_get_rowbytes(png, info) * height);
  // The sum wraps at 256: from 200 the bytes run 200, 237, 18.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>(first + i * 37);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    // At depth 4 every half byte is a valid index. At depth 2 the mask leaves only indices 0 and
    // 1.
    for (unsigned char &b : rows) b &= depth == 4 ? 0xFF : 0x55;  // indices within the palette
  }
  std::vector<png_bytep> pointers(height);
  // The pointers lead into rows, which must not be resized until the image is written.
  for (uint32_t y = 0; y < height; ++y) pointers[y] = &rows[y * png_get_rowbytes(png, info)];
  // Writes all the Adam7 passes itself when the picture is interlaced, so no loop over passes is
  // needed.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// Encode input: options, colours less one, given entries less one, then raw
// pixels (width and height less one first) or a PNG file.
Bytes EncodeInput(unsigned char options, unsigned char colours, unsigned char entries, const Bytes &rest) {
  // Counts are stored less one so that a byte reaches 256: 255 stands for 256 colours, 3 for 4.
  // Raw sizes follow the same rule, so 7, 7 is 8 x 8.
  return fixture::Concat(Bytes{options, colours, entries}, rest);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  root = argv[1];
  // Makes only the last folder of the path; its parent must exist already.
  mkdir(root.c_str(), 0755);

  // The trailer target takes its input as the file itself, so these seeds have no option bytes in
  // front.
  Seed("trailer", "picture_3x2", fixture::Ecg(3, 2, Bytes{1, 2, 3, 4, 5, 6}));
  Seed("trailer", "palette_16x16", fixture::Epl(16, 16, Ramp(256)));
  Seed("trailer", "tag_lower_case", fixture::Concat(Bytes(6, 1), fixture::Trailer("eel ", ".ecg", 3, 2)));
  Seed("trailer", "tag_zero_for_space", fixture::Trailer("EEL\0", ".ECG", 1, 1));
  Seed("trailer", "type_other", fixture::Trailer("EEL ", ".BMP", 1, 1));
  // For files shorter than 32 bytes the target's two calls, on the tail and on the whole file, get
  // the same bytes.
  Seed("trailer", "trailer_16_bytes_tagged", fixture::TagBlock(".ECG"));
  Seed("trailer", "trailer_20_bytes_tagged", fixture::Concat(Bytes(4, 0xFF), fixture::TagBlock(".EPL")));
  Seed("trailer", "file_15_bytes", Bytes(15, 'E'));
  Seed("trailer", "file_empty", Bytes());
  Seed("trailer", "size_65535x65535", fixture::Trailer("EEL ", ".ECG", 65535, 65535));

  Seed("palette", "tagged_16x16", PaletteInput(0, "C:\\pics\\a.ECG", fixture::Epl(16, 16, Ramp(256))));
  // The product of the sizes exceeds a signed 32-bit int; the table still takes only the first 512
  // bytes.
  Seed("palette", "tagged_65535x65535", PaletteInput(0, "a.ECG", fixture::Epl(65535, 65535, Ramp(256))));
  // 64 words fill the first 64 entries; the target expects the other 192 to be black.
  Seed("palette", "tagged_8x8", PaletteInput(0, "dir/x.ecg", fixture::Epl(8, 8, Ramp(64))));
  // The trailer claims 256 words but only 50 are there, so the conversion reads on into the
  // trailer and then takes zeros.
  Seed("palette", "tagged_short_body", PaletteInput(0, "a.b.ECG", fixture::Epl(16, 16, Ramp(50))));
  Seed("palette", "raw_100_bytes", PaletteInput(0, "C:a.ECG", fixture::Words(Ramp(50))));
  Seed("palette", "companion_is_a_picture", PaletteInput(0, "my.dir\\pic", fixture::Ecg(16, 16, Bytes(256, 3))));
  Seed("palette", "path_259_bytes", PaletteInput(0, std::string(255, 'p') + ".ECG", fixture::Words(Ramp(256))));
  // 150 + 1 + 145 + 4 makes 300, the longest path the target takes.
  Seed("palette", "path_300_bytes", PaletteInput(0, std::string(150, 'd') + "\\" + std::string(145, 'p') + ".ECG",
                                                 Bytes()));
  // The second byte of this Shift-JIS character is 0x5C, the code of a backslash, so a scan by
  // bytes would see a folder separator inside it. Option 1 selects code page 932.
  Seed("palette", "shift_jis_folder", PaletteInput(1, "C:\\\x95\x5c\\a.ECG", fixture::Epl(16, 16, Ramp(256))));
  // The path ends in a lead byte with nothing after it, where a scan stepping by two would pass
  // the terminating zero.
  Seed("palette", "shift_jis_trailing_lead_byte", PaletteInput(1, "C:\\d\\\x95", Bytes()));

  Seed("picture", "picture_3x2", PictureInput(0, 0, 0xFFFF, Bytes(), fixture::Ecg(3, 2, Bytes{1, 2, 3, 4, 5, 6})));
  Seed("picture", "picture_4x3_with_palette",
       PictureInput(0, 0, 0xFFFF, fixture::Epl(16, 16, Ramp(256)), fixture::Ecg(4, 3, fixture::Counting(12, 1))));
  // Row 0 comes from the body, rows 1 and 2 from the 32 trailer bytes, and row 3 lies past the end
  // of the file and must be zero.
  Seed("picture", "short_body_16x4", PictureInput(0, 0, 0xFFFF, Bytes(), fixture::Ecg(16, 4, fixture::Counting(16))));
  // There are no pixels, yet the target expects a progress report for each of the five rows.
  Seed("picture", "width_0", PictureInput(0, 0, 0xFFFF, Bytes(), fixture::Ecg(0, 5, Bytes())));
  Seed("picture", "height_0", PictureInput(0, 0, 0xFFFF, Bytes(), fixture::Ecg(7, 0, Bytes())));
  // One report is expected, then an abort with rows 1 and 2 zero.
  Seed("picture", "stop_at_first_row", PictureInput(0, 0, 0, Bytes(), fixture::Ecg(2, 3, fixture::Counting(6))));
  Seed("picture", "no_progress_function", PictureInput(0, 0, 0xFFFE, Bytes(), fixture::Ecg(2, 3, fixture::Counting(6))));
  Seed("picture", "memory_flag", PictureInput(1, 0, 0xFFFF, Bytes(), fixture::Ecg(2, 3, fixture::Counting(6))));
  Seed("picture", "header_block_refused", PictureInput(0, 1, 0xFFFF, Bytes(), fixture::Ecg(2, 3, fixture::Counting(6))));
  Seed("picture", "bits_block_refused", PictureInput(0, 2, 0xFFFF, Bytes(), fixture::Ecg(2, 3, fixture::Counting(6))));
  // The target's size, height * (width + 3), is 4295032830 here and would wrap to 65534 in 32
  // bits, small enough to be granted. The 65534 wide seed gives 4294967295, the largest value that
  // does not wrap.
  Seed("picture", "size_65535x65535", PictureInput(0, 0, 0xFFFF, Bytes(), fixture::Ecg(65535, 65535, Bytes(64, 1))));
  Seed("picture", "size_65534x65535", PictureInput(0, 0, 0xFFFF, Bytes(), fixture::Ecg(65534, 65535, Bytes(64, 1))));
  Seed("picture", "palette_file", PictureInput(0, 0, 0xFFFF, Bytes(), fixture::Epl(16, 16, Ramp(256))));

  // The layout byte is a set of bits: the seeds that bring a palette carry 4, and those named
  // file_rows carry 8.
  Seed("decode", "top_down_5x3", DecodeInput(0, Bytes(), fixture::Ecg(5, 3, fixture::Counting(15, 1))));
  Seed("decode", "bottom_up_aligned_5x3", DecodeInput(3, Bytes(), fixture::Ecg(5, 3, fixture::Counting(15, 1))));
  Seed("decode", "with_palette_4x2",
       DecodeInput(4, fixture::Epl(16, 16, Ramp(256)), fixture::Ecg(4, 2, fixture::Counting(8, 9))));
  Seed("decode", "palette_is_a_picture", DecodeInput(4, fixture::Ecg(2, 2, Bytes(4, 1)), fixture::Ecg(1, 1, Bytes(1))));
  Seed("decode", "short_body_9x4", DecodeInput(3, Bytes(), fixture::Ecg(9, 4, fixture::Counting(10))));
  Seed("decode", "width_0", DecodeInput(3, Bytes(), fixture::Ecg(0, 5, Bytes())));
  Seed("decode", "palette_file", DecodeInput(0, Bytes(), fixture::Epl(16, 16, Ramp(256))));
  Seed("decode", "file_rows_short_body_9x4", DecodeInput(8 | 2, Bytes(), fixture::Ecg(9, 4, fixture::Counting(10))));
  // The file is a trailer with no body, so every row it claims is absent.
  Seed("decode", "file_rows_claiming_65535x65535", DecodeInput(8, Bytes(), fixture::Ecg(65535, 65535, Bytes())));
  Seed("decode", "file_rows_bottom_up_3x3", DecodeInput(8 | 1, Bytes(), fixture::Ecg(3, 3, fixture::Counting(5))));

  // Each pair: name (0 a.EPL, 1 a.epl, 2 A.EPL, 3 A.epl, 4 default.epl, 5
  // DEFAULT.EPL, 6 Default.Epl, 7 a.ECG) plus kind << 3 (0 tagged, 1 raw,
  // 2 picture, 3 folder), then a colour seed.
  Seed("locate", "exact_companion", Bytes{0, 1, 4, 2});
  // There is no exact a.EPL, so the first match in byte order is served. That is A.EPL, though it
  // is written last, because capitals sort before small letters.
  Seed("locate", "companions_in_other_cases", Bytes{3, 1, 1, 2, 2, 3});
  // A.EPL matches the companion's name but is a picture, so the search moves on to the default and
  // serves DEFAULT.EPL.
  Seed("locate", "companion_is_a_picture", Bytes{2 | 2 << 3, 1, 5 | 1 << 3, 2});
  Seed("locate", "defaults_in_other_cases", Bytes{6, 1, 5, 2, 7 | 2 << 3, 3});
  // The exact names a.EPL and default.epl are folders, which ends each search: a.epl and
  // Default.Epl are palettes but are not served, and nothing is found.
  Seed("locate", "folders_named_like_palettes", Bytes{0 | 3 << 3, 0, 1, 1, 4 | 3 << 3, 0, 6, 2});

  // Options with 8 set go with raw pixels and those without it with a PNG file. This seed brings
  // far fewer bytes than 8 x 8 pixels need.
  Seed("encode", "raw_8x8_exact", EncodeInput(8, 255, 0, fixture::Concat(Bytes{7, 7}, Bytes{0, 8, 16, 255, 132, 66})));
  Seed("encode", "raw_17x5_quantised_to_4_ordered", EncodeInput(9, 3, 0, fixture::Concat(Bytes{16, 4}, fixture::Counting(200))));
  Seed("encode", "raw_3x30_onto_given_palette", EncodeInput(14, 255, 15, fixture::Concat(Bytes{2, 29}, fixture::Counting(90, 7))));
  Seed("encode", "png_rgb_9x7", EncodeInput(2, 255, 0, Png(9, 7, PNG_COLOR_TYPE_RGB, 8, false, 3)));
  Seed("encode", "png_rgba_16_bits_5x4", EncodeInput(2, 15, 0, Png(5, 4, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 1)));
  Seed("encode", "png_grey_16_bits_interlaced", EncodeInput(0, 255, 0, Png(11, 9, PNG_COLOR_TYPE_GRAY, 16, true, 0)));
  Seed("encode", "png_grey_alpha_6x6", EncodeInput(1, 1, 0, Png(6, 6, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 200)));
  Seed("encode", "png_indexed_4_bits_transparent", EncodeInput(2, 255, 0, Png(7, 3, PNG_COLOR_TYPE_PALETTE, 4, false, 0)));
  Seed("encode", "png_indexed_2_bits_onto_given", EncodeInput(6, 255, 3, Png(10, 2, PNG_COLOR_TYPE_PALETTE, 2, false, 9)));
  Seed("encode", "png_grey_1_bit", EncodeInput(0, 255, 0, Png(13, 3, PNG_COLOR_TYPE_GRAY, 1, false, 0x5A)));

  // Disk images small enough to mutate: a tiny hard disk volume, and a DIM
  // holding only its first two tracks.
  disk_fixture::Layout tiny = disk_fixture::TwoHdLayout();
  // The layout is changed before the writer is made from it. The 24 sectors must hold every file
  // added below.
  tiny.total_sectors = 24;
  tiny.root_entries = 32;
  tiny.sectors_per_fat = 1;
  disk_fixture::VolumeWriter small(tiny);
  small.AddFile("PIC.ECG", fixture::Ecg(4, 2, fixture::Counting(8)));
  small.AddFile("SUB/PIC.EPL", fixture::Epl(16, 16, Ramp(256)));
  small.AddFile("SUB/SPLIT.ECG", fixture::Counting(2500), true);
  small.AddDeleted("GONE.ECG", fixture::Counting(100));
  Bytes tiny_volume = small.Build();
  // The first byte names the image format: 1 XDF, 2 HDF, 3 HDS, 4 DIM. The generated seeds further
  // down number theirs differently and set 0x80, so 0x82 goes with D88 and not with HDF.
  Seed("diskimage", "hds_tiny_volume", fixture::Concat(Bytes{3}, disk_fixture::Hds({tiny_volume}, 1)));
  Seed("diskimage", "hdf_tiny_volume", fixture::Concat(Bytes{2}, disk_fixture::Hdf({tiny_volume})));
  disk_fixture::VolumeWriter floppy(disk_fixture::TwoHdLayout());
  floppy.AddFile("PIC.ECG", fixture::Ecg(4, 2, fixture::Counting(8)));
  floppy.AddFile("D/E.EPL", fixture::Counting(600));
  std::set<uint32_t> later_tracks;
  // Tracks count from 0 to 153, so the set names all but tracks 0 and 1.
  for (uint32_t track = 2; track < 154; ++track) later_tracks.insert(track);
  Seed("diskimage", "dim_first_two_tracks", fixture::Concat(Bytes{4}, disk_fixture::Dim(floppy.Build(), later_tracks)));
  // The tiny volume must be at least 20000 bytes long, or this range would run past its end; keep
  // that in mind when shrinking the layout.
  Seed("diskimage", "xdf_cut_short", fixture::Concat(Bytes{1}, Bytes(tiny_volume.begin(), tiny_volume.begin() + 20000)));
  // Recipes: (folder, name, size high, size low) for each file.
  Seed("diskimage", "generated_xdf", Bytes{0x80, 0, 0, 0x10, 0x00, 1, 3, 0x20, 0x01, 0x82, 6, 0, 9, 3, 1, 0, 0});
  // After the first byte come groups of four. The sizes here are 0x0801, or 2049 bytes, and
  // 0x0100, or 256.
  Seed("diskimage", "generated_d88", Bytes{0x82, 2, 2, 0x08, 0x01, 0x81, 0, 0x01, 0x00});
  // The sizes are 0x1770, or 6000 bytes, and a single byte.
  Seed("diskimage", "generated_hds", Bytes{0x84, 1, 4, 0x17, 0x70, 3, 1, 0, 1});
  return 0;
}
