// Disk images for bench/disk_images.sh, made by the tests' own writer: a
// bare FAT16 volume with an MS-DOS boot sector (so that mtools, the peer,
// reads it too), named .XDF so ecgconv takes it as a bare image.
//   make_disk_image OUT files N    N files in one folder: 4 x 4 pictures, every other one's companion palette
//   make_disk_image OUT mib N      about N MiB of 1024 x 1024 pictures
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/diskimage/image_writer.h"

namespace {

// The body of `width` x `height` indices, then the "EEL .ECG" trailer.
disk_fixture::Bytes Picture(uint16_t width, uint16_t height, unsigned char shade) {
  disk_fixture::Bytes bytes(static_cast<size_t>(width) * height, shade);
  const unsigned char trailer[32] = {0, 0, 0, 0, static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width),
                                     static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height), 0, 0, 0,
                                     0, 0, 0, 0, 0, 'E', 'E', 'L', ' ', '.', 'E', 'C', 'G'};
  bytes.insert(bytes.end(), trailer, trailer + sizeof trailer);
  return bytes;
}

disk_fixture::Bytes Palette() {
  disk_fixture::Bytes bytes(512, 0x42);
  const unsigned char trailer[32] = {0, 0, 0, 0, 0, 16, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 'E', 'E', 'L', ' ', '.', 'E', 'P', 'L'};
  bytes.insert(bytes.end(), trailer, trailer + sizeof trailer);
  return bytes;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 || (strcmp(argv[2], "files") != 0 && strcmp(argv[2], "mib") != 0)) {
    fprintf(stderr, "usage: make_disk_image OUT files N | OUT mib N\n");
    return 2;
  }
  const unsigned long count = strtoul(argv[3], nullptr, 10);
  const bool by_files = strcmp(argv[2], "files") == 0;
  disk_fixture::Layout layout;
  layout.human68k_boot_sector = false;
  layout.bytes_per_sector = 1024;
  layout.root_entries = 512;
  // One cluster a small file; 1,024 x 1,024 pictures in 32 KiB clusters.
  layout.sectors_per_cluster = by_files ? 1 : 32;
  // Each file a cluster, and the folder 32 bytes an entry.
  const unsigned long clusters = by_files ? count + count / 32 + 64 : (count << 20) / (32 << 10) + 64;
  layout.sectors_per_fat = static_cast<uint32_t>((clusters + 2) * 2 / 1024 + 1);
  layout.total_sectors = static_cast<uint32_t>(layout.reserved_sectors + layout.fat_count * layout.sectors_per_fat +
                                               (layout.root_entries * 32 + 1023) / 1024 +
                                               clusters * layout.sectors_per_cluster);
  disk_fixture::VolumeWriter writer(layout);
  if (by_files) {
    for (unsigned long i = 0; i < count; ++i) {
      std::string folder = "PICTURES/";
      std::string name = "P" + std::to_string(i / 2);
      if (i % 2 == 0) {
        writer.AddFile(folder + name + ".ECG", Picture(4, 4, static_cast<unsigned char>(i)));
      } else {
        writer.AddFile(folder + name + ".EPL", Palette());
      }
    }
  } else {
    for (unsigned long i = 0; i < count; ++i) {
      writer.AddFile("F" + std::to_string(i / 100) + "/P" + std::to_string(i) + ".ECG",
                     Picture(1024, 1023, static_cast<unsigned char>(i)));  // a row short of 1 MiB, with its trailer
    }
  }
  disk_fixture::Bytes volume = writer.Build();
  FILE *out = fopen(argv[1], "wb");
  if (!out || fwrite(volume.data(), 1, volume.size(), out) != volume.size() || fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
