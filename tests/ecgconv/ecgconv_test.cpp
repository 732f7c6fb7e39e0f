// ecgconv as a user runs it: the program itself, on fixtures of each test.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/palette.h"
#include "platform/standin.h"
#include "plugin/exports.h"
#include "tests/host/png_file.h"
#include "tests/ecgconv/run.h"
#include "tests/host/fixtures.h"
#include "vemlot_version.h"

namespace {

using namespace png_file;

using fixture::Bytes;

using ecgconv_run::ProgramRun;
using ecgconv_run::ReadText;

Bytes ReadBytes(const std::string &path) {
  std::string text = ReadText(path);
  return Bytes(text.begin(), text.end());
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

class EcgconvTest : public ::testing::Test {
 protected:
  // `shell_prefix` runs before the program in the same shell ("ulimit ...; ").
  ProgramRun Ecgconv(const std::string &arguments, const std::string &shell_prefix = "") {
    return ecgconv_run::Run(folder, arguments, shell_prefix);
  }

  // Names in the folder other than the given ones: leftovers of a failure.
  std::vector<std::string> Leftovers(const std::vector<std::string> &known) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.Root().c_str());
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
    }
    closedir(dir);
    return names;
  }

  fixture::Folder folder;
};

std::vector<uint16_t> Words(size_t count, unsigned salt) {
  std::vector<uint16_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(i * 0x0843u + salt * 0x3579u);
  return words;
}

typedef DecodedPng PngImage;

TEST_F(EcgconvTest, PngHoldsThePicturesIndicesAndItsConvertedPalette) {
  Bytes body = fixture::Counting(15, 250);  // wraps through 255 to 0
  std::string picture = folder.Write("pic.ECG", fixture::Ecg(5, 3, body));
  std::vector<uint16_t> words = Words(256, 1);
  folder.Write("pic.EPL", fixture::Epl(16, 16, words));
  ProgramRun run = Ecgconv(picture);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("pic.EPL (companion)"), std::string::npos) << run.err;

  PngImage png = ReadPng(folder.Path("pic.png"));
  ASSERT_EQ(png.width, 5u);
  ASSERT_EQ(png.height, 3u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(png.rows[y], Bytes(body.begin() + 5 * y, body.begin() + 5 * y + 5));
  ASSERT_EQ(png.palette.size(), 256u);
  for (size_t i = 0; i < 256; ++i) {
    PaletteColour entry = ConvertColourWord(words[i]);
    EXPECT_EQ(png.palette[i].red, entry.red) << i;
    EXPECT_EQ(png.palette[i].green, entry.green) << i;
    EXPECT_EQ(png.palette[i].blue, entry.blue) << i;
  }
}

TEST_F(EcgconvTest, BmpIsTheDibThePluginHandsAHost) {
  struct Case {
    const char *name;
    uint16_t width, height;
    size_t body;
    int palette;  // 0 none, 1 companion, 2 default
  } cases[] = {{"a", 3, 2, 6, 1}, {"b", 5, 3, 15, 2}, {"c", 7, 4, 10, 0}, {"d", 0, 3, 0, 0}, {"e", 6, 0, 0, 1}};
  folder.Write("default.epl", fixture::Epl(16, 16, Words(256, 2)));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    std::string picture = folder.Write(name + ".ECG", fixture::Ecg(c.width, c.height, fixture::Counting(c.body, 9)));
    if (c.palette == 1) folder.Write(name + ".EPL", fixture::Epl(16, 16, Words(256, 3)));
    if (c.palette != 2 && c.palette != 1) fixture::RemoveFile(folder.Path("default.epl"));
    if (c.palette == 2) folder.Write("default.epl", fixture::Epl(16, 16, Words(256, 2)));

    // A body shorter than its trailer claims ("c") is the DIB with --claimed-size.
    const bool damaged = c.body < static_cast<size_t>(c.width) * c.height;
    ProgramRun run = Ecgconv(std::string(damaged ? "--claimed-size " : "") + "--format bmp " + picture);
    ASSERT_EQ(run.status, damaged ? 1 : 0) << run.err;
    Bytes file = ReadBytes(folder.Path(name + ".bmp"));

    HLOCAL header = nullptr, bits = nullptr;
    ASSERT_EQ(GetPicture(picture.c_str(), 0, 0, &header, &bits, nullptr, 0), PLUGIN_OK);
    size_t stride = (c.width + 3u) & ~3u, bits_bytes = stride * c.height;
    ASSERT_EQ(file.size(), 14 + 1064 + bits_bytes);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[10] | file[11] << 8, 1078);
    const unsigned char *h = static_cast<const unsigned char *>(LocalLock(header));
    EXPECT_EQ(Bytes(file.begin() + 14, file.begin() + 1078), Bytes(h, h + 1064));
    const unsigned char *b = static_cast<const unsigned char *>(LocalLock(bits));
    if (bits_bytes) {
      EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), Bytes(b, b + bits_bytes));
    }
    LocalUnlock(header);
    if (b) LocalUnlock(bits);
    LocalFree(header);
    LocalFree(bits);
  }
}

TEST_F(EcgconvTest, BadFilesAreNamedWithTheirReasonAndLeaveNoOutput) {
  struct Case {
    const char *name;
    Bytes bytes;  // empty name: no file at all
    const char *reason;
  } cases[] = {
      {"palette.ECG", fixture::Epl(16, 16, Words(256, 4)), "not an ECG picture (it is a palette)"},
      {"untagged.ECG", fixture::Counting(300), "not an ECG picture"},
      {"empty.ECG", fixture::Ecg(0, 0, Bytes()), "has no pixels"},
  };
  std::string arguments, good = folder.Write("good.ECG", fixture::Ecg(2, 2, Bytes{1, 2, 3, 4}));
  std::vector<std::string> known = {"good.ECG", "good.png"};
  for (const Case &c : cases) {
    arguments += " " + folder.Write(c.name, c.bytes);
    known.push_back(c.name);
  }
  std::string missing = folder.Path("missing.ECG");
  ProgramRun run = Ecgconv(arguments + " " + missing + " " + good);
  EXPECT_EQ(run.status, 1);
  for (const Case &c : cases) {
    EXPECT_NE(run.err.find(folder.Path(c.name) + ": " + c.reason), std::string::npos) << run.err;
  }
  EXPECT_NE(run.err.find(missing + ": cannot be read"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("4 of 5 files failed"), std::string::npos) << run.err;
  EXPECT_TRUE(Exists(folder.Path("good.png"))) << "a bad file stopped the batch";
  EXPECT_EQ(Leftovers(known), std::vector<std::string>{});
}

// The only cap is the memory the system grants: here an address space of
// 1 GiB, which a 65534 x 65535 picture (4 GiB of indices) cannot fit.
TEST_F(EcgconvTest, PictureBeyondTheMemoryGrantedIsTooLarge) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot start in a limited address space";
#endif
  // Its claimed size: by default a damaged picture costs only the rows it holds.
  std::string huge = folder.Write("huge.ECG", fixture::Ecg(65534, 65535, Bytes(10, 1)));
  ProgramRun run = Ecgconv("--claimed-size " + huge, "ulimit -v 1048576; ");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(huge + ": too large (65534 x 65535)"), std::string::npos) << run.err;
  EXPECT_EQ(Leftovers({"huge.ECG"}), std::vector<std::string>{});
}

TEST_F(EcgconvTest, NeverOverwritesWithoutForce) {
  std::string picture = folder.Write("pic.ECG", fixture::Ecg(2, 1, Bytes{1, 2}));
  folder.Write("pic.png", Bytes{'k', 'e', 'e', 'p'});
  ProgramRun run = Ecgconv(picture);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("exists (use --force to replace it)"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(folder.Path("pic.png")), (Bytes{'k', 'e', 'e', 'p'}));

  run = Ecgconv("--force " + picture);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadPng(folder.Path("pic.png")).width, 2u);
  EXPECT_EQ(Leftovers({"pic.ECG", "pic.png"}), std::vector<std::string>{});
}

TEST_F(EcgconvTest, GivenPaletteServesEveryPictureAndOutputFolderIsUsed) {
  // Both ends of the palette in use, so that the PNG's palette holds them all.
  std::string a = folder.Write("in/a.ECG", fixture::Ecg(2, 1, Bytes{0, 255}));
  std::string b = folder.Write("in/b.ECG", fixture::Ecg(2, 1, Bytes{255, 0}));
  folder.Write("in/a.EPL", fixture::Epl(16, 16, Words(256, 5)));  // passed over for the given one
  std::vector<uint16_t> words = Words(256, 6);
  std::string palette = folder.Write("mine.epl", fixture::Words(words));
  folder.Write("out/.keep", Bytes());
  ProgramRun run = Ecgconv("-p " + palette + " -o " + folder.Path("out") + " " + a + " " + b);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("(palette given)"), std::string::npos) << run.err;
  for (const char *name : {"out/a.png", "out/b.png"}) {
    PngImage png = ReadPng(folder.Path(name));
    ASSERT_EQ(png.palette.size(), 256u) << name;
    EXPECT_EQ(png.palette[0].red, ConvertColourWord(words[0]).red);
    EXPECT_EQ(png.palette[255].green, ConvertColourWord(words[255]).green);
  }
  EXPECT_FALSE(Exists(folder.Path("in/a.png")));
}

TEST_F(EcgconvTest, InfoDescribesWithoutConverting) {
  std::string picture = folder.Write("pic.ECG", fixture::Ecg(640, 400, Bytes()));
  std::string fallback = folder.Write("default.epl", fixture::Epl(16, 16, Words(256, 7)));
  std::string palette = folder.Write("pal.EPL", fixture::Epl(16, 16, Words(256, 8)));
  ProgramRun run = Ecgconv("--info " + picture + " " + palette);
  EXPECT_EQ(run.status, 1);  // the palette is no picture
  EXPECT_EQ(run.out, picture + ": picture 640 x 400, damaged: holds 0 of its 400 rows, palette " + fallback +
                         " (default)\n" + palette + ": palette 16 x 16\n");
  EXPECT_FALSE(Exists(folder.Path("pic.png")));
}

// A body shorter than its trailer claims is named damaged, with the whole
// rows it holds; a whole picture is not.
TEST_F(EcgconvTest, InfoSaysWhenABodyHoldsFewerRowsThanItsTrailerClaims) {
  struct Case {
    uint16_t width, height;
    size_t body_bytes;
    const char *said;  // after "picture W x H", before ", palette"
  } cases[] = {
      {4, 3, 12, ""},
      {4, 3, 8, ", damaged: holds 2 of its 3 rows"},
      {4, 3, 11, ", damaged: holds 2 of its 3 rows"},  // a part of a row is not a row
      {65535, 65535, 0, ", damaged: holds 0 of its 65535 rows"},
      {0, 5, 0, ""},
  };
  for (const Case &c : cases) {
    std::string picture = folder.Write("damaged.ECG", fixture::Ecg(c.width, c.height, Bytes(c.body_bytes, 1)));
    ProgramRun run = Ecgconv("--info " + picture);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, picture + ": picture " + std::to_string(c.width) + " x " + std::to_string(c.height) + c.said +
                           ", palette none: grey ramp\n");
  }
}

// A damaged picture converts to the rows its bytes reach (the trailer's
// bytes among them, as the plug-in reads a short file), is named damaged as
// --info names it, and fails the run's status; --claimed-size writes the size
// the trailer claims, which for BMP is the plug-in's DIB.
TEST_F(EcgconvTest, ADamagedPictureConvertsToTheRowsItHoldsAndIsReported) {
  struct Case {
    uint16_t width, height;
    size_t body_bytes;
    const char *options;
    uint32_t rows_written;
    const char *said;  // after the palette's parenthesis
  } cases[] = {
      {4, 3, 12, "", 3, ""},
      {40, 30, 100, "", 4, ", damaged: holds 2 of its 30 rows"},  // 100 + 32 bytes reach into a fourth row
      {40, 30, 100, "--format bmp", 4, ", damaged: holds 2 of its 30 rows"},
      {40, 30, 100, "--claimed-size", 30, ", damaged: holds 2 of its 30 rows"},
      {40, 30, 100, "--claimed-size --format bmp", 30, ", damaged: holds 2 of its 30 rows"},
      {65535, 65535, 100, "", 1, ", damaged: holds 0 of its 65535 rows"},
      {65535, 65535, 100, "--format bmp", 1, ", damaged: holds 0 of its 65535 rows"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " " + c.options);
    fixture::Folder each;
    Bytes body(c.body_bytes);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i + 1);
    std::string picture = each.Write("d.ECG", fixture::Ecg(c.width, c.height, body));
    const bool bmp = std::string(c.options).find("bmp") != std::string::npos;
    ProgramRun run = ecgconv_run::Run(each, std::string(c.options) + " " + picture);
    EXPECT_EQ(run.status, c.said[0] ? 1 : 0) << run.err;
    const std::string output = each.Path(bmp ? "d.bmp" : "d.png");
    EXPECT_EQ(run.err.rfind(picture + " -> " + output + " (palette none: grey ramp)" + c.said + "\n", 0), 0u)
        << run.err;
    if (c.said[0]) {
      EXPECT_NE(run.err.find("ecgconv: 1 of 1 files damaged\n"), std::string::npos) << run.err;
    }
    Bytes written = ReadBytes(output);
    if (bmp) {
      const size_t stride = (c.width + 3u) & ~3u;
      ASSERT_EQ(written.size(), 14 + 40 + 1024 + stride * c.rows_written);
      EXPECT_EQ(written[22] | written[23] << 8, static_cast<int>(c.rows_written));  // the DIB's height
      // The top row is the file's first bytes, and comes last.
      EXPECT_EQ(written[written.size() - stride], 1);
    } else {
      DecodedPng png = DecodePng(std::string(written.begin(), written.end()));
      ASSERT_TRUE(png.ok) << png.error;
      EXPECT_EQ(png.height, c.rows_written);
      EXPECT_EQ(png.rows[0][0], 1);
    }
  }
}

TEST_F(EcgconvTest, UsageErrorsExitWithTwo) {
  std::string picture = folder.Write("pic.ECG", fixture::Ecg(1, 1, Bytes{0}));
  const std::vector<std::string> usage_errors = {
      "", "--format gif " + picture, "--bogus " + picture, "-o", "-p " + picture + " " + picture,
      "-o " + folder.Path("nowhere") + " " + picture, "--best --format bmp " + picture,
      "--best --to-ecg " + picture};
  for (const std::string &arguments : usage_errors) {
    SCOPED_TRACE(arguments);
    ProgramRun run = Ecgconv(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("ecgconv: "), std::string::npos) << run.err;
  }
  EXPECT_FALSE(Exists(folder.Path("pic.png")));
  ProgramRun help = Ecgconv("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: ecgconv", 0), 0u);
  ProgramRun version = Ecgconv("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "ecgconv " VEMLOT_VERSION_TEXT "\n");
}

TEST_F(EcgconvTest, NoProgressBarWhenStderrIsNoTerminal) {
  std::string picture = folder.Write("pic.ECG", fixture::Ecg(4, 300, Bytes(1200, 1)));
  ProgramRun run = Ecgconv(picture);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

}  // namespace
