// The archive reader on any bytes: libarchive's LHA and ZIP readers on the
// input, and the walk's checks over what they report. Members that are
// archives themselves are opened a level deeper, as front ends do.
//
// What must hold whatever the bytes: every member handed over has a whole,
// tidy path (no "." or empty folders; no "..", no absolute path or drive
// unless refused as unsafe); a readable member claims no more than
// ARC_MAX_MEMBER_BYTES, and a ZIP's readable members together no more than
// deflate can expand the archive to; no two readable members share a
// path; a read never gives more than the claim, and gives it all when it
// succeeds; past ARC_MAX_DEPTH nothing opens; once the walk ends, it stays
// ended; and ArchiveClose frees all (the leak check).
#include <stdint.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "fuzz/fuzz_common.h"

namespace {

// Readable members larger than this are read into a buffer too small, as a
// caller short of memory would, instead of allocating their claim.
const size_t kLargestRead = 16u << 20;

bool IsTidy(const std::string &path) {
  if (path.empty()) return true;
  if (path[0] == '/' || path[path.size() - 1] == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (start == 0 && part.size() == 2 && part[1] == ':' && ((part[0] | 0x20) >= 'a' && (part[0] | 0x20) <= 'z'))
      return false;
    start = end + 1;
  }
  return true;
}

void Walk(const uint8_t *data, size_t size, uint32_t depth) {
  ArchiveBytes bytes = {data, size};
  ArchiveSource source;
  ArchiveSourceOfBytes(&bytes, &source);
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
  ArchiveResult opened = ArchiveOpen(&source, depth, reader.get());
  if (depth > ARC_MAX_DEPTH) FUZZ_CHECK(opened == ARC_TOO_DEEP, "an archive opened past the depth");
  if (opened != ARC_OK) {
    ArchiveClose(reader.get());
    return;
  }
  std::set<std::string> paths;
  uint64_t claimed = 0;
  ArchiveResult ended;
  ArchiveMember member;
  while ((ended = ArchiveNextMember(reader.get(), &member)) == ARC_OK) {
    FUZZ_CHECK(memchr(member.path, 0, sizeof member.path) != nullptr, "a path without its end");
    FUZZ_CHECK(member.path_bytes == strlen(member.path), "a path's length is not its length");
    const std::string path(member.path);
    if (member.result != ARC_OK) continue;
    FUZZ_CHECK(IsTidy(path), "a member handed over with an untidy or unsafe path");
    if (member.is_folder) continue;
    FUZZ_CHECK(member.size <= ARC_MAX_MEMBER_BYTES, "a readable member past the size bound");
    claimed += member.size;
    if (reader->kind == ARC_KIND_ZIP)
      FUZZ_CHECK(claimed <= uint64_t(size) * ARC_DEFLATE_MAX_RATIO, "readable ZIP members past the ratio bound");
    FUZZ_CHECK(paths.insert(path).second, "two readable members of one path");

    const size_t room = member.size <= kLargestRead ? static_cast<size_t>(member.size) : kLargestRead;
    std::vector<unsigned char> out(room);
    size_t got = 0;
    ArchiveResult read = ArchiveReadMember(reader.get(), out.data(), out.size(), &got);
    FUZZ_CHECK(got <= room, "a read past the buffer");
    if (member.size > kLargestRead) FUZZ_CHECK(read == ARC_BUFFER_TOO_SMALL, "a read into too small a buffer");
    if (read == ARC_OK) {
      FUZZ_CHECK(got == member.size, "a successful read short of the claim");
      ArchiveKind kind;
      if (ArchiveRecognise(out.data(), got, &kind) == ARC_OK) Walk(out.data(), got, depth + 1);
    }
    FUZZ_CHECK(ArchiveReadMember(reader.get(), out.data(), out.size(), &got) == ARC_NOT_READABLE,
               "a member read twice");
  }
  FUZZ_CHECK(ArchiveNextMember(reader.get(), &member) == ended, "a walk that ended goes on");
  ArchiveClose(reader.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Walk(data, size, 0);
  return 0;
}
