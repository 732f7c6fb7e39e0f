// The page's way into the disk-image reader: plain C entry points for the
// worker's disk module (web/src/disk.js). The worker reads an image's bytes
// into this memory once and owns them; one image is open at a time, from
// vemlot_disk_open until vemlot_disk_close, and its walk hands each entry
// to the worker while the walk runs, so nothing here keeps a list whose
// length a hostile image could choose.
#include <emscripten.h>
#include <stdint.h>
#include <string.h>

#include "diskimage/diskimage.h"

namespace {

DiskImage image;

// The open image's bytes in this memory, read by the reader through the
// same kind of source as ecgconv's pread of a file.
struct PageMemory {
  const unsigned char *bytes = nullptr;
  size_t size = 0;
} memory;

bool ReadPageMemory(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  const PageMemory *held = static_cast<const PageMemory *>(context);
  *got = offset >= held->size ? 0 : held->size - offset < bytes ? static_cast<size_t>(held->size - offset) : bytes;
  memcpy(to, held->bytes + offset, *got);
  return true;
}

// The worker sets Module.onDiskEntry for the walk; a non-zero answer stops it.
EM_JS(int, visit_entry, (const DiskEntry *entry), { return Module.onDiskEntry(entry >>> 0); });

int VisitEntry(void *, const DiskEntry *entry) { return visit_entry(entry); }

}  // namespace

extern "C" {

// How many of a file's first bytes vemlot_disk_recognise looks at.
EMSCRIPTEN_KEEPALIVE size_t vemlot_disk_head_bytes() { return DISK_HEAD_BYTES; }

// Whether a file whose first min(size, DISK_HEAD_BYTES) bytes are `head`,
// `size` bytes in all (a double: JavaScript's numbers hold any file size
// exactly) and named `name` (UTF-8, may be NULL) would open as a disk image:
// 1 or 0. It reads nothing else, so the worker reads a whole file only when
// it is one.
EMSCRIPTEN_KEEPALIVE int vemlot_disk_recognise(const unsigned char *head, size_t head_bytes, double size,
                                               const char *name) {
  DiskContainer container;
  return DiskRecognise(head, head_bytes, static_cast<uint64_t>(size), name, &container) == DISK_OK;
}

// Opens the `size` bytes at `bytes` (which stay the caller's and must stay
// in place until vemlot_disk_close) as an image named `name`: a DiskResult.
EMSCRIPTEN_KEEPALIVE int vemlot_disk_open(const unsigned char *bytes, size_t size, const char *name) {
  memory.bytes = bytes;
  memory.size = size;
  return DiskOpenSource(DiskSource{ReadPageMemory, &memory}, size, name, &image);
}

EMSCRIPTEN_KEEPALIVE void vemlot_disk_close() {
  memset(&image, 0, sizeof image);
  memory = PageMemory();
}

// "XDF (2HD floppy)", ...: the open image's container, static storage.
EMSCRIPTEN_KEEPALIVE const char *vemlot_disk_container_text() { return DiskContainerText(image.container); }

EMSCRIPTEN_KEEPALIVE uint32_t vemlot_disk_volume_count() { return image.volume_count; }

// Walks the open image, calling Module.onDiskEntry with each entry's
// address, valid only during that call: a DiskResult, as DiskWalk's.
EMSCRIPTEN_KEEPALIVE int vemlot_disk_walk() { return DiskWalk(&image, VisitEntry, nullptr); }

// An entry's name as stored ("NAME.EXT", Shift-JIS, NUL-ended).
EMSCRIPTEN_KEEPALIVE const char *vemlot_disk_entry_name(const DiskEntry *entry) { return entry->name; }

// An entry's facts, as five numbers into `facts`: its volume, its depth
// (0 in the root), 1 for a folder else 0, its size in bytes, and its
// DiskResult (why it cannot be read, or DISK_OK).
EMSCRIPTEN_KEEPALIVE void vemlot_disk_entry_facts(const DiskEntry *entry, uint32_t facts[5]) {
  facts[0] = entry->volume;
  facts[1] = entry->depth;
  facts[2] = (entry->attributes & DISK_ATTRIBUTE_FOLDER) ? 1 : 0;
  facts[3] = entry->size;
  facts[4] = entry->result;
}

// Copies the entry's file into `out` (`out_bytes`, at least its size): a
// DiskResult; on failure `out` holds no complete copy.
EMSCRIPTEN_KEEPALIVE int vemlot_disk_read(const DiskEntry *entry, unsigned char *out, size_t out_bytes) {
  return DiskReadFile(&image, entry, out, out_bytes);
}

EMSCRIPTEN_KEEPALIVE const char *vemlot_disk_result_text(int result) {
  return DiskResultText(static_cast<DiskResult>(result));
}

}  // extern "C"
