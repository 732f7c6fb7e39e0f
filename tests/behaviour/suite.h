// Shared ground of the behaviour suite: every test starts from a fresh host
// and ends by checking that the plug-in left no file open and no block
// behind, whatever the test itself asserted.
#ifndef VEMLOT_TESTS_BEHAVIOUR_SUITE_H
#define VEMLOT_TESTS_BEHAVIOUR_SUITE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/fixtures.h"
#include "tests/host/host.h"

using fixture::Bytes;

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override { host::Reset(); }
  void TearDown() override {
    EXPECT_EQ(host::FilesOpen(), 0) << "the plug-in left a file open";
    EXPECT_EQ(host::BlocksLive(), 0u) << "a block was neither freed nor handed over";
  }

  fixture::Folder folder;
};

// One progress call as the host saw it.
struct ProgressCall {
  int done;
  int total;
  LONG_PTR data;
};

// A progress function that records its calls and answers `stop_value` at
// call number `stop_at` (0 is the first; -1 never).
struct ProgressRecorder {
  static std::vector<ProgressCall> calls;
  static int stop_at;
  static int stop_value;
  static void Reset(int stop_at_call = -1, int value = 1);
  static int WINAPI Callback(int done, int total, LONG_PTR data);
};

// What GetPicture handed over, copied out before the blocks were freed.
struct Decoded {
  int result = -100;
  HLOCAL header = nullptr;  // the values left in the host's variables
  HLOCAL bits = nullptr;
  size_t bits_size = 0;
  Bytes header_bytes;
  Bytes bits_bytes;
  unsigned locked_after_call = 0;

  uint32_t U32(size_t offset) const;
  uint16_t U16(size_t offset) const;
  // Colour table entry i as blue, green, red, reserved.
  std::vector<int> Colour(int i) const;
};

// Calls GetPicture like a host; when it hands blocks over, copies and frees them.
Decoded Decode(const std::string &path, unsigned flag = 0, ProgressCallback progress = &ProgressRecorder::Callback,
               LONG_PTR data = 0x5EED, LONG_PTR offset = 0);

// The host variables start as this, to show which ones the plug-in wrote.
HLOCAL Untouched();

#endif
