// What the POSIX and the Windows placing of outputs do alike: the registry of
// sets, a set's end, the words of their messages, and closing each stream of
// a set with every error seen.
#include "progutil/output_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "progutil/names.h"
#include "progutil/output_registry.h"

OutputRegistry &TheOutputRegistry() {
  static OutputRegistry *registry = new OutputRegistry;
  return *registry;
}

namespace {

// Removes the folders made that are empty, deepest first; call with the lock held.
void RemoveFoldersLeftEmptyLocked(OutputRegistry &registry) {
  for (auto it = registry.folders_made.rbegin(); it != registry.folders_made.rend(); ++it) rmdir(it->c_str());
  registry.folders_made.clear();
}

}  // namespace

void RecordFolderMade(const std::string &folder) {
  OutputRegistry &registry = TheOutputRegistry();
  std::lock_guard<std::mutex> held(registry.lock);
  registry.folders_made.push_back(folder);
}

void RemoveFoldersLeftEmpty() {
  OutputRegistry &registry = TheOutputRegistry();
  std::lock_guard<std::mutex> held(registry.lock);
  RemoveFoldersLeftEmptyLocked(registry);
}

std::string TakeBackEveryOutputForTheEnd(bool after_progress) {
  OutputRegistry &registry = TheOutputRegistry();
  registry.lock.lock();
  std::string said = after_progress ? "\n" : "";
  bool named = false;
  for (OutputFiles *files : registry.live) {
    std::string names = files->Names();
    files->TakeBackLocked();
    if (names.empty()) continue;
    said += "ecgconv: interrupted; " + names + " not finished\n";
    named = true;
  }
  RemoveFoldersLeftEmptyLocked(registry);
  return named ? said : said + "ecgconv: interrupted\n";
}

OutputFiles::OutputFiles() {}

OutputFiles::~OutputFiles() {
  OutputRegistry &registry = TheOutputRegistry();
  std::lock_guard<std::mutex> held(registry.lock);
  // Closed first: an unlinked file still open would keep its space on a full
  // disk, and Windows deletes no file that is still open.
  for (Entry &entry : entries_) {
    if (entry.stream) fclose(entry.stream);
    entry.stream = nullptr;
  }
  if (!committed_) TakeBackLocked();
  registry.live.erase(this);
}

std::string OutputFileCannotWrite(const std::string &path, int error) {
  return "cannot write " + QuoteName(path) + ": " + strerror(error);
}

std::string OutputFileExists(const std::string &path) {
  return QuoteName(path) + " exists (use --force to replace it)";
}

std::string OutputFiles::Names() const {
  std::string names;
  for (size_t i = 0; i < entries_.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == entries_.size() ? " and " : ", ") + QuoteName(entries_[i].path);
  }
  return names.empty() ? names : names + (entries_.size() == 1 ? " was" : " were");
}

bool OutputFiles::CloseStreams(std::string *error) {
  for (Entry &entry : entries_) {
    if (!entry.stream) {
      *error = OutputFileCannotWrite(entry.path, EBADF);
      return false;
    }
    int error_number = 0;
    if (ferror(entry.stream)) error_number = errno != 0 ? errno : EIO;
    if (fflush(entry.stream) != 0 && error_number == 0) error_number = errno;
    FILE *stream = entry.stream;
    entry.stream = nullptr;
    if (fclose(stream) != 0 && error_number == 0) error_number = errno;
    if (error_number != 0) {
      *error = OutputFileCannotWrite(entry.path, error_number);
      return false;
    }
  }
  return true;
}
