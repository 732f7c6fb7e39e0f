// What the desktop loaders' tests share: files made in a folder of the
// test's own, the samples, and ecgconv (run as a program) as the reference
// every loader must match.
//
// Environment: VEMLOT_SAMPLES (the samples folder), ECGCONV (the program).
#ifndef VEMLOT_TESTS_DESKTOP_DESKTOP_FIXTURES_H
#define VEMLOT_TESTS_DESKTOP_DESKTOP_FIXTURES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/desktop/rgb_png_file.h"

// A picture file: `body` and a trailer of the given size, whatever the body
// holds (a damaged file's body is shorter than width x height).
std::string PictureBytes(uint16_t width, uint16_t height, const std::string &body);
// A palette file of these colour words.
std::string PaletteBytes(const std::vector<uint16_t> &words);

// Files no reader may show, each with what it is: no picture at all, or a
// picture with no pixel to show (width 0; its trailer alone).
struct NamedBytes {
  const char *what;
  std::string bytes;
};
std::vector<NamedBytes> FilesThatShowNoPicture();

// A damaged picture: 100 x 50 claimed, a body of 250 bytes. With the
// trailer's 32, its bytes reach into row 3: readers show 3 rows of it.
std::string ShortBodyPicture();
constexpr uint32_t kShortBodyRowsHeld = 3;

// The path of the sample `name`.
std::string Sample(const std::string &name);
// The whole of the file at `path`; "" when it cannot be read.
std::string FileBytes(const std::string &path);

// A fresh folder, removed with all it holds when the test ends.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder &) = delete;
  TestFolder &operator=(const TestFolder &) = delete;

  const std::string &path() const { return path_; }
  // Writes `bytes` as `name` here (a relative path; folders are made) and
  // returns the file's path.
  std::string Put(const std::string &name, const std::string &bytes) const;

 private:
  std::string path_;
};

// What ecgconv makes of `picture`, in colour: its PNG (`ecgconv -o`), and
// its thumbnail (`ecgconv --thumbnail SIZE`). Empty when ecgconv fails,
// which the test is told of.
RgbImage EcgconvPicture(const std::string &picture);
RgbImage EcgconvThumbnail(const std::string &picture, int size);

#endif
