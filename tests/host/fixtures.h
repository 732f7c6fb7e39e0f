// Small ECG and EPL files made by the tests themselves, in a folder of each
// test's own that is removed when the test ends.
#ifndef VEMLOT_TESTS_FIXTURES_H
#define VEMLOT_TESTS_FIXTURES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace fixture {

typedef std::vector<unsigned char> Bytes;

// A 32-byte trailer. The bytes that are never interpreted hold a pattern, not
// zeros, so a reader that looked at them would be caught.
Bytes Trailer(const char tag[4], const char type[4], uint16_t width, uint16_t height);
// The last 16 bytes of a trailer alone: tag "EEL " and `type`, no dimension block.
Bytes TagBlock(const char type[4]);
// A picture: `body` then the ".ECG" trailer with the given size.
Bytes Ecg(uint16_t width, uint16_t height, const Bytes &body);
// A tagged palette: the words big-endian, then the ".EPL" trailer.
Bytes Epl(uint16_t width, uint16_t height, const std::vector<uint16_t> &words);
// Colour words big-endian, with no trailer.
Bytes Words(const std::vector<uint16_t> &words);
// 0, 1, 2, ... `count` bytes of a counting pattern.
Bytes Counting(size_t count, unsigned char first = 0);
Bytes Concat(Bytes a, const Bytes &b);

// A folder named after the running test, below the working folder, removed
// with all it holds when the test ends. Paths it gives are relative and use
// the host's separator.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;

  // The relative path of `name` inside the folder; `name` may hold '/' for
  // subfolders, which are made as needed.
  std::string Path(const std::string &name) const;
  std::string Write(const std::string &name, const Bytes &bytes);
  const std::string &Root() const { return root_; }

 private:
  std::string root_;
};

// Makes `path` the working folder until it goes out of scope.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string &path);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder &) = delete;
  WorkingFolder &operator=(const WorkingFolder &) = delete;

 private:
  std::string previous_;
};

bool WriteFileBytes(const std::string &path, const Bytes &bytes);
bool RemoveFile(const std::string &path);

}  // namespace fixture

#endif
