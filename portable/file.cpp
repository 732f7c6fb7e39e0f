#include "portable/file.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "portable/file_calls.h"

namespace {

// A descriptor closed on every path, keeping errno as the failure left it.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) {
      int saved = errno;
      close(fd);
      errno = saved;
    }
  }
};

// The open itself never waits on a FIFO with no writer (or a device); such a
// file is then refused before any read.
EcgResult OpenRegular(const char *path, OpenFile *file, uint64_t *file_bytes) {
  file->fd = path ? OpenToRead(path) : -1;
  if (file->fd < 0) {
    if (!path) errno = EINVAL;
    return ECG_CANNOT_OPEN;
  }
  FileStatus info;
  if (OpenFileStatus(file->fd, &info) != 0) return ECG_READ_FAILED;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return ECG_IS_FOLDER;
  }
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return ECG_NOT_REGULAR;
  }
  *file_bytes = static_cast<uint64_t>(info.st_size);
  return ECG_OK;
}

EcgSource SourceOf(const int *fd, uint64_t file_bytes) {
  return EcgSource{EcgReadFileAt, const_cast<int *>(fd), file_bytes};
}

std::shared_ptr<const EcgFolderListings::Listing> ReadFolder(const std::string &folder) {
  auto listing = std::make_shared<EcgFolderListings::Listing>();
  DIR *entries = opendir(folder.c_str());
  if (!entries) return listing;
  while (struct dirent *entry = readdir(entries)) {
    listing->by_folding.emplace(EcgFoldAsciiCase(entry->d_name), entry->d_name);
  }
  closedir(entries);
  return listing;
}

// The file in the folder of `path` whose name differs from its name only in
// the case of ASCII letters, by EcgChooseNameIgnoringCase, or "" when there
// is none.
std::string NameIgnoringCase(const std::string &path, EcgFolderListings *listings) {
  size_t name_start = EcgNameStart(path);
  std::string folder = name_start ? path.substr(0, name_start) : "./";
  std::shared_ptr<const EcgFolderListings::Listing> listing = listings ? listings->Names(folder) : ReadFolder(folder);
  // Only the names of the same folding can match; the rule chooses among them.
  const std::string name = path.substr(name_start);
  auto candidates = listing->by_folding.equal_range(EcgFoldAsciiCase(name));
  std::vector<const char *> texts;
  for (auto it = candidates.first; it != candidates.second; ++it) texts.push_back(it->second.c_str());
  long chosen = EcgChooseNameIgnoringCase(name.c_str(), texts.data(), texts.size());
  return chosen < 0 ? "" : path.substr(0, name_start) + texts[static_cast<size_t>(chosen)];
}

// Loads the palette at `path`, or at the name that matches it ignoring case
// when there is no such file; `served` receives the file that loaded.
bool LoadPaletteIgnoringCase(const std::string &path, PaletteTable *table, std::string *served,
                             EcgFolderListings *listings) {
  EcgResult result = EcgLoadPalette(path.c_str(), table);
  if (result == ECG_CANNOT_OPEN && errno == ENOENT) {
    std::string other = NameIgnoringCase(path, listings);
    if (!other.empty() && other != path && EcgLoadPalette(other.c_str(), table) == ECG_OK) {
      *served = other;
      return true;
    }
    return false;
  }
  if (result != ECG_OK) return false;
  *served = path;
  return true;
}

}  // namespace

bool EcgReadFileAt(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  const int fd = *static_cast<const int *>(context);
  *got = 0;
  while (*got < bytes) {
    ssize_t n = ReadFileAt(fd, to + *got, bytes - *got, offset + *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

std::string EcgFileResultText(EcgResult result) {
  const std::string text = EcgResultText(result);
  return result == ECG_CANNOT_OPEN || result == ECG_READ_FAILED ? text + ": " + strerror(errno) : text;
}

EcgResult EcgOpenRegularFile(const char *path, int *fd, uint64_t *file_bytes) {
  OpenFile file;
  EcgResult result = OpenRegular(path, &file, file_bytes);
  if (result != ECG_OK) return result;
  *fd = file.fd;
  file.fd = -1;
  return ECG_OK;
}

std::shared_ptr<const EcgFolderListings::Listing> EcgFolderListings::Names(const std::string &folder) {
  std::shared_ptr<Folder> entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Folder> &known = folders_[folder];
    if (!known) known = std::make_shared<Folder>();
    entry = known;
  }
  // Read outside the map's lock, so threads looking in other folders do not wait.
  std::lock_guard<std::mutex> reading(entry->reading);
  if (!entry->read) {
    entry->listing = ReadFolder(folder);
    entry->read = true;
  }
  return entry->listing;
}

EcgFile::~EcgFile() {
  OpenFile closed;
  closed.fd = fd_;
}

EcgResult EcgFile::Open(const char *path) {
  OpenFile file;
  uint64_t file_bytes = 0;
  TrailerInfo trailer;
  EcgResult result = OpenRegular(path, &file, &file_bytes);
  if (result == ECG_OK) result = EcgClassifySource(SourceOf(&file.fd, file_bytes), &trailer);
  if (result != ECG_OK) return result;
  fd_ = file.fd;
  file.fd = -1;
  file_bytes_ = file_bytes;
  trailer_ = trailer;
  path_ = path;
  return ECG_OK;
}

EcgSource EcgFile::Source() const { return SourceOf(&fd_, file_bytes_); }

EcgResult EcgDecodeOpenFile(const EcgFile &file, const char *palette_path, const EcgDecodeOptions &options,
                            EcgPicture *picture, EcgFolderListings *listings) {
  *picture = EcgPicture();
  EcgResult result = EcgPictureKind(file.trailer());
  if (result != ECG_OK) return result;

  SetGreyRamp(&picture->palette);
  if (palette_path) {
    result = EcgLoadPalette(palette_path, &picture->palette);
    if (result != ECG_OK) {
      *picture = EcgPicture();
      return result;
    }
    picture->palette_source = PALETTE_GIVEN;
    picture->palette_path = palette_path;
  } else {
    picture->palette_source = EcgLocatePalette(file.path().c_str(), &picture->palette, &picture->palette_path, listings);
  }
  result = EcgDecodeSource(file.Source(), file.trailer(), options, picture);
  if (result != ECG_OK) {
    int saved = errno;
    EcgFreePicture(picture);
    errno = saved;
  }
  return result;
}

EcgResult EcgDecodeFile(const char *path, const char *palette_path, const EcgDecodeOptions &options,
                        EcgPicture *picture, EcgFolderListings *listings) {
  *picture = EcgPicture();
  EcgFile file;
  EcgResult result = file.Open(path);
  return result == ECG_OK ? EcgDecodeOpenFile(file, palette_path, options, picture, listings) : result;
}

TrailerInfo EcgReadTrailer(const char *path, uint32_t *rows_in_file) {
  EcgFile file;
  const TrailerInfo trailer = file.Open(path) == ECG_OK ? file.trailer() : TrailerInfo{TRAILER_NO_FILE, 0, 0};
  if (rows_in_file) *rows_in_file = trailer.kind == TRAILER_IMAGE ? EcgRowsInBody(trailer, file.file_bytes()) : 0;
  return trailer;
}

EcgResult EcgLoadPalette(const char *path, PaletteTable *table) {
  OpenFile file;
  uint64_t file_bytes = 0;
  EcgResult result = OpenRegular(path, &file, &file_bytes);
  return result == ECG_OK ? EcgReadPalette(SourceOf(&file.fd, file_bytes), table) : result;
}

PaletteSource EcgLocatePalette(const char *picture_path, PaletteTable *table, std::string *served_path,
                               EcgFolderListings *listings) {
  std::string served;
  PaletteSource source = PALETTE_NOT_FOUND;
  if (LoadPaletteIgnoringCase(EcgCompanionPath(picture_path), table, &served, listings)) {
    source = PALETTE_FROM_COMPANION;
  } else if (LoadPaletteIgnoringCase(EcgDefaultPalettePath(picture_path), table, &served, listings)) {
    source = PALETTE_FROM_DEFAULT;
  }
  if (served_path) *served_path = served;
  return source;
}
