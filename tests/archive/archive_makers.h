// Archives made for the tests by tools other than ours, as users' archives
// are made: LZH by jlha (a Java LHA archiver), ZIP by Info-ZIP's zip and by
// Python's zipfile, a Human68k floppy by mtools; and the byte surgery that
// turns them into hostile ones. The archive reader's tests and ecgconv's
// take them from here.
#ifndef VEMLOT_TESTS_ARCHIVE_ARCHIVE_MAKERS_H
#define VEMLOT_TESTS_ARCHIVE_ARCHIVE_MAKERS_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tests/host/fixtures.h"
#include "tests/host/program_run.h"

namespace archive_fixture {

using fixture::Bytes;

// Runs a tool, expecting it to succeed (a failure of the test otherwise).
test_run::ProgramRun Tool(const std::string &program, const std::vector<std::string> &arguments,
                          std::vector<std::string> environment = {});

Bytes ReadFile(const std::string &path);

// The files an archive is made of, by their paths as a tool is given them
// (UTF-8, or raw Shift-JIS bytes where a test says so).
typedef std::map<std::string, Bytes> Files;

// `files` written below `below` in `folder`.
void WriteFiles(fixture::Folder &folder, const std::string &below, const Files &files);

// jlha, run in the folder that holds the files, as a user would: Java reads
// the names through the locale, and writes them into the archive as
// Shift-JIS in a Japanese one. `command`: c, the header level, the method
// ("c2o5": level 2, -lh5-; "c1z": stored).
Bytes Jlha(fixture::Folder &folder, const std::string &command, const Files &files);

// Info-ZIP's zip with `options` ("-0", "-9", ...), in `locale`: in the C
// locale it stores the names' bytes as they are and flags none UTF-8.
Bytes InfoZip(fixture::Folder &folder, const std::vector<std::string> &options, const Files &files,
              const std::string &locale = "C.UTF-8");

// Python's zipfile, each member by name (any Unicode, which it stores as
// UTF-8 and flags) with `method`: "ZIP_STORED" or "ZIP_DEFLATED".
Bytes PythonZip(fixture::Folder &folder, const std::string &method, const Files &files);

// A 2HD Human68k floppy (77 x 2 x 8 sectors of 1,024 bytes) made by mtools'
// mformat, its folders by mmd and `files` copied in by mcopy (their names
// 8 + 3 ASCII, as mtools takes them).
Bytes MtoolsFloppy(fixture::Folder &folder, const Files &files);

// --- Byte surgery ---

uint32_t Le32(const Bytes &b, size_t at);
void SetLe32(Bytes *b, size_t at, uint32_t value);
size_t Find(const Bytes &b, const std::string &what, size_t from = 0);

// The central-directory record of the ZIP member named `name`.
size_t CentralRecord(const Bytes &zip, const std::string &name);
// Where a ZIP member's data starts (past its local header's name, no extra field: Python's).
size_t ZipData(const Bytes &zip, const std::string &name);
// A ZIP member's claimed size, in its local header and the central directory.
void ClaimZipSize(Bytes *zip, const std::string &name, uint32_t size);

// The level 1 LZH header (jlha c1) of the member named `name`, and the
// checksum in its byte 1 made right again after a change.
size_t LzhHeader(const Bytes &lzh, const std::string &name);
void FixLzhChecksum(Bytes *lzh, size_t header);

}  // namespace archive_fixture

#endif
