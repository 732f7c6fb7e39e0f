// Disk images and archives that are FILEs of a run: which container a file
// is, and its files listed through a pread of it (progutil/open_container.h
// over this system's file layer).
#ifndef VEMLOT_PROGUTIL_CONTAINER_FILES_H
#define VEMLOT_PROGUTIL_CONTAINER_FILES_H

#include <memory>
#include <string>

#include "progutil/open_container.h"

// What the regular file at `path` is as a container (RecogniseContainer
// over its last and first bytes); none when it cannot be read.
ContainerKind ContainerKindOfFile(const std::string &path);

// Lists the container of kind `kind` at `path`. The file is closed again
// afterwards, and opened afresh by the reads that follow until the
// container's Close(), so that many containers listed at once hold no file
// open. NULL with `error` in words for the user when it cannot be opened.
std::unique_ptr<Container> ListContainerFile(const std::string &path, ContainerKind kind, std::string *error);

#endif
