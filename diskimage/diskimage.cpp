#include "diskimage/diskimage.h"

#include <string.h>

#include "format/bytes.h"

namespace {

const size_t kBareTwoHdBytes = 77u * 2 * 8 * 1024;
const size_t kDimHeaderBytes = 0x100;
const uint32_t kDimTracks = 160;
const size_t kD88HeaderBytes = 0x2B0;
const size_t kD88SizeOffset = 0x1C;
const size_t kD88TableOffset = 0x20;
const size_t kD88SectorHeaderBytes = 16;
const size_t kScsiTableOffset = 0x800;
const size_t kSasiTableOffset = 0x400;
// Human68k counts partitions in 1,024-byte records; images written by tools
// that counted the disk's own 512- or 256-byte sectors are met too, so each
// unit is tried, in this order, until a boot sector is found.
const uint64_t kPartitionUnits[] = {1024, 512, 256};
const size_t kEntryBytes = 32;
// The parameter blocks end before byte 0x24; a boot sector shorter than this
// cannot be one.
const size_t kBootBytesRead = 0x24;

uint32_t ReadBigEndian32(const unsigned char *bytes) {
  return (static_cast<uint32_t>(ReadBigEndian16(bytes)) << 16) | ReadBigEndian16(bytes + 2);
}

uint32_t ReadLittleEndian16(const unsigned char *bytes) { return bytes[0] | (bytes[1] << 8); }

uint32_t ReadLittleEndian32(const unsigned char *bytes) {
  return ReadLittleEndian16(bytes) | (ReadLittleEndian16(bytes + 2) << 16);
}

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// True when `name` ends in `extension` (".HDF"), ASCII letters in any case.
bool HasExtension(const char *name, const char *extension) {
  if (!name) return false;
  size_t length = strlen(name), wanted = strlen(extension);
  if (length < wanted) return false;
  for (size_t i = 0; i < wanted; ++i) {
    char got = name[length - wanted + i];
    if (got >= 'a' && got <= 'z') got = static_cast<char>(got - ('a' - 'A'));
    if (got != extension[i]) return false;
  }
  return true;
}

struct BootParameters {
  uint32_t bytes_per_sector, sectors_per_cluster, fat_count, reserved_sectors, root_entries, total_sectors,
      sectors_per_fat;
};

BootParameters HumanParameters(const unsigned char *boot) {
  BootParameters p;
  p.bytes_per_sector = ReadBigEndian16(boot + 0x12);
  p.sectors_per_cluster = boot[0x14];
  p.fat_count = boot[0x15];
  p.reserved_sectors = ReadBigEndian16(boot + 0x16);
  p.root_entries = ReadBigEndian16(boot + 0x18);
  p.total_sectors = ReadBigEndian16(boot + 0x1A);
  if (p.total_sectors == 0) p.total_sectors = ReadBigEndian32(boot + 0x1E);
  p.sectors_per_fat = boot[0x1D];
  return p;
}

BootParameters DosParameters(const unsigned char *boot) {
  BootParameters p;
  p.bytes_per_sector = ReadLittleEndian16(boot + 0x0B);
  p.sectors_per_cluster = boot[0x0D];
  p.reserved_sectors = ReadLittleEndian16(boot + 0x0E);
  p.fat_count = boot[0x10];
  p.root_entries = ReadLittleEndian16(boot + 0x11);
  p.total_sectors = ReadLittleEndian16(boot + 0x13);
  if (p.total_sectors == 0) p.total_sectors = ReadLittleEndian32(boot + 0x20);
  p.sectors_per_fat = ReadLittleEndian16(boot + 0x16);
  return p;
}

// Fills `volume`'s layout from `p`; false when the numbers cannot describe a
// FAT file system (so the other form of parameter block is tried).
bool LayOut(const BootParameters &p, DiskVolume *volume) {
  if (p.bytes_per_sector < 128 || p.bytes_per_sector > 8192 || !IsPowerOfTwo(p.bytes_per_sector)) return false;
  if (!IsPowerOfTwo(p.sectors_per_cluster) || p.fat_count < 1 || p.fat_count > 4) return false;
  if (p.reserved_sectors < 1 || p.root_entries < 1 || p.sectors_per_fat < 1) return false;
  uint64_t root_sectors = (static_cast<uint64_t>(p.root_entries) * kEntryBytes + p.bytes_per_sector - 1) /
                          p.bytes_per_sector;
  uint64_t root_sector = p.reserved_sectors + static_cast<uint64_t>(p.fat_count) * p.sectors_per_fat;
  uint64_t data_sector = root_sector + root_sectors;
  if (p.total_sectors <= data_sector) return false;
  uint64_t clusters = (p.total_sectors - data_sector) / p.sectors_per_cluster;
  if (clusters == 0 || clusters > DISK_MAX_CLUSTERS) return false;
  uint32_t fat_bits = clusters < 4085 ? 12 : 16;
  // Clusters past the FAT's own entries could never be reached.
  uint64_t fat_entries = static_cast<uint64_t>(p.sectors_per_fat) * p.bytes_per_sector * 8 / fat_bits;
  if (fat_entries < 3) return false;
  if (clusters > fat_entries - 2) clusters = fat_entries - 2;
  volume->bytes_per_sector = p.bytes_per_sector;
  volume->sectors_per_cluster = p.sectors_per_cluster;
  volume->reserved_sectors = p.reserved_sectors;
  volume->fat_count = p.fat_count;
  volume->sectors_per_fat = p.sectors_per_fat;
  volume->root_entries = p.root_entries;
  volume->total_sectors = p.total_sectors;
  volume->root_sector = static_cast<uint32_t>(root_sector);
  volume->data_sector = static_cast<uint32_t>(data_sector);
  volume->cluster_count = static_cast<uint32_t>(clusters);
  volume->fat_bits = fat_bits;
  return true;
}

// Human68k's own boot sector starts with a 68000 branch (0x60); an MS-DOS
// one with an x86 jump. Where the branch says Human68k, its parameter block
// is tried first, so a stray MS-DOS-looking field cannot win.
bool ReadBootSector(const unsigned char *boot, DiskVolume *volume) {
  bool human_first = boot[0] == 0x60;
  if (human_first && LayOut(HumanParameters(boot), volume)) {
    volume->human68k_boot_sector = 1;
    return true;
  }
  if (LayOut(DosParameters(boot), volume)) {
    // Human68k's formatter writes MS-DOS's form of the block after its own name.
    volume->human68k_boot_sector = human_first && memcmp(boot + 3, "X68IPL30", 8) == 0;
    return true;
  }
  if (!human_first && LayOut(HumanParameters(boot), volume)) {
    volume->human68k_boot_sector = 1;
    return true;
  }
  return false;
}

bool IsLinear(const DiskImage *image) {
  return image->container == DISK_CONTAINER_XDF || image->container == DISK_CONTAINER_HDF ||
         image->container == DISK_CONTAINER_HDS;
}

// Reads exactly `bytes` at `offset` of the image: DISK_TRUNCATED where it
// ends first (a file that shrank since it was measured ends there too).
DiskResult ReadImage(const DiskImage *image, uint64_t offset, unsigned char *to, size_t bytes) {
  if (offset > image->size || image->size - offset < bytes) return DISK_TRUNCATED;
  if (bytes == 0) return DISK_OK;
  if (image->bytes) {
    memcpy(to, image->bytes + offset, bytes);
    return DISK_OK;
  }
  size_t got = 0;
  if (!image->source.read(image->source.context, offset, to, bytes, &got)) return DISK_READ_FAILED;
  return got == bytes ? DISK_OK : DISK_TRUNCATED;
}

// Finds where each sector of D88 track `track` lies, by the R of the headers
// the track holds, in whatever order it holds them: the image keeps one
// track's so, since a file's sectors run track after track.
void FindD88Track(DiskImage *image, uint32_t volume_index, uint32_t track) {
  if (image->track_volume == volume_index + 1 && image->track_held == track + 1) return;
  const DiskVolume *volume = &image->volumes[volume_index];
  image->track_volume = volume_index + 1;
  image->track_held = track + 1;
  memset(image->track_sector_at, 0, sizeof image->track_sector_at);
  const uint8_t missing = track < volume->track_count && volume->track_offset[track] == DISK_BAD_TRACK
                              ? DISK_BAD_CONTAINER
                              : DISK_SECTOR_MISSING;
  memset(image->track_sector_result, missing, sizeof image->track_sector_result);
  if (track >= volume->track_count || volume->track_offset[track] == 0 ||
      volume->track_offset[track] == DISK_BAD_TRACK) {
    return;
  }
  uint64_t position = volume->track_offset[track];
  unsigned char header[kD88SectorHeaderBytes];
  DiskResult read = ReadImage(image, position, header, sizeof header);
  uint32_t count = read == DISK_OK ? ReadLittleEndian16(header + 4) : 1;
  if (count > DISK_MAX_TRACK_SECTORS) count = DISK_MAX_TRACK_SECTORS;
  for (uint32_t k = 0; k < count; ++k) {
    if (k > 0) read = ReadImage(image, position, header, sizeof header);
    if (read != DISK_OK) {
      // Past a header that cannot be read, the sectors not yet found are its failure.
      for (uint32_t r = 0; r < DISK_MAX_TRACK_SECTORS; ++r) {
        if (image->track_sector_at[r] == 0) image->track_sector_result[r] = static_cast<uint8_t>(read);
      }
      return;
    }
    uint32_t data_bytes = ReadLittleEndian16(header + 14);
    uint32_t r = header[2];
    if (r >= 1 && image->track_sector_at[r - 1] == 0 && data_bytes >= volume->track_sector_bytes) {
      image->track_sector_at[r - 1] = position + kD88SectorHeaderBytes;
      image->track_sector_result[r - 1] = DISK_OK;
    }
    position += kD88SectorHeaderBytes + data_bytes;
  }
}

// Where volume `volume_index`'s sector `sector` (of `sector_bytes`) starts
// in the image, or `*why` when the image does not hold it whole. Reads
// nothing but a D88 track's sector headers.
DiskResult LocateSector(DiskImage *image, uint32_t volume_index, uint32_t sector, uint32_t sector_bytes,
                        uint64_t *offset) {
  const DiskVolume *volume = &image->volumes[volume_index];
  if (IsLinear(image)) {
    *offset = volume->offset + static_cast<uint64_t>(sector) * sector_bytes;
  } else {
    uint32_t track = sector / volume->sectors_per_track, index = sector % volume->sectors_per_track;
    if (track >= volume->track_count) return DISK_SECTOR_MISSING;
    if (image->container == DISK_CONTAINER_DIM) {
      if (volume->track_offset[track] == 0) return DISK_SECTOR_MISSING;
      *offset = volume->track_offset[track] + static_cast<uint64_t>(index) * volume->track_sector_bytes;
    } else {
      FindD88Track(image, volume_index, track);
      if (image->track_sector_result[index] != DISK_OK) {
        return static_cast<DiskResult>(image->track_sector_result[index]);
      }
      *offset = image->track_sector_at[index];
    }
  }
  if (*offset > image->size || image->size - *offset < sector_bytes) return DISK_TRUNCATED;
  return DISK_OK;
}

DiskResult ReadSectorBytes(DiskImage *image, uint32_t volume_index, uint32_t sector, uint32_t bytes,
                           unsigned char *out) {
  uint64_t offset = 0;
  DiskResult located = LocateSector(image, volume_index, sector, bytes, &offset);
  return located == DISK_OK ? ReadImage(image, offset, out, bytes) : located;
}

DiskResult OpenVolume(DiskImage *image, DiskVolume *geometry, uint64_t offset) {
  DiskVolume *volume = &image->volumes[image->volume_count];
  *volume = *geometry;
  volume->offset = offset;
  uint32_t first_bytes = IsLinear(image) ? static_cast<uint32_t>(kBootBytesRead) : volume->track_sector_bytes;
  if (first_bytes < kBootBytesRead || first_bytes > DISK_MAX_SECTOR_BYTES) return DISK_NO_FILE_SYSTEM;
  unsigned char boot[DISK_MAX_SECTOR_BYTES];
  // The reader's caches are of the volumes already open; this one is not yet.
  image->track_volume = 0;
  DiskResult read = ReadSectorBytes(image, image->volume_count, 0, first_bytes, boot);
  image->track_volume = 0;
  if (read != DISK_OK) return read;
  if (!ReadBootSector(boot, volume)) return DISK_NO_FILE_SYSTEM;
  // Tracks hold sectors of one size; a volume of another cannot be on them.
  if (!IsLinear(image) && volume->bytes_per_sector != volume->track_sector_bytes) return DISK_BAD_CONTAINER;
  ++image->volume_count;
  return DISK_OK;
}

DiskResult OpenPartitions(DiskImage *image, size_t table_offset) {
  unsigned char table[16 + 16 * DISK_MAX_VOLUMES];
  size_t table_bytes = image->size < table_offset ? 0
                       : image->size - table_offset < sizeof table ? static_cast<size_t>(image->size - table_offset)
                                                                   : sizeof table;
  if (table_bytes < 16 || ReadImage(image, table_offset, table, table_bytes) != DISK_OK ||
      memcmp(table, "X68K", 4) != 0) {
    return DISK_BAD_CONTAINER;
  }
  DiskResult first_failure = DISK_NO_FILE_SYSTEM;
  DiskVolume linear;
  memset(&linear, 0, sizeof linear);
  for (uint32_t i = 0; i < DISK_MAX_VOLUMES; ++i) {
    size_t at = 16 + 16 * i;
    if (at + 16 > table_bytes) break;
    const unsigned char *entry = table + at;
    if (memcmp(entry, "Human68k", 8) != 0) continue;
    uint64_t start = ReadBigEndian32(entry + 8) & 0xFFFFFFu;
    DiskResult result = DISK_NO_FILE_SYSTEM;
    for (uint64_t unit : kPartitionUnits) {
      result = OpenVolume(image, &linear, start * unit);
      if (result == DISK_OK) break;
    }
    if (result != DISK_OK && first_failure == DISK_NO_FILE_SYSTEM) first_failure = result;
  }
  return image->volume_count ? DISK_OK : first_failure;
}

DiskResult OpenDim(DiskImage *image) {
  static const struct {
    uint8_t media;
    uint32_t sectors, bytes;
  } kGeometries[] = {{0, 8, 1024}, {1, 9, 1024}, {2, 15, 512}, {3, 9, 1024}, {9, 18, 512}};
  unsigned char header[kDimHeaderBytes];
  if (ReadImage(image, 0, header, sizeof header) != DISK_OK) return DISK_BAD_CONTAINER;
  DiskVolume disk;
  memset(&disk, 0, sizeof disk);
  bool known = false;
  for (const auto &geometry : kGeometries) {
    if (geometry.media == header[0]) {
      disk.sectors_per_track = geometry.sectors;
      disk.track_sector_bytes = geometry.bytes;
      known = true;
    }
  }
  if (!known) return DISK_BAD_CONTAINER;
  uint64_t track_bytes = static_cast<uint64_t>(disk.sectors_per_track) * disk.track_sector_bytes;
  uint64_t position = kDimHeaderBytes;
  disk.track_count = kDimTracks;
  for (uint32_t track = 0; track < kDimTracks; ++track) {
    if (header[1 + track] == 0) continue;
    disk.track_offset[track] = position;
    position += track_bytes;
  }
  return OpenVolume(image, &disk, 0);
}

// Whether a D88 header's disk-size field and first track offset are sane
// for a disk that starts `rest` bytes before the image's end.
bool SaneD88Header(const unsigned char *header, uint64_t rest) {
  uint32_t declared = ReadLittleEndian32(header + kD88SizeOffset);
  uint32_t first = ReadLittleEndian32(header + kD88TableOffset);
  // Writers leave room for 160 or 164 tracks; a disk holds at least its header and a sector.
  return first >= kD88TableOffset + 4 * 160 && first <= kD88HeaderBytes && first < rest &&
         declared >= kD88HeaderBytes + kD88SectorHeaderBytes;
}

bool LooksLikeD88(const unsigned char *bytes, size_t head_bytes, uint64_t size) {
  if (head_bytes < kD88HeaderBytes) return false;
  // Larger than the file: the image was cut short. Smaller: more disks
  // follow, each at least a header.
  uint32_t declared = ReadLittleEndian32(bytes + kD88SizeOffset);
  return SaneD88Header(bytes, size) && (declared >= size || size - declared >= kD88HeaderBytes);
}

// One disk of a D88 image, starting at `start`, as the next volume.
DiskResult OpenD88Disk(DiskImage *image, uint64_t start, const unsigned char *header) {
  DiskVolume disk;
  memset(&disk, 0, sizeof disk);
  const uint32_t disk_bytes = ReadLittleEndian32(header + kD88SizeOffset);
  const uint32_t first = ReadLittleEndian32(header + kD88TableOffset);
  disk.track_count = (first - kD88TableOffset) / 4;
  if (disk.track_count > DISK_MAX_TRACKS) disk.track_count = DISK_MAX_TRACKS;
  for (uint32_t track = 0; track < disk.track_count; ++track) {
    uint32_t offset = ReadLittleEndian32(header + kD88TableOffset + 4 * track);
    // An offset into the header or past the disk names no track; the other
    // tracks still read. A track past the end of a file cut short is kept:
    // its sectors are found truncated when read.
    disk.track_offset[track] = offset != 0 && (offset < first || offset >= disk_bytes) ? DISK_BAD_TRACK : offset;
  }
  unsigned char sector[kD88SectorHeaderBytes];
  DiskResult read = ReadImage(image, start + first, sector, sizeof sector);
  if (read != DISK_OK) return read;
  // The first sector of track 0 gives the geometry: N codes 128 << N bytes.
  if (sector[3] > 6) return DISK_BAD_CONTAINER;
  disk.track_sector_bytes = 128u << sector[3];
  disk.sectors_per_track = ReadLittleEndian16(sector + 4);
  if (disk.sectors_per_track == 0 || disk.sectors_per_track > 255) return DISK_BAD_CONTAINER;
  // Offsets count from the disk's start.
  for (uint32_t track = 0; track < disk.track_count; ++track) {
    if (disk.track_offset[track] != 0 && disk.track_offset[track] != DISK_BAD_TRACK) disk.track_offset[track] += start;
  }
  return OpenVolume(image, &disk, 0);
}

// Every disk of a D88 image, back to back, each a volume: the first
// failure of a disk that cannot be read unless another can.
DiskResult OpenD88(DiskImage *image) {
  DiskResult first_failure = DISK_OK;
  uint64_t start = 0;
  for (uint32_t disk = 0; disk < DISK_MAX_VOLUMES && start < image->size; ++disk) {
    unsigned char header[kD88HeaderBytes];
    if (image->size - start < sizeof header || ReadImage(image, start, header, sizeof header) != DISK_OK ||
        (disk > 0 && !SaneD88Header(header, image->size - start))) {
      break;  // what follows the last disk is no disk
    }
    DiskResult result = OpenD88Disk(image, start, header);
    if (result != DISK_OK && first_failure == DISK_OK) first_failure = result;
    start += ReadLittleEndian32(header + kD88SizeOffset);
  }
  return image->volume_count ? DISK_OK : first_failure == DISK_OK ? DISK_BAD_CONTAINER : first_failure;
}

// The FAT of `volume_index`, read into the image once for all its entries:
// the bytes that number its clusters, and for each sector of them whether it
// could be read.
void LoadFat(DiskImage *image, uint32_t volume_index) {
  if (image->fat_volume == volume_index + 1) return;
  const DiskVolume *volume = &image->volumes[volume_index];
  const uint64_t entries = static_cast<uint64_t>(volume->cluster_count) + 2;
  const uint64_t needed = volume->fat_bits == 12 ? entries * 3 / 2 + 1 : entries * 2;
  const uint32_t sectors = static_cast<uint32_t>((needed + volume->bytes_per_sector - 1) / volume->bytes_per_sector);
  for (uint32_t s = 0; s < sectors && s < DISK_FAT_SECTORS; ++s) {
    if (static_cast<uint64_t>(s) * volume->bytes_per_sector + volume->bytes_per_sector > sizeof image->fat) break;
    image->fat_sector_result[s] = static_cast<uint8_t>(ReadSectorBytes(
        image, volume_index, volume->reserved_sectors + s, volume->bytes_per_sector,
        image->fat + static_cast<size_t>(s) * volume->bytes_per_sector));
  }
  image->fat_volume = volume_index + 1;
}

// Reads FAT entry `cluster` of `volume` into `*next`.
DiskResult ReadFatEntry(DiskImage *image, uint32_t volume_index, uint32_t cluster, uint32_t *next) {
  LoadFat(image, volume_index);
  const DiskVolume *volume = &image->volumes[volume_index];
  uint64_t byte = volume->fat_bits == 12 ? cluster + cluster / 2 : static_cast<uint64_t>(cluster) * 2;
  for (uint64_t at = byte; at < byte + 2; ++at) {
    DiskResult read = static_cast<DiskResult>(image->fat_sector_result[at / volume->bytes_per_sector]);
    if (read != DISK_OK) return read;
  }
  uint32_t value = ReadLittleEndian16(image->fat + byte);
  if (volume->fat_bits == 12) value = cluster & 1 ? value >> 4 : value & 0xFFF;
  *next = value;
  return DISK_OK;
}

bool IsChainEnd(const DiskVolume *volume, uint32_t value) {
  return value >= (volume->fat_bits == 12 ? 0xFF8u : 0xFFF8u);
}

uint64_t ClusterBytes(const DiskVolume *volume) {
  return static_cast<uint64_t>(volume->bytes_per_sector) * volume->sectors_per_cluster;
}

uint32_t ClusterSector(const DiskVolume *volume, uint32_t cluster) {
  return volume->data_sector + (cluster - 2) * volume->sectors_per_cluster;
}

// Follows the chain from `first` one cluster at a time: `step` gets each
// cluster in order and returns non-zero to stop early. Stops on the chain's
// end marker, or with an error on a cluster outside the volume or a free or
// bad one; never takes more than cluster_count steps, so a loop ends too
// (as DISK_CHAIN_LOOPS: no chain of distinct clusters is longer).
template <typename Step>
DiskResult FollowChain(DiskImage *image, uint32_t volume_index, uint32_t first, Step step) {
  const DiskVolume *volume = &image->volumes[volume_index];
  uint32_t cluster = first;
  for (uint32_t steps = 0; steps <= volume->cluster_count; ++steps) {
    if (cluster < 2 || cluster >= volume->cluster_count + 2) return DISK_CHAIN_OUTSIDE;
    DiskResult stepped = step(cluster);
    if (stepped != DISK_OK) return stepped;
    uint32_t next = 0;
    DiskResult read = ReadFatEntry(image, volume_index, cluster, &next);
    if (read != DISK_OK) return read;
    if (IsChainEnd(volume, next)) return DISK_OK;
    if (next == 0 || next == (volume->fat_bits == 12 ? 0xFF7u : 0xFFF7u)) return DISK_CHAIN_BROKEN;
    cluster = next;
  }
  return DISK_CHAIN_LOOPS;
}

// One bit a cluster: taken by an entry already walked.
struct ClusterMap {
  uint8_t bits[(DISK_MAX_CLUSTERS + 2 + 7) / 8];
  bool Taken(uint32_t cluster) const { return bits[cluster >> 3] & (1u << (cluster & 7)); }
  void Take(uint32_t cluster) { bits[cluster >> 3] |= static_cast<uint8_t>(1u << (cluster & 7)); }
};

// Checks the chain of an entry of `size` bytes and takes its clusters. A
// cluster found taken is this chain's own (a loop) or another's (a cross).
DiskResult CheckChain(DiskImage *image, uint32_t volume_index, uint32_t first, uint32_t size, bool is_folder,
                      ClusterMap *map) {
  if (first == 0) return size == 0 ? DISK_OK : DISK_SIZE_PAST_CHAIN;
  uint64_t clusters = 0;
  uint32_t repeated = 0;
  DiskResult result = FollowChain(image, volume_index, first, [&](uint32_t cluster) {
    if (map->Taken(cluster)) {
      repeated = cluster;
      return DISK_CHAIN_CROSSES;
    }
    map->Take(cluster);
    // The sectors holding its bytes (all of a folder's) must be in the image,
    // so that the entry reads back whole.
    const DiskVolume *volume = &image->volumes[volume_index];
    uint64_t before = clusters * ClusterBytes(volume);
    for (uint32_t s = 0; s < volume->sectors_per_cluster; ++s) {
      if (!is_folder && before + static_cast<uint64_t>(s) * volume->bytes_per_sector >= size) break;
      uint64_t offset = 0;
      DiskResult where = LocateSector(image, volume_index, ClusterSector(volume, cluster) + s,
                                      volume->bytes_per_sector, &offset);
      if (where != DISK_OK) return where;
    }
    ++clusters;
    return DISK_OK;
  });
  if (result == DISK_CHAIN_CROSSES) {
    uint64_t seen = 0;
    bool own = false;
    FollowChain(image, volume_index, first, [&](uint32_t cluster) {
      if (seen++ == clusters) return DISK_STOPPED;
      if (cluster == repeated) own = true;
      return DISK_OK;
    });
    return own ? DISK_CHAIN_LOOPS : DISK_CHAIN_CROSSES;
  }
  if (result != DISK_OK) return result;
  if (clusters * ClusterBytes(&image->volumes[volume_index]) < size) return DISK_SIZE_PAST_CHAIN;
  return DISK_OK;
}

struct Walk {
  DiskImage *image;
  int (*visit)(void *context, const DiskEntry *entry);
  void *context;
  uint32_t volume;
  ClusterMap map;
  uint32_t ancestors[DISK_MAX_DEPTH + 1];  // first clusters of the folders being walked; 0 the root
  DiskEntry entry;                          // the entry being handed over
  char folder[DISK_PATH_BYTES];             // the path of the folder being walked
};

// "NAME" + extended part, trailing spaces off, "." + extension when there is one.
void EntryName(const unsigned char *raw, char name[DISK_NAME_BYTES]) {
  size_t length = 0;
  for (int i = 0; i < 8; ++i) name[length++] = static_cast<char>(raw[i]);
  // A continuation is Human68k's; bytes below 0x20 there are MS-DOS tools'
  // case flags (mtools, Windows NT), which hold no name.
  if (raw[0x0C] >= 0x20) {
    for (int i = 0; i < 10 && raw[0x0C + i] != 0; ++i) name[length++] = static_cast<char>(raw[0x0C + i]);
  }
  while (length > 0 && name[length - 1] == ' ') --length;
  // A first byte 0x05 stands for 0xE5, a Shift-JIS lead byte that would
  // otherwise read as "deleted".
  if (length > 0 && raw[0] == 0x05) name[0] = static_cast<char>(0xE5);
  size_t extension = 3;
  while (extension > 0 && raw[8 + extension - 1] == ' ') --extension;
  if (extension > 0) {
    name[length++] = '.';
    for (size_t i = 0; i < extension; ++i) name[length++] = static_cast<char>(raw[8 + i]);
  }
  name[length] = 0;
}

bool IsDotEntry(const unsigned char *raw) {
  return memcmp(raw, ".          ", 11) == 0 || memcmp(raw, "..         ", 11) == 0;
}

DiskResult WalkFolder(Walk *walk, uint32_t first_cluster, uint32_t depth);

enum EntryTaken { FOLDER_ENDS, ENTRY_TAKEN, WALK_STOPPED };

// One raw entry of the folder being walked.
EntryTaken TakeEntry(Walk *walk, const unsigned char *raw, uint32_t depth) {
  if (raw[0] == 0x00) return FOLDER_ENDS;
  if (raw[0] == 0xE5 || (raw[0x0B] & DISK_ATTRIBUTE_VOLUME) || IsDotEntry(raw)) return ENTRY_TAKEN;
  DiskEntry *entry = &walk->entry;
  memset(entry, 0, sizeof *entry);
  entry->volume = walk->volume;
  EntryName(raw, entry->name);
  memcpy(entry->folder, walk->folder, sizeof entry->folder);
  entry->depth = depth;
  entry->attributes = raw[0x0B];
  entry->time = static_cast<uint16_t>(ReadLittleEndian16(raw + 0x16));
  entry->date = static_cast<uint16_t>(ReadLittleEndian16(raw + 0x18));
  entry->first_cluster = ReadLittleEndian16(raw + 0x1A);
  bool folder = entry->attributes & DISK_ATTRIBUTE_FOLDER;
  entry->size = folder ? 0 : ReadLittleEndian32(raw + 0x1C);
  entry->result = DISK_OK;
  if (folder) {
    for (uint32_t level = 0; level <= depth; ++level) {
      if (walk->ancestors[level] == entry->first_cluster) entry->result = DISK_FOLDER_IN_ITSELF;
    }
    if (entry->result == DISK_OK && depth + 1 > DISK_MAX_DEPTH) entry->result = DISK_TOO_DEEP;
  }
  if (entry->result == DISK_OK) {
    entry->result = CheckChain(walk->image, walk->volume, entry->first_cluster, entry->size, folder, &walk->map);
  }
  if (walk->visit(walk->context, entry)) return WALK_STOPPED;
  if (!folder || entry->result != DISK_OK) return ENTRY_TAKEN;

  size_t length = strlen(walk->folder);
  size_t name_length = strlen(entry->name);
  if (length) walk->folder[length] = '/';
  memcpy(walk->folder + length + (length ? 1 : 0), entry->name, name_length + 1);
  walk->ancestors[depth + 1] = entry->first_cluster;
  DiskResult inside = WalkFolder(walk, entry->first_cluster, depth + 1);
  walk->folder[length] = 0;
  return inside == DISK_STOPPED ? WALK_STOPPED : ENTRY_TAKEN;
}

// The folder sector `sector` in the image's sector buffer, read again only
// when a walk into a sub-folder has put another there.
DiskResult HoldFolderSector(Walk *walk, uint32_t sector) {
  DiskImage *image = walk->image;
  if (image->sector_volume == walk->volume + 1 && image->sector_held == sector + 1) return DISK_OK;
  image->sector_volume = 0;
  DiskResult read = ReadSectorBytes(image, walk->volume, sector, image->volumes[walk->volume].bytes_per_sector,
                                    image->sector);
  if (read != DISK_OK) return read;
  image->sector_volume = walk->volume + 1;
  image->sector_held = sector + 1;
  return DISK_OK;
}

// The entries of folder sector `sector`, `count` of them at most.
DiskResult TakeSector(Walk *walk, uint32_t sector, uint32_t count, uint32_t depth, bool *ended) {
  for (uint32_t i = 0; i < count; ++i) {
    DiskResult held = HoldFolderSector(walk, sector);
    if (held != DISK_OK) return held;
    unsigned char raw[kEntryBytes];
    memcpy(raw, walk->image->sector + i * kEntryBytes, sizeof raw);
    EntryTaken taken = TakeEntry(walk, raw, depth);
    if (taken == WALK_STOPPED) return DISK_STOPPED;
    if (taken == FOLDER_ENDS) {
      *ended = true;
      return DISK_OK;
    }
  }
  return DISK_OK;
}

// The entries of the root (first_cluster 0) or of a sub-folder whose chain
// is already checked.
DiskResult WalkFolder(Walk *walk, uint32_t first_cluster, uint32_t depth) {
  const DiskVolume *volume = &walk->image->volumes[walk->volume];
  uint32_t per_sector = volume->bytes_per_sector / kEntryBytes;
  bool ended = false;
  if (first_cluster == 0) {
    uint32_t sectors = (volume->root_entries + per_sector - 1) / per_sector;
    for (uint32_t s = 0; s < sectors && !ended; ++s) {
      uint32_t left = volume->root_entries - s * per_sector;
      DiskResult taken = TakeSector(walk, volume->root_sector + s, left < per_sector ? left : per_sector, depth, &ended);
      if (taken != DISK_OK) return taken;
    }
    return DISK_OK;
  }
  DiskResult result = FollowChain(walk->image, walk->volume, first_cluster, [&](uint32_t cluster) {
    for (uint32_t s = 0; s < volume->sectors_per_cluster; ++s) {
      DiskResult taken = TakeSector(walk, ClusterSector(volume, cluster) + s, per_sector, depth, &ended);
      if (taken != DISK_OK) return taken;
      if (ended) return DISK_STOPPED;
    }
    return DISK_OK;
  });
  return result == DISK_STOPPED && ended ? DISK_OK : result;
}

// Recognises the container of the image set up in `image` and opens its volumes.
DiskResult OpenContainer(DiskImage *image, const char *name) {
  unsigned char head[DISK_HEAD_BYTES];
  size_t head_bytes = image->size < DISK_HEAD_BYTES ? static_cast<size_t>(image->size) : DISK_HEAD_BYTES;
  DiskResult read = ReadImage(image, 0, head, head_bytes);
  if (read != DISK_OK) return read == DISK_TRUNCATED ? DISK_NOT_AN_IMAGE : read;
  DiskResult recognised = DiskRecognise(head, head_bytes, image->size, name, &image->container);
  if (recognised != DISK_OK) return recognised;
  switch (image->container) {
    case DISK_CONTAINER_HDS:
      return OpenPartitions(image, kScsiTableOffset);
    case DISK_CONTAINER_DIM:
      return OpenDim(image);
    case DISK_CONTAINER_D88:
      return OpenD88(image);
    case DISK_CONTAINER_HDF:
      return OpenPartitions(image, kSasiTableOffset);
    case DISK_CONTAINER_XDF:
      break;
  }
  DiskVolume linear;
  memset(&linear, 0, sizeof linear);
  return OpenVolume(image, &linear, 0);
}

}  // namespace

const char *DiskResultText(DiskResult result) {
  switch (result) {
    case DISK_OK:
      return "ok";
    case DISK_NOT_AN_IMAGE:
      return "not a disk image this reader knows (XDF, DIM, D88, HDF, HDS)";
    case DISK_BAD_CONTAINER:
      return "the disk image's header or partition table is damaged";
    case DISK_NO_FILE_SYSTEM:
      return "no Human68k file system where the volume starts";
    case DISK_TRUNCATED:
      return "the disk image is truncated: it ends before a sector the file system uses";
    case DISK_SECTOR_MISSING:
      return "it lies in a track or sector the disk image leaves out";
    case DISK_CHAIN_LOOPS:
      return "its cluster chain loops back on itself";
    case DISK_CHAIN_OUTSIDE:
      return "its cluster chain runs past the end of the file system";
    case DISK_CHAIN_CROSSES:
      return "its cluster chain crosses another file's";
    case DISK_CHAIN_BROKEN:
      return "its cluster chain ends in a free or bad cluster";
    case DISK_SIZE_PAST_CHAIN:
      return "its size is larger than its cluster chain";
    case DISK_FOLDER_IN_ITSELF:
      return "the folder contains itself";
    case DISK_TOO_DEEP:
      return "folders nested too deeply";
    case DISK_BUFFER_TOO_SMALL:
      return "the buffer is smaller than the file";
    case DISK_STOPPED:
      return "stopped";
    case DISK_READ_FAILED:
      return "the disk image cannot be read";
  }
  return "unknown failure";
}

const char *DiskContainerText(DiskContainer container) {
  switch (container) {
    case DISK_CONTAINER_XDF:
      return "XDF (2HD floppy)";
    case DISK_CONTAINER_DIM:
      return "DIM (floppy)";
    case DISK_CONTAINER_D88:
      return "D88 (floppy)";
    case DISK_CONTAINER_HDF:
      return "HDF (SASI hard disk)";
    case DISK_CONTAINER_HDS:
      return "HDS (SCSI hard disk)";
  }
  return "disk image";
}

DiskResult DiskRecognise(const unsigned char *head, size_t head_bytes, uint64_t size, const char *name,
                         DiskContainer *container) {
  if (head_bytes >= 8 && memcmp(head, "X68SCSI1", 8) == 0) {
    *container = DISK_CONTAINER_HDS;
  } else if (head_bytes >= kDimHeaderBytes && memcmp(head + 0xAB, "DIFC HEADER", 11) == 0) {
    *container = DISK_CONTAINER_DIM;
  } else if (LooksLikeD88(head, head_bytes, size)) {
    *container = DISK_CONTAINER_D88;
  } else if (head_bytes >= kSasiTableOffset + 16 && memcmp(head + kSasiTableOffset, "X68K", 4) == 0) {
    *container = DISK_CONTAINER_HDF;
  } else if (size == kBareTwoHdBytes || ((HasExtension(name, ".XDF") || HasExtension(name, ".HDM")) && size > 0)) {
    // A bare floppy has nothing to know it by but its size, or, cut short,
    // the name it was given.
    *container = DISK_CONTAINER_XDF;
  } else if (HasExtension(name, ".HDF") || HasExtension(name, ".HDS")) {
    // Named as a hard disk but without its table: damaged, not something else.
    *container = DISK_CONTAINER_HDF;
  } else {
    return DISK_NOT_AN_IMAGE;
  }
  return DISK_OK;
}

DiskResult DiskOpenSource(DiskSource source, uint64_t size, const char *name, DiskImage *image) {
  memset(image, 0, sizeof *image);
  image->source = source;
  image->size = size;
  return OpenContainer(image, name);
}

DiskResult DiskOpen(const unsigned char *bytes, size_t size, const char *name, DiskImage *image) {
  memset(image, 0, sizeof *image);
  image->bytes = bytes;
  image->size = size;
  return OpenContainer(image, name);
}

DiskResult DiskReadSector(DiskImage *image, uint32_t volume, uint32_t sector, unsigned char *out) {
  if (volume >= image->volume_count) return DISK_SECTOR_MISSING;
  return ReadSectorBytes(image, volume, sector, image->volumes[volume].bytes_per_sector, out);
}

DiskResult DiskWalk(DiskImage *image, int (*visit)(void *context, const DiskEntry *entry), void *context) {
  Walk walk;
  walk.image = image;
  walk.visit = visit;
  walk.context = context;
  DiskResult first_failure = DISK_OK;
  for (uint32_t v = 0; v < image->volume_count; ++v) {
    walk.volume = v;
    memset(walk.map.bits, 0, sizeof walk.map.bits);
    walk.ancestors[0] = 0;
    walk.folder[0] = 0;
    DiskResult result = WalkFolder(&walk, 0, 0);
    if (result == DISK_STOPPED) return result;
    // One volume's damage leaves the others readable.
    if (first_failure == DISK_OK) first_failure = result;
  }
  return first_failure;
}

DiskResult DiskReadFilePart(DiskImage *image, const DiskEntry *entry, uint64_t offset, unsigned char *out,
                            size_t bytes) {
  if (offset > entry->size || entry->size - offset < bytes) return DISK_BUFFER_TOO_SMALL;
  if (entry->volume >= image->volume_count) return DISK_SECTOR_MISSING;
  if (bytes == 0) return DISK_OK;
  if (entry->first_cluster == 0) return DISK_SIZE_PAST_CHAIN;
  const DiskVolume *volume = &image->volumes[entry->volume];
  const uint64_t cluster_bytes = ClusterBytes(volume), end = offset + bytes;
  // Sectors that lie one after another in the image are read as one run.
  uint64_t run_at = 0, run_bytes = 0, position = 0;  // position: the file's byte at the cluster's start
  size_t copied = 0;
  auto flush = [&]() {
    DiskResult read = ReadImage(image, run_at, out + copied, static_cast<size_t>(run_bytes));
    copied += static_cast<size_t>(run_bytes);
    run_bytes = 0;
    return read;
  };
  DiskResult result = FollowChain(image, entry->volume, entry->first_cluster, [&](uint32_t cluster) {
    for (uint32_t s = 0; s < volume->sectors_per_cluster; ++s) {
      const uint64_t start = position + static_cast<uint64_t>(s) * volume->bytes_per_sector;
      if (start >= end) break;
      if (start + volume->bytes_per_sector <= offset) continue;
      uint64_t at = 0;
      DiskResult where =
          LocateSector(image, entry->volume, ClusterSector(volume, cluster) + s, volume->bytes_per_sector, &at);
      if (where != DISK_OK) return where;
      const uint64_t from = start < offset ? offset - start : 0;
      const uint64_t stop = start + volume->bytes_per_sector < end ? start + volume->bytes_per_sector : end;
      if (run_bytes && run_at + run_bytes != at + from) {
        DiskResult read = flush();
        if (read != DISK_OK) return read;
      }
      if (!run_bytes) run_at = at + from;
      run_bytes += stop - (start + from);
    }
    position += cluster_bytes;
    return position >= end ? DISK_STOPPED : DISK_OK;
  });
  if (result != DISK_OK && result != DISK_STOPPED) return result;
  if (run_bytes) {
    DiskResult read = flush();
    if (read != DISK_OK) return read;
  }
  return copied == bytes ? DISK_OK : DISK_SIZE_PAST_CHAIN;
}

DiskResult DiskReadFile(DiskImage *image, const DiskEntry *entry, unsigned char *out, size_t out_bytes) {
  if (entry->size > out_bytes) return DISK_BUFFER_TOO_SMALL;
  if (entry->volume >= image->volume_count) return DISK_SECTOR_MISSING;
  return DiskReadFilePart(image, entry, 0, out, entry->size);
}
