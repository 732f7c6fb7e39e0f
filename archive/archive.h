// Reading the members of LZH and ZIP archives, through libarchive, one at a
// time and bounded by what the archive holds. Pure over bytes the caller
// supplies (ArchiveSource: from a file, a buffer on the page, a member of
// another container); nothing here opens or writes a file.
//
// Formats and methods (the only ones registered with libarchive; no filter
// but "none", so a .tar.gz or a bare .gz is no archive here):
//
//   LZH  LHA's headers of level 0, 1 and 2, as Human68k's LHA.x, LHarc and
//        MS-DOS's LHA wrote them; members stored (-lh0-) or compressed by
//        -lh5-, -lh6- or -lh7-, folders (-lhd-). Every header begins:
//          +0 header size (1)   +1 checksum (1)   +2 method "-lh5-" (5)
//          +7 compressed size (4)   +11 original size (4)   +15 time (4)
//          +19 attribute (1)   +20 level (1)   ...
//        Level 0 and 1 headers hold the name at +22 (its length at +21);
//        level 0 separates folders with '\', level 1 and 2 keep them in an
//        extended header, separated by 0xFF. Names are Shift-JIS bytes,
//        handed on as bytes, but where an extended header holds the name
//        in UTF-16 or names a code page (0x46: 932 from Japanese Windows'
//        archivers): libarchive converts those, and one with characters
//        past U+00FF is handed on as UTF-8. (The page's libarchive gives a
//        code page's names back as their bytes:
//        scripts/libarchive-latin1-iconv.c.)
//
//   ZIP  stored (method 0) and deflate (method 8) members, read from the
//        central directory at the archive's end (its own list of members,
//        which a local header cannot hide from):
//          local header  "PK\3\4" +6 flags (2; bit 11: the name is UTF-8)
//                        +8 method (2)  +14 CRC-32 (4)  +18 compressed size (4)
//                        +22 original size (4)  +26 name length (2)
//                        +28 extra length (2)  +30 name, extra, data
//          central dir   "PK\1\2" (one record a member), "PK\5\6" its end
//        Other methods (bzip2, LZMA, PPMd, ...) and encrypted members are
//        refused member by member.
//
// Names. A member's path is handed on as the archive stores it, folders
// separated by '/' whatever separator the format uses, with what its bytes
// are in ArchiveMember::encoding: LZH names are Shift-JIS; a ZIP name is
// UTF-8 when its bytes are well-formed UTF-8, else Shift-JIS. That is the
// choice libarchive leaves: it does not report a ZIP entry's UTF-8 flag, but
// hands over every name that the flag or Info-ZIP's Unicode path field
// marks as UTF-8 (and names today's tools write in UTF-8 without either),
// while Shift-JIS names, which Japanese Windows and Human68k tools wrote,
// are almost never well-formed UTF-8 (their lead bytes 0x81-0x9F cannot
// begin a UTF-8 character). (Windows' build reads a flagged name whose
// characters are all below U+0100, "café", as Shift-JIS: libarchive gives it
// there in the C locale's single bytes, like an unflagged one.) Turning
// names into the system's text is for the code that shows and writes them,
// which knows its system's rules (progutil/disk_names.h keeps apart the
// Shift-JIS names code page 932 reads alike, ED 40 and FA 5C both 纊); so is
// matching names ignoring case: this reader refuses only a path stored
// twice, byte for byte.
//
// Bounds. Each member is checked before its bytes are read, and a member
// that fails a check gets its reason in ArchiveMember::result while the walk
// goes on to the next; only damage to the archive's own structure (a header
// that does not parse, an archive cut short inside a header or its central
// directory) ends the walk, after the members read so far; a member whose
// data cannot be decoded fails its read alone (ARC_RESUME_HEADERS). Memory: this
// reader (about 64 KB, the caller's), libarchive's state, the paths handed
// over (for ARC_SAME_PATH; no more than the archive's own headers hold) and
// one member's bytes, in a buffer the caller sizes by the member's claim.
//
// Threads: a reader is used by one thread at a time; readers are
// independent of each other. libarchive turns names into text through the C
// library's locale, so each call runs it in a UTF-8 locale of the calling
// thread's own, and the caller's locale is never changed.
#ifndef VEMLOT_ARCHIVE_ARCHIVE_H
#define VEMLOT_ARCHIVE_ARCHIVE_H

#include <stddef.h>
#include <stdint.h>

struct archive;  // libarchive's reader, which only archive.cpp sees

enum ArchiveResult {
  ARC_OK = 0,
  ARC_END,                 // no more members
  // The archive as a whole: the walk cannot start or go on.
  ARC_NOT_AN_ARCHIVE,      // neither an LZH nor a ZIP archive
  ARC_DAMAGED,             // a header or the central directory contradicts itself
  ARC_TRUNCATED,           // the archive ends inside a header, a member or its central directory
  ARC_READ_FAILED,         // the source failed a read (errno tells why)
  ARC_OUT_OF_MEMORY,       // libarchive's state or the reader's bookkeeping did not fit
  ARC_TOO_DEEP,            // archives and disk images nested deeper than ARC_MAX_DEPTH
  // One member: the others still read.
  ARC_UNSAFE_PATH,         // an absolute path, a drive ("A:"), or a ".." folder
  ARC_PATH_TOO_LONG,       // a path longer than ARC_PATH_BYTES - 1
  ARC_SAME_PATH,           // an earlier member has this very path
  ARC_NOT_A_FILE,          // a link, device or FIFO, which is never a picture
  ARC_UNSUPPORTED_METHOD,  // a method not listed above (-lh1-, bzip2, ...)
  ARC_ENCRYPTED,           // a member only a password opens
  ARC_TOO_LARGE,           // claims more than ARC_MAX_MEMBER_BYTES
  ARC_EXPANDS_TOO_FAR,     // with the members before it, claims more than deflate can expand the archive to
  ARC_CRC_MISMATCH,        // its bytes do not match the CRC stored with them
  ARC_DATA_DAMAGED,        // its compressed data does not decode, or holds other than it claims
  ARC_BUFFER_TOO_SMALL,    // the caller's buffer is smaller than the member
  ARC_NOT_READABLE,        // ArchiveReadMember without a readable member handed over
};

// The words a user is told for `result`; never NULL, static storage.
const char *ArchiveResultText(ArchiveResult result);

enum ArchiveKind {
  ARC_KIND_LZH = 0,
  ARC_KIND_ZIP,
};

// "LZH (LHA)", "ZIP"; never NULL.
const char *ArchiveKindText(ArchiveKind kind);

enum ArchiveNameEncoding {
  ARC_NAME_SHIFT_JIS = 0,  // code page 932, where 0x5C is '\' and a trail byte alike
  ARC_NAME_UTF8,
};

// A member is read whole into memory (a picture to decode, a disk image to
// walk). What X680x0 collections hold stays far below this (a picture of
// the largest screen is 1 MB, a 2HD floppy 1.2 MB, SCSI hard disk images
// some hundreds of MB), and it keeps a hostile claim within what a 32-bit
// process (the page, ecgconv.exe for 32-bit Windows) can address at all.
#define ARC_MAX_MEMBER_BYTES (1ull << 30)
// Deflate codes at most 258 bytes in 2 bits (a 1-bit length code, a 1-bit
// distance), so no stream expands more than 1,032 times; stored members not
// at all. A ZIP whose members together claim more than this many times its
// own size holds members that share their data (the overlapping "zip
// bomb") or lie about their size. LHA's methods have no such bound (a block
// of 65,535 longest matches may be coded in no bits at all), so LZH
// members are held by ARC_MAX_MEMBER_BYTES alone.
#define ARC_DEFLATE_MAX_RATIO 1032u
// The deepest container opened, counting disk images: a ZIP file is at
// depth 0, an LZH inside it at 1, a disk image inside that at 2; collections
// nest no deeper than that, with room for two levels more; only a bomb nests
// on (42.zip). Each level holds one member in memory while the one below is
// read, so the bound also bounds memory to this many members.
#define ARC_MAX_DEPTH 4u
// Paths up to here: Human68k's longest (32 folders of 21 bytes) fit with
// room, and Windows' tools write none past 260 characters.
#define ARC_PATH_BYTES 1024
// libarchive stops at broken deflate or LHA data; the walk then goes on by
// reading the archive's headers again up to the next member, which costs
// the members before it. This many headers, over a whole walk, keep a
// hostile archive of many damaged members from making it quadratic, while
// an archive of thousands of members gets past dozens of damaged ones.
#define ARC_RESUME_HEADERS (1u << 20)
// libarchive reads the source in blocks of this many bytes.
#define ARC_BLOCK_BYTES 65536

// Where the archive's bytes come from, random access (the ZIP reader starts
// at the central directory, at the end).
struct ArchiveSource {
  // Reads up to `bytes` (> 0) at `offset` into `to` and sets `*got`: fewer
  // only where the archive ends. false when the read fails, errno telling why.
  bool (*read)(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got);
  void *context;
  uint64_t size;  // the archive's bytes
};

// A source over `size` bytes at `bytes`, which must outlive the reader.
struct ArchiveBytes {
  const unsigned char *bytes;
  size_t size;
};
void ArchiveSourceOfBytes(ArchiveBytes *bytes, ArchiveSource *source);

// One member as the walk finds it.
struct ArchiveMember {
  // As stored, '/' between folders, no "." or empty folders; NUL-ended. A
  // path refused as unsafe is shown as stored; one too long, cut short.
  char path[ARC_PATH_BYTES];
  size_t path_bytes;           // strlen(path)
  ArchiveNameEncoding encoding;
  uint64_t size;               // the bytes it claims to hold (0 for a folder)
  int is_folder;
  uint32_t index;              // 0 for the first member the archive lists
  // ARC_OK: its bytes can be read with ArchiveReadMember; else why not.
  ArchiveResult result;
};

// An opened archive. The caller owns the storage; ArchiveOpen fills it and
// ArchiveClose frees what it holds. Fields are the reader's own.
struct ArchiveReader {
  struct archive *archive;     // libarchive's state, NULL once closed
  ArchiveSource source;
  ArchiveKind kind;
  uint64_t position;           // where libarchive reads next
  uint64_t claimed;            // what the members so far claim together
  uint32_t members;            // members handed over so far
  int source_failed;           // errno of the source's last failed read, 0 if none
  int member_readable;         // the member handed over last can be read, once
  uint64_t member_size;
  ArchiveResult ended;         // ARC_OK while the walk can go on
  uint32_t resumable_headers;  // what is left of ARC_RESUME_HEADERS
  void *paths;                 // the paths handed over, for ARC_SAME_PATH
  unsigned char block[ARC_BLOCK_BYTES];
};

// Enough of an archive's first bytes to know it.
#define ARC_HEAD_BYTES 22

// Which kind an archive is from its first bytes alone (`head`,
// min(size, ARC_HEAD_BYTES) of them): an LZH's first header ("-lh?-" or
// "-lz?-" at +2, level 0 to 2 at +20) or a ZIP's first local header or
// empty central directory ("PK\3\4", "PK\5\6"). The name does not count,
// and an archive with something before it (a self-extractor) is not one:
// ArchiveOpen takes what this takes. ARC_OK with `*kind` set, or
// ARC_NOT_AN_ARCHIVE.
ArchiveResult ArchiveRecognise(const unsigned char *head, size_t head_bytes, ArchiveKind *kind);

// Opens the archive `source` gives, `depth` containers deep (0: a file of
// its own; a member of a disk image or archive: that container's depth + 1).
// ARC_OK, or ARC_TOO_DEEP past ARC_MAX_DEPTH, ARC_NOT_AN_ARCHIVE,
// ARC_READ_FAILED, ARC_TRUNCATED or ARC_DAMAGED (a ZIP whose central
// directory cannot be read), ARC_OUT_OF_MEMORY. On failure nothing needs
// closing (ArchiveClose is harmless all the same). `source` is copied; its
// context must outlive the reader.
ArchiveResult ArchiveOpen(const ArchiveSource *source, uint32_t depth, ArchiveReader *reader);

// The next member into `member`: ARC_OK (the member's own checks in
// member->result), ARC_END after the last, or why the walk ended (the
// archive's kind of failure above); once ended, every call returns the same.
// Work: the member's header, and skipping the unread bytes of the one before.
ArchiveResult ArchiveNextMember(ArchiveReader *reader, ArchiveMember *member);

// Reads the bytes of the member ArchiveNextMember handed over last (with
// result ARC_OK) into `out`, which holds `out_bytes` >= member->size, and
// sets `*got` to the bytes it holds. Once per member. ARC_OK only when they
// are all there, exactly as many as claimed and matching the stored CRC;
// otherwise that member's failure (ARC_CRC_MISMATCH, ARC_DATA_DAMAGED,
// ARC_TRUNCATED, ARC_BUFFER_TOO_SMALL ...), with `out` holding no promise.
// The walk then goes on with ArchiveNextMember, unless the failure ended it.
ArchiveResult ArchiveReadMember(ArchiveReader *reader, unsigned char *out, size_t out_bytes, size_t *got);

// Frees libarchive's state and the reader's bookkeeping. Harmless twice, or
// after a failed open.
void ArchiveClose(ArchiveReader *reader);

#endif
