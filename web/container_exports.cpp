// The page's way into disk images and LZH and ZIP archives: plain C entry
// points over ecgconv's own walk (progutil/open_container.h), so that the
// page lists the same files under the same names (Shift-JIS and UTF-8 turned
// by the same rule, a D88 set's disk1/, disk2/, a hard disk's partition1/),
// opens the disk images and archives inside as ecgconv does, and refuses
// what ecgconv refuses with ecgconv's words. The worker reads a container's
// bytes into this memory once and owns them; one container is open at a
// time, from vemlot_container_open until vemlot_container_close.
#include <emscripten.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "progutil/open_container.h"

namespace {

std::unique_ptr<Container> opened;
std::string error;  // why the last open failed
std::string text;   // the last text handed over

// The open container's bytes in this memory, read through the same kind of
// source as ecgconv's pread of a file.
struct PageMemory {
  const unsigned char *bytes = nullptr;
  size_t size = 0;
} memory;

bool ReadPageMemory(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  const PageMemory *held = static_cast<const PageMemory *>(context);
  *got = offset >= held->size ? 0 : held->size - offset < bytes ? static_cast<size_t>(held->size - offset) : bytes;
  if (*got) memcpy(to, held->bytes + offset, *got);
  return true;
}

const char *Handed(const std::string &value) {
  text = value;
  return text.c_str();
}

}  // namespace

extern "C" {

// How many of a file's first bytes vemlot_container_recognise looks at.
EMSCRIPTEN_KEEPALIVE size_t vemlot_container_head_bytes() { return CONTAINER_HEAD_BYTES; }

// What a file is as a container (a ContainerKind, whose numbers
// vemlot_constants gives) from its last bytes `tail` (at most 32), its first `head`,
// its size (a double: JavaScript's numbers hold any file size exactly) and
// its name (UTF-8, may be NULL). It reads nothing else, so the worker reads a
// whole file only when it is one.
EMSCRIPTEN_KEEPALIVE int vemlot_container_recognise(const unsigned char *tail, size_t tail_bytes,
                                                    const unsigned char *head, size_t head_bytes, double size,
                                                    const char *name) {
  return RecogniseContainer(tail, tail_bytes, head, head_bytes, static_cast<uint64_t>(size), name);
}

// Lists the container of kind `kind` in the `size` bytes at `bytes` (which
// stay the caller's and must stay in place until vemlot_container_close),
// named `name`: 1, or 0 with the reason in vemlot_container_error.
EMSCRIPTEN_KEEPALIVE int vemlot_container_open(const unsigned char *bytes, size_t size, const char *name, int kind) {
  opened.reset();
  memory.bytes = bytes;
  memory.size = size;
  error.clear();
  opened = ListContainer(static_cast<ContainerKind>(kind), ReadPageMemory, &memory, size, name, 0, &error);
  return opened != nullptr;
}

EMSCRIPTEN_KEEPALIVE const char *vemlot_container_error() { return error.c_str(); }

EMSCRIPTEN_KEEPALIVE void vemlot_container_close() {
  opened.reset();
  memory = PageMemory();
  text.clear();
  text.shrink_to_fit();
}

EMSCRIPTEN_KEEPALIVE uint32_t vemlot_container_file_count() {
  return opened ? static_cast<uint32_t>(opened->Files().size()) : 0;
}

// A file's facts, as three numbers into `facts`: 1 if it can be read (a
// file, not a folder, with nothing wrong) else 0, its size in bytes (a
// double), its trailer's kind (a TrailerKind).
EMSCRIPTEN_KEEPALIVE void vemlot_container_file_facts(uint32_t file, double facts[3]) {
  const ContainedFile &listed = opened->Files()[file];
  facts[0] = listed.Readable() ? 1 : 0;
  facts[1] = static_cast<double>(listed.size);
  facts[2] = listed.trailer.kind;
}

// The texts of the open container and of its file `file`, UTF-8, valid
// until the next call: `which` 0 its path inside as ecgconv shows it
// ("DISKS/DISK1.XDF/CG/A.ECG"), 1 its folder there, 2 its name, 3 why it
// cannot be read, 4 for a container inside, why the rest of it could not be
// listed; with `file` past the last, 5 what the container is (ecgconv
// --info's words) and 6 why the rest of it could not be listed. "" for none.
EMSCRIPTEN_KEEPALIVE const char *vemlot_container_text(uint32_t file, int which) {
  if (!opened) return "";
  if (file >= opened->Files().size()) return Handed(which == 5 ? opened->Description() : opened->RestUnreadable());
  const ContainedFile &listed = opened->Files()[file];
  switch (which) {
    case 0: return Handed(listed.shown);
    case 1: return Handed(listed.folder);
    case 2: return Handed(listed.name);
    case 3: return Handed(listed.unreadable);
    case 4: return Handed(listed.rest_unreadable);
  }
  return "";
}

// Copies file `file` into `out`, which holds its size: 1, or 0 with the
// reason in vemlot_container_error (`out` then holds no complete copy).
EMSCRIPTEN_KEEPALIVE int vemlot_container_read(uint32_t file, unsigned char *out) {
  const ContainedFile &listed = opened->Files()[file];
  return opened->ReadPart(file, 0, out, static_cast<size_t>(listed.size), &error);
}

}  // extern "C"
