#include "tests/desktop/desktop_fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "format/palette.h"
#include "format/trailer.h"
#include "tests/host/program_run.h"

namespace {

std::string Environment(const char *name) {
  const char *value = getenv(name);
  return value ? value : "";
}

RgbImage ReadEcgconvPng(const std::string &png) {
  RgbImage image;
  std::string error;
  EXPECT_TRUE(ReadRgbPng(png, &image, &error)) << error;
  return image;
}

// Runs ecgconv; the test fails when it does not succeed (a damaged picture
// converts with status 1, saying so).
bool Ecgconv(const std::vector<std::string> &arguments) {
  const test_run::ProgramRun run = test_run::RunProgram(Environment("ECGCONV"), arguments);
  const bool done = run.status == 0 || (run.status == 1 && run.err.find(", damaged: holds ") != std::string::npos);
  EXPECT_TRUE(done) << run.status << " " << run.err;
  return done;
}

}  // namespace

std::string PictureBytes(uint16_t width, uint16_t height, const std::string &body) {
  unsigned char trailer[TRAILER_BYTES];
  WriteTrailer(TRAILER_TYPE_PICTURE, width, height, trailer);
  return body + std::string(reinterpret_cast<const char *>(trailer), sizeof trailer);
}

std::string PaletteBytes(const std::vector<uint16_t> &words) {
  std::string bytes;
  for (uint16_t word : words) {
    bytes += static_cast<char>(word >> 8);
    bytes += static_cast<char>(word & 0xFF);
  }
  unsigned char trailer[TRAILER_BYTES];
  WriteTrailer(TRAILER_TYPE_PALETTE, static_cast<uint16_t>(words.size()), 1, trailer);
  return bytes + std::string(reinterpret_cast<const char *>(trailer), sizeof trailer);
}

std::vector<NamedBytes> FilesThatShowNoPicture() {
  return {
      {"empty", ""},
      {"text", "not a picture at all, but long enough to hold a trailer\n"},
      {"a palette", PaletteBytes({0x0000, 0xFFFE, 0x07C0})},
      {"a trailer's tag alone", PictureBytes(2, 2, "abcd").substr(20)},
      {"a picture cut inside its trailer", PictureBytes(2, 2, "abcd").substr(0, 4 + 20)},
      {"a picture of width 0", PictureBytes(0, 4, "abcd")},
      {"a trailer alone", PictureBytes(2, 2, "")},
  };
}

std::string ShortBodyPicture() {
  std::string body(250, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  return PictureBytes(100, 50, body);
}

std::string Sample(const std::string &name) { return Environment("VEMLOT_SAMPLES") + "/" + name; }

std::string FileBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TestFolder::TestFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vemlot-desktop-XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  path_ = pattern;
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TestFolder::Put(const std::string &name, const std::string &bytes) const {
  const std::filesystem::path file = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return file.string();
}

RgbImage EcgconvPicture(const std::string &picture) {
  TestFolder out;
  if (!Ecgconv({"-o", out.path(), picture})) return RgbImage();
  return ReadEcgconvPng(out.path() + "/" + std::filesystem::path(picture).stem().string() + ".png");
}

RgbImage EcgconvThumbnail(const std::string &picture, int size) {
  TestFolder out;
  if (!Ecgconv({"--thumbnail", std::to_string(size), picture, out.path() + "/thumbnail.png"})) return RgbImage();
  return ReadEcgconvPng(out.path() + "/thumbnail.png");
}
