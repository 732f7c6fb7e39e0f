#include "progutil/container.h"

#include <algorithm>
#include <functional>

#include "format/palette.h"
#include "portable/source.h"
#include "progutil/disk_names.h"

namespace {

// "NAME.EPL" for "NAME.ECG" (only the last extension goes), in the container's own bytes.
std::string CompanionName(const std::string &raw_name) {
  size_t dot = raw_name.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? raw_name : raw_name.substr(0, dot)) + "." PALETTE_COMPANION_EXTENSION;
}

std::string FolderKey(size_t folder_id, const std::string &raw_name, StoredNameEncoding encoding) {
  return std::to_string(folder_id) + "/" + FoldStoredName(raw_name, encoding);
}

// A container's file as the decoder's source, so that its palettes are read
// by the very step every other reader takes: the trailer, then the words it
// names, never more of a large file than that.
struct ContainedFileSource {
  std::function<bool(uint64_t offset, unsigned char *out, size_t bytes)> read_part;
  uint64_t size;
};

bool ReadContainedFile(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  const ContainedFileSource *file = static_cast<const ContainedFileSource *>(context);
  size_t within = offset >= file->size ? 0 : static_cast<size_t>(std::min<uint64_t>(bytes, file->size - offset));
  if (within && !file->read_part(offset, to, within)) return false;
  *got = within;
  return true;
}

}  // namespace

void Container::IndexFolders() {
  by_folder_and_name_.clear();
  palettes_.clear();
  for (size_t i = 0; i < files_.size(); ++i) {
    const ContainedFile &file = files_[i];
    if (!file.is_folder) by_folder_and_name_[FolderKey(file.folder_id, file.raw_name, file.encoding)].push_back(i);
  }
}

bool Container::Read(size_t file, std::vector<unsigned char> *bytes, std::string *error) {
  std::lock_guard<std::mutex> held(lock_);
  const ContainedFile &listed = files_[file];
  bytes->assign(static_cast<size_t>(listed.size), 0);
  if (!ReadPartLocked(file, 0, bytes->data(), bytes->size(), error)) {
    std::vector<unsigned char>().swap(*bytes);
    return false;
  }
  return true;
}

bool Container::ReadPart(size_t file, uint64_t offset, unsigned char *out, size_t bytes, std::string *error) {
  std::lock_guard<std::mutex> held(lock_);
  return ReadPartLocked(file, offset, out, bytes, error);
}

bool Container::ReadPalette(size_t file, PaletteTable *table) {
  std::lock_guard<std::mutex> held(lock_);
  return LoadPaletteLocked(file, table);
}

bool Container::PaletteOfBytes(const unsigned char *bytes, size_t size, PaletteTable *table) {
  EcgBytes held = {bytes, size};
  return EcgReadPalette(EcgBytesSource(&held), table) == ECG_OK;
}

void Container::KeepPaletteLocked(size_t file, bool serves, const PaletteTable &table) {
  palettes_[file] = {serves, table};
}

bool Container::LoadPaletteLocked(size_t file, PaletteTable *table) {
  auto known = palettes_.find(file);
  if (known != palettes_.end()) {
    *table = known->second.second;
    return known->second.first;
  }
  std::pair<bool, PaletteTable> loaded(false, PaletteTable());
  const ContainedFile &listed = files_[file];
  std::string error;
  ContainedFileSource contained = {
      [&](uint64_t offset, unsigned char *out, size_t bytes) { return ReadPartLocked(file, offset, out, bytes, &error); },
      listed.size};
  EcgSource source = {ReadContainedFile, &contained, listed.size};
  loaded.first = listed.Readable() && EcgReadPalette(source, &loaded.second) == ECG_OK;
  if (!loaded.first) SetGreyRamp(&loaded.second);
  palettes_[file] = loaded;
  *table = loaded.second;
  return loaded.first;
}

ContainedPalette Container::PaletteFor(size_t picture) {
  std::lock_guard<std::mutex> held(lock_);
  ContainedPalette palette;
  const ContainedFile &file = files_[picture];
  const std::string wanted[2] = {CompanionName(file.raw_name), PALETTE_DEFAULT_NAME};
  for (int pass = 0; pass < 2; ++pass) {
    auto candidates = by_folder_and_name_.find(FolderKey(file.folder_id, wanted[pass], file.encoding));
    if (candidates == by_folder_and_name_.end()) continue;
    // In the listing's order, as the folder holds them: the first that reads as a palette serves.
    for (size_t candidate : candidates->second) {
      const ContainedFile &listed = files_[candidate];
      if (!listed.Readable() || !SameStoredName(listed.raw_name, wanted[pass], file.encoding)) continue;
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
