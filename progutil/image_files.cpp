#include "progutil/image_files.h"

#include "format/trailer.h"
#include "portable/source.h"
#include "progutil/disk_names.h"

namespace {

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

// The image open for reading: the reader's record of it.
struct ImageFiles::Opened {
  DiskImage image;
};

ImageFiles::ImageFiles() {}
ImageFiles::~ImageFiles() {}

bool ImageFiles::OpenLocked(std::string *error) {
  if (opened_) return true;
  std::unique_ptr<Opened> opened(new Opened());
  DiskResult disk = DiskOpenSource(source_, source_size_, BaseName(path_).c_str(), &opened->image);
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
  std::vector<ContainedFile> *listed;
  std::vector<ImageFiles::Where> *where;
  DiskImage *image;
  std::vector<std::string> folder_names;  // by depth
  std::vector<size_t> folder_ids;         // by depth
  size_t next_folder_id;
};

int ImageFiles::Collect(void *context, const DiskEntry *entry) {
  ImageWalk *walk = static_cast<ImageWalk *>(context);
  ContainedFile file;
  file.raw_name = entry->name;
  walk->folder_names.resize(entry->depth);
  walk->folder_ids.resize(entry->depth);
  std::string folder = walk->image->volume_count > 1 ? VolumeFolder(*walk->image, entry->volume) : "";
  for (const std::string &name : walk->folder_names) folder += (folder.empty() ? "" : "/") + name;
  file.folder = folder;
  file.folder_id = entry->depth == 0 ? entry->volume : walk->folder_ids.back();
  file.name = HumanNameToUtf8(file.raw_name);
  file.shown = folder.empty() ? file.name : folder + "/" + file.name;
  file.output_folder = folder;
  file.is_folder = (entry->attributes & DISK_ATTRIBUTE_FOLDER) != 0;
  file.size = entry->size;
  DiskResult read = entry->result;
  if (file.is_folder) {
    walk->folder_names.push_back(file.name);
    walk->folder_ids.push_back(DISK_MAX_VOLUMES + walk->next_folder_id++);
  } else if (read == DISK_OK) {
    // Only the trailer says what a file is: its last 32 bytes, whatever its size.
    unsigned char tail[TRAILER_BYTES];
    size_t tail_bytes = entry->size < TRAILER_BYTES ? entry->size : TRAILER_BYTES;
    read = DiskReadFilePart(walk->image, entry, entry->size - tail_bytes, tail, tail_bytes);
    if (read == DISK_OK) {
      file.trailer = ClassifyTrailer(tail, tail_bytes);
      if (file.trailer.kind == TRAILER_IMAGE) file.rows_in_file = EcgRowsInBody(file.trailer, entry->size);
    }
  }
  if (read != DISK_OK) file.unreadable = DiskResultText(read);
  walk->listed->push_back(std::move(file));
  Where where;
  where.volume = entry->volume;
  where.first_cluster = entry->first_cluster;
  walk->where->push_back(where);
  return 0;
}

bool ImageFiles::ListSource(DiskSource source, uint64_t size, const std::string &name, std::string *error) {
  std::lock_guard<std::mutex> held(lock_);
  path_ = name;
  source_ = source;
  source_size_ = size;
  files_.clear();
  where_.clear();
  opened_.reset();
  bool listed = OpenLocked(error);
  if (listed) {
    DiskImage *image = &opened_->image;
    description_ = std::string(DiskContainerText(image->container)) + ", " + FileSystemText(*image);
    ImageWalk walk{&files_, &where_, image, {}, {}, 1};
    DiskResult walked = DiskWalk(image, Collect, &walk);
    rest_unreadable_ = walked == DISK_OK ? "" : DiskResultText(walked);
    IndexFolders();
  }
  opened_.reset();
  CloseHeldFile();
  return listed;
}

bool ImageFiles::ReadPartLocked(size_t file, uint64_t offset, unsigned char *out, size_t bytes, std::string *error) {
  if (!OpenLocked(error)) return false;
  DiskEntry entry = DiskEntry();
  entry.volume = where_[file].volume;
  entry.first_cluster = where_[file].first_cluster;
  entry.size = static_cast<uint32_t>(files_[file].size);
  DiskResult read = DiskReadFilePart(&opened_->image, &entry, offset, out, bytes);
  if (read != DISK_OK) *error = DiskResultText(read);
  return read == DISK_OK;
}

void ImageFiles::Close() {
  std::lock_guard<std::mutex> held(lock_);
  opened_.reset();
  CloseHeldFile();
}
