// The palette lookup beside a picture (EcgLocatePalette) over a folder the
// input makes: names that match the companion or the default in some case
// of their letters, each a palette, a picture or a folder. The served file
// must be the one the rules name, with or without the folder listings, and
// its colours those of its bytes.
//
// Input: pairs of bytes, each a file: the first picks its name (of kNames)
// and its kind (bits 3-4: tagged palette, raw palette, picture, folder), the
// second its colour seed.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "format/palette.h"
#include "fuzz/fuzz_common.h"
#include "portable/decode.h"
#include "portable/file.h"

namespace {

const char *const kNames[] = {"a.EPL", "a.epl", "A.EPL", "A.epl", "default.epl", "DEFAULT.EPL", "Default.Epl", "a.ECG"};

enum Kind { TAGGED = 0, RAW = 1, PICTURE = 2, FOLDER = 3 };

struct Entry {
  Kind kind;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> FileOf(Kind kind, uint8_t seed) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 2 * PALETTE_ENTRIES; ++i) bytes.push_back(static_cast<uint8_t>(seed * 31 + i * 7));
  unsigned char trailer[TRAILER_BYTES];
  if (kind == TAGGED) WriteTrailer(TRAILER_TYPE_PALETTE, 16, 16, trailer);
  if (kind == PICTURE) WriteTrailer(TRAILER_TYPE_PICTURE, 16, 32, trailer);
  if (kind != RAW) bytes.insert(bytes.end(), trailer, trailer + TRAILER_BYTES);
  return bytes;
}

void RemoveAll(const std::string &folder) {
  DIR *entries = opendir(folder.c_str());
  if (!entries) return;
  while (struct dirent *entry = readdir(entries)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    std::string path = folder + "/" + entry->d_name;
    if (rmdir(path.c_str()) != 0) unlink(path.c_str());
  }
  closedir(entries);
}

// The rules, from the folder's map: the exact name if it is there (served
// when it is a palette), else the first in byte order of those matching
// ignoring case (served when it is a palette).
const std::string *Serves(const std::map<std::string, Entry> &files, const std::string &wanted) {
  auto exact = files.find(wanted);
  if (exact != files.end()) return exact->second.kind == TAGGED || exact->second.kind == RAW ? &exact->first : nullptr;
  for (const auto &file : files) {  // in byte order
    if (strcasecmp(file.first.c_str(), wanted.c_str()) == 0) {
      return file.second.kind == TAGGED || file.second.kind == RAW ? &file.first : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string folder = ScratchPath("locate");
  mkdir(folder.c_str(), 0755);
  RemoveAll(folder);
  std::map<std::string, Entry> files;
  for (size_t i = 0; i + 1 < size && files.size() < 8; i += 2) {
    std::string name = kNames[data[i] & 7];
    if (files.count(name)) continue;
    Kind kind = static_cast<Kind>((data[i] >> 3) & 3);
    files[name] = Entry{kind, kind == FOLDER ? std::vector<uint8_t>() : FileOf(kind, data[i + 1])};
    std::string path = folder + "/" + name;
    if (kind == FOLDER) {
      FUZZ_CHECK(mkdir(path.c_str(), 0755) == 0, "cannot make a folder");
    } else {
      WriteWhole(path, files[name].bytes.data(), files[name].bytes.size());
    }
  }

  const std::string *companion = Serves(files, "a.EPL");
  const std::string *served_name = companion ? companion : Serves(files, "default.epl");
  PaletteSource want_source =
      companion ? PALETTE_FROM_COMPANION : served_name ? PALETTE_FROM_DEFAULT : PALETTE_NOT_FOUND;
  PaletteTable want;
  SetGreyRamp(&want);
  if (served_name) {
    const Entry &entry = files[*served_name];
    FUZZ_CHECK(ConvertPaletteFile(entry.bytes.data(), entry.bytes.size(), &want) == 0, "the oracle's palette");
  }

  const std::string picture = folder + "/a.ECG";
  EcgFolderListings listings;
  for (EcgFolderListings *cache : {static_cast<EcgFolderListings *>(nullptr), &listings, &listings}) {
    PaletteTable table;
    SetGreyRamp(&table);
    std::string served = "unchanged";
    PaletteSource source = EcgLocatePalette(picture.c_str(), &table, &served, cache);
    FUZZ_CHECK(source == want_source, "a palette served by another rule");
    FUZZ_CHECK(served == (served_name ? folder + "/" + *served_name : std::string()), "another file served");
    FUZZ_CHECK(memcmp(&table, &want, sizeof table) == 0, "the colours are not the served file's");
  }
  return 0;
}
