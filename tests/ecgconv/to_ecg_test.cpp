// ecgconv --to-ecg as a user runs it: PNG files made in each test, the
// program itself, and its pictures read back by the portable decoder, which
// runs the plug-in's own format code.
#include <dirent.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "portable/decode.h"
#include "portable/file.h"
#include "tests/ecgconv/run.h"
#include "tests/encoder/pictures.h"
#include "tests/host/fixtures.h"
#include "tests/host/folder_names.h"

namespace {

using namespace test_pictures;

using ecgconv_run::ReadText;
using fixture::Bytes;

// Binary mode writes the bytes as given, so a string holding zeros, a damaged PNG or a palette
// file arrives unchanged. The temporary stream closes at the end of the statement, so the file is
// complete before the program is run on it.
void WriteText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A PNG as libpng writes it: rows already packed for the colour type and depth.
struct PngLayout {
  // The caller keeps these fields in step: libpng reads `height` row pointers and, for each, as
  // many bytes as width, colour type and depth need, with no size passed along. A row 13 pixels
  // wide at 2 bits is 26 bits and so takes 4 bytes.
  uint32_t width = 0, height = 0;
  int colour_type = PNG_COLOR_TYPE_RGB, bit_depth = 8;
  bool interlaced = false;
  // Rows stay in top to bottom order even for an interlaced picture, and 16-bit samples are held
  // high byte first, as PNG stores them.
  std::vector<Bytes> rows;
  std::vector<png_color> palette;
  Bytes transparency;  // tRNS: alphas of palette entries
};

// Feeds the layout to libpng in the order a PNG needs: header, palette, transparency, then pixels.
// It is a void function because ASSERT_NE returns from the function it stands in; a failed open
// ends this helper, not the test that called it.
void WritePng(const std::string &path, const PngLayout &layout) {
  FILE *file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // 70000 wide is past what libpng writes by default; the reader must refuse it.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_init_io(png, file);
  png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth, layout.colour_type,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Both optional chunks have to be set before png_write_info, which writes what the info struct
  // holds at that point. An empty vector means the chunk is left out.
  if (!layout.palette.empty()) png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
  if (!layout.transparency.empty()) {
    png_set_tRNS(png, info, layout.transparency.data(), static_cast<int>(layout.transparency.size()), nullptr);
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  // png_write_image takes pointers to non-const rows, hence the cast. The pointers refer to the
  // layout's own buffers, which the caller keeps alive through the call.
  for (const Bytes &row : layout.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  // For an Adam7 picture this call makes the seven passes itself, picking the pixels of each pass
  // from the full rows, so callers need no separate packing for interlaced files.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the last buffered bytes; the program reads the file by name from another
  // process, so it must be complete by now.
  fclose(file);
}

// The pixels of a picture given as 8-bit RGB rows, as a PNG layout.
PngLayout RgbPngLayout(const RgbPicture &picture) {
  // Colour type and depth keep their defaults, RGB at 8 bits, which matches the three bytes a
  // pixel copied below.
  PngLayout layout;
  layout.width = picture.width;
  layout.height = picture.height;
  for (uint32_t y = 0; y < picture.height; ++y) {
    // Row y begins 3 * width * y bytes in: for a picture 8 wide, row 2 is bytes 48 to 71. The cast
    // makes the product size_t, so a large picture does not wrap at 32 bits.
    auto row = picture.rgb.begin() + 3 * static_cast<size_t>(picture.width) * y;
    layout.rows.emplace_back(row, row + 3 * picture.width);
  }
  return layout;
}

// A test's own folder, removed with what it holds.
class ToEcgTest : public ::testing::Test {
 protected:
  // Turns a name inside the test's folder into a full path for the test's own file calls; the
  // program gets the bare names instead.
  std::string Path(const std::string &name) const { return folder_.Path(name); }

  // ecgconv with `arguments` (shell words, paths relative to the folder).
  ecgconv_run::ProgramRun Ecgconv(const std::string &arguments) {
    // Changing into the folder first lets the tests name files as a user would and expect relative
    // names in the messages, such as "in.png -> ./in.ECG". The folder's path is quoted because it
    // goes through the shell, while `arguments` is left for the shell to split.
    return ecgconv_run::Run(folder_, arguments, "cd " + ecgconv_run::ShellQuote(folder_.Root()) + " && ");
  }

  // With no argument it lists the test's folder itself. Tests take the list before and after a run
  // and compare the two, which shows files added or removed but not changed contents.
  std::vector<std::string> Names(const std::string &folder = "") const { return FolderNames(Path(folder)); }

  // What a viewer shows of NAME.ECG with its companion NAME.EPL.
  Bytes Shown(const std::string &picture_name, uint16_t *width = nullptr) const {
    Bytes rgb;
    EcgPicture picture;
    // No palette path is given, so the decoder has to find the companion by the picture's name.
    // These are EXPECTs, as ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(EcgDecodeFile(Path(picture_name).c_str(), nullptr, EcgDecodeOptions(), &picture), ECG_OK);
    // Without this check a missing or unread EPL could go unnoticed when the colours happen to
    // match another palette.
    EXPECT_EQ(picture.palette_source, PALETTE_FROM_COMPANION);
    // Resolves each index through the palette into three bytes, so results compare directly with
    // RgbPicture::rgb and do not depend on which index a colour was given.
    for (size_t i = 0; i < static_cast<size_t>(picture.width) * picture.height; ++i) {
      const PaletteColour &colour = picture.palette.entries[picture.indices[i]];
      rgb.insert(rgb.end(), {colour.red, colour.green, colour.blue});
    }
    if (width) *width = picture.width;
    // The decoder's picture is handed back here, after the width and the pixels have been copied
    // out of it.
    EcgFreePicture(&picture);
    return rgb;
  }

  // Googletest builds a new fixture object for each test, so every test starts with its own folder
  // and can reuse names such as in.png.
  fixture::Folder folder_;
};

// Colour k of a set of showable colours, spread over all of them.
void LatticeColour(unsigned k, uint8_t rgb[3]) {
  // The product wraps at 32 bits and its top 15 bits are kept, 5 for each channel. For k = 1 they
  // are 20251, which splits into the levels 19, 24 and 27; k = 0 gives black. Neighbouring values
  // of k thus land far apart.
  unsigned cell = (k * 2654435761u) >> 17;
  rgb[0] = Widened(cell >> 10), rgb[1] = Widened((cell >> 5) & 31), rgb[2] = Widened(cell & 31);
}

// Builds each picture together with the RGB it should show, then sends them all through the
// program in one loop. The colours are showable or expected at their nearest showable value, and
// 13 x 7 pixels can hold at most 91 colours, so no palette has to be reduced and the comparison
// can be exact.
TEST_F(ToEcgTest, EveryKindOfPngComesBackAsItsPixels) {
  const uint32_t w = 13, h = 7;  // odd sizes, so packed rows end mid-byte
  struct Case {
    const char *name;
    PngLayout layout;
    std::string options;
    Bytes expected;  // RGB a pixel
  };
  std::vector<Case> cases;
  // Takes the layout by value and sets the shared size on that copy, so the blocks below need to
  // fill in only format, rows and palette.
  auto add = [&](const char *name, PngLayout layout, std::string options, Bytes expected) {
    layout.width = w, layout.height = h;
    cases.push_back(Case{name, layout, options, expected});
  };
  {  // indexed, 8 bits and 2 bits
    for (int depth : {8, 2}) {
      PngLayout layout;
      layout.colour_type = PNG_COLOR_TYPE_PALETTE;
      layout.bit_depth = depth;
      unsigned entries = 1u << depth;
      for (unsigned k = 0; k < entries; ++k) {
        uint8_t c[3];
        LatticeColour(k, c);
        layout.palette.push_back(png_color{c[0], c[1], c[2]});
      }
      Bytes expected;
      for (uint32_t y = 0; y < h; ++y) {
        // Rounds up to whole bytes: 13 pixels at 2 bits give (26 + 7) / 8 = 4. The zero fill
        // matters because the pixels are ORed in.
        Bytes row((w * depth + 7) / 8, 0);
        for (uint32_t x = 0; x < w; ++x) {
          // At 8 bits the largest value is 12 * 7 + 6 * 3 = 102, so the remainder changes nothing;
          // at 2 bits it folds the pattern onto the four entries.
          unsigned k = (x * 7 + y * 3) % entries;
          // PNG packs the leftmost pixel into the highest bits. At 2 bits, pixel 5 starts at bit
          // 10: byte 1, shifted left by 8 - 2 - 2 = 4. At 8 bits the shift is 0.
          row[x * depth / 8] |= static_cast<uint8_t>(k << (8 - depth - (x * depth) % 8));
          const png_color &c = layout.palette[k];
          expected.insert(expected.end(), {c.red, c.green, c.blue});
        }
        layout.rows.push_back(row);
      }
      add(depth == 8 ? "indexed, 8 bits" : "indexed, 2 bits", layout, "", expected);
    }
  }
  {  // grey, 8 and 16 bits, and 1 bit
    for (int depth : {8, 16, 1}) {
      PngLayout layout;
      layout.colour_type = PNG_COLOR_TYPE_GRAY;
      layout.bit_depth = depth;
      Bytes expected;
      for (uint32_t y = 0; y < h; ++y) {
        Bytes row;
        if (depth == 1) row.assign((w + 7) / 8, 0);
        for (uint32_t x = 0; x < w; ++x) {
          // One bit can say only black or white, so that case is a checkerboard; the deeper ones
          // use greys widened from 5-bit levels, which can come back exactly.
          uint8_t grey = depth == 1 ? ((x + y) % 2 ? 255 : 0) : Widened((x + 5 * y) % 32);
          if (depth == 1) {
            if (grey) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          } else if (depth == 16) {
            // With both bytes equal, reducing the sample to 8 bits gives `grey` whether it is done
            // by dropping the low byte or by rounding.
            row.insert(row.end(), {grey, grey});  // grey x 257
          } else {
            row.push_back(grey);
          }
          expected.insert(expected.end(), {grey, grey, grey});
        }
        layout.rows.push_back(row);
      }
      add(depth == 8 ? "grey, 8 bits" : depth == 16 ? "grey, 16 bits" : "grey, 1 bit", layout, "", expected);
    }
  }
  {  // RGB, 8 and 16 bits, one interlaced
    for (int depth : {8, 16}) {
      for (bool interlaced : {false, true}) {
        // Interlacing is tried at 8 bits only, which leaves three RGB cases.
        if (depth == 16 && interlaced) continue;
        PngLayout layout;
        layout.bit_depth = depth;
        layout.interlaced = interlaced;
        Bytes expected;
        for (uint32_t y = 0; y < h; ++y) {
          Bytes row;
          for (uint32_t x = 0; x < w; ++x) {
            uint8_t c[3];
            // The pixel's number picks its colour, so a pixel put in the wrong place, as by a
            // mishandled interlace pass, shows up in the comparison.
            LatticeColour(x + w * y, c);
            for (uint8_t v : c) {
              // At 16 bits the byte is written twice, so the sample's high and low halves agree
              // and it reduces to v exactly.
              row.push_back(v);
              if (depth == 16) row.push_back(v);
            }
            expected.insert(expected.end(), c, c + 3);
          }
          layout.rows.push_back(row);
        }
        add(depth == 16 ? "RGB, 16 bits" : interlaced ? "RGB, 8 bits, interlaced" : "RGB, 8 bits", layout, "",
            expected);
      }
    }
  }
  {  // alpha over the background: fully clear and opaque pixels come back exact,
     // partly clear ones as the nearest showable colour of their mix
    for (bool grey : {false, true}) {
      PngLayout layout;
      layout.colour_type = grey ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA;
      const uint8_t background[3] = {0xFF, 0x00, 0x84};  // showable: levels 31, 0, 16
      Bytes expected;
      for (uint32_t y = 0; y < h; ++y) {
        Bytes row;
        for (uint32_t x = 0; x < w; ++x) {
          uint8_t c[3];
          LatticeColour(x + w * y, c);
          // The row stores one grey sample, but the mix is still worked out for three channels
          // because the background is coloured.
          if (grey) c[1] = c[2] = c[0];
          // Columns take turns at clear, opaque and partly clear, so each row meets the three
          // cases.
          uint8_t alpha = x % 3 == 0 ? 0 : x % 3 == 1 ? 255 : 100;
          row.insert(row.end(), c, c + (grey ? 1 : 3));
          row.push_back(alpha);
          for (int k = 0; k < 3; ++k) {
            // Adding 127 before dividing by 255 rounds to nearest. Alpha 0 gives the background
            // itself and 255 the pixel's own colour. For a channel of 0 over 255 at alpha 100 it
            // is (39525 + 127) / 255 = 155, which Showable then moves to a colour the machine has.
            expected.push_back(Showable(static_cast<uint8_t>((c[k] * alpha + background[k] * (255 - alpha) + 127) / 255)));
          }
        }
        layout.rows.push_back(row);
      }
      // The two cases also cover both spellings of the option, with and without the hash sign and
      // in either letter case. The hash form is quoted because an unquoted word starting with #
      // begins a shell comment.
      add(grey ? "grey with alpha over FF0084" : "RGB with alpha over #ff0084", layout,
          grey ? "--background FF0084" : "--background '#ff0084'", expected);
    }
  }
  {  // a transparent palette entry over the default background, black
    PngLayout layout;
    layout.colour_type = PNG_COLOR_TYPE_PALETTE;
    layout.palette = {png_color{255, 255, 255}, png_color{Widened(3), Widened(20), Widened(9)}};
    // One alpha for two entries: PNG treats palette entries beyond the end of tRNS as opaque.
    // Entry 0 is white, so ignoring its transparency would show white where black is expected.
    layout.transparency = {0};
    Bytes expected;
    for (uint32_t y = 0; y < h; ++y) {
      Bytes row;
      for (uint32_t x = 0; x < w; ++x) {
        row.push_back((x + y) % 2);
        if ((x + y) % 2) {
          expected.insert(expected.end(), {Widened(3), Widened(20), Widened(9)});
        } else {
          expected.insert(expected.end(), {0, 0, 0});
        }
      }
      layout.rows.push_back(row);
    }
    add("indexed with a transparent entry over black", layout, "", expected);
  }

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Outputs of the previous case must go, because the run below does not pass --force and would
    // refuse to replace them.
    for (const std::string &name : Names()) remove(Path(name).c_str());
    WritePng(Path("in.png"), c.layout);
    ecgconv_run::ProgramRun run = Ecgconv("--to-ecg " + c.options + " in.png");
    ASSERT_EQ(run.status, 0) << run.err;
    // Position 0 means the report is the first thing on the error stream, with no warning ahead of
    // it.
    EXPECT_EQ(run.err.find("in.png -> ./in.ECG + ./in.EPL ("), 0u) << run.err;
    EXPECT_EQ(Shown("in.ECG"), c.expected);
  }
}

// Each bad file must give exit status 1, a message that names the file and the reason, and an
// unchanged list of files.
TEST_F(ToEcgTest, FilesThatAreNoGoodPngGetTheReasonAndNothingIsWritten) {
  PngLayout small = RgbPngLayout(PixelArt(8, 8, 4));
  WritePng(Path("good.png"), small);
  std::string good = ReadText(Path("good.png"));
  std::string damaged = good;
  // Eight bytes of signature, four of length, four of type and four of width come first, so byte
  // 20 is the high byte of the height.
  damaged[20] ^= 0x40;  // inside IHDR, which its CRC then contradicts
  PngLayout wide;
  wide.width = 70000, wide.height = 1, wide.colour_type = PNG_COLOR_TYPE_GRAY, wide.bit_depth = 1;
  // At 1 bit a pixel, 70000 pixels are exactly 8750 bytes, so the division loses nothing.
  wide.rows = {Bytes(70000 / 8, 0)};
  WritePng(Path("wide.png"), wide);
  PngLayout tall = wide;
  // Each row is one pixel wide but still takes a whole byte; 65536 is one more than the greatest
  // height allowed.
  tall.width = 1, tall.height = 65536, tall.rows.assign(65536, Bytes{0});
  WritePng(Path("tall.png"), tall);
  remove(Path("good.png").c_str());
  struct Case {
    const char *name;
    std::string bytes;  // "" for the PNG already written under `name`
    const char *reason;
  } cases[] = {
      {"text.png", "hello, world\n", "not a PNG file"},
      {"empty.png", std::string(), "not a PNG file"},
      {"cut.png", good.substr(0, good.size() / 2), "ends before the picture does"},
      {"damaged.png", damaged, "CRC error"},
      {"wide.png", "", "is 70000 x 1 pixels; an ECG picture is at most 65535 wide and 65535 high"},
      {"tall.png", "", "is 1 x 65536 pixels"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The choice goes by name rather than by empty bytes, because empty.png has no bytes either
    // and still has to be created.
    if (std::string(c.name) != "wide.png" && std::string(c.name) != "tall.png") WriteText(Path(c.name), c.bytes);
    // Taken after the input is written, so the later comparison concerns only what the program
    // itself adds or removes.
    std::vector<std::string> before = Names();
    ecgconv_run::ProgramRun run = Ecgconv(std::string("--to-ecg ") + c.name);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string("ecgconv: ") + c.name + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(Names(), before);
  }
}

// Either output alone is enough to stop the conversion: the pair is refused as a whole, so a new
// picture cannot end up beside an old palette.
TEST_F(ToEcgTest, OutputsThatExistAreKeptUnlessForced) {
  WritePng(Path("in.png"), RgbPngLayout(PixelArt(8, 8, 4)));
  struct Case {
    std::vector<std::string> existing;
  } cases[] = {{{"in.ECG"}}, {{"in.EPL"}}, {{"in.ECG", "in.EPL"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.existing[0] + (c.existing.size() > 1 ? " and more" : ""));
    // The forced run at the end of the previous case left both outputs behind; they go first so
    // that just the files listed in this case exist.
    remove(Path("in.ECG").c_str());
    remove(Path("in.EPL").c_str());
    for (const std::string &name : c.existing) WriteText(Path(name), "mine");
    std::vector<std::string> before = Names();
    ecgconv_run::ProgramRun run = Ecgconv("--to-ecg in.png");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(" exists (use --force to replace it)"), std::string::npos) << run.err;
    EXPECT_EQ(Names(), before);  // the one missing is not written either
    // The name list alone would miss a file overwritten in place, so the contents are checked as
    // well.
    for (const std::string &name : c.existing) EXPECT_EQ(ReadText(Path(name)), "mine");

    run = Ecgconv("--to-ecg --force in.png");
    EXPECT_EQ(run.status, 0) << run.err;
    // Both outputs are there after --force, whichever of them existed before. The expected order
    // is byte order, with capitals ahead of small letters.
    EXPECT_EQ(Names(), (std::vector<std::string>{"in.ECG", "in.EPL", "in.png"}));
    EXPECT_EQ(Shown("in.ECG"), PixelArt(8, 8, 4).rgb);
    // 256 colour words of two bytes make 512, and the trailer adds 32.
    EXPECT_EQ(ReadText(Path("in.EPL")).size(), 544u);
  }
}

// One bad file does not stop the others: two pictures are converted, the third is reported, and
// the exit status is still 1.
TEST_F(ToEcgTest, ManyFilesIntoAnOutputFolderEachReported) {
  // The output folder has to exist beforehand; naming a missing one is a usage error.
  mkdir(Path("out").c_str(), 0777);
  const RgbPicture art = PixelArt(20, 10, 30);
  // Thirty colours fit a palette, so a.png is reported as exact, while the photograph goes through
  // quantising and dithering. One run thus shows both kinds of report.
  WritePng(Path("a.png"), RgbPngLayout(art));
  WritePng(Path("b.png"), RgbPngLayout(PhotographLike(40, 30)));
  WriteText(Path("c.png"), "not a picture");
  ecgconv_run::ProgramRun run = Ecgconv("--to-ecg -o out a.png b.png c.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("a.png -> out/a.ECG + out/a.EPL (exact: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("b.png -> out/b.ECG + out/b.EPL ("), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("quantised to 256 colours, diffusion dithering)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ecgconv: c.png: not a PNG file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ecgconv: 1 of 3 files failed"), std::string::npos) << run.err;
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"a.ECG", "a.EPL", "b.ECG", "b.EPL"}));
  EXPECT_EQ(Shown("out/a.ECG"), art.rgb);
}

// Inputs from different folders can share an output name under -o. The first one converted keeps
// it, and a file that fails does not claim the name.
TEST_F(ToEcgTest, TwoPngsForOneOutputTheSecondIsRefusedAFileThatIsNoneTakesNothing) {
  mkdir(Path("x").c_str(), 0777);
  mkdir(Path("y").c_str(), 0777);
  mkdir(Path("out").c_str(), 0777);
  WriteText(Path("x/a.txt"), "no picture");
  WritePng(Path("x/a.png"), RgbPngLayout(PixelArt(4, 4, 3)));
  WritePng(Path("y/a.png"), RgbPngLayout(PixelArt(5, 5, 3)));
  // The order matters: x/a.txt would also become out/a.ECG, so if a failed input held the name,
  // x/a.png behind it would be refused too.
  ecgconv_run::ProgramRun run = Ecgconv("--to-ecg -o out x/a.txt x/a.png y/a.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ecgconv: x/a.txt: not a PNG file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("x/a.png -> out/a.ECG + out/a.EPL"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ecgconv: y/a.png: not converted: out/a.ECG is already the output of x/a.png"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Shown("out/a.ECG"), PixelArt(4, 4, 3).rgb);
}

TEST_F(ToEcgTest, ColoursLimitThePaletteAndEveryWordIsValid) {
  const RgbPicture photograph = PhotographLike(64, 48);
  WritePng(Path("in.png"), RgbPngLayout(photograph));
  // The counts rise so that 256 comes last; the quality check after the loop reads the files that
  // run leaves.
  for (unsigned colours : {2u, 16u, 256u}) {
    SCOPED_TRACE(colours);
    ecgconv_run::ProgramRun run = Ecgconv("--to-ecg --force --colours " + std::to_string(colours) + " in.png");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string body = ReadText(Path("in.ECG")), palette = ReadText(Path("in.EPL"));
    // One byte for each of the 64 x 48 pixels, then a 32-byte trailer.
    ASSERT_EQ(body.size(), 64u * 48 + 32);
    ASSERT_EQ(palette.size(), 512u + 32);
    EXPECT_EQ(palette.substr(512 + 16, 8), "EEL .EPL");
    // Stops at the last pixel, since trailer bytes would otherwise count as indices. The set is
    // sorted, so its last element is the highest index used.
    std::set<unsigned char> indices(body.begin(), body.begin() + 64 * 48);
    EXPECT_LT(*indices.rbegin(), colours);
    for (unsigned i = 0; i < 256; ++i) {
      // Words are stored high byte first. The casts come before the shift because char may be
      // signed, and a byte such as 0x84 would otherwise turn negative and spoil the upper bits.
      unsigned word = static_cast<unsigned char>(palette[2 * i]) << 8 | static_cast<unsigned char>(palette[2 * i + 1]);
      EXPECT_EQ(word & 1, 0u) << "entry " << i;
      // Entries past the number asked for must be zero words, so the file keeps its full 256
      // entries whatever the limit.
      if (i >= colours) {
        EXPECT_EQ(word, 0u) << "entry " << i;
      }
    }
  }
  // The floor the encoder's own tests hold, here through the files.
  EXPECT_GE(Psnr(photograph.rgb, Shown("in.ECG")), 30.0);
}

// Runs the encoder in the test with the same pixels and options and expects the same index for
// every pixel, which ties each option's word to its EncoderDither value. The case without an
// option fixes diffusion as the default.
TEST_F(ToEcgTest, DitherNamedIsTheDitherDone) {
  const RgbPicture photograph = PhotographLike(48, 32);
  WritePng(Path("in.png"), RgbPngLayout(photograph));
  struct Case {
    const char *option;
    EncoderDither dither;
  } cases[] = {{"", ENCODER_DITHER_DIFFUSION},
               {"--dither none", ENCODER_DITHER_NONE},
               {"--dither ordered", ENCODER_DITHER_ORDERED},
               {"--dither diffusion", ENCODER_DITHER_DIFFUSION}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    ecgconv_run::ProgramRun run = Ecgconv(std::string("--to-ecg --force --colours 32 ") + c.option + " in.png");
    ASSERT_EQ(run.status, 0) << run.err;
    EncoderOptions options;
    options.colours = 32;
    options.dither = c.dither;
    std::vector<unsigned char> indices(48 * 32);
    EncodedPalette palette;
    ASSERT_EQ(EncodePicture(photograph.rgb.data(), 48, 32, options, indices.data(), &palette, nullptr), ENCODER_OK);
    std::string body = ReadText(Path("in.ECG"));
    // Compares the 48 x 32 index bytes and leaves out the trailer that follows them in the file.
    EXPECT_EQ(std::vector<unsigned char>(body.begin(), body.begin() + 48 * 32), indices);
  }
}

TEST_F(ToEcgTest, GivenPaletteIsWrittenAsItIsAndServesEveryPicture) {
  std::string words;
  for (unsigned i = 0; i < 256; ++i) {
    // The product outgrows 16 bits for the higher entries, and the two casts below keep its low
    // 16. Entry 255 is 0x83ABD, stored as 0x3ABD.
    unsigned word = (i * 0x0843u) | 1;  // bit 0 set, as some palettes have it
    words += static_cast<char>(word >> 8);
    words += static_cast<char>(word);
  }
  std::string trailer(32, '\0');
  trailer[5] = 16, trailer[7] = 16;
  // Replaces eight bytes with eight, so the trailer stays 32 long and the file 544.
  trailer.replace(16, 8, "EEL .EPL");
  WriteText(Path("shared.EPL"), words + trailer);
  WritePng(Path("in.png"), RgbPngLayout(PhotographLike(30, 20)));
  ecgconv_run::ProgramRun run = Ecgconv("--to-ecg --palette shared.EPL in.png");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("mapped onto the given palette, diffusion dithering"), std::string::npos) << run.err;
  std::string written = ReadText(Path("in.EPL"));
  for (unsigned i = 0; i < 256; ++i) {
    unsigned word = static_cast<unsigned char>(written[2 * i]) << 8 | static_cast<unsigned char>(written[2 * i + 1]);
    // Entries keep their order and value except for bit 0, which is written clear: 0x0843 comes
    // back as 0x0842. The mask also drops the bits above 16 that the stored word lost.
    EXPECT_EQ(word, ((i * 0x0843u) | 1) & 0xFFFE) << "entry " << i;
  }
}

// With --info the findings, including the reason for the bad file, go to standard output, while
// the exit status still tells of the failure.
TEST_F(ToEcgTest, InfoSaysWhatWouldBeDoneAndWritesNothing) {
  WritePng(Path("art.png"), RgbPngLayout(PixelArt(16, 16, 40)));
  WritePng(Path("photo.png"), RgbPngLayout(PhotographLike(64, 48)));
  WriteText(Path("text.png"), "text");
  std::vector<std::string> before = Names();
  ecgconv_run::ProgramRun run = Ecgconv("--to-ecg --info art.png photo.png text.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("art.png: PNG 16 x 16, RGB, 8 bits; exact: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("photo.png: PNG 64 x 48, RGB, 8 bits; "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("quantised to 256 colours, diffusion dithering"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("text.png: not a PNG file"), std::string::npos) << run.out;
  EXPECT_EQ(Names(), before);
}

// What --info says a picture's palette will hold is what encoding makes and
// reports, including a picture whose colours would leave entries unused if
// emptied ones were merged.
TEST_F(ToEcgTest, InfoAndTheConversionAgreeOnTheEntriesAndEveryOneIsUsed) {
  WritePng(Path("sky.png"), RgbPngLayout(Sky(320, 240, false)));
  WritePng(Path("grey.png"), RgbPngLayout(Sky(320, 240, true)));
  struct Case {
    const char *options;
    const char *png;
    const char *says;
    // The count both runs must agree on, and the number of different words the written palette
    // must start with.
    unsigned entries;
  } cases[] = {
      {"--colours 128", "sky.png", "quantised to 128 colours, diffusion dithering", 128},
      {"--colours 64 --dither ordered", "sky.png", "quantised to 64 colours, ordered dithering", 64},
      {"", "grey.png", "onto the 15 showable colours nearest them, diffusion dithering", 15},
      {"--dither none", "grey.png", "each moved to its nearest of 15 showable colours", 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.png);
    ecgconv_run::ProgramRun info = Ecgconv(std::string("--to-ecg --info ") + c.options + " " + c.png);
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find(c.says), std::string::npos) << info.out;
    // Forced because two cases share each PNG, so the second finds the outputs of the first.
    ecgconv_run::ProgramRun run = Ecgconv(std::string("--to-ecg --force ") + c.options + " " + c.png);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Swaps the four characters of ".png" for ".EPL": sky.png gives sky.EPL.
    std::string palette = ReadText(Path(std::string(c.png).substr(0, std::string(c.png).size() - 4) + ".EPL"));
    ASSERT_EQ(palette.size(), 544u);
    // A set drops repeats, so its size equals c.entries only if no two of those entries hold the
    // same word. Entries merged or left black would make it smaller.
    std::set<unsigned> words;
    for (unsigned i = 0; i < c.entries; ++i) {
      words.insert(static_cast<unsigned char>(palette[2 * i]) << 8 | static_cast<unsigned char>(palette[2 * i + 1]));
    }
    EXPECT_EQ(words.size(), c.entries);
  }
}

// The palette file ecgconv writes is padded with black; handed back with
// --palette, its 254 blacks dither as the one black they are.
TEST_F(ToEcgTest, AWrittenPaletteGivenBackDithersAsItsDistinctColours) {
  // A grey ramp over all 256 values lies mostly between the palette's few colours, so the result
  // depends on how the dithering picks among them.
  RgbPicture ramp{256, 16, {}};
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < 256; ++x) ramp.rgb.insert(ramp.rgb.end(), {uint8_t(x), uint8_t(x), uint8_t(x)});
  }
  WritePng(Path("ramp.png"), RgbPngLayout(ramp));
  mkdir(Path("again").c_str(), 0777);
  for (const char *dither : {"ordered", "diffusion"}) {
    SCOPED_TRACE(dither);
    ecgconv_run::ProgramRun run = Ecgconv(std::string("--to-ecg --force --colours 2 --dither ") + dither + " ramp.png");
    ASSERT_EQ(run.status, 0) << run.err;
    // Writing into `again` leaves ramp.EPL as the first run made it, both for this run to read and
    // for the words taken from it below.
    run = Ecgconv(std::string("--to-ecg --force -o again --palette ramp.EPL --dither ") + dither + " ramp.png");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string written = ReadText(Path("ramp.EPL"));
    // The two colours chosen by the first run, followed by one black for all the padding.
    const std::vector<uint16_t> distinct = {
        static_cast<uint16_t>(static_cast<unsigned char>(written[0]) << 8 | static_cast<unsigned char>(written[1])),
        static_cast<uint16_t>(static_cast<unsigned char>(written[2]) << 8 | static_cast<unsigned char>(written[3])), 0};
    ASSERT_NE(distinct[0], 0);  // so black is a third colour, not a repeat of one
    EncoderOptions options;
    options.dither = std::string(dither) == "ordered" ? ENCODER_DITHER_ORDERED : ENCODER_DITHER_DIFFUSION;
    // The options hold a pointer into `distinct`, so the vector must outlive the call to
    // EncodePicture.
    options.palette = distinct.data();
    options.palette_entries = 3;
    std::vector<unsigned char> indices(256 * 16);
    EncodedPalette palette;
    ASSERT_EQ(EncodePicture(ramp.rgb.data(), 256, 16, options, indices.data(), &palette, nullptr), ENCODER_OK);
    Bytes expected;
    for (unsigned char index : indices) {
      // Compares colours, not indices: the file's palette has 256 entries and this one three, so
      // the same black may have a different number in each.
      PaletteColour colour = ConvertColourWord(distinct[index]);
      expected.insert(expected.end(), {colour.red, colour.green, colour.blue});
    }
    EXPECT_EQ(Shown("again/ramp.ECG"), expected);
  }
}

// Status 2 stands for a command that cannot be carried out as written, as against 1 for a file
// that failed. In.png is a good picture, so the fault lies in the options.
TEST_F(ToEcgTest, UsageErrorsExitTwoAndWriteNothing) {
  WritePng(Path("in.png"), RgbPngLayout(PixelArt(8, 8, 4)));
  // A tiny valid-looking picture of four pixel bytes and a 32-byte trailer. The lengths are
  // spelled out because a plain string literal would end at its first zero byte.
  WriteText(Path("picture.ECG"), std::string(4, '\0') + std::string("\0\0\0\2\0\2", 6) + std::string(10, '\0') +
                                     "EEL .ECG" + std::string(8, '\0'));
  // Covers values out of range or malformed, a palette that is missing or is a picture, options of
  // one direction used in the other, a missing output folder and no input at all.
  const char *cases[] = {
      "--to-ecg --colours 1 in.png",      "--to-ecg --colours 257 in.png",     "--to-ecg --colours 16x in.png",
      "--to-ecg --dither floyd in.png",   "--to-ecg --background 12345 in.png", "--to-ecg --background red in.png",
      "--to-ecg --format bmp in.png",     "--to-ecg --palette picture.ECG in.png",
      "--to-ecg --palette missing.EPL in.png", "--to-ecg --colours 16 --palette picture.ECG in.png",
      "--colours 16 picture.ECG",         "--dither none picture.ECG",          "--to-ecg -o missing in.png",
      "--to-ecg",
  };
  std::vector<std::string> before = Names();
  for (const char *arguments : cases) {
    ecgconv_run::ProgramRun run = Ecgconv(arguments);
    EXPECT_EQ(run.status, 2) << arguments << "\n" << run.err;
    EXPECT_FALSE(run.err.empty()) << arguments;
    EXPECT_EQ(Names(), before) << arguments;
  }
}

// The colour words of a palette file's first 256 entries.
std::vector<unsigned> PaletteWords(const std::string &bytes) {
  std::vector<unsigned> words;
  // Stops after 256 words, which keeps the trailer out, and needs a full pair of bytes for each. A
  // short file gives fewer words, which is why callers check the size before indexing.
  for (size_t i = 0; i + 1 < bytes.size() && words.size() < 256; i += 2) {
    words.push_back(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]));
  }
  return words;
}

// ECG + EPL -> PNG -> ECG, each step ecgconv as a user runs it: the picture
// file comes back byte for byte, and every index a pixel uses has its
// colour. The sample (250 colours in 256 entries, some repeated) and the
// encoder's own pictures of each way it makes them.
TEST_F(ToEcgTest, PicturesConvertedToPngComeBackAsTheSameFile) {
  struct Case {
    const char *name;
    RgbPicture picture;  // made into an ECG by ecgconv first; none for the sample
    const char *options;
  } cases[] = {
      {"sample", {}, ""},
      {"pixel art", PixelArt(64, 40, 200), ""},
      {"photograph", PhotographLike(96, 64), ""},
      {"sky, 32 colours, ordered", Sky(80, 60, false), "--colours 32 --dither ordered"},
      {"grey, 2 colours", Sky(50, 30, true), "--colours 2"},
  };
  mkdir(Path("png").c_str(), 0777);
  mkdir(Path("back").c_str(), 0777);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The case's position in the array makes the name, original0.ECG and so on, so no case meets
    // another's files. This works because c is a reference into the array, not a copy.
    const std::string original = std::string("original") + std::to_string(&c - cases) + ".ECG";
    const std::string palette = original.substr(0, original.size() - 4) + ".EPL";
    if (c.picture.rgb.empty()) {
      WriteText(Path(original), ReadText(std::string(VEMLOT_SAMPLES) + "/vemlot.ECG"));
      WriteText(Path(palette), ReadText(std::string(VEMLOT_SAMPLES) + "/vemlot.EPL"));
    } else {
      WritePng(Path("made.png"), RgbPngLayout(c.picture));
      ecgconv_run::ProgramRun made = Ecgconv(std::string("--to-ecg --force ") + c.options + " made.png");
      ASSERT_EQ(made.status, 0) << made.err;
      // The pair is renamed together, since the decoder looks for the palette under the picture's
      // own name. Moving it also frees made.ECG and made.EPL for the next case.
      ASSERT_EQ(rename(Path("made.ECG").c_str(), Path(original).c_str()), 0);
      ASSERT_EQ(rename(Path("made.EPL").c_str(), Path(palette).c_str()), 0);
    }
    // Without --to-ecg the program converts the other way, from ECG to PNG.
    ecgconv_run::ProgramRun to_png = Ecgconv("-o png " + original);
    ASSERT_EQ(to_png.status, 0) << to_png.err;
    const std::string png = "png/" + original.substr(0, original.size() - 4) + ".png";
    ecgconv_run::ProgramRun back = Ecgconv("--to-ecg -o back " + png);
    ASSERT_EQ(back.status, 0) << back.err;
    // The report confirms that the indices were taken over from the PNG, which is what makes a
    // byte for byte return possible; an encoder choosing anew could number the colours
    // differently.
    EXPECT_NE(back.err.find("(indices kept in the PNG's palette order, "), std::string::npos) << back.err;
    EXPECT_NE(back.err.find(", every colour one the machine shows)"), std::string::npos) << back.err;

    const std::string returned = "back/" + original;
    // Compared inside EXPECT_TRUE so that a failure prints the short message rather than two whole
    // binary files.
    EXPECT_TRUE(ReadText(Path(returned)) == ReadText(Path(original))) << "the picture files differ";
    EcgPicture picture;
    ASSERT_EQ(EcgDecodeFile(Path(original).c_str(), nullptr, EcgDecodeOptions(), &picture), ECG_OK);
    // Entries no pixel uses are left out of the colour check, because losing them does not change
    // the picture.
    std::set<unsigned> used(picture.indices, picture.indices + static_cast<size_t>(picture.width) * picture.height);
    EcgFreePicture(&picture);
    const std::vector<unsigned> before = PaletteWords(ReadText(Path(palette)));
    const std::vector<unsigned> after = PaletteWords(ReadText(Path("back/" + palette)));
    ASSERT_EQ(after.size(), 256u);
    // Bit 0 is masked on both sides: the program writes it clear, while the original palette may
    // have it set.
    for (unsigned index : used) EXPECT_EQ(after[index] & ~1u, before[index] & ~1u) << "index " << index;
  }
}

// An indexed PNG drawn elsewhere keeps its indices and the order of its
// palette, however short; entries the machine cannot show move, in place, to
// the nearest it can, and the report counts them. The encoder chooses only
// when the PNG's pixels use more entries than --colours allows or a palette
// is named to map onto.
TEST_F(ToEcgTest, AnIndexedPngKeepsItsIndicesAndItsEntriesAreSnappedInPlace) {
  const uint32_t w = 9, h = 5;
  PngLayout layout;
  layout.width = w, layout.height = h;
  layout.colour_type = PNG_COLOR_TYPE_PALETTE;
  layout.bit_depth = 4;
  // 12 entries: showable ones, three off the lattice, a repeated colour.
  layout.palette = {{0, 0, 0},      {255, 255, 255}, {Widened(3), Widened(9), Widened(27)}, {0x12, 0x34, 0x56},
                    {200, 100, 50}, {Widened(5), 7, Widened(5)}, {255, 255, 255}, {Widened(1), 0, 0},
                    {0, Widened(2), 0}, {0, 0, Widened(30)}, {Widened(16), Widened(16), Widened(16)}, {9, 16, 24}};
  Bytes indices;
  for (uint32_t y = 0; y < h; ++y) {
    // Nine pixels at 4 bits are 36 bits, so a row takes 5 bytes and the last half byte stays zero.
    Bytes row((w * 4 + 7) / 8, 0);
    for (uint32_t x = 0; x < w; ++x) {
      // Every entry but the last used, the repeated white at both places.
      const unsigned index = (x + 3 * y) % 11;
      // Even columns go into the high half of the byte, odd ones into the low half: pixel 3 is the
      // low half of byte 1.
      row[x / 2] |= static_cast<uint8_t>(index << (x % 2 ? 0 : 4));
      indices.push_back(static_cast<uint8_t>(index));
    }
    layout.rows.push_back(row);
  }
  WritePng(Path("drawn.png"), layout);

  // The 4 moved entries are 3, 4, 5 and 11. The last counts although no pixel uses it, as the
  // report speaks of the palette and not of the pixels.
  ecgconv_run::ProgramRun info = Ecgconv("--to-ecg --info drawn.png");
  EXPECT_NE(info.out.find("drawn.png: PNG 9 x 5, indexed, 4 bits; indices kept in the PNG's palette order, 12 "
                          "entries, 4 moved to the nearest colour the machine shows"),
            std::string::npos)
      << info.out;
  ecgconv_run::ProgramRun run = Ecgconv("--to-ecg drawn.png");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("(indices kept in the PNG's palette order, 12 entries, 4 moved to the nearest colour the "
                         "machine shows)"),
            std::string::npos)
      << run.err;
  EcgPicture picture;
  ASSERT_EQ(EcgDecodeFile(Path("drawn.ECG").c_str(), nullptr, EcgDecodeOptions(), &picture), ECG_OK);
  // Index 1 and index 6 are both white, so comparing colours would not notice one being replaced
  // by the other; the raw indices do.
  EXPECT_EQ(Bytes(picture.indices, picture.indices + w * h), indices);
  EcgFreePicture(&picture);
  const std::vector<unsigned> words = PaletteWords(ReadText(Path("drawn.EPL")));
  ASSERT_EQ(words.size(), 256u);
  for (unsigned i = 0; i < 256; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    if (i >= layout.palette.size()) {
      EXPECT_EQ(words[i], 0u);
      continue;
    }
    const png_color &given = layout.palette[i];
    // Converts the stored word back to RGB and expects each channel at its nearest showable value,
    // in the same position as in the PNG.
    const PaletteColour shown = ConvertColourWord(static_cast<uint16_t>(words[i]));
    EXPECT_EQ(shown.red, Showable(given.red));
    EXPECT_EQ(shown.green, Showable(given.green));
    EXPECT_EQ(shown.blue, Showable(given.blue));
  }

  struct Chosen {
    const char *options;
    const char *says;
  } chosen[] = {
      {"--colours 10", "onto the 10 showable colours"},  // index 10 is used: more than 10 entries
      {"--palette drawn.EPL -o again", "mapped onto the given palette"},
  };
  // The second case reads drawn.EPL, by then rewritten by the first, and sends its output here so
  // that it does not replace the palette it is mapping onto.
  mkdir(Path("again").c_str(), 0777);
  for (const Chosen &c : chosen) {
    run = Ecgconv(std::string("--to-ecg --force ") + c.options + " drawn.png");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.options << ": " << run.err;
  }
  // Eleven entries used fit --colours 11; the unused twelfth is left black.
  run = Ecgconv("--to-ecg --force --colours 11 drawn.png");
  EXPECT_NE(run.err.find("(indices kept"), std::string::npos) << run.err;
  EXPECT_EQ(PaletteWords(ReadText(Path("drawn.EPL")))[11], 0u);
}

// An RGB PNG that carries a suggested palette holding every pixel's colour
// keeps that palette's order (the first of a repeated colour); one with a
// pixel outside it is the encoder's to order.
TEST_F(ToEcgTest, AnRgbPngKeepsTheOrderOfThePaletteItCarriesWhenEveryPixelIsInIt) {
  // The layout stays RGB, where a PLTE chunk is just a suggestion: the pixels carry their own
  // colours, and the program has to look each one up to find its index.
  PngLayout layout = RgbPngLayout(PixelArt(12, 8, 5));
  std::vector<png_color> colours;
  // Walks the 96 pixels in reading order and gathers each colour once, in order of first sight.
  // Pixel 25, for instance, is row 2, column 1.
  for (size_t i = 0; i < layout.rows.size() * 12; ++i) {
    const uint8_t *rgb = layout.rows[i / 12].data() + 3 * (i % 12);
    png_color colour{rgb[0], rgb[1], rgb[2]};
    if (std::none_of(colours.begin(), colours.end(), [&](const png_color &c) {
          return c.red == colour.red && c.green == colour.green && c.blue == colour.blue;
        })) {
      colours.push_back(colour);
    }
  }
  // The positions used below, with the repeat at index 5, hold only if there are exactly five
  // colours.
  ASSERT_EQ(colours.size(), 5u);
  // Reversed, a repeat of the first at the front, so the order is the PLTE's.
  layout.palette.assign(colours.rbegin(), colours.rend());
  // The first colour now stands at index 0 and, as the end of the reversed list, at index 5, which
  // makes six entries.
  layout.palette.insert(layout.palette.begin(), colours.front());
  WritePng(Path("suggested.png"), layout);
  ecgconv_run::ProgramRun run = Ecgconv("--to-ecg suggested.png");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("(indices kept in the PNG's palette order, 6 entries"), std::string::npos) << run.err;
  EcgPicture picture;
  ASSERT_EQ(EcgDecodeFile(Path("suggested.ECG").c_str(), nullptr, EcgDecodeOptions(), &picture), ECG_OK);
  for (size_t i = 0; i < 12 * 8; ++i) {
    const uint8_t *rgb = layout.rows[i / 12].data() + 3 * (i % 12);
    // Looks the index up in the PNG's own palette, not in the EPL, so the check shows that the
    // palette's order was kept.
    const png_color &entry = layout.palette[picture.indices[i]];
    ASSERT_TRUE(entry.red == rgb[0] && entry.green == rgb[1] && entry.blue == rgb[2]) << "pixel " << i;
    ASSERT_NE(picture.indices[i], 5) << "the repeat of the first colour is never chosen";
  }
  EcgFreePicture(&picture);

  // Takes off the repeat at the end and then the same colour at the front. Four entries remain,
  // and the pixels of the fifth colour have no place in them.
  layout.palette.pop_back();  // the first colour now only at index 0: still all there
  layout.palette.erase(layout.palette.begin());  // and now gone
  WritePng(Path("suggested.png"), layout);
  run = Ecgconv("--to-ecg --force suggested.png");
  // One colour missing from the suggestion is enough to set it aside. The picture still has five
  // showable colours, so the encoder reports it as exact.
  EXPECT_NE(run.err.find("(exact: 5 colours the machine shows"), std::string::npos) << run.err;
}

}  // namespace
