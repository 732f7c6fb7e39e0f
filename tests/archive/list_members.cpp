// Lists the members of the archive FILE as the reader hands them over, one
// line each: index, result, encoding, size, the path's bytes in hex, and a
// digest of the bytes read. Built for Linux and for Windows, so that a test
// can hold the Windows build (names through Windows' code pages, not the C
// library's locale) to the Linux one under Wine.
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <vector>

#include "archive/archive.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: list_members FILE\n");
    return 2;
  }
  FILE *file = fopen(argv[1], "rb");
  if (file == nullptr) {
    perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  unsigned char block[65536];
  for (size_t got; (got = fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + got);
  fclose(file);

  ArchiveBytes archive = {bytes.data(), bytes.size()};
  ArchiveSource source;
  ArchiveSourceOfBytes(&archive, &source);
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
  ArchiveResult opened = ArchiveOpen(&source, 0, reader.get());
  printf("open %d\n", static_cast<int>(opened));
  ArchiveMember member;
  ArchiveResult next;
  while (opened == ARC_OK && (next = ArchiveNextMember(reader.get(), &member)) == ARC_OK) {
    printf("%u %d %d %llu ", member.index, static_cast<int>(member.result), static_cast<int>(member.encoding),
           static_cast<unsigned long long>(member.size));
    for (size_t i = 0; i < member.path_bytes; ++i) printf("%02x", static_cast<unsigned char>(member.path[i]));
    if (member.result == ARC_OK && !member.is_folder) {
      std::vector<unsigned char> content(static_cast<size_t>(member.size));
      size_t got = 0;
      ArchiveResult read = ArchiveReadMember(reader.get(), content.data(), content.size(), &got);
      uint32_t digest = 2166136261u;  // FNV-1a
      for (size_t i = 0; i < got; ++i) digest = (digest ^ content[i]) * 16777619u;
      printf(" read %d %zu %08x", static_cast<int>(read), got, digest);
    }
    printf("\n");
  }
  if (opened == ARC_OK) printf("end %d\n", static_cast<int>(next));
  ArchiveClose(reader.get());
  return 0;
}
