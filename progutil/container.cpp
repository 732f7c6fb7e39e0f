#include "progutil/container.h"

#include "format/palette.h"
#include "progutil/disk_names.h"

namespace {

// "NAME.EPL" for "NAME.ECG" (only the last extension goes), in the container's own bytes.
std::string CompanionName(const std::string &raw_name) {
  size_t dot = raw_name.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? raw_name : raw_name.substr(0, dot)) + "." PALETTE_COMPANION_EXTENSION;
}

std::string FolderKey(size_t folder_id, const std::string &raw_name) {
  return std::to_string(folder_id) + "/" + FoldHumanName(raw_name);
}

}  // namespace

void Container::IndexFolders() {
  by_folder_and_name_.clear();
  palettes_.clear();
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i].is_folder) by_folder_and_name_[FolderKey(files_[i].folder_id, files_[i].raw_name)].push_back(i);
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

bool Container::LoadPaletteLocked(size_t file, PaletteTable *table) {
  auto known = palettes_.find(file);
  if (known != palettes_.end()) {
    *table = known->second.second;
    return known->second.first;
  }
  std::pair<bool, PaletteTable> loaded(false, PaletteTable());
  const ContainedFile &listed = files_[file];
  std::string error;
  unsigned char tail[TRAILER_BYTES];
  size_t tail_bytes = listed.size < TRAILER_BYTES ? static_cast<size_t>(listed.size) : TRAILER_BYTES;
  if (listed.Readable() && ReadPartLocked(file, listed.size - tail_bytes, tail, tail_bytes, &error)) {
    long body_bytes = PaletteBodyBytes(ClassifyTrailer(tail, tail_bytes));
    unsigned char body[PALETTE_READ_BYTES];
    uint64_t want = body_bytes < 0 ? 0 : static_cast<uint64_t>(body_bytes);
    if (want > listed.size) want = listed.size;
    if (body_bytes >= 0 && ReadPartLocked(file, 0, body, static_cast<size_t>(want), &error)) {
      SetGreyRamp(&loaded.second);
      ConvertPaletteBody(body, static_cast<size_t>(want), &loaded.second);
      loaded.first = true;
    }
  }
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
    auto candidates = by_folder_and_name_.find(FolderKey(file.folder_id, wanted[pass]));
    if (candidates == by_folder_and_name_.end()) continue;
    // In the listing's order, as the folder holds them: the first that reads as a palette serves.
    for (size_t candidate : candidates->second) {
      if (!files_[candidate].Readable() || !SameHumanName(files_[candidate].raw_name, wanted[pass])) continue;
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
