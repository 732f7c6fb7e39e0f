#include "progutil/open_container.h"

#include "format/trailer.h"
#include "progutil/archive_files.h"
#include "progutil/image_files.h"

static_assert(CONTAINER_HEAD_BYTES >= ARC_HEAD_BYTES, "the head holds an archive's first header too");

ContainerKind RecogniseContainer(const unsigned char *tail, size_t tail_bytes, const unsigned char *head,
                                 size_t head_bytes, uint64_t size, const char *name) {
  if (ClassifyTrailer(tail, tail_bytes).kind != TRAILER_OTHER) return CONTAINER_NONE;
  ArchiveKind archive;
  if (ArchiveRecognise(head, head_bytes, &archive) == ARC_OK) return CONTAINER_ARCHIVE;
  DiskContainer disk;
  if (DiskRecognise(head, head_bytes, size, name, &disk) == DISK_OK) return CONTAINER_DISK_IMAGE;
  return CONTAINER_NONE;
}

std::unique_ptr<Container> ListContainer(ContainerKind kind, ContainerRead read, void *context, uint64_t size,
                                         const std::string &name, uint32_t depth, std::string *error) {
  if (kind == CONTAINER_ARCHIVE) {
    std::unique_ptr<ArchiveFiles> archive(new ArchiveFiles());
    const ArchiveSource source = {read, context, size};
    if (!archive->ListSource(source, name, depth, error)) return nullptr;
    return std::unique_ptr<Container>(std::move(archive));
  }
  if (kind == CONTAINER_DISK_IMAGE) {
    // The disk reader has no depth of its own: it is counted here as the archives count it.
    if (depth > ARC_MAX_DEPTH) {
      *error = ArchiveResultText(ARC_TOO_DEEP);
      return nullptr;
    }
    std::unique_ptr<ImageFiles> image(new ImageFiles());
    if (!image->ListSource(DiskSource{read, context}, size, name, error)) return nullptr;
    return std::unique_ptr<Container>(std::move(image));
  }
  *error = "neither a disk image nor an archive";
  return nullptr;
}
