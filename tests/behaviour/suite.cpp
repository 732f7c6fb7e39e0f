#include "tests/behaviour/suite.h"

std::vector<ProgressCall> ProgressRecorder::calls;
int ProgressRecorder::stop_at = -1;
int ProgressRecorder::stop_value = 1;

void ProgressRecorder::Reset(int stop_at_call, int value) {
  calls.clear();
  stop_at = stop_at_call;
  stop_value = value;
}

int WINAPI ProgressRecorder::Callback(int done, int total, LONG_PTR data) {
  calls.push_back({done, total, data});
  return static_cast<int>(calls.size()) - 1 == stop_at ? stop_value : 0;
}

HLOCAL Untouched() {
  static char marker;
  return &marker;
}

uint32_t Decoded::U32(size_t offset) const {
  return header_bytes[offset] | header_bytes[offset + 1] << 8 | header_bytes[offset + 2] << 16 |
         static_cast<uint32_t>(header_bytes[offset + 3]) << 24;
}

uint16_t Decoded::U16(size_t offset) const {
  return static_cast<uint16_t>(header_bytes[offset] | header_bytes[offset + 1] << 8);
}

std::vector<int> Decoded::Colour(int i) const {
  size_t at = 40 + 4 * static_cast<size_t>(i);
  return {header_bytes[at], header_bytes[at + 1], header_bytes[at + 2], header_bytes[at + 3]};
}

Decoded Decode(const std::string &path, unsigned flag, ProgressCallback progress, LONG_PTR data, LONG_PTR offset) {
  Decoded out;
  out.header = Untouched();
  out.bits = Untouched();
  out.result = host::Plugin().GetPicture(path.c_str(), offset, flag, &out.header, &out.bits, progress, data);
  out.locked_after_call = host::BlocksLocked();
  if (out.result == PLUGIN_OK || out.result == PLUGIN_ABORTED) {
    out.header_bytes = host::BlockBytes(out.header);
    out.bits_size = host::BlockSize(out.bits);
    out.bits_bytes = host::BlockBytes(out.bits);
    host::FreeBlock(out.header);
    host::FreeBlock(out.bits);
  }
  return out;
}
