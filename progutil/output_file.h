// The one way ecgconv places its output files: each written whole under a
// temporary name in its folder, then given its real name without ever
// replacing a file unless told to. The outputs of one conversion (a picture
// and its palette) are placed all or none. A signal, a full disk or any other
// failure leaves neither a temporary file nor a half-written or unpaired
// output behind.
#ifndef VEMLOT_PROGUTIL_OUTPUT_FILE_H
#define VEMLOT_PROGUTIL_OUTPUT_FILE_H

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

// The outputs of one conversion, which stand or fall together. Safe to use
// from many threads at once, one object per thread.
class OutputFiles {
 public:
  OutputFiles();
  // Without a Commit that succeeded: removes the temporary files, and every
  // output already placed that is still the file placed (a file it replaced
  // comes back where the file system can swap names).
  ~OutputFiles();
  OutputFiles(const OutputFiles &) = delete;
  OutputFiles &operator=(const OutputFiles &) = delete;

  // Makes the temporary file for the output `path` and returns the stream to
  // write it through, owned by this object; nullptr with `error` set when it
  // cannot be made.
  FILE *Add(const std::string &path, std::string *error);
  // Checks each stream's error state, flushes and closes it (each checked),
  // then places the files in the order added: never over an existing file
  // unless `replace`, and never over a folder. When one cannot be placed,
  // those placed before it are taken back and `error` gets the system's
  // reason ("No space left on device"). Call once.
  bool Commit(bool replace, std::string *error);

  // What the run-ending code needs of one output; public only for it.
  struct Stamp {
    // Wide enough for Windows' volume serial numbers and 64-bit file indices too.
    uint64_t device = 0;
    uint64_t inode = 0;
    struct timespec changed = {0, 0};  // ctime: a file put in the same inode later differs here
  };
  struct Entry {
    std::string path, temporary;
    FILE *stream = nullptr;
    enum State {
      WRITING,          // only the temporary file exists
      COPYING,          // being copied into a file made at `path` (file systems without links)
      PLACED_NEW,       // at `path`; nothing was there, or what was there is lost (rename)
      PLACED_OVER_OLD,  // at `path`, swapped with the file that was there, now at `temporary`
    } state = WRITING;
    Stamp placed;  // the file at `path` once placed (or being copied)
  };
  // Takes back everything of this set; call with the registry locked.
  void TakeBackLocked();
  // "a.ECG and a.EPL", as the message of an interrupted run names them.
  std::string Names() const;

 private:
  // Checks each stream's error state, flushes and closes it; false with the
  // first reason in `error` (streams after it stay open, for the destructor).
  bool CloseStreams(std::string *error);
  bool Place(Entry *entry, bool replace, std::string *error);
  bool PlaceWithoutReplacing(Entry *entry, std::string *error);
  bool Replace(Entry *entry, std::string *error);

  std::vector<Entry> entries_;
  bool committed_ = false;
};

// One output on its own: an OutputFiles of one.
class OutputFile {
 public:
  bool Begin(const std::string &path, std::string *error) { return (stream_ = files_.Add(path, error)) != nullptr; }
  FILE *Stream() const { return stream_; }
  bool Commit(bool replace, std::string *error) { return files_.Commit(replace, error); }

 private:
  OutputFiles files_;
  FILE *stream_ = nullptr;
};

// Whether `folder` takes names that differ only in ASCII case for one file,
// found by making a probe file there (".ecgconv-case-XXXXXX", its letters
// small), looking its name up in capitals, and removing it, a step like any
// other placing of files (an ending run leaves no probe). false when no
// probe can be made there (a folder the run cannot write to).
bool ProbeFolderIgnoresCase(const std::string &folder, bool *ignores);

// Whether the file system of `folder` is one known to tell names apart by
// case (ext4, XFS, Btrfs, tmpfs and their like): where no probe can be made,
// only those count as telling case apart.
bool FileSystemKnownToHonourCase(const std::string &folder);

// Records a folder the run made for its outputs (the folders of an image's
// pictures): whatever ends the run, early or not, removes those it made that
// are left empty, deepest first (RemoveFoldersLeftEmpty).
void RecordFolderMade(const std::string &folder);
void RemoveFoldersLeftEmpty();

// The words of a failed write ("cannot write NAME: No space left on device")
// and of an output in the way without --force, the same on every system.
std::string OutputFileCannotWrite(const std::string &path, int error);
std::string OutputFileExists(const std::string &path);

#endif
