// The walk over a container as ecgconv and the page walk it (progutil's
// ListContainer): libarchive's readers and the disk-image reader under it,
// the members that are disk images and archives opened in turn, names
// turned, palettes paired, each file read. The input is a file named
// FUZZ.XDF (so that bytes no header claims are read as a floppy cut short).
//
// What must hold whatever the bytes: nothing a readable file is named by
// can place an output outside the container's folder (no absolute path, no
// "." or ".." folder, no empty one, no '/' in a name); no two readable
// files are shown alike; a readable file reads back whole, its listed
// size; the palette that serves a picture is a readable file of its own
// folder; and all memory and files are let go (the leak check).
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "progutil/open_container.h"

namespace {

struct Bytes {
  const uint8_t *data;
  size_t size;
};

bool ReadInput(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  const Bytes *input = static_cast<const Bytes *>(context);
  *got = offset >= input->size ? 0 : input->size - offset < bytes ? static_cast<size_t>(input->size - offset) : bytes;
  if (*got) memcpy(to, input->data + offset, *got);
  return true;
}

// Whether `path` is folders and a name below the container's own folder.
bool StaysInside(const std::string &path) {
  if (path.empty()) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes input = {data, size};
  const size_t tail_bytes = size < TRAILER_BYTES ? size : TRAILER_BYTES;
  const size_t head_bytes = size < CONTAINER_HEAD_BYTES ? size : CONTAINER_HEAD_BYTES;
  const ContainerKind kind = RecogniseContainer(data + size - tail_bytes, tail_bytes, data, head_bytes, size, "FUZZ.XDF");
  if (kind == CONTAINER_NONE) return 0;
  std::string error;
  std::unique_ptr<Container> container = ListContainer(kind, ReadInput, &input, size, "FUZZ.XDF", 0, &error);
  if (!container) {
    FUZZ_CHECK(!error.empty(), "a container refused without a reason");
    return 0;
  }
  const std::vector<ContainedFile> &files = container->Files();
  std::set<std::string> shown;
  for (size_t f = 0; f < files.size(); ++f) {
    const ContainedFile &file = files[f];
    if (!file.Readable()) {
      FUZZ_CHECK(file.is_folder || !file.unreadable.empty(), "a file unreadable without a reason");
      continue;
    }
    FUZZ_CHECK(file.name.find('/') == std::string::npos && file.name != "." && file.name != ".." && !file.name.empty(),
               "a readable file's name is no name");
    FUZZ_CHECK(StaysInside(file.output_folder) && StaysInside(file.folder), "a readable file's folder leaves the container's");
    FUZZ_CHECK(file.shown == (file.folder.empty() ? file.name : file.folder + "/" + file.name),
               "a file shown otherwise than its folder and name");
    FUZZ_CHECK(shown.insert(file.shown).second, "two readable files shown alike");
    std::vector<unsigned char> bytes;
    if (container->Read(f, &bytes, &error)) FUZZ_CHECK(bytes.size() == file.size, "a file read short of its size");
    if (file.IsPicture()) {
      ContainedPalette palette = container->PaletteFor(f);
      if (palette.file >= 0) {
        const ContainedFile &served = files[static_cast<size_t>(palette.file)];
        FUZZ_CHECK(served.Readable() && served.folder_id == file.folder_id && static_cast<size_t>(palette.file) != f,
                   "a palette from elsewhere than the picture's own folder");
      }
    }
  }
  container->Close();
  return 0;
}
