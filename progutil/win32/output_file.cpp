// ecgconv.exe's placing of outputs, with the promises of the POSIX one:
// written under a temporary name in the output's folder, placed by a move
// that refuses to replace (MoveFileExW without MOVEFILE_REPLACE_EXISTING)
// unless --force, and on Ctrl+C, Ctrl+Break or the console closing, every
// output in flight taken back before the program ends.
#include "progutil/output_file.h"
#include "progutil/output_registry.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "portable/file_calls.h"
#include "progutil/names.h"

namespace {

typedef OutputFiles::Entry Entry;
typedef OutputFiles::Stamp Stamp;

// Once the run is ending no step begins: the thread waits for the handler
// to end the program, so the outputs left are the ones the handler takes back.
std::unique_lock<std::mutex> LockForAStep() {
  std::unique_lock<std::mutex> held(TheOutputRegistry().lock);
  if (RunIsEnding()) {
    held.unlock();
    WaitForTheEnd();
  }
  return held;
}

// The name in the active code page (UTF-8, by ecgconv.exe's manifest), as
// the C library's narrow functions read it.
std::wstring Wide(const std::string &path) {
  int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

bool StampOf(HANDLE file, Stamp *stamp) {
  BY_HANDLE_FILE_INFORMATION known;
  if (!GetFileInformationByHandle(file, &known)) return false;
  stamp->device = known.dwVolumeSerialNumber;
  stamp->inode = (static_cast<uint64_t>(known.nFileIndexHigh) << 32) | known.nFileIndexLow;
  uint64_t written = (static_cast<uint64_t>(known.ftLastWriteTime.dwHighDateTime) << 32) |
                     known.ftLastWriteTime.dwLowDateTime;
  stamp->changed.tv_sec = static_cast<time_t>(written / 10000000);
  stamp->changed.tv_nsec = static_cast<long>(written % 10000000) * 100;
  return true;
}

bool TakeStamp(const std::string &path, Stamp *stamp) {
  HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = StampOf(file, stamp);
  CloseHandle(file);
  return ok;
}

// Deletes `path` only while it is still the file stamped: the check and the
// deletion go through one handle, so another program's file put there in
// between stays.
void RemoveIfStillTheFile(const std::string &path, const Stamp &stamp) {
  HANDLE file = CreateFileW(Wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  Stamp now;
  if (StampOf(file, &now) && now.device == stamp.device && now.inode == stamp.inode &&
      now.changed.tv_sec == stamp.changed.tv_sec && now.changed.tv_nsec == stamp.changed.tv_nsec) {
    FILE_DISPOSITION_INFO gone = {TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
  }
  CloseHandle(file);
}


size_t NameStart(const std::string &path) {
  size_t separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? 0 : separator + 1;
}

// ".NAME.XXXXXX" beside `path`, NAME shortened to the 255 UTF-16 units a
// name may hold on NTFS, FAT and exFAT (counted in bytes here, which is never
// fewer). Keeping NAME tells a user what a file left by a crash was.
std::string TemporaryPathFor(const std::string &path, unsigned attempt) {
  size_t start = NameStart(path);
  std::string name = path.substr(start);
  const size_t room = 255 - 8;  // the leading dot and ".XXXXXX"
  if (name.size() > room) {
    name.resize(room);
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();  // a cut character
  }
  uint32_t mixed = static_cast<uint32_t>(GetCurrentProcessId()) * 2654435761u + attempt * 40503u;
  char suffix[8];
  snprintf(suffix, sizeof suffix, "%06" PRIX32, mixed & 0xFFFFFF);
  return path.substr(0, start) + "." + name + "." + suffix;
}

}  // namespace

void OutputFiles::TakeBackLocked() {
  for (Entry &entry : entries_) {
    if (entry.state == Entry::PLACED_NEW) RemoveIfStillTheFile(entry.path, entry.placed);
    // Opened with FILE_SHARE_DELETE, a temporary file another thread still
    // writes is deleted too, once the program's end closes its handle.
    if (!entry.temporary.empty()) DeleteFileW(Wide(entry.temporary).c_str());
    entry.temporary.clear();
    entry.state = Entry::WRITING;
  }
  entries_.clear();
}

FILE *OutputFiles::Add(const std::string &path, std::string *error) {
  Entry entry;
  entry.path = path;
  HANDLE file = INVALID_HANDLE_VALUE;
  {
    OutputRegistry &registry = TheOutputRegistry();
    std::unique_lock<std::mutex> held = LockForAStep();
    DWORD reason = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < 100 && reason == ERROR_FILE_EXISTS; ++attempt) {
      entry.temporary = TemporaryPathFor(path, attempt);
      file = CreateFileW(Wide(entry.temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      reason = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (file == INVALID_HANDLE_VALUE) {
      *error = OutputFileCannotWrite(path, ErrnoOfWindowsError(reason));
      return nullptr;
    }
    entries_.push_back(entry);
    registry.live.insert(this);
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  FILE *stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (!stream) {
    *error = OutputFileCannotWrite(path, errno);
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(file);
    }
    return nullptr;
  }
  entries_.back().stream = stream;
  // A failed write leaves its reason here, for Commit to name.
  errno = 0;
  return stream;
}

bool OutputFiles::Commit(bool replace, std::string *error) {
  if (!CloseStreams(error)) return false;
  for (const Entry &entry : entries_) {
    DWORD attributes = GetFileAttributesW(Wide(entry.path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *error = OutputFileCannotWrite(entry.path, EISDIR);
      return false;
    }
  }
  for (Entry &entry : entries_) {
    if (!Place(&entry, replace, error)) return false;  // the destructor takes back the rest
  }
  OutputRegistry &registry = TheOutputRegistry();
  std::unique_lock<std::mutex> held = LockForAStep();
  committed_ = true;
  registry.live.erase(this);
  return true;
}

bool OutputFiles::Place(Entry *entry, bool replace, std::string *error) {
  return replace ? Replace(entry, error) : PlaceWithoutReplacing(entry, error);
}

// Windows has no swap of two names, so the file replaced is gone once the
// move succeeds, as on POSIX file systems that cannot swap.
bool OutputFiles::Replace(Entry *entry, std::string *error) {
  std::unique_lock<std::mutex> held = LockForAStep();
  if (!MoveFileExW(Wide(entry->temporary).c_str(), Wide(entry->path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    *error = OutputFileCannotWrite(entry->path, ErrnoOfWindowsError(GetLastError()));
    return false;
  }
  entry->temporary.clear();
  entry->state = Entry::PLACED_NEW;
  TakeStamp(entry->path, &entry->placed);
  return true;
}

// The move fails when a file of that name exists, even one that appeared a
// moment ago: the check and the move are one step of the file system.
bool OutputFiles::PlaceWithoutReplacing(Entry *entry, std::string *error) {
  std::unique_lock<std::mutex> held = LockForAStep();
  if (!MoveFileExW(Wide(entry->temporary).c_str(), Wide(entry->path).c_str(), 0)) {
    int error_number = ErrnoOfWindowsError(GetLastError());
    *error = error_number == EEXIST ? OutputFileExists(entry->path) : OutputFileCannotWrite(entry->path, error_number);
    return false;
  }
  entry->temporary.clear();
  entry->state = Entry::PLACED_NEW;
  TakeStamp(entry->path, &entry->placed);
  return true;
}

bool ProbeFolderIgnoresCase(const std::string &, bool *) {
  // Windows' own folders ignore case unless one was set otherwise; without a
  // probe they count as ignoring it, which never lets one output replace another.
  return false;
}

bool FileSystemKnownToHonourCase(const std::string &) { return false; }
