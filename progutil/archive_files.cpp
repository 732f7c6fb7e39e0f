#include "progutil/archive_files.h"

#include <errno.h>
#include <string.h>

#include <map>
#include <new>
#include <set>
#include <utility>

#include "format/trailer.h"
#include "portable/decode.h"
#include "portable/source.h"
#include "progutil/disk_names.h"
#include "progutil/open_container.h"
#include "progutil/output_path.h"

namespace {

// Said of a member read again that is not the one listed: the file was
// replaced or changed between the listing and the conversion.
const char kChanged[] = "the archive changed since it was listed";

// Said of the second of two members whose names become one in UTF-8: a ZIP
// may hold one name in Shift-JIS and the same name in UTF-8, and only the
// first can be shown, chosen or written under it.
const char kSameName[] = "another member has the same name once turned into UTF-8";

StoredNameEncoding EncodingOf(const ArchiveMember &member) {
  return member.encoding == ARC_NAME_UTF8 ? NAME_UTF8 : NAME_SHIFT_JIS;
}

// Whether a name ends in ".epl" in either case: the only names pairing looks
// for (NAME.EPL, default.epl), so the only members worth keeping colours of.
bool IsPaletteName(const std::string &raw_name, StoredNameEncoding encoding) {
  const std::string folded = FoldStoredName(raw_name, encoding);
  return folded.size() >= 4 && folded.compare(folded.size() - 4, 4, ".epl") == 0;
}

}  // namespace

// Where a listed file's bytes are: in a member of this archive (a file of
// its own, or the member that holds the container it lies in).
struct ArchiveFiles::Where {
  size_t member_file = 0;  // the file of that member in files_
  uint32_t member = 0;     // its index in the archive
  std::string path;        // its path as stored, to know it again
  long nested = -1;        // for a file inside a container inside: which of nested_
  size_t nested_file = 0;  // and its file there
  long holds = -1;         // for a member that is a container: which of nested_
};

// A container inside, read through the member that holds it while this
// archive holds that member.
struct ArchiveFiles::Nested {
  ArchiveFiles *outer;
  size_t holder;  // the member's file in the outer's files_
  std::unique_ptr<Container> files;
};

// What a listing gathers besides Files(): the folders by their stored
// paths, the names shown so far, and the palettes' colours found.
struct ArchiveFiles::Listing {
  std::set<std::string> folders;             // the folders listed, by their stored paths
  std::map<std::string, size_t> folder_ids;  // this archive's own folders' ids, by the same
  size_t next_folder_id = 0;                 // and those of the containers inside
  std::set<std::string> shown;
  std::vector<std::pair<size_t, std::pair<bool, PaletteTable>>> palettes;
};

bool ArchiveFiles::HeldMember::Allocate(size_t bytes) {
  // Not cleared: a claim's pages cost memory only as the member's bytes fill them.
  data.reset(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
  size = data ? bytes : 0;
  return data != nullptr;
}

void ArchiveFiles::HeldMember::Free() {
  data.reset();
  size = 0;
}

ArchiveFiles::ArchiveFiles() {}
ArchiveFiles::~ArchiveFiles() {
  if (reader_) ArchiveClose(reader_.get());
}

bool ArchiveFiles::StartReaderLocked(std::string *error) {
  if (reader_) ArchiveClose(reader_.get());
  reader_.reset(new (std::nothrow) ArchiveReader());
  if (!reader_) {
    *error = ArchiveResultText(ARC_OUT_OF_MEMORY);
    return false;
  }
  next_member_ = 0;
  ArchiveResult opened = ArchiveOpen(&source_, depth_, reader_.get());
  if (opened != ARC_OK) {
    *error = ArchiveResultText(opened);
    if (opened == ARC_READ_FAILED && errno != 0) *error += std::string(": ") + strerror(errno);
    reader_.reset();
    return false;
  }
  return true;
}

bool ArchiveFiles::ListSource(const ArchiveSource &source, const std::string &name, uint32_t depth,
                              std::string *error) {
  std::lock_guard<std::mutex> held(lock_);
  path_ = name;
  source_ = source;
  depth_ = depth;
  files_.clear();
  where_.clear();
  nested_.clear();
  LetGoLocked();
  bool listed = StartReaderLocked(error);
  if (listed) {
    description_ = std::string(ArchiveKindText(reader_->kind)) + " archive";
    Listing listing;
    std::unique_ptr<ArchiveMember> member(new ArchiveMember());
    ArchiveResult walked;
    while ((walked = ArchiveNextMember(reader_.get(), member.get())) == ARC_OK) {
      next_member_ = member->index + 1;
      ListMemberLocked(*member, &listing);
    }
    rest_unreadable_ = walked == ARC_END ? "" : ArchiveResultText(walked);
    IndexFolders();
    for (const auto &palette : listing.palettes) KeepPaletteLocked(palette.first, palette.second.first, palette.second.second);
  }
  if (reader_) ArchiveClose(reader_.get());
  reader_.reset();
  LetGoLocked();
  CloseHeldFile();
  return listed;
}

// A file or folder of the archive named by its stored `path`: its names
// turned, and its folder's id.
ContainedFile ArchiveFiles::NamedLocked(const std::string &path, StoredNameEncoding encoding, bool unsafe,
                                        Listing *listing) {
  const size_t slash = path.find_last_of('/');
  const std::string raw_folder = slash == std::string::npos ? "" : path.substr(0, slash);
  ContainedFile file;
  file.raw_name = slash == std::string::npos ? path : path.substr(slash + 1);
  file.encoding = encoding;
  // Each name turned alone, so that a '/' in a name could never make a
  // folder; a path refused as unsafe keeps its empty and ".." parts as
  // stored, to show why.
  auto turned = [&](const std::string &part) {
    return unsafe && (part.empty() || part == "." || part == "..") ? part : StoredNameToUtf8(part, encoding);
  };
  for (size_t start = 0; slash != std::string::npos && start <= raw_folder.size();) {
    size_t end = raw_folder.find('/', start);
    if (end == std::string::npos) end = raw_folder.size();
    file.folder += (start == 0 ? "" : "/") + turned(raw_folder.substr(start, end - start));
    start = end + 1;
  }
  file.name = turned(file.raw_name);
  file.shown = slash == std::string::npos ? file.name : file.folder + "/" + file.name;
  file.output_folder = file.folder;
  // Folders are one folder by their stored bytes: a ZIP may hold "CG/" and
  // "cg/" as two, which Human68k would not, and the page shows them as two.
  auto known = listing->folder_ids.find(raw_folder);
  file.folder_id = known != listing->folder_ids.end() ? known->second : listing->next_folder_id++;
  if (known == listing->folder_ids.end()) listing->folder_ids[raw_folder] = file.folder_id;
  return file;
}

// The folders above `path` not listed yet, each listed once before its
// contents, whether the archive holds an entry of its own for it or not
// (zip and jlha write none unless asked), so that --inside finds it.
void ArchiveFiles::ListFoldersAboveLocked(const std::string &path, StoredNameEncoding encoding, Listing *listing) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (!listing->folders.insert(folder).second) continue;
    ContainedFile file = NamedLocked(folder, encoding, false, listing);
    file.is_folder = true;
    Where where;
    where.member_file = files_.size();
    files_.push_back(std::move(file));
    where_.push_back(where);
  }
}

void ArchiveFiles::ListMemberLocked(const ArchiveMember &member, Listing *listing) {
  const StoredNameEncoding encoding = EncodingOf(member);
  const std::string path(member.path, member.path_bytes);
  const bool unsafe = member.result == ARC_UNSAFE_PATH;
  if (!unsafe) {
    ListFoldersAboveLocked(path, encoding, listing);
    // A folder listed already, by a member inside it, is listed once.
    if (member.is_folder && member.result == ARC_OK && !listing->folders.insert(path).second) return;
  }
  ContainedFile file = NamedLocked(path, encoding, unsafe, listing);
  file.is_folder = member.is_folder != 0;
  file.size = member.size;

  Where where;
  where.member_file = files_.size();
  where.member = member.index;
  where.path = path;
  if (member.result != ARC_OK) {
    file.unreadable = ArchiveResultText(member.result);
  } else if (!file.is_folder && !listing->shown.insert(file.shown).second) {
    file.unreadable = kSameName;
  }
  if (file.is_folder || !file.unreadable.empty()) {
    files_.push_back(std::move(file));
    where_.push_back(where);
    return;
  }

  // Read whole, once: its trailer says what it is, and its CRC whether its bytes are whole.
  size_t got = 0;
  held_file_ = -1;  // the member before, a container's too, is listed and let go of
  ArchiveResult read = ARC_OUT_OF_MEMORY;
  if (held_.Allocate(static_cast<size_t>(member.size))) {
    read = ArchiveReadMember(reader_.get(), held_.data.get(), held_.size, &got);
  }
  if (read != ARC_OK) {
    file.unreadable = ArchiveResultText(read);
    files_.push_back(std::move(file));
    where_.push_back(where);
    return;
  }
  const size_t tail_bytes = held_.size < TRAILER_BYTES ? held_.size : TRAILER_BYTES;
  const unsigned char *tail = held_.data.get() + held_.size - tail_bytes;
  file.trailer = ClassifyTrailer(tail, tail_bytes);
  if (file.trailer.kind == TRAILER_IMAGE) file.rows_in_file = EcgRowsInBody(file.trailer, file.size);
  const size_t index = files_.size();
  if (IsPaletteName(file.raw_name, encoding)) {
    std::pair<bool, PaletteTable> colours(false, PaletteTable());
    colours.first = PaletteOfBytes(held_.data.get(), held_.size, &colours.second);
    listing->palettes.push_back({index, colours});
  }
  held_file_ = static_cast<long>(index);
  const size_t head_bytes = held_.size < CONTAINER_HEAD_BYTES ? held_.size : CONTAINER_HEAD_BYTES;
  const ContainerKind kind =
      RecogniseContainer(tail, tail_bytes, held_.data.get(), head_bytes, held_.size, file.raw_name.c_str());
  files_.push_back(std::move(file));
  where_.push_back(where);
  if (kind != CONTAINER_NONE) {
    std::unique_ptr<Nested> nested(new Nested{this, index, nullptr});
    std::string error;
    nested->files = ListContainer(kind, ReadHeld, nested.get(), held_.size, files_[index].raw_name, depth_ + 1, &error);
    if (!nested->files) {
      files_[index].unreadable = error;
      return;
    }
    where_[index].holds = static_cast<long>(nested_.size());
    nested_.push_back(std::move(nested));
    ListNestedLocked(index, listing);
  }
}

// The files of the container member `holder` holds, after it, under its path.
void ArchiveFiles::ListNestedLocked(size_t holder, Listing *listing) {
  const long which = where_[holder].holds;
  Container &inside = *nested_[static_cast<size_t>(which)]->files;
  files_[holder].holds = inside.Description();
  files_[holder].rest_unreadable = inside.RestUnreadable();
  const std::string shown = files_[holder].shown;
  const std::string output = (files_[holder].output_folder.empty() ? "" : files_[holder].output_folder + "/") +
                             ContainerFolderName(files_[holder].name);
  std::map<size_t, size_t> folder_ids;  // the inside's folder ids, as this archive's
  for (size_t f = 0; f < inside.Files().size(); ++f) {
    ContainedFile file = inside.Files()[f];
    file.folder = shown + (file.folder.empty() ? "" : "/" + file.folder);
    file.shown = shown + "/" + file.shown;
    file.output_folder = output + (file.output_folder.empty() ? "" : "/" + file.output_folder);
    auto known = folder_ids.find(file.folder_id);
    const size_t id = known != folder_ids.end() ? known->second : listing->next_folder_id++;
    folder_ids[file.folder_id] = id;
    file.folder_id = id;
    // A name the archive's own members (a folder "DISK1.XDF/") already show.
    if (!file.is_folder && file.unreadable.empty() && !listing->shown.insert(file.shown).second) file.unreadable = kSameName;
    const size_t index = files_.size();
    if (file.Readable() && IsPaletteName(file.raw_name, file.encoding)) {
      std::pair<bool, PaletteTable> colours(false, PaletteTable());
      colours.first = inside.ReadPalette(f, &colours.second);
      listing->palettes.push_back({index, colours});
    }
    files_.push_back(std::move(file));
    Where where = where_[holder];
    where.nested = which;
    where.nested_file = f;
    where.holds = -1;
    where_.push_back(where);
  }
}

bool ArchiveFiles::ReaderAtLocked(size_t member_file, ArchiveMember *member, std::string *error) {
  const Where &where = where_[member_file];
  if (!reader_ || next_member_ > where.member || reader_->ended != ARC_OK) {
    if (!StartReaderLocked(error)) return false;
  }
  while (true) {
    ArchiveResult next = ArchiveNextMember(reader_.get(), member);
    if (next != ARC_OK) {
      *error = next == ARC_END ? kChanged : ArchiveResultText(next);
      ArchiveClose(reader_.get());
      reader_.reset();
      return false;
    }
    next_member_ = member->index + 1;
    if (member->index >= where.member) break;
  }
  if (member->index != where.member || std::string(member->path, member->path_bytes) != where.path || member->size != files_[member_file].size ||
      member->result != ARC_OK) {
    *error = kChanged;
    return false;
  }
  return true;
}

bool ArchiveFiles::ReadMemberLocked(size_t member_file, unsigned char *out, size_t bytes, std::string *error) {
  std::unique_ptr<ArchiveMember> member(new ArchiveMember());
  if (!ReaderAtLocked(member_file, member.get(), error)) return false;
  size_t got = 0;
  ArchiveResult read = ArchiveReadMember(reader_.get(), out, bytes, &got);
  if (read != ARC_OK) *error = ArchiveResultText(read);
  return read == ARC_OK;
}

bool ArchiveFiles::HoldLocked(size_t member_file, std::string *error) {
  if (held_file_ == static_cast<long>(member_file)) return true;
  LetGoLocked();
  if (!held_.Allocate(static_cast<size_t>(files_[member_file].size))) {
    *error = ArchiveResultText(ARC_OUT_OF_MEMORY);
    return false;
  }
  if (!ReadMemberLocked(member_file, held_.data.get(), held_.size, error)) {
    held_.Free();
    return false;
  }
  held_file_ = static_cast<long>(member_file);
  return true;
}

void ArchiveFiles::LetGoLocked() {
  if (held_file_ >= 0 && static_cast<size_t>(held_file_) < where_.size() && where_[held_file_].holds >= 0) {
    nested_[static_cast<size_t>(where_[held_file_].holds)]->files->Close();
  }
  held_file_ = -1;
  held_.Free();
}

bool ArchiveFiles::ReadHeld(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  const Nested *nested = static_cast<const Nested *>(context);
  const ArchiveFiles *outer = nested->outer;
  *got = 0;
  if (outer->held_file_ != static_cast<long>(nested->holder)) {
    errno = EIO;  // the member is no longer held: never so while the outer reads through it
    return false;
  }
  const HeldMember &held = outer->held_;
  if (offset >= held.size) return true;
  *got = held.size - offset < bytes ? static_cast<size_t>(held.size - offset) : bytes;
  memcpy(to, held.data.get() + offset, *got);
  return true;
}

bool ArchiveFiles::ReadPartLocked(size_t file, uint64_t offset, unsigned char *out, size_t bytes, std::string *error) {
  const Where &where = where_[file];
  if (where.nested >= 0) {
    if (!HoldLocked(where.member_file, error)) return false;
    return nested_[static_cast<size_t>(where.nested)]->files->ReadPart(where.nested_file, offset, out, bytes, error);
  }
  if (held_file_ != static_cast<long>(file)) {
    // A whole member goes straight into the caller's buffer: no second copy of a picture.
    if (offset == 0 && bytes == files_[file].size) return ReadMemberLocked(file, out, bytes, error);
    if (!HoldLocked(file, error)) return false;
  }
  if (bytes) memcpy(out, held_.data.get() + offset, bytes);
  return true;
}

void ArchiveFiles::Close() {
  std::lock_guard<std::mutex> held(lock_);
  if (reader_) ArchiveClose(reader_.get());
  reader_.reset();
  LetGoLocked();
  for (const auto &nested : nested_) nested->files->Close();
  CloseHeldFile();
}
