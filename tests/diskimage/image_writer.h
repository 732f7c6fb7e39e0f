// A small writer of X680x0 disk images for the tests and the fuzz target: a
// Human68k file system of the shape asked for, then wrapped in any of the
// containers the reader knows. Its own code, written from the same layouts
// as the reader's header, so what it puts in can be checked against what the
// reader lists.
#ifndef VEMLOT_TESTS_DISKIMAGE_IMAGE_WRITER_H
#define VEMLOT_TESTS_DISKIMAGE_IMAGE_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace disk_fixture {

typedef std::vector<unsigned char> Bytes;

struct Layout {
  uint32_t bytes_per_sector = 1024;
  uint32_t sectors_per_cluster = 1;
  uint32_t reserved_sectors = 1;
  uint32_t fat_count = 2;
  uint32_t root_entries = 192;
  uint32_t total_sectors = 1232;
  uint32_t sectors_per_fat = 2;
  bool human68k_boot_sector = true;  // false: an MS-DOS parameter block

  uint32_t RootSector() const { return reserved_sectors + fat_count * sectors_per_fat; }
  uint32_t DataSector() const { return RootSector() + (root_entries * 32 + bytes_per_sector - 1) / bytes_per_sector; }
  uint32_t Clusters() const { return (total_sectors - DataSector()) / sectors_per_cluster; }
  uint32_t FatBits() const { return Clusters() < 4085 ? 12 : 16; }
  uint32_t ClusterBytes() const { return bytes_per_sector * sectors_per_cluster; }
};

// The 2HD floppy Human68k formats; and a hard disk volume large enough for a 16-bit FAT.
Layout TwoHdLayout();
Layout Fat16Layout();

// Where an entry went, for tests that then damage the image.
struct Placed {
  size_t entry_offset = 0;  // of its 32-byte folder entry in the volume
  uint32_t first_cluster = 0;
  std::vector<uint32_t> clusters;
};

class VolumeWriter {
 public:
  explicit VolumeWriter(const Layout &layout) : layout_(layout) {}
  // `path` is "FOLDER/SUB/NAME.EXT" in Shift-JIS bytes; the folders above it
  // are made as needed. A name is up to 18 + 3 bytes. A fragmented file's
  // clusters lie apart, in falling order.
  void AddFile(const std::string &path, const Bytes &content, bool fragmented = false);
  void AddFolder(const std::string &path);
  // An entry marked deleted (0xE5), with its content in clusters not in use.
  void AddDeleted(const std::string &path, const Bytes &content);
  // The volume's bytes, total_sectors of them.
  Bytes Build();
  const Placed &Where(const std::string &path) const { return placed_.at(path); }

 private:
  struct Node {
    std::string name;
    bool folder = false, fragmented = false, deleted = false;
    Bytes content;
    std::vector<std::string> children;  // paths, in the order added
  };
  Node &Ensure(const std::string &path, bool folder);
  std::vector<uint32_t> Allocate(uint32_t count, bool fragmented);
  void WriteFolder(const std::string &path, Bytes *volume, uint32_t parent_cluster);

  Layout layout_;
  std::map<std::string, Node> nodes_ = {{"", RootNode()}};
  static Node RootNode() {
    Node root;
    root.folder = true;
    return root;
  }
  std::map<std::string, Placed> placed_;
  uint32_t next_cluster_ = 2;
};

// The FAT entries of a built volume, read and written in every FAT copy.
uint32_t ReadFat(const Bytes &volume, const Layout &layout, uint32_t cluster);
void WriteFat(Bytes *volume, const Layout &layout, uint32_t cluster, uint32_t value);

// The containers. A floppy volume must have the 2HD geometry.
Bytes Xdf(const Bytes &volume);
Bytes Dim(const Bytes &volume, const std::set<uint32_t> &missing_tracks = {});
// D88: each track's sectors stored out of order, so only their R finds them.
Bytes D88(const Bytes &volume);
// Hard disks: each volume a "Human68k" partition; `others` entries of other
// systems come first in the table, to be skipped.
// `unit`: the bytes one step of the table's start and length counts.
Bytes Hdf(const std::vector<Bytes> &volumes, uint32_t unit = 1024);
Bytes Hds(const std::vector<Bytes> &volumes, uint32_t others = 0);

}  // namespace disk_fixture

#endif
