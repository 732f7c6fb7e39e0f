// The disk-image reader on any bytes, and on images generated from the
// input by the tests' writer.
//
// Input: byte 0 the mode. Below 0x80, the rest is an image, opened under the
// name byte 0 picks (none, .XDF, .HDF, .HDS, .DIM, .D88): every entry listed
// as readable must read back, and together they cannot hold more bytes than
// the image. From 0x80 on, the rest is a recipe of 4-byte records (folder,
// name, size, flags) for a volume in the container byte 0 picks: the listing
// must be exactly what the recipe put in.
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "diskimage/diskimage.h"
#include "fuzz/fuzz_common.h"
#include "tests/diskimage/image_writer.h"

namespace {

using disk_fixture::Bytes;

struct Listing {
  DiskImage *image;
  uint64_t readable_bytes = 0;
  std::map<std::string, Bytes> files;
  std::set<std::string> folders;
  bool all_ok = true;
};

int Visit(void *context, const DiskEntry *entry) {
  Listing *listing = static_cast<Listing *>(context);
  FUZZ_CHECK(memchr(entry->name, 0, sizeof entry->name) != nullptr, "a name without its end");
  FUZZ_CHECK(memchr(entry->folder, 0, sizeof entry->folder) != nullptr, "a folder path without its end");
  FUZZ_CHECK(entry->depth <= DISK_MAX_DEPTH, "deeper than the bound");
  std::string path = std::to_string(entry->volume) + ":" + entry->folder + (entry->folder[0] ? "/" : "") + entry->name;
  if (entry->result != DISK_OK) {
    listing->all_ok = false;
    return 0;
  }
  if (entry->attributes & DISK_ATTRIBUTE_FOLDER) {
    listing->folders.insert(path);
    return 0;
  }
  FUZZ_CHECK(entry->size <= listing->image->size, "a readable file larger than the image");
  Bytes content(entry->size);
  FUZZ_CHECK(DiskReadFile(listing->image, entry, content.data(), content.size()) == DISK_OK,
             "a file listed as readable does not read");
  listing->readable_bytes += entry->size;
  // No two readable files share a cluster, so their bytes are distinct bytes of the image.
  FUZZ_CHECK(listing->readable_bytes <= listing->image->size, "readable files hold more than the image");
  listing->files[path] = content;
  return 0;
}

void RawImage(const uint8_t *data, size_t size, uint8_t mode) {
  static const char *const kNames[] = {nullptr, "X.XDF", "X.HDF", "X.HDS", "X.DIM", "X.D88"};
  DiskImage image;
  if (DiskOpen(data, size, kNames[mode % 6], &image) != DISK_OK) return;
  FUZZ_CHECK(image.volume_count >= 1 && image.volume_count <= DISK_MAX_VOLUMES, "volumes out of range");
  Listing listing;
  listing.image = &image;
  DiskWalk(&image, Visit, &listing);
}

void GeneratedImage(const uint8_t *data, size_t size, uint8_t mode) {
  static const char *const kFolders[] = {"", "A", "A/B", "\x83\x74\x83\x48\x83\x8b\x83\x5f"};
  static const char *const kExtensions[] = {".ECG", ".EPL", ".TXT", ""};
  disk_fixture::Layout layout = disk_fixture::TwoHdLayout();
  disk_fixture::VolumeWriter writer(layout);
  std::map<std::string, Bytes> want_files;
  std::set<std::string> want_folders;
  for (size_t i = 0; i + 4 <= size && i / 4 < 12; i += 4) {
    const uint8_t *record = data + i;
    std::string folder = kFolders[record[0] % 4];
    std::string name = "F" + std::to_string(i / 4) + (record[1] & 1 ? "\x83\x41" : "") +
                       std::string(record[1] & 2 ? 8 : 0, 'L') + kExtensions[(record[1] >> 2) % 4];
    std::string path = folder.empty() ? name : folder + "/" + name;
    Bytes content((((record[2] << 8) | record[3]) % 6000));
    for (size_t k = 0; k < content.size(); ++k) content[k] = static_cast<uint8_t>(k * 31 + i);
    if (!folder.empty()) writer.AddFolder(folder);
    if (record[0] & 0x80) {
      writer.AddDeleted(path, content);
    } else {
      writer.AddFile(path, content, record[3] & 1);
      want_files["0:" + path] = content;
    }
    for (std::string above = folder; !above.empty();) {
      want_folders.insert("0:" + above);
      size_t slash = above.find_last_of('/');
      above.resize(slash == std::string::npos ? 0 : slash);
    }
  }
  Bytes volume;
  try {
    volume = writer.Build();
  } catch (const std::exception &) {
    return;  // more than the volume holds
  }
  Bytes image;
  switch (mode % 5) {
    case 0: image = disk_fixture::Xdf(volume); break;
    case 1: image = disk_fixture::Dim(volume); break;
    case 2: image = disk_fixture::D88(volume); break;
    case 3: image = disk_fixture::Hdf({volume}); break;
    default: image = disk_fixture::Hds({volume}); break;
  }
  DiskImage opened;
  FUZZ_CHECK(DiskOpen(image.data(), image.size(), nullptr, &opened) == DISK_OK, "a generated image does not open");
  Listing listing;
  listing.image = &opened;
  FUZZ_CHECK(DiskWalk(&opened, Visit, &listing) == DISK_OK, "a generated image does not walk");
  FUZZ_CHECK(listing.all_ok, "a generated entry was refused");
  FUZZ_CHECK(listing.folders == want_folders, "the folders listed are not those generated");
  FUZZ_CHECK(listing.files == want_files, "the files listed are not those generated");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 0x80) {
    GeneratedImage(data + 1, size - 1, data[0]);
  } else {
    RawImage(data + 1, size - 1, data[0]);
  }
  return 0;
}
