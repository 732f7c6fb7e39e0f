// The files inside an LZH or ZIP archive as a Container (progutil/container.h),
// read through archive/archive.h, with the disk images and archives among
// its members opened in turn (GAMES.ZIP -> DISKS/DISK1.XDF -> CG/A.ECG), to
// ARC_MAX_DEPTH.
//
// Memory: one member's bytes at a time at each level. Listing reads every
// member once, in the archive's order, for its trailer and its CRC, and
// keeps nothing of it but the colours of a palette; a member that is a
// container is held while the container inside is listed, and again while
// its files are read. A picture read whole goes straight into the caller's
// buffer. Reads go forward through the archive as the listing did; a read
// of an earlier member opens the archive again and skips to it (its
// headers are read, not its members' data).
#ifndef VEMLOT_PROGUTIL_ARCHIVE_FILES_H
#define VEMLOT_PROGUTIL_ARCHIVE_FILES_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "progutil/container.h"
#include "progutil/disk_names.h"

class ArchiveFiles : public Container {
 public:
  ArchiveFiles();
  ~ArchiveFiles() override;

  // Lists every member of the archive `source` gives, `depth` containers
  // deep (0: a file of its own), named `name` (a path or a name). Each
  // member is a file of Files() under its path, names turned by the
  // member's encoding, '/' between folders; a member refused (an unsafe
  // path, too large a claim, a CRC error, a name that another member's
  // also becomes once turned into UTF-8, ...) is listed unreadable with
  // the reason, and the others still are. The files of a container among
  // the members follow it, under its path. false with `error` when it is
  // no archive that opens; what ends the walk later is RestUnreadable().
  // `source.context` must outlive this.
  bool ListSource(const ArchiveSource &source, const std::string &name, uint32_t depth, std::string *error);

  void Close() override;

 protected:
  bool ReadPartLocked(size_t file, uint64_t offset, unsigned char *out, size_t bytes, std::string *error) override;

 private:
  struct Where;
  struct Nested;
  bool StartReaderLocked(std::string *error);
  bool ReaderAtLocked(size_t member_file, ArchiveMember *member, std::string *error);
  bool ReadMemberLocked(size_t member_file, unsigned char *out, size_t bytes, std::string *error);
  bool HoldLocked(size_t member_file, std::string *error);
  void LetGoLocked();
  struct Listing;
  ContainedFile NamedLocked(const std::string &path, StoredNameEncoding encoding, bool unsafe, Listing *listing);
  void ListFoldersAboveLocked(const std::string &path, StoredNameEncoding encoding, Listing *listing);
  void ListMemberLocked(const ArchiveMember &member, Listing *listing);
  void ListNestedLocked(size_t holder, Listing *listing);
  static bool ReadHeld(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got);

  ArchiveSource source_ = {nullptr, nullptr, 0};
  uint32_t depth_ = 0;
  std::unique_ptr<ArchiveReader> reader_;  // open while reads go forward
  uint32_t next_member_ = 0;               // the member reader_ hands over next
  // The bytes of one member, files_[held_file_]'s.
  struct HeldMember {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
    bool Allocate(size_t bytes);
    void Free();
  } held_;
  long held_file_ = -1;
  std::vector<Where> where_;               // by file
  std::vector<std::unique_ptr<Nested>> nested_;
};

#endif
