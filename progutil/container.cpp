#include "progutil/container.h"

#include <string.h>

#include "progutil/disk_names.h"

namespace {

// "NAME.EPL" for "NAME.ECG" (only the last extension goes), in the container's own bytes.
std::string CompanionName(const std::string &raw_name) {
  size_t dot = raw_name.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? raw_name : raw_name.substr(0, dot)) + ".EPL";
}

std::string FolderKey(size_t folder_id, const std::string &raw_name, StoredNameEncoding encoding) {
  return std::to_string(folder_id) + "/" + FoldStoredName(raw_name, encoding);
}

// A file of `size` bytes as a palette, its parts read by `read(offset, out,
// bytes)`: its trailer, then the words it names, so that a file too large to
// be one costs those bytes only. false when it is none.
template <typename ReadPart>
bool PaletteOfFile(uint64_t size, ReadPart read, PaletteTable *table) {
  unsigned char tail[TRAILER_BYTES] = {};
  size_t tail_bytes = size < TRAILER_BYTES ? static_cast<size_t>(size) : TRAILER_BYTES;
  if (!read(size - tail_bytes, tail, tail_bytes)) return false;
  long body_bytes = PaletteBodyBytes(ClassifyTrailer(tail, tail_bytes));
  if (body_bytes < 0) return false;
  unsigned char body[PALETTE_READ_BYTES];
  uint64_t want = static_cast<uint64_t>(body_bytes);
  if (want > size) want = size;
  if (!read(0, body, static_cast<size_t>(want))) return false;
  SetGreyRamp(table);
  ConvertPaletteBody(body, static_cast<size_t>(want), table);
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
  return PaletteOfFile(
      size,
      [&](uint64_t offset, unsigned char *out, size_t count) {
        if (count) memcpy(out, bytes + offset, count);
        return true;
      },
      table);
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
  loaded.first = listed.Readable() &&
                 PaletteOfFile(
                     listed.size,
                     [&](uint64_t offset, unsigned char *out, size_t count) {
                       return ReadPartLocked(file, offset, out, count, &error);
                     },
                     &loaded.second);
  if (!loaded.first) SetGreyRamp(&loaded.second);
  palettes_[file] = loaded;
  *table = loaded.second;
  return loaded.first;
}

ContainedPalette Container::PaletteFor(size_t picture) {
  std::lock_guard<std::mutex> held(lock_);
  ContainedPalette palette;
  const ContainedFile &file = files_[picture];
  const std::string wanted[2] = {CompanionName(file.raw_name), "default.epl"};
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
