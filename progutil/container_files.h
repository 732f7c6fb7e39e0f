// Disk images and archives that are FILEs of a run: which container a file
// is, and its files listed through a pread of it (progutil/open_container.h
// over this system's file layer).
#ifndef VEMLOT_PROGUTIL_CONTAINER_FILES_H
#define VEMLOT_PROGUTIL_CONTAINER_FILES_H

#include <memory>
#include <string>

#include "format/trailer.h"
#include "progutil/open_container.h"

// What a *FILE* of a run is, from one open of it: its kind as a container
// (RecogniseContainer over its last and first bytes; none when it cannot be
// read), and otherwise what its trailer makes it (TRAILER_NO_FILE when it
// cannot be opened) with the rows a picture's body holds. The plan is made
// from these before anything is converted; a conversion opens the file
// again, since a run of many files cannot hold them all open meanwhile.
struct FileKind {
  ContainerKind container = CONTAINER_NONE;
  TrailerInfo trailer = {TRAILER_NO_FILE, 0, 0};
  uint32_t rows_in_file = 0;
};
FileKind KindOfFile(const std::string &path);

// Lists the container of kind `kind` at `path`. The file is closed again
// afterwards, and opened afresh by the reads that follow until the
// container's Close(), so that many containers listed at once hold no file
// open. NULL with `error` in words for the user when it cannot be opened.
std::unique_ptr<Container> ListContainerFile(const std::string &path, ContainerKind kind, std::string *error);

#endif
