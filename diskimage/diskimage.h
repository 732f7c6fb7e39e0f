// Reading the files inside X680x0 disk images: the container (a floppy or a
// hard disk image) and the Human68k file system on it. It does no I/O of its
// own: the image's bytes come from the caller, either all in memory
// (DiskOpen) or through a source the caller reads from, a pread of the bytes
// asked for (DiskOpenSource), so an image larger than memory is read by its
// structure, a few sectors at a time. Nothing here opens, allocates or writes
// anything but the records the caller hands in. Read-only.
//
// Containers, and how each is known:
//
//   XDF  a bare 2HD floppy: 77 cylinders x 2 heads x 8 sectors of 1,024
//        bytes, 1,261,568 bytes, cylinder by cylinder, head 0 before head 1.
//        Known by its size alone (it has no header); so is a bare 2HD ".HDM".
//
//   DIM  a 256-byte header, then the tracks the header marks present:
//          0x00      media type: 0 2HD (8 x 1,024), 1 2HS (9 x 1,024),
//                    2 2HC (15 x 512), 3 2HDE (9 x 1,024), 9 2HQ (18 x 512)
//          0x01-0xA0 one byte a track (cylinder * 2 + head), non-zero: present
//          0xAB-0xB7 "DIFC HEADER  "
//          0x100     the present tracks, in order, each whole
//        Known by the "DIFC HEADER" text. A sector in a missing track cannot
//        be read (DISK_SECTOR_MISSING).
//
//   D88  (also .88D) a 0x2B0-byte header, then tracks of sectors that carry
//        headers of their own; all numbers little-endian:
//          0x00  name (17 bytes)          0x1A  write-protect
//          0x1B  media (0x20: 2HD)        0x1C  disk size in bytes (4)
//          0x20  164 track offsets (4 each, from the disk's start; 0: no such track)
//        each sector: a 16-byte header, then its data:
//          +0 C  +1 H  +2 R  +3 N  +4 sectors in the track (2)  +6 density
//          +7 deleted mark  +8 status  +9..+13 reserved  +14 data bytes (2)
//        Known by a sane disk-size field and first track offset. A file
//        shorter than its disk-size field is a D88 cut short, whose sectors
//        past its end are DISK_TRUNCATED; one longer holds several disks back
//        to back (as emulators save a set), each its own volume. A track
//        offset inside the header or past the disk's end makes that track's
//        sectors DISK_BAD_CONTAINER, and the other tracks still read. Logical
//        sector s of a track is the one whose R is s + 1, wherever the track
//        holds it.
//
//   HDF  a SASI hard disk of 256-byte sectors with the Human68k partition
//        table at byte 0x400. Known by that table's "X68K"; a file named
//        ".HDF" or ".HDS" without it is a damaged hard disk image.
//
//   HDS  (also .HDM) a SCSI hard disk: block 0 begins "X68SCSI1", the
//        partition table is at byte 0x800. Known by "X68SCSI1".
//
//   The partition table of both hard disks (big-endian):
//          +0x00 "X68K"   +0x04 three longs (sizes the formatter recorded)
//          +0x10 up to 15 entries of 16 bytes:
//                +0 name (8 bytes, "Human68k" for ours)
//                +8 long: high byte flags, low 24 bits the start
//                +12 long: the length
//          start and length in units of 1,024 bytes (where no boot sector is
//          found there, 512 and then 256, as some tools wrote them). Every
//          "Human68k" entry is one volume; other entries are skipped.
//
// The file system of each volume: its first sector is a boot sector whose
// parameter block is read in either of two forms:
//   Human68k's (68000 order, big-endian), from offset 0x12:
//          +0x12 bytes a sector (2)   +0x14 sectors a cluster (1)
//          +0x15 FATs (1)             +0x16 reserved sectors (2)
//          +0x18 root entries (2)     +0x1A total sectors (2; 0: the long at +0x1E)
//          +0x1C media (1)            +0x1D sectors a FAT (1)
//          the usual 2HD floppy: 1,024 / 1 / 2 / 1 / 192 / 1232 / 0xFE / 2
//   MS-DOS's (little-endian, as mtools and PC tools write it), from 0x0B,
//          taken when its fields are sane and Human68k's are not. Human68k's
//          own formatter writes this form too, after a 68000 branch and the
//          name "X68IPL30" at +0x03: such a sector is Human68k's.
// The FAT is 12-bit below 4,085 clusters, else 16-bit, as on MS-DOS; FAT
// entries and folder entries are in MS-DOS's byte order (little-endian).
// A folder entry, 32 bytes:
//          +0x00 name (8, space-padded; 0xE5 first: deleted, 0x00: the end)
//          +0x08 extension (3, space-padded)
//          +0x0B attributes          +0x0C name continued (10, NUL-padded)
//          (MS-DOS tools such as mtools, like Windows NT, keep case flags in
//          +0x0C instead: a continuation whose first byte is below 0x20 holds
//          no name, and the name is the 8 + 3 alone, as Human68k shows it.)
//          +0x16 time (2)  +0x18 date (2)  +0x1A first cluster (2)  +0x1C size (4)
// Names are Shift-JIS bytes, up to 18 + 3; they are handed on as bytes.
#ifndef VEMLOT_DISKIMAGE_DISKIMAGE_H
#define VEMLOT_DISKIMAGE_DISKIMAGE_H

#include <stddef.h>
#include <stdint.h>

enum DiskResult {
  DISK_OK = 0,
  DISK_NOT_AN_IMAGE,        // no container this reader knows
  DISK_BAD_CONTAINER,       // a container whose header or table contradicts itself
  DISK_NO_FILE_SYSTEM,      // no Human68k (or MS-DOS) boot sector where the volume starts
  DISK_TRUNCATED,           // the image ends before a sector the file system needs
  DISK_SECTOR_MISSING,      // the sector lies in a track or sector the image leaves out
  DISK_CHAIN_LOOPS,         // a cluster chain comes back to itself
  DISK_CHAIN_OUTSIDE,       // a cluster chain names a cluster the file system does not have
  DISK_CHAIN_CROSSES,       // a cluster chain runs into clusters another file holds
  DISK_CHAIN_BROKEN,        // a cluster chain ends in a free or bad cluster
  DISK_SIZE_PAST_CHAIN,     // a file's size is larger than its cluster chain holds
  DISK_FOLDER_IN_ITSELF,    // a folder names itself or a folder above it as a sub-folder
  DISK_TOO_DEEP,            // folders nested deeper than DISK_MAX_DEPTH
  DISK_BUFFER_TOO_SMALL,    // the caller's buffer is smaller than the file
  DISK_STOPPED,             // the caller's visitor asked to stop
  DISK_READ_FAILED,         // the caller's source failed a read
};

// The words a user is told for `result`; never NULL, static storage.
const char *DiskResultText(DiskResult result);

enum DiskContainer {
  DISK_CONTAINER_XDF = 0,
  DISK_CONTAINER_DIM,
  DISK_CONTAINER_D88,
  DISK_CONTAINER_HDF,
  DISK_CONTAINER_HDS,
};

// "XDF (2HD floppy)", "DIM (floppy)", ...; never NULL.
const char *DiskContainerText(DiskContainer container);

// A DIM header has room for 160 tracks; a D88 header for 164. 164 covers both.
#define DISK_MAX_TRACKS 164
// A hard disk's partition table has room for 15 entries.
#define DISK_MAX_VOLUMES 15
// Human68k's own paths stay far below this many folders; the bound keeps a
// hostile image's nesting from costing more than this many levels of work.
#define DISK_MAX_DEPTH 32
// An entry's name: 18 + "." + 3, and a NUL.
#define DISK_NAME_BYTES 23
// A path of DISK_MAX_DEPTH folders and a file, separated by '/', and a NUL.
#define DISK_PATH_BYTES ((DISK_MAX_DEPTH + 1) * DISK_NAME_BYTES + 1)
// 16-bit FAT: cluster numbers 2 to 0xFFF6.
#define DISK_MAX_CLUSTERS 0xFFF5u
// The parameter block's limit on a sector's size (a power of two, 128 up).
#define DISK_MAX_SECTOR_BYTES 8192u
#define DISK_MIN_SECTOR_BYTES 128u
// The FAT bytes that number every cluster a volume can have (16 bits each,
// clusters 0 to DISK_MAX_CLUSTERS + 1), and the smallest sectors they fill.
#define DISK_FAT_BYTES ((DISK_MAX_CLUSTERS + 2) * 2)
#define DISK_FAT_SECTORS ((DISK_FAT_BYTES + DISK_MIN_SECTOR_BYTES - 1) / DISK_MIN_SECTOR_BYTES + 1)
// R is one byte: no D88 track numbers more sectors than this.
#define DISK_MAX_TRACK_SECTORS 256

// Where the reader takes the image's bytes from: reads up to `bytes` (> 0)
// at `offset` into `to` and sets `*got`, fewer only where the image ends (it
// may have shrunk since it was measured); false when the read fails. The
// same shape as the portable decoder's body source, so one pread serves both.
struct DiskSource {
  bool (*read)(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got);
  void *context;
};

struct DiskVolume {
  uint64_t offset;             // where the volume starts in a linear image (XDF, HDF, HDS)
  uint32_t bytes_per_sector;
  uint32_t sectors_per_cluster;
  uint32_t reserved_sectors;
  uint32_t fat_count;
  uint32_t sectors_per_fat;
  uint32_t root_entries;
  uint32_t total_sectors;
  uint32_t root_sector;        // first sector of the root folder
  uint32_t data_sector;        // first sector of cluster 2
  uint32_t cluster_count;      // clusters 2 .. cluster_count + 1 exist
  uint32_t fat_bits;           // 12 or 16
  int human68k_boot_sector;    // 1: Human68k's boot sector, 0: an MS-DOS one
  // Floppies kept as tracks (DIM, D88): the geometry and where in the image
  // each track is.
  uint32_t sectors_per_track;
  uint32_t track_sector_bytes;
  uint64_t track_offset[DISK_MAX_TRACKS];  // 0: the track is missing; DISK_BAD_TRACK: its offset is damaged
  uint32_t track_count;
};
#define DISK_BAD_TRACK UINT64_MAX

// An opened image: the caller's bytes or source, which must outlive it, and
// what the reader keeps of them between calls: the FAT of one volume (so a
// chain is followed without a read a cluster) and the sectors of one D88
// track. About 140 KB: keep it in static or heap storage, not on a small
// stack. One thread at a time may use an image.
struct DiskImage {
  const unsigned char *bytes;  // DiskOpen's, else NULL: read through `source`
  DiskSource source;
  uint64_t size;
  DiskContainer container;
  DiskVolume volumes[DISK_MAX_VOLUMES];
  uint32_t volume_count;

  // Kept between calls; nothing for the caller to read.
  uint32_t fat_volume;                       // the volume whose FAT is held, + 1; 0: none
  unsigned char fat[DISK_FAT_BYTES + DISK_MAX_SECTOR_BYTES];
  uint8_t fat_sector_result[DISK_FAT_SECTORS];  // each FAT sector's DiskResult
  uint32_t track_volume, track_held;         // the D88 track whose sectors are found, + 1 each; 0: none
  uint64_t track_sector_at[DISK_MAX_TRACK_SECTORS];  // by R - 1: where its data is; 0: not there
  uint8_t track_sector_result[DISK_MAX_TRACK_SECTORS];
  unsigned char sector[DISK_MAX_SECTOR_BYTES];   // the folder sector being walked
  uint32_t sector_volume, sector_held;       // which sector `sector` holds, + 1 each; 0: none
};

// Enough of an image's first bytes for every container's mark.
#define DISK_HEAD_BYTES 0x410

// Which container an image would open as, from its first bytes alone (`head`,
// min(size, DISK_HEAD_BYTES) of them), its size and its name (may be NULL),
// by the rules above: DISK_OK with `*container` set, or DISK_NOT_AN_IMAGE.
// For front ends that look before they read a whole file.
DiskResult DiskRecognise(const unsigned char *head, size_t head_bytes, uint64_t size, const char *name,
                         DiskContainer *container);

// Recognises the container of the image, `size` bytes read through `source`
// (which must outlive `image`), and reads the boot sector of each volume.
// `name` (may be NULL) is the image's file name, used only where the
// content cannot tell (".HDF"; a bare 2HD image of another extension is
// still known by its size). DISK_NOT_AN_IMAGE when no container fits;
// otherwise the first failure of a volume that cannot be read, unless
// another volume can (those are then left out). Work: a few sectors read,
// whatever the size.
DiskResult DiskOpenSource(DiskSource source, uint64_t size, const char *name, DiskImage *image);

// The same over `size` bytes at `bytes`, which stay the caller's and must
// outlive `image`.
DiskResult DiskOpen(const unsigned char *bytes, size_t size, const char *name, DiskImage *image);

enum {
  DISK_ATTRIBUTE_READ_ONLY = 0x01,
  DISK_ATTRIBUTE_HIDDEN = 0x02,
  DISK_ATTRIBUTE_SYSTEM = 0x04,
  DISK_ATTRIBUTE_VOLUME = 0x08,
  DISK_ATTRIBUTE_FOLDER = 0x10,
  DISK_ATTRIBUTE_ARCHIVE = 0x20,
};

// One file or folder as the walk finds it.
struct DiskEntry {
  uint32_t volume;                  // index into image->volumes
  char name[DISK_NAME_BYTES];       // "NAME.EXT" as stored (Shift-JIS), no padding
  char folder[DISK_PATH_BYTES];     // the folders above it, "A/B" ("" in the root)
  uint32_t depth;                   // 0 in the root
  uint8_t attributes;
  uint16_t time, date;              // as stored: MS-DOS's packing
  uint32_t first_cluster;
  uint32_t size;                    // bytes; 0 for a folder
  // DISK_OK, or why this entry cannot be read (a folder: why it was not
  // entered). The walk goes on past such entries.
  DiskResult result;
};

// Calls `visit` for every file and folder of every volume, folders before
// their contents; deleted entries, volume labels and "."/".." are skipped.
// Each entry's cluster chain is checked on the way (in bounds, no loop, no
// cluster of an earlier entry, long enough for its size), so every entry
// handed over with DISK_OK reads back with DiskReadFile. `visit` returning
// non-zero stops the walk with DISK_STOPPED. The return is DISK_OK, or the
// first failure that stopped a volume's root from being read whole (the
// other volumes are still walked). Work: linear
// in the clusters of the volume. Uses about 11 KB of stack (a bit a
// cluster, to catch chains that cross), whatever the image; reads each
// volume's FAT once and each folder's sectors, never a file's bytes.
DiskResult DiskWalk(DiskImage *image, int (*visit)(void *context, const DiskEntry *entry), void *context);

// Copies the `entry->size` bytes of the file into `out` (`out_bytes` at
// least that). Fails without a complete copy on a broken chain, a missing
// or truncated sector, a failed read or DISK_BUFFER_TOO_SMALL.
DiskResult DiskReadFile(DiskImage *image, const DiskEntry *entry, unsigned char *out, size_t out_bytes);

// Copies `bytes` of the file from its byte `offset` into `out`; the range
// must lie inside the file (DISK_BUFFER_TOO_SMALL otherwise). For a look at
// a part, such as the 32-byte trailer that says whether a file is a picture,
// without reading the rest.
DiskResult DiskReadFilePart(DiskImage *image, const DiskEntry *entry, uint64_t offset, unsigned char *out,
                            size_t bytes);

// Reads logical sector `sector` of volume `volume` whole into `out` (the
// volume's bytes_per_sector): DISK_OK, or DISK_TRUNCATED,
// DISK_SECTOR_MISSING, DISK_BAD_CONTAINER or DISK_READ_FAILED.
DiskResult DiskReadSector(DiskImage *image, uint32_t volume, uint32_t sector, unsigned char *out);

#endif
