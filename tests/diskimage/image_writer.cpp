#include "tests/diskimage/image_writer.h"

#include <string.h>

#include <algorithm>
#include <stdexcept>

namespace disk_fixture {

namespace {

const uint32_t kTwoHdTracks = 154, kTwoHdSectors = 8, kTwoHdSectorBytes = 1024;

void PutBig16(unsigned char *at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value);
}
void PutBig32(unsigned char *at, uint32_t value) {
  PutBig16(at, value >> 16);
  PutBig16(at + 2, value);
}
void PutLittle16(unsigned char *at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
void PutLittle32(unsigned char *at, uint32_t value) {
  PutLittle16(at, value);
  PutLittle16(at + 2, value >> 16);
}

std::string Parent(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string Leaf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The 32-byte entry for `name` ("BASE.EXT", up to 18 + 3 bytes).
void EncodeEntry(unsigned char *entry, const std::string &name, uint8_t attributes, uint32_t first_cluster,
                 uint32_t size) {
  size_t dot = name.find_last_of('.');
  std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
  if (base.size() > 18 || extension.size() > 3) throw std::invalid_argument("name too long: " + name);
  memset(entry, 0, 32);
  memset(entry, ' ', 11);
  for (size_t i = 0; i < base.size(); ++i) {
    if (i < 8) {
      entry[i] = static_cast<unsigned char>(base[i]);
    } else {
      entry[0x0C + i - 8] = static_cast<unsigned char>(base[i]);
    }
  }
  if (entry[0] == 0xE5) entry[0] = 0x05;
  for (size_t i = 0; i < extension.size(); ++i) entry[8 + i] = static_cast<unsigned char>(extension[i]);
  entry[0x0B] = attributes;
  PutLittle16(entry + 0x16, (12 << 11) | (34 << 5) | 28);  // 12:34:56
  PutLittle16(entry + 0x18, ((1993 - 1980) << 9) | (3 << 5) | 21);
  PutLittle16(entry + 0x1A, first_cluster);
  PutLittle32(entry + 0x1C, size);
}

}  // namespace

Layout TwoHdLayout() { return Layout(); }

Layout Fat16Layout() {
  Layout layout;
  layout.root_entries = 512;
  layout.total_sectors = 4400;
  layout.sectors_per_fat = 9;  // (4400 clusters + 2) * 2 bytes in 1,024-byte sectors
  return layout;
}

VolumeWriter::Node &VolumeWriter::Ensure(const std::string &path, bool folder) {
  auto found = nodes_.find(path);
  if (found != nodes_.end()) return found->second;
  Node &parent = Ensure(Parent(path), true);
  parent.children.push_back(path);
  Node &node = nodes_[path];
  node.name = Leaf(path);
  node.folder = folder;
  return node;
}

void VolumeWriter::AddFile(const std::string &path, const Bytes &content, bool fragmented) {
  Node &node = Ensure(path, false);
  node.content = content;
  node.fragmented = fragmented;
}

void VolumeWriter::AddFolder(const std::string &path) { Ensure(path, true); }

void VolumeWriter::AddDeleted(const std::string &path, const Bytes &content) {
  Node &node = Ensure(path, false);
  node.content = content;
  node.deleted = true;
}

std::vector<uint32_t> VolumeWriter::Allocate(uint32_t count, bool fragmented) {
  std::vector<uint32_t> clusters;
  uint32_t step = fragmented ? 2 : 1;
  for (uint32_t i = 0; i < count; ++i) clusters.push_back(next_cluster_ + i * step);
  next_cluster_ += count * step;
  if (next_cluster_ > layout_.Clusters() + 2) throw std::length_error("the volume is full");
  if (fragmented) std::reverse(clusters.begin(), clusters.end());
  return clusters;
}

uint32_t ReadFat(const Bytes &volume, const Layout &layout, uint32_t cluster) {
  size_t fat = static_cast<size_t>(layout.reserved_sectors) * layout.bytes_per_sector;
  if (layout.FatBits() == 16) return volume[fat + cluster * 2] | (volume[fat + cluster * 2 + 1] << 8);
  size_t at = fat + cluster + cluster / 2;
  uint32_t pair = volume[at] | (volume[at + 1] << 8);
  return cluster & 1 ? pair >> 4 : pair & 0xFFF;
}

void WriteFat(Bytes *volume, const Layout &layout, uint32_t cluster, uint32_t value) {
  for (uint32_t copy = 0; copy < layout.fat_count; ++copy) {
    size_t fat = (static_cast<size_t>(layout.reserved_sectors) + copy * layout.sectors_per_fat) * layout.bytes_per_sector;
    unsigned char *v = volume->data();
    if (layout.FatBits() == 16) {
      PutLittle16(v + fat + cluster * 2, value);
      continue;
    }
    size_t at = fat + cluster + cluster / 2;
    uint32_t pair = v[at] | (v[at + 1] << 8);
    pair = cluster & 1 ? (pair & 0x000F) | ((value & 0xFFF) << 4) : (pair & 0xF000) | (value & 0xFFF);
    PutLittle16(v + at, pair);
  }
}

void VolumeWriter::WriteFolder(const std::string &path, Bytes *volume, uint32_t parent_cluster) {
  const Node &node = nodes_.at(path);
  const Placed &self = placed_[path];
  const uint32_t cluster_bytes = layout_.ClusterBytes();
  auto slot = [&](size_t index) -> unsigned char * {
    size_t byte = index * 32;
    if (path.empty()) return volume->data() + layout_.RootSector() * layout_.bytes_per_sector + byte;
    uint32_t cluster = self.clusters.at(byte / cluster_bytes);
    return volume->data() + (layout_.DataSector() + static_cast<size_t>(cluster - 2) * layout_.sectors_per_cluster) *
                                layout_.bytes_per_sector +
           byte % cluster_bytes;
  };
  size_t index = 0;
  if (!path.empty()) {
    EncodeEntry(slot(index++), ".", 0x10, self.first_cluster, 0);
    EncodeEntry(slot(index++), "..", 0x10, parent_cluster, 0);
  }
  for (const std::string &child_path : node.children) {
    const Node &child = nodes_.at(child_path);
    uint32_t bytes = child.folder ? static_cast<uint32_t>((2 + child.children.size()) * 32)
                                  : static_cast<uint32_t>(child.content.size());
    Placed &placed = placed_[child_path];
    placed.clusters = Allocate((bytes + cluster_bytes - 1) / cluster_bytes, child.fragmented);
    placed.first_cluster = placed.clusters.empty() ? 0 : placed.clusters[0];
    if (!child.deleted) {
      for (size_t i = 0; i < placed.clusters.size(); ++i) {
        uint32_t end = layout_.FatBits() == 16 ? 0xFFFF : 0xFFF;
        WriteFat(volume, layout_, placed.clusters[i], i + 1 < placed.clusters.size() ? placed.clusters[i + 1] : end);
      }
    }
    for (size_t i = 0; i < placed.clusters.size() && !child.folder; ++i) {
      size_t from = i * cluster_bytes, take = std::min<size_t>(cluster_bytes, child.content.size() - from);
      memcpy(volume->data() + (layout_.DataSector() + static_cast<size_t>(placed.clusters[i] - 2) *
                                                          layout_.sectors_per_cluster) *
                                  layout_.bytes_per_sector,
             child.content.data() + from, take);
    }
    unsigned char *entry = slot(index++);
    placed.entry_offset = static_cast<size_t>(entry - volume->data());
    EncodeEntry(entry, child.name, child.folder ? 0x10 : 0x20, placed.first_cluster, child.folder ? 0 : bytes);
    if (child.deleted) entry[0] = 0xE5;
    if (child.folder) WriteFolder(child_path, volume, self.first_cluster);
  }
  if (path.empty() && index > layout_.root_entries) throw std::length_error("the root folder is full");
}

Bytes VolumeWriter::Build() {
  Bytes volume(static_cast<size_t>(layout_.total_sectors) * layout_.bytes_per_sector, 0);
  unsigned char *boot = volume.data();
  if (layout_.human68k_boot_sector) {
    boot[0] = 0x60;
    boot[1] = 0x3C;
    memcpy(boot + 2, "Hudson soft 2.00", 16);
    PutBig16(boot + 0x12, layout_.bytes_per_sector);
    boot[0x14] = static_cast<unsigned char>(layout_.sectors_per_cluster);
    boot[0x15] = static_cast<unsigned char>(layout_.fat_count);
    PutBig16(boot + 0x16, layout_.reserved_sectors);
    PutBig16(boot + 0x18, layout_.root_entries);
    if (layout_.total_sectors < 0x10000) {
      PutBig16(boot + 0x1A, layout_.total_sectors);
    } else {
      PutBig32(boot + 0x1E, layout_.total_sectors);
    }
    boot[0x1C] = 0xFE;
    boot[0x1D] = static_cast<unsigned char>(layout_.sectors_per_fat);
  } else {
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    memcpy(boot + 3, "MSDOS5.0", 8);
    PutLittle16(boot + 0x0B, layout_.bytes_per_sector);
    boot[0x0D] = static_cast<unsigned char>(layout_.sectors_per_cluster);
    PutLittle16(boot + 0x0E, layout_.reserved_sectors);
    boot[0x10] = static_cast<unsigned char>(layout_.fat_count);
    PutLittle16(boot + 0x11, layout_.root_entries);
    if (layout_.total_sectors < 0x10000) {
      PutLittle16(boot + 0x13, layout_.total_sectors);
    } else {
      PutLittle32(boot + 0x20, layout_.total_sectors);  // 0x13 left 0: the long counts
    }
    boot[0x15] = 0xFE;
    PutLittle16(boot + 0x16, layout_.sectors_per_fat);
    boot[510] = 0x55;
    boot[511] = 0xAA;
  }
  WriteFat(&volume, layout_, 0, layout_.FatBits() == 16 ? 0xFFFE : 0xFFE);
  WriteFat(&volume, layout_, 1, layout_.FatBits() == 16 ? 0xFFFF : 0xFFF);
  next_cluster_ = 2;
  placed_.clear();
  placed_[""] = Placed();
  WriteFolder("", &volume, 0);
  return volume;
}

Bytes Xdf(const Bytes &volume) {
  Bytes image = volume;
  image.resize(static_cast<size_t>(kTwoHdTracks) * kTwoHdSectors * kTwoHdSectorBytes, 0);
  return image;
}

Bytes Dim(const Bytes &volume, const std::set<uint32_t> &missing_tracks) {
  Bytes floppy = Xdf(volume);
  Bytes image(256, 0);
  image[0] = 0;  // 2HD
  memcpy(image.data() + 0xAB, "DIFC HEADER  ", 13);
  const size_t track_bytes = kTwoHdSectors * kTwoHdSectorBytes;
  for (uint32_t track = 0; track < kTwoHdTracks; ++track) {
    if (missing_tracks.count(track)) continue;
    image[1 + track] = 1;
    image.insert(image.end(), floppy.begin() + track * track_bytes, floppy.begin() + (track + 1) * track_bytes);
  }
  return image;
}

Bytes D88(const Bytes &volume) {
  Bytes floppy = Xdf(volume);
  Bytes image(0x2B0, 0);
  memcpy(image.data(), "VEMLOT TEST", 11);
  image[0x1B] = 0x20;  // 2HD
  static const uint8_t kOrder[kTwoHdSectors] = {1, 4, 7, 2, 5, 8, 3, 6};
  for (uint32_t track = 0; track < kTwoHdTracks; ++track) {
    PutLittle32(image.data() + 0x20 + 4 * track, static_cast<uint32_t>(image.size()));
    for (uint32_t k = 0; k < kTwoHdSectors; ++k) {
      unsigned char header[16] = {};
      header[0] = static_cast<unsigned char>(track / 2);
      header[1] = static_cast<unsigned char>(track % 2);
      header[2] = kOrder[k];
      header[3] = 3;  // 1,024 bytes
      PutLittle16(header + 4, kTwoHdSectors);
      PutLittle16(header + 14, kTwoHdSectorBytes);
      image.insert(image.end(), header, header + 16);
      size_t from = (static_cast<size_t>(track) * kTwoHdSectors + kOrder[k] - 1) * kTwoHdSectorBytes;
      image.insert(image.end(), floppy.begin() + from, floppy.begin() + from + kTwoHdSectorBytes);
    }
  }
  PutLittle32(image.data() + 0x1C, static_cast<uint32_t>(image.size()));
  return image;
}

namespace {

// The partition table at `table` and the volumes after it, from 32 KB on.
Bytes HardDisk(Bytes image, size_t table, const std::vector<Bytes> &volumes, uint32_t others, size_t unit) {
  size_t position = 32 * 1024;
  image.resize(position, 0);
  memcpy(image.data() + table, "X68K", 4);
  size_t entry = table + 16;
  for (uint32_t i = 0; i < others; ++i, entry += 16) {
    memcpy(image.data() + entry, "OTHER OS", 8);
    PutBig32(image.data() + entry + 8, 0x123456);  // nowhere it could be read
    PutBig32(image.data() + entry + 12, 1);
  }
  for (const Bytes &volume : volumes) {
    memcpy(image.data() + entry, "Human68k", 8);
    PutBig32(image.data() + entry + 8, static_cast<uint32_t>(position / unit));
    PutBig32(image.data() + entry + 12, static_cast<uint32_t>((volume.size() + unit - 1) / unit));
    entry += 16;
    image.insert(image.end(), volume.begin(), volume.end());
    position = (image.size() + unit - 1) / unit * unit;
    image.resize(position, 0);
  }
  PutBig32(image.data() + table + 4, static_cast<uint32_t>(position / unit));
  return image;
}

}  // namespace

Bytes Hdf(const std::vector<Bytes> &volumes, uint32_t unit) { return HardDisk(Bytes(), 0x400, volumes, 0, unit); }

Bytes Hds(const std::vector<Bytes> &volumes, uint32_t others) {
  Bytes block0(0x800, 0);
  memcpy(block0.data(), "X68SCSI1", 8);
  PutBig16(block0.data() + 8, 512);  // the block size
  return HardDisk(block0, 0x800, volumes, others, 1024);
}

}  // namespace disk_fixture
