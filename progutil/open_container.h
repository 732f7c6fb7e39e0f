// Which container a file is, and its files listed: the one door through
// which ecgconv (a FILE, or a member of an archive) and the page open disk
// images and LZH and ZIP archives, over a source of the caller's (a pread of
// a file, bytes in memory, a member held by the archive around it).
#ifndef VEMLOT_PROGUTIL_OPEN_CONTAINER_H
#define VEMLOT_PROGUTIL_OPEN_CONTAINER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "archive/archive.h"
#include "diskimage/diskimage.h"
#include "progutil/container.h"

enum ContainerKind {
  CONTAINER_NONE = 0,
  CONTAINER_DISK_IMAGE,  // XDF, DIM, D88, HDF, HDS (diskimage/diskimage.h)
  CONTAINER_ARCHIVE,     // LZH, ZIP (archive/archive.h)
};

// Enough of a file's first bytes to know its kind: the disk images' need
// the most (an archive's first header takes ARC_HEAD_BYTES).
#define CONTAINER_HEAD_BYTES DISK_HEAD_BYTES

// The kind of container a file of `size` bytes named `name` (may be NULL)
// is, from its last bytes `tail` (min(size, TRAILER_BYTES) of them) and its
// first `head` (min(size, CONTAINER_HEAD_BYTES)): none when its trailer makes
// it an ECG picture or palette (only the trailer decides those, so a
// picture is never taken for a container); an archive by its first header
// alone, whatever its name; a disk image as the disk reader knows one.
ContainerKind RecogniseContainer(const unsigned char *tail, size_t tail_bytes, const unsigned char *head,
                                 size_t head_bytes, uint64_t size, const char *name);

// How a container's bytes are read: up to `bytes` at `offset` into `to`,
// `*got` fewer only where they end; false when a read fails (errno says why).
typedef bool (*ContainerRead)(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got);

// Lists the container of kind `kind` that `read` gives over `context`
// (`size` bytes, named `name`: a path or a name), `depth` containers deep (0:
// a file of its own; a member of an archive: one more than the archive).
// NULL with `error` in words for the user when it cannot be opened, past
// ARC_MAX_DEPTH among them. `context` must outlive the container.
std::unique_ptr<Container> ListContainer(ContainerKind kind, ContainerRead read, void *context, uint64_t size,
                                         const std::string &name, uint32_t depth, std::string *error);

#endif
