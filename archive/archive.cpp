#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <string.h>
#include <wchar.h>
#if !defined(_WIN32)
#include <locale.h>
#endif

#include <new>
#include <set>
#include <string>

namespace {

typedef std::set<std::string> PathSet;

#if !defined(_WIN32)
// libarchive converts names through the C library's multibyte functions and
// the locale's character set, and in the "C" locale every byte past 0x7F is
// an error that ends an LZH walk. Its calls run in a UTF-8 locale of this
// thread's own, so the caller's locale (ecgconv never sets one) neither
// matters nor changes. On Windows libarchive converts with code pages instead.
class Utf8Names {
 public:
  Utf8Names() {
    static const locale_t utf8 = Utf8Locale();
    if (utf8 != static_cast<locale_t>(0)) previous_ = uselocale(utf8);
  }
  ~Utf8Names() {
    if (previous_ != static_cast<locale_t>(0)) uselocale(previous_);
  }
  Utf8Names(const Utf8Names &) = delete;
  Utf8Names &operator=(const Utf8Names &) = delete;

 private:
  static locale_t Utf8Locale() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale != static_cast<locale_t>(0) ? locale : newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
  }
  locale_t previous_ = static_cast<locale_t>(0);
};
#else
class Utf8Names {
 public:
  Utf8Names() {}
  ~Utf8Names() {}
};
#endif

bool IsLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

la_ssize_t ReadBlock(struct archive *archive, void *context, const void **buffer) {
  ArchiveReader *reader = static_cast<ArchiveReader *>(context);
  *buffer = reader->block;
  if (reader->position >= reader->source.size) return 0;
  uint64_t left = reader->source.size - reader->position;
  size_t want = left < ARC_BLOCK_BYTES ? static_cast<size_t>(left) : ARC_BLOCK_BYTES;
  size_t got = 0;
  if (!reader->source.read(reader->source.context, reader->position, reader->block, want, &got)) {
    reader->source_failed = errno != 0 ? errno : EIO;
    archive_set_error(archive, reader->source_failed, "the archive cannot be read");
    return -1;
  }
  reader->position += got;
  return static_cast<la_ssize_t>(got);
}

la_int64_t SkipBytes(struct archive *, void *context, la_int64_t request) {
  ArchiveReader *reader = static_cast<ArchiveReader *>(context);
  if (request <= 0) return 0;
  uint64_t left = reader->source.size - reader->position;
  uint64_t skipped = static_cast<uint64_t>(request) < left ? static_cast<uint64_t>(request) : left;
  reader->position += skipped;
  return static_cast<la_int64_t>(skipped);
}

la_int64_t SeekTo(struct archive *, void *context, la_int64_t offset, int whence) {
  ArchiveReader *reader = static_cast<ArchiveReader *>(context);
  const uint64_t size = reader->source.size;
  la_int64_t base = whence == SEEK_SET ? 0
                  : whence == SEEK_CUR ? static_cast<la_int64_t>(reader->position)
                                       : static_cast<la_int64_t>(size);
  // Sizes of a file or a buffer fit an int64_t; a sum past it is no place.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0 ||
      static_cast<uint64_t>(base + offset) > size)
    return ARCHIVE_FATAL;
  reader->position = static_cast<uint64_t>(base + offset);
  return static_cast<la_int64_t>(reader->position);
}

bool ContainsText(const char *text, const char *part) { return text != nullptr && strstr(text, part) != nullptr; }

// libarchive tells its failures in words alone (its errno is mostly "file
// format"); these are the words its LHA and ZIP readers use.
ArchiveResult ResultOfFailure(struct archive *archive, const ArchiveReader *reader, ArchiveResult otherwise) {
  if (reader->source_failed != 0) {
    errno = reader->source_failed;
    return ARC_READ_FAILED;
  }
  if (archive_errno(archive) == ENOMEM) return ARC_OUT_OF_MEMORY;
  const char *why = archive_error_string(archive);
  if (ContainsText(why, "runcated") || ContainsText(why, "remature end") || ContainsText(why, "nexpected end"))
    return ARC_TRUNCATED;
  if (ContainsText(why, "header")) return ARC_DAMAGED;  // "LHa header CRC error" is the header's own
  if (ContainsText(why, "CRC")) return ARC_CRC_MISMATCH;
  if (ContainsText(why, "nsupported") || ContainsText(why, "compression method")) return ARC_UNSUPPORTED_METHOD;
  if (ContainsText(why, "ncrypt") || ContainsText(why, "assphrase")) return ARC_ENCRYPTED;
  return otherwise;
}

bool IsWellFormedUtf8(const std::string &text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
  const unsigned char *end = p + text.size();
  while (p < end) {
    unsigned char byte = *p++;
    if (byte < 0x80) continue;
    size_t more;
    uint32_t code;
    if (byte >= 0xC2 && byte <= 0xDF) {
      more = 1, code = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      more = 2, code = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      more = 3, code = byte & 0x07;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < more) return false;
    for (size_t i = 0; i < more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = code << 6 | (p[i] & 0x3F);
    }
    p += more;
    // Overlong forms, UTF-16's surrogates and past U+10FFFF are no UTF-8.
    if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) || (code >= 0xD800 && code <= 0xDFFF) ||
        code > 0x10FFFF)
      return false;
  }
  return true;
}

void AppendUtf8(uint32_t code, std::string *out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | code >> 6);
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | code >> 12);
    *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | code >> 18);
    *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Text of wchar_t (UTF-32, or UTF-16 where wchar_t is 16 bits: Windows) as UTF-8.
std::string WideToUtf8(const wchar_t *wide) {
  std::string text;
  for (const wchar_t *w = wide; *w != 0; ++w) {
    uint32_t code = static_cast<uint32_t>(*w);
    if (code >= 0xD800 && code <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(w[1]) - 0xDC00);
      ++w;
    }
    AppendUtf8(code, &text);
  }
  return text;
}

// An LZH member's path as stored. libarchive reads LZH names as ISO-8859-1
// (see ArchiveOpen), so each character below 256 is a byte of the name. A
// name with characters past it came from a header that says its own
// character set (UTF-16, or a Windows code page), which libarchive decoded:
// that is text, kept as UTF-8.
bool LzhPath(struct archive_entry *entry, std::string *path, ArchiveNameEncoding *encoding) {
  const wchar_t *wide = archive_entry_pathname_w(entry);
  if (wide == nullptr) return false;
  std::string bytes;
  bool text = false;
  for (const wchar_t *w = wide; *w != 0; ++w) {
    if (static_cast<uint32_t>(*w) >= 0x100) text = true;
    bytes += static_cast<char>(static_cast<unsigned char>(*w));
  }
  if (!text) {
    *path = bytes;
    *encoding = ARC_NAME_SHIFT_JIS;
    return true;
  }
  *path = WideToUtf8(wide);
  *encoding = ARC_NAME_UTF8;
  return true;
}

// A ZIP member's path as stored: libarchive leaves a name it was not told
// to convert as its bytes, and hands over the UTF-8 of a name the flag or
// Info-ZIP's Unicode path field marks (see the header for the rule).
bool ZipPath(struct archive_entry *entry, std::string *path, ArchiveNameEncoding *encoding) {
  const char *stored = archive_entry_pathname(entry);
#if defined(_WIN32)
  // On Windows libarchive keeps a UTF-8 name as UTF-16 and gives it in the
  // C locale's bytes only where every character is below 256; the UTF-16
  // serves the others. (A flagged name of such characters alone, "é", then
  // comes as those bytes, which are read as Shift-JIS: Windows' build
  // cannot tell it from an unflagged one.)
  if (stored == nullptr) {
    const wchar_t *wide = archive_entry_pathname_w(entry);
    if (wide == nullptr) return false;
    *path = WideToUtf8(wide);
    *encoding = ARC_NAME_UTF8;
    return true;
  }
#endif
  if (stored == nullptr) return false;
  *path = stored;
  *encoding = IsWellFormedUtf8(*path) ? ARC_NAME_UTF8 : ARC_NAME_SHIFT_JIS;
  return true;
}

// Every separator made '/': a '\' that is a character of its own (MS-DOS's
// and Windows' separator, in level-0 LZH headers and in ZIPs some Windows
// tools made), never one that is the second byte of a Shift-JIS character
// (表 is 0x95 0x5C). libarchive turns every '\' of a level-0 LZH name into
// '/', those second bytes too; a '/' there, which no Shift-JIS character
// can end in, is put back.
void SeparatorsToSlash(ArchiveNameEncoding encoding, std::string *path) {
  for (size_t i = 0; i < path->size(); ++i) {
    unsigned char byte = static_cast<unsigned char>((*path)[i]);
    if (encoding == ARC_NAME_SHIFT_JIS && IsLeadByte(byte) && i + 1 < path->size()) {
      if ((*path)[i + 1] == '/') (*path)[i + 1] = '\\';
      ++i;
    } else if (byte == '\\') {
      (*path)[i] = '/';
    }
  }
}

// `path` without empty and "." folders; false when it is absolute, starts
// with a drive ("A:") or names a ".." folder, any of which would place a
// file outside the folder it is extracted to.
bool TidyPath(std::string *path) {
  const bool absolute = !path->empty() && (*path)[0] == '/';
  std::string tidy;
  bool safe = !absolute;
  size_t start = 0;
  while (start <= path->size()) {
    size_t end = path->find('/', start);
    if (end == std::string::npos) end = path->size();
    std::string part = path->substr(start, end - start);
    if (part == "..") safe = false;
    if (tidy.empty() && part.size() == 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
      safe = false;
    if (!part.empty() && part != ".") {
      if (!tidy.empty()) tidy += '/';
      tidy += part;
    }
    start = end + 1;
  }
  // An unsafe path is shown as it was stored, so the user sees why.
  if (safe) *path = tidy;
  return safe;
}

// The method libarchive names for the entry it read last, as one of those
// this reader takes: "lha -lh5-", "ZIP 2.0 (deflation)".
bool IsMethodRead(ArchiveKind kind, const char *format) {
  if (format == nullptr) return false;
  if (kind == ARC_KIND_LZH) {
    static const char *const methods[] = {"lha -lh0-", "lha -lh5-", "lha -lh6-", "lha -lh7-", "lha -lhd-"};
    for (const char *method : methods)
      if (strcmp(format, method) == 0) return true;
    return false;
  }
  return ContainsText(format, "(uncompressed)") || ContainsText(format, "(deflation)");
}

void CopyPath(const std::string &path, ArchiveMember *member) {
  size_t bytes = path.size() < ARC_PATH_BYTES - 1 ? path.size() : ARC_PATH_BYTES - 1;
  memcpy(member->path, path.data(), bytes);
  member->path[bytes] = '\0';
  member->path_bytes = bytes;
}

}  // namespace

const char *ArchiveResultText(ArchiveResult result) {
  switch (result) {
    case ARC_OK: return "ok";
    case ARC_END: return "no more members";
    case ARC_NOT_AN_ARCHIVE: return "not an LZH or ZIP archive";
    case ARC_DAMAGED: return "damaged archive";
    case ARC_TRUNCATED: return "the archive ends early";
    case ARC_READ_FAILED: return "cannot be read";
    case ARC_OUT_OF_MEMORY: return "out of memory";
    case ARC_TOO_DEEP: return "archives and disk images nested too deep";
    case ARC_UNSAFE_PATH: return "a path outside the archive's folder";
    case ARC_PATH_TOO_LONG: return "path too long";
    case ARC_SAME_PATH: return "another member has the same path";
    case ARC_NOT_A_FILE: return "a link or device, not a file";
    case ARC_UNSUPPORTED_METHOD: return "compressed by a method not supported";
    case ARC_ENCRYPTED: return "encrypted";
    case ARC_TOO_LARGE: return "claims more bytes than a member may hold";
    case ARC_EXPANDS_TOO_FAR: return "claims more bytes than the archive can hold (an archive bomb)";
    case ARC_CRC_MISMATCH: return "CRC error: the bytes are damaged";
    case ARC_DATA_DAMAGED: return "damaged compressed data";
    case ARC_BUFFER_TOO_SMALL: return "buffer too small";
    case ARC_NOT_READABLE: return "no readable member";
  }
  return "unknown archive failure";
}

const char *ArchiveKindText(ArchiveKind kind) { return kind == ARC_KIND_LZH ? "LZH (LHA)" : "ZIP"; }

namespace {

bool ReadBytes(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  const ArchiveBytes *source = static_cast<const ArchiveBytes *>(context);
  *got = 0;
  if (offset >= source->size) return true;
  size_t left = source->size - static_cast<size_t>(offset);
  *got = bytes < left ? bytes : left;
  memcpy(to, source->bytes + offset, *got);
  return true;
}

}  // namespace

void ArchiveSourceOfBytes(ArchiveBytes *bytes, ArchiveSource *source) {
  source->read = ReadBytes;
  source->context = bytes;
  source->size = bytes->size;
}

ArchiveResult ArchiveRecognise(const unsigned char *head, size_t head_bytes, ArchiveKind *kind) {
  if (head_bytes >= 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6))) {
    *kind = ARC_KIND_ZIP;
    return ARC_OK;
  }
  // "-lh0-" to "-lh7-", "-lhd-", and LArc's "-lzs-", "-lz4-", "-lz5-",
  // which LHA archives hold too (refused member by member).
  if (head_bytes >= 21 && head[2] == '-' && head[3] == 'l' && head[6] == '-' &&
      ((head[4] == 'h' && ((head[5] >= '0' && head[5] <= '7') || head[5] == 'd')) ||
       (head[4] == 'z' && (head[5] == 's' || head[5] == '4' || head[5] == '5'))) &&
      head[20] <= 2) {
    *kind = ARC_KIND_LZH;
    return ARC_OK;
  }
  return ARC_NOT_AN_ARCHIVE;
}

namespace {

// libarchive's reader over `reader`'s source from its start, set up for
// its kind (ArchiveOpen, and a walk resumed after a member's failure).
ArchiveResult StartLibarchive(ArchiveReader *reader) {
  reader->position = 0;
  struct archive *archive = archive_read_new();
  if (archive == nullptr) return ARC_OUT_OF_MEMORY;
  int status = archive_read_support_filter_none(archive);
  if (reader->kind == ARC_KIND_LZH) {
    // ISO-8859-1 turns each byte of a name into the character of that
    // number, which gives the stored bytes back (LzhPath); libarchive's
    // default, the locale's set, fails whole archives on Shift-JIS names.
    if (status == ARCHIVE_OK) status = archive_read_support_format_lha(archive);
    if (status == ARCHIVE_OK) status = archive_read_set_format_option(archive, "lha", "hdrcharset", "ISO-8859-1");
  } else {
    // The central directory, and names left as their bytes: "compat-2x"
    // stops libarchive converting them from the OEM code page on Windows.
    if (status == ARCHIVE_OK) status = archive_read_support_format_zip_seekable(archive);
    if (status == ARCHIVE_OK) status = archive_read_set_format_option(archive, "zip", "compat-2x", "1");
  }
  if (status == ARCHIVE_OK) status = archive_read_set_read_callback(archive, ReadBlock);
  if (status == ARCHIVE_OK) status = archive_read_set_skip_callback(archive, SkipBytes);
  if (status == ARCHIVE_OK) status = archive_read_set_seek_callback(archive, SeekTo);
  if (status == ARCHIVE_OK) status = archive_read_set_callback_data(archive, reader);
  if (status == ARCHIVE_OK) status = archive_read_open1(archive);
  if (status != ARCHIVE_OK) {
    ArchiveResult why = ResultOfFailure(archive, reader, ARC_DAMAGED);
    archive_read_free(archive);
    return why;
  }
  reader->archive = archive;
  return ARC_OK;
}

// After a member's data failed in a way that stops libarchive (broken
// deflate or LHA data), a new libarchive reader skips the members read so
// far, whose bytes it does not decode, so that the walk goes on past the
// damaged one. false when it cannot (the budget spent, or the archive
// fails again before the member).
bool ResumeAfter(ArchiveReader *reader) {
  if (reader->source_failed != 0 || reader->resumable_headers < reader->members) return false;
  reader->resumable_headers -= reader->members;
  archive_read_free(reader->archive);
  reader->archive = nullptr;
  if (StartLibarchive(reader) != ARC_OK) return false;
  for (uint32_t skipped = 0; skipped < reader->members; ++skipped) {
    struct archive_entry *entry = nullptr;
    int status = archive_read_next_header(reader->archive, &entry);
    if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) return false;
  }
  return true;
}

}  // namespace

ArchiveResult ArchiveOpen(const ArchiveSource *source, uint32_t depth, ArchiveReader *reader) {
  reader->archive = nullptr;
  reader->paths = nullptr;
  reader->source = *source;
  reader->position = 0;
  reader->claimed = 0;
  reader->members = 0;
  reader->source_failed = 0;
  reader->member_readable = 0;
  reader->member_size = 0;
  reader->ended = ARC_OK;
  if (depth > ARC_MAX_DEPTH) return ARC_TOO_DEEP;

  unsigned char head[ARC_HEAD_BYTES];
  size_t want = source->size < ARC_HEAD_BYTES ? static_cast<size_t>(source->size) : ARC_HEAD_BYTES, got = 0;
  if (want > 0 && !source->read(source->context, 0, head, want, &got)) return ARC_READ_FAILED;
  ArchiveResult known = ArchiveRecognise(head, got, &reader->kind);
  if (known != ARC_OK) return known;

  Utf8Names names;
  PathSet *paths = new (std::nothrow) PathSet();
  if (paths == nullptr) return ARC_OUT_OF_MEMORY;
  ArchiveResult started = StartLibarchive(reader);
  if (started != ARC_OK) {
    delete paths;
    return started;
  }
  reader->paths = paths;
  reader->resumable_headers = ARC_RESUME_HEADERS;
  return ARC_OK;
}

ArchiveResult ArchiveNextMember(ArchiveReader *reader, ArchiveMember *member) {
  memset(member, 0, sizeof *member);
  member->result = ARC_NOT_READABLE;
  reader->member_readable = 0;
  if (reader->archive == nullptr && reader->ended == ARC_OK) reader->ended = ARC_NOT_READABLE;
  if (reader->ended != ARC_OK) return reader->ended;

  Utf8Names names;
  struct archive_entry *entry = nullptr;
  int status = archive_read_next_header(reader->archive, &entry);
  if (status == ARCHIVE_EOF) return reader->ended = ARC_END;
  if (status == ARCHIVE_FATAL || entry == nullptr)
    return reader->ended = ResultOfFailure(reader->archive, reader, ARC_DAMAGED);

  member->index = reader->members++;
  std::string path;
  bool named = reader->kind == ARC_KIND_LZH ? LzhPath(entry, &path, &member->encoding)
                                            : ZipPath(entry, &path, &member->encoding);
  SeparatorsToSlash(member->encoding, &path);
  const mode_t type = archive_entry_filetype(entry);
  member->is_folder = type == AE_IFDIR || (!path.empty() && path[path.size() - 1] == '/');
  const bool safe = TidyPath(&path);
  CopyPath(path, member);
  const bool sized = archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0;
  member->size = member->is_folder || !sized ? 0 : static_cast<uint64_t>(archive_entry_size(entry));

  ArchiveResult result = ARC_OK;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    result = ResultOfFailure(reader->archive, reader, ARC_DAMAGED);
  } else if (!named) {
    result = ARC_DAMAGED;
  } else if (!safe) {
    result = ARC_UNSAFE_PATH;
  } else if (path.size() >= ARC_PATH_BYTES) {
    result = ARC_PATH_TOO_LONG;
  } else if (member->is_folder) {
    result = ARC_OK;
  } else if (type != AE_IFREG || archive_entry_symlink(entry) != nullptr || archive_entry_hardlink(entry) != nullptr) {
    result = ARC_NOT_A_FILE;
  } else if (archive_entry_is_encrypted(entry)) {
    result = ARC_ENCRYPTED;
  } else if (!IsMethodRead(reader->kind, archive_format_name(reader->archive))) {
    result = ARC_UNSUPPORTED_METHOD;
  } else if (!sized) {
    result = ARC_DATA_DAMAGED;
  } else if (member->size > ARC_MAX_MEMBER_BYTES) {
    result = ARC_TOO_LARGE;
  }
  if (result == ARC_OK && !member->is_folder && reader->kind == ARC_KIND_ZIP) {
    // The claims of the members that may be read count, read or not:
    // together they must fit what the archive can expand to.
    const uint64_t bound = reader->source.size <= UINT64_MAX / ARC_DEFLATE_MAX_RATIO
                               ? reader->source.size * ARC_DEFLATE_MAX_RATIO
                               : UINT64_MAX;
    if (member->size > bound - (reader->claimed < bound ? reader->claimed : bound))
      result = ARC_EXPANDS_TOO_FAR;
    else
      reader->claimed += member->size;
  }
  if (result == ARC_OK && !member->is_folder) {
    PathSet *paths = static_cast<PathSet *>(reader->paths);
    try {
      if (!paths->insert(path).second) result = ARC_SAME_PATH;
    } catch (const std::bad_alloc &) {
      result = ARC_OUT_OF_MEMORY;
    }
  }
  member->result = result;
  reader->member_readable = result == ARC_OK && !member->is_folder;
  reader->member_size = member->size;
  return ARC_OK;
}

ArchiveResult ArchiveReadMember(ArchiveReader *reader, unsigned char *out, size_t out_bytes, size_t *got) {
  *got = 0;
  if (!reader->member_readable || reader->archive == nullptr || reader->ended != ARC_OK) return ARC_NOT_READABLE;
  reader->member_readable = 0;
  if (out_bytes < reader->member_size) return ARC_BUFFER_TOO_SMALL;

  Utf8Names names;
  const size_t wanted = static_cast<size_t>(reader->member_size);
  size_t total = 0;
  while (true) {
    // Past the claim, a few bytes more show a member that holds more.
    unsigned char beyond[16];
    unsigned char *to = total < wanted ? out + total : beyond;
    size_t room = total < wanted ? wanted - total : sizeof beyond;
    la_ssize_t read = archive_read_data(reader->archive, to, room);
    if (read < 0) {
      ArchiveResult why = ResultOfFailure(reader->archive, reader, ARC_DATA_DAMAGED);
      if (read == ARCHIVE_FATAL && !ResumeAfter(reader)) reader->ended = why;
      *got = total;
      return why;
    }
    if (read == 0) break;
    if (to == beyond) {
      *got = total;
      return ARC_DATA_DAMAGED;
    }
    total += static_cast<size_t>(read);
  }
  *got = total;
  return total == wanted ? ARC_OK : ARC_DATA_DAMAGED;
}

void ArchiveClose(ArchiveReader *reader) {
  if (reader->archive != nullptr) {
    Utf8Names names;
    archive_read_free(reader->archive);
  }
  delete static_cast<PathSet *>(reader->paths);
  reader->archive = nullptr;
  reader->paths = nullptr;
  reader->member_readable = 0;
}
