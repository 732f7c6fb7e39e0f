#include "progutil/image_files.h"

#include <errno.h>
#include <unistd.h>

#include "format/palette.h"
#include "format/trailer.h"
#include "portable/decode.h"
#include "portable/decode_body.h"
#include "portable/file.h"
#include "progutil/disk_names.h"

namespace {

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads up to `bytes` at `offset` of the descriptor in `context`; fewer only at the end.
bool ReadAt(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  const int fd = *static_cast<const int *>(context);
  *got = 0;
  while (*got < bytes) {
    ssize_t n = pread(fd, to + *got, bytes - *got, static_cast<int64_t>(offset + *got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

// The entry the reader reads a listed file by.
DiskEntry EntryOf(const ImageFile &file) {
  DiskEntry entry = DiskEntry();
  entry.volume = file.volume;
  entry.first_cluster = file.first_cluster;
  entry.size = file.size;
  return entry;
}

// "NAME.EPL" for "NAME.ECG" (only the last extension goes), in the image's own bytes.
std::string CompanionName(const std::string &raw_name) {
  size_t dot = raw_name.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? raw_name : raw_name.substr(0, dot)) + ".EPL";
}

std::string FolderKey(size_t folder_id, const std::string &raw_name) {
  return std::to_string(folder_id) + "/" + FoldHumanName(raw_name);
}

std::string FileSystemText(const DiskImage &image) {
  std::string text;
  for (uint32_t v = 0; v < image.volume_count; ++v) {
    const DiskVolume &volume = image.volumes[v];
    text += std::string(text.empty() ? "" : ", ") + (volume.human68k_boot_sector ? "Human68k" : "MS-DOS boot sector") +
            " FAT" + std::to_string(volume.fat_bits);
  }
  return text;
}

// What a volume's files go under when an image holds several: a hard disk's
// partitions, or the disks of a D88 set.
std::string VolumeFolder(const DiskImage &image, uint32_t volume) {
  return (image.container == DISK_CONTAINER_D88 ? "disk" : "partition") + std::to_string(volume + 1);
}

}  // namespace

// The image open for reading: its descriptor and the reader's record of it.
struct ImageFiles::Opened {
  int fd = -1;
  DiskImage image;
  ~Opened() {
    if (fd >= 0) close(fd);
  }
};

ImageFiles::ImageFiles() {}
ImageFiles::~ImageFiles() {}

bool ImageFiles::IsDiskImage(const std::string &path) {
  TrailerInfo trailer = EcgReadTrailer(path.c_str());
  if (trailer.kind != TRAILER_OTHER) return false;
  int fd = -1;
  uint64_t file_bytes = 0;
  if (EcgOpenRegularFile(path.c_str(), &fd, &file_bytes) != ECG_OK) return false;
  unsigned char head[DISK_HEAD_BYTES];
  size_t got = 0;
  bool read = ReadAt(&fd, 0, head, sizeof head, &got);
  close(fd);
  DiskContainer container;
  return read && DiskRecognise(head, got, file_bytes, BaseName(path).c_str(), &container) == DISK_OK;
}

bool ImageFiles::OpenLocked(std::string *error) {
  if (opened_) return true;
  std::unique_ptr<Opened> opened(new Opened());
  uint64_t file_bytes = 0;
  EcgResult result = EcgOpenRegularFile(path_.c_str(), &opened->fd, &file_bytes);
  if (result != ECG_OK) {
    *error = EcgFileResultText(result);
    return false;
  }
  DiskResult disk = DiskOpenSource(DiskSource{ReadAt, &opened->fd}, file_bytes, BaseName(path_).c_str(), &opened->image);
  if (disk != DISK_OK) {
    *error = DiskResultText(disk);
    return false;
  }
  opened_ = std::move(opened);
  return true;
}

// The walk's entries with their names turned into this system's folder by
// folder: each entry's own name is turned alone, so a stray '/' in a name
// stays inside that name.
struct ImageWalk {
  ImageFiles *files;
  std::vector<ImageFile> *listed;
  DiskImage *image;
  std::vector<std::string> folder_names;  // by depth
  std::vector<size_t> folder_ids;         // by depth
  size_t next_folder_id;
};

int ImageFiles::Collect(void *context, const DiskEntry *entry) {
  ImageWalk *walk = static_cast<ImageWalk *>(context);
  ImageFile file;
  file.raw_name = entry->name;
  walk->folder_names.resize(entry->depth);
  walk->folder_ids.resize(entry->depth);
  std::string folder = walk->image->volume_count > 1 ? VolumeFolder(*walk->image, entry->volume) : "";
  for (const std::string &name : walk->folder_names) folder += (folder.empty() ? "" : "/") + name;
  file.folder = folder;
  file.folder_id = entry->depth == 0 ? entry->volume : walk->folder_ids.back();
  file.name = HumanNameToUtf8(file.raw_name);
  file.shown = folder.empty() ? file.name : folder + "/" + file.name;
  file.read = entry->result;
  file.is_folder = (entry->attributes & DISK_ATTRIBUTE_FOLDER) != 0;
  file.volume = entry->volume;
  file.first_cluster = entry->first_cluster;
  file.size = entry->size;
  if (file.is_folder) {
    walk->folder_names.push_back(file.name);
    walk->folder_ids.push_back(DISK_MAX_VOLUMES + walk->next_folder_id++);
  } else if (file.read == DISK_OK) {
    // Only the trailer says what a file is: its last 32 bytes, whatever its size.
    unsigned char tail[TRAILER_BYTES];
    size_t tail_bytes = entry->size < TRAILER_BYTES ? entry->size : TRAILER_BYTES;
    file.read = DiskReadFilePart(walk->image, entry, entry->size - tail_bytes, tail, tail_bytes);
    if (file.read == DISK_OK) {
      file.trailer = ClassifyTrailer(tail, tail_bytes);
      if (file.trailer.kind == TRAILER_IMAGE) file.rows_in_file = EcgRowsInBody(file.trailer, entry->size);
    }
  }
  walk->listed->push_back(std::move(file));
  return 0;
}

bool ImageFiles::List(const std::string &path, std::string *error) {
  std::lock_guard<std::mutex> held(lock_);
  path_ = path;
  files_.clear();
  opened_.reset();
  if (!OpenLocked(error)) return false;
  DiskImage *image = &opened_->image;
  description_ = std::string(DiskContainerText(image->container)) + ", " + FileSystemText(*image);
  ImageWalk walk{this, &files_, image, {}, {}, 1};
  walked_ = DiskWalk(image, Collect, &walk);
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i].is_folder) by_folder_and_name_[FolderKey(files_[i].folder_id, files_[i].raw_name)].push_back(i);
  }
  opened_.reset();
  return true;
}

bool ImageFiles::Read(size_t file, std::vector<unsigned char> *bytes, std::string *error) {
  std::lock_guard<std::mutex> held(lock_);
  if (!OpenLocked(error)) return false;
  const ImageFile &listed = files_[file];
  bytes->assign(listed.size, 0);
  const DiskEntry entry = EntryOf(listed);
  DiskResult read = DiskReadFile(&opened_->image, &entry, bytes->data(), bytes->size());
  if (read != DISK_OK) {
    *error = DiskResultText(read);
    std::vector<unsigned char>().swap(*bytes);
    return false;
  }
  return true;
}

// A palette as the plug-in reads one: its trailer, then the colour words it
// names from the file's start; a file too large to be one costs those bytes
// only.
bool ImageFiles::LoadPaletteLocked(size_t file, PaletteTable *table) {
  auto known = palettes_.find(file);
  if (known != palettes_.end()) {
    *table = known->second.second;
    return known->second.first;
  }
  std::pair<bool, PaletteTable> loaded(false, PaletteTable());
  std::string error;
  const ImageFile &listed = files_[file];
  if (OpenLocked(&error) && listed.read == DISK_OK) {
    const DiskEntry entry = EntryOf(listed);
    unsigned char tail[TRAILER_BYTES];
    size_t tail_bytes = listed.size < TRAILER_BYTES ? listed.size : TRAILER_BYTES;
    if (DiskReadFilePart(&opened_->image, &entry, listed.size - tail_bytes, tail, tail_bytes) == DISK_OK) {
      long body_bytes = PaletteBodyBytes(ClassifyTrailer(tail, tail_bytes));
      unsigned char body[PALETTE_READ_BYTES];
      size_t want = body_bytes < 0 ? 0 : static_cast<size_t>(body_bytes) < listed.size ? static_cast<size_t>(body_bytes)
                                                                                       : listed.size;
      if (want > sizeof body) want = sizeof body;
      if (body_bytes >= 0 && DiskReadFilePart(&opened_->image, &entry, 0, body, want) == DISK_OK) {
        SetGreyRamp(&loaded.second);
        ConvertPaletteBody(body, want, &loaded.second);
        loaded.first = true;
      }
    }
  }
  palettes_[file] = loaded;
  *table = loaded.second;
  return loaded.first;
}

ImagePalette ImageFiles::PaletteFor(size_t picture) {
  std::lock_guard<std::mutex> held(lock_);
  ImagePalette palette;
  SetGreyRamp(&palette.table);
  const ImageFile &file = files_[picture];
  const std::string wanted[2] = {CompanionName(file.raw_name), "default.epl"};
  for (int pass = 0; pass < 2; ++pass) {
    auto candidates = by_folder_and_name_.find(FolderKey(file.folder_id, wanted[pass]));
    if (candidates == by_folder_and_name_.end()) continue;
    // In the walk's order, as the folder lists them: the first that reads as a palette serves.
    for (size_t candidate : candidates->second) {
      if (files_[candidate].read != DISK_OK || !SameHumanName(files_[candidate].raw_name, wanted[pass])) continue;
      if (LoadPaletteLocked(candidate, &palette.table)) {
        palette.source = pass == 0 ? PALETTE_FROM_COMPANION : PALETTE_FROM_DEFAULT;
        palette.file = static_cast<long>(candidate);
        return palette;
      }
    }
  }
  SetGreyRamp(&palette.table);
  return palette;
}

void ImageFiles::Close() {
  std::lock_guard<std::mutex> held(lock_);
  opened_.reset();
}
