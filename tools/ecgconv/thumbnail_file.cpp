#include "tools/ecgconv/thumbnail_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "imaging/rgb_png.h"
#include "imaging/thumbnail.h"
#include "portable/file.h"
#include "portable/file_calls.h"
#include "progutil/names.h"
#include "progutil/output_file.h"
#include "progutil/signals.h"

namespace {

// The whole PNG file of `picture` in `*png`, so that nothing is written to
// the output before the thumbnail is complete.
int AppendToString(void *png, const unsigned char *bytes, size_t count) {
  static_cast<std::string *>(png)->append(reinterpret_cast<const char *>(bytes), count);
  return 0;
}

bool EncodeRgbPng(const RgbPicture &picture, std::string *png, std::string *error) {
  const ImagingResult result = WriteRgbPng(PngSink{AppendToString, png}, picture);
  if (result != IMAGING_OK) *error = ImagingFailureText(result);
  return result == IMAGING_OK;
}

bool SameFile(const FileStatus &a, const FileStatus &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Refuses an output that is the very picture or palette being read, by any
// name or hard link: the thumbnail would destroy what it is made from.
bool IsOwnInput(const FileStatus &output, const FileStatus *picture, const FileStatus *palette,
                const std::string &output_path, std::string *error) {
  if (picture && SameFile(output, *picture)) {
    *error = "no thumbnail made: its output " + QuoteName(output_path) + " is the picture itself";
    return true;
  }
  if (palette && SameFile(output, *palette)) {
    *error = "no thumbnail made: its output " + QuoteName(output_path) + " is the picture's palette";
    return true;
  }
  return false;
}

bool WriteAll(int descriptor, const std::string &bytes) {
  for (size_t put = 0; put < bytes.size();) {
    ssize_t wrote = WriteFileAt(descriptor, bytes.data() + put, bytes.size() - put, put);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    put += static_cast<size_t>(wrote);
  }
  return true;
}

// Writes `png` into the regular file open at `descriptor`, from its start,
// and cuts it there once the whole PNG is written. The room is claimed
// first, so a full disk or a file size limit fails before a byte of the old
// file changes: it is left as it was. Where the system cannot claim room
// ahead, a failure part way can leave a part of a PNG, which no reader takes
// for a whole one since its end chunk comes last.
bool WriteIntoExistingFile(int descriptor, const std::string &png, const std::string &output, std::string *error) {
  int reason = 0;
#ifndef _WIN32
  reason = posix_fallocate(descriptor, 0, static_cast<off_t>(png.size()));
  if (reason == EINVAL || reason == EOPNOTSUPP || reason == ENOSYS) reason = 0;  // no room claimed; write anyway
#endif
  if (reason == 0 && (!WriteAll(descriptor, png) || ftruncate(descriptor, static_cast<off_t>(png.size())) != 0)) {
    reason = errno;
  }
  if (reason != 0) {
    close(descriptor);
    *error = "cannot write " + QuoteName(output) + ": " + strerror(reason);
    return false;
  }
  if (close(descriptor) != 0) {
    *error = "cannot write " + QuoteName(output) + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool WriteNewFile(const std::string &png, const std::string &output, std::string *error) {
  OutputFile file;
  if (!file.Begin(output, error)) return false;
  if (fwrite(png.data(), 1, png.size(), file.Stream()) != png.size()) {
    *error = "cannot write " + QuoteName(output) + ": " + strerror(errno);
    return false;
  }
  return file.Commit(true, error);
}

// Puts the finished PNG at `output`. A thumbnailer may make the output file
// itself, hold it open and read that descriptor once ecgconv has exited
// (Tumbler does), so a regular file already there is written into, keeping
// its inode. Anything else takes the new file by rename, as a whole: a name
// that does not exist yet, a symbolic link (replaced, never written through)
// and a file with other hard links (whose other names keep their bytes).
bool PlaceThumbnail(const std::string &png, const std::string &output, const FileStatus *picture,
                    const FileStatus *palette, std::string *error) {
  // By name first as well, so that the refusal is given even where the
  // picture itself cannot be opened for writing.
  FileStatus named;
  if (LinkStatusOf(output.c_str(), &named) == 0 && IsOwnInput(named, picture, palette, output, error)) return false;
  // Not blocking, so that a FIFO put in the output's place cannot hold the
  // thumbnailer up.
  int descriptor = OpenToWriteInPlace(output.c_str());
  if (descriptor < 0) {
    if (errno == ENOENT || errno == ELOOP) return WriteNewFile(png, output, error);
    *error = "cannot write " + QuoteName(output) + ": " + strerror(errno);
    return false;
  }
  FileStatus opened;
  if (OpenFileStatus(descriptor, &opened) != 0) {
    *error = "cannot write " + QuoteName(output) + ": " + strerror(errno);
    close(descriptor);
    return false;
  }
  if (IsOwnInput(opened, picture, palette, output, error)) {
    close(descriptor);
    return false;
  }
  if (!S_ISREG(opened.st_mode)) {
    *error = "cannot write " + QuoteName(output) + ": not a regular file";
    close(descriptor);
    return false;
  }
  if (opened.st_nlink > 1) {
    close(descriptor);
    return WriteNewFile(png, output, error);
  }
  return WriteIntoExistingFile(descriptor, png, output, error);
}

}  // namespace

bool WriteThumbnail(const std::string &input, const char *palette_path, uint32_t longest, const std::string &output,
                    std::string *error) {
  // Out of memory is a failure of this one thumbnail, reported as such, with
  // nothing written: it can only happen before the output is touched.
  try {
    EcgPicture picture;
    struct FreedOnExit {
      EcgPicture *picture;
      ~FreedOnExit() { EcgFreePicture(picture); }
    } freed = {&picture};
    EcgDecodeOptions options;
    options.rows = ECG_ROWS_THE_FILE_HOLDS;  // a damaged file costs its bytes, not its claimed size
    EcgResult result = EcgDecodeFile(input.c_str(), palette_path, options, &picture);
    if (result != ECG_OK) {
      *error = result == ECG_CANNOT_OPEN || result == ECG_READ_FAILED
                   ? std::string(EcgResultText(result)) + ": " + strerror(errno)
                   : EcgResultText(result);
      return false;
    }
    FileStatus picture_file, palette_file;
    bool picture_known = FileStatusOf(input.c_str(), &picture_file) == 0;
    bool palette_known = !picture.palette_path.empty() && FileStatusOf(picture.palette_path.c_str(), &palette_file) == 0;
    if (picture.width == 0 || picture.height == 0) {
      *error = "a picture of width or height 0 has no thumbnail";
      return false;
    }
    RgbPicture thumbnail = ShrinkPicture(picture, ThumbnailSize(picture.width, picture.height, longest));
    EcgFreePicture(&picture);  // before the PNG is made, which needs memory of its own
    std::string png, reason;
    if (!EncodeRgbPng(thumbnail, &png, &reason)) {
      *error = "cannot write " + QuoteName(output) + ": " + reason;
      return false;
    }
    return PlaceThumbnail(png, output, picture_known ? &picture_file : nullptr,
                          palette_known ? &palette_file : nullptr, error);
  } catch (const std::bad_alloc &) {
    *error = "out of memory";
    return false;
  }
}

int RunThumbnailCommand(const char *size, const std::vector<std::string> &files, const char *palette_path) {
  char *end = nullptr;
  errno = 0;
  unsigned long longest = strtoul(size, &end, 10);
  if (*size < '0' || *size > '9' || *end != '\0' || errno || longest == 0 || longest > UINT32_MAX) {
    fprintf(stderr, "ecgconv: --thumbnail takes a size in pixels, 1 or more\n");
    return 2;
  }
  if (files.size() != 2) {
    fprintf(stderr, "ecgconv: --thumbnail takes one picture and one output: --thumbnail SIZE IN OUT\n");
    return 2;
  }
  RemoveUnfinishedOutputOnSignals();
  std::string error;
  if (!WriteThumbnail(files[0], palette_path, static_cast<uint32_t>(longest), files[1], &error)) {
    fprintf(stderr, "ecgconv: %s: %s\n", QuoteName(files[0]).c_str(), error.c_str());
    return 1;
  }
  return 0;
}
