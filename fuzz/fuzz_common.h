// What the fuzz targets share: a scratch folder, whole-file writes, a count
// of open descriptors, and an oracle for the trailer that works on the bytes
// in memory, independently of the reader under test.
#ifndef VEMLOT_FUZZ_COMMON_H
#define VEMLOT_FUZZ_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "format/trailer.h"

// Aborts with `what` when `condition` fails: libFuzzer and the replay program
// both report an abort as a finding.
#define FUZZ_CHECK(condition, what) FuzzCheck((condition), (what), __FILE__, __LINE__)
void FuzzCheck(bool condition, const char *what, const char *file, int line);

// A path in this process's scratch folder.
std::string ScratchPath(const char *name);
void WriteWhole(const std::string &path, const uint8_t *data, size_t size);

// Open file descriptors of this process: the same before and after a call
// means it closed every file it opened.
int OpenDescriptors();

// What the trailer of `size` bytes at `data` says.
TrailerInfo OracleTrailer(const uint8_t *data, size_t size);

#endif
