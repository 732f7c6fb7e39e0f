/*
 * Records the files opened and closed through the observers, and copies out the bytes of a memory
 * block. ObserveOpen and ObserveClose update shared lists under one lock, which the queries take
 * too.
 */
#include "tests/host/host_common.h"

#include <string.h>

#include <algorithm>

#include "tests/host/host.h"

namespace host {

namespace {

std::vector<std::string> opened_paths;
std::vector<FILE *> open_files;
std::function<void(const std::string &, int)> before_open;

}  // namespace

// Recursive because the hook runs with the lock held: a hook that calls OpenedPaths, or opens a
// file itself, would otherwise deadlock.
std::recursive_mutex &ObserverLock() {
  static std::recursive_mutex lock;
  return lock;
}

FILE *ObserveOpen(OpenFunction real, const char *path, const char *mode) {
  std::lock_guard<std::recursive_mutex> hold(ObserverLock());
  std::string name = path ? path : "";
  opened_paths.push_back(name);
  // The path is already in the list, so its size is this open's number: 1 for the first after
  // ForgetOpens.
  if (before_open) before_open(name, static_cast<int>(opened_paths.size()));
  FILE *file = real(path, mode);
  if (file) open_files.push_back(file);
  return file;
}

int ObserveClose(CloseFunction real, FILE *file) {
  std::lock_guard<std::recursive_mutex> hold(ObserverLock());
  auto it = std::find(open_files.begin(), open_files.end(), file);
  // Dropped before the real close, after which the C library may reuse the pointer.
  if (it != open_files.end()) open_files.erase(it);
  return real(file);
}

void ForgetOpens() {
  opened_paths.clear();
  before_open = nullptr;
}

std::vector<std::string> OpenedPaths() {
  std::lock_guard<std::recursive_mutex> hold(ObserverLock());
  return opened_paths;
}

int FilesOpen() {
  std::lock_guard<std::recursive_mutex> hold(ObserverLock());
  return static_cast<int>(open_files.size());
}
void BeforeOpen(std::function<void(const std::string &, int)> hook) { before_open = std::move(hook); }

std::vector<unsigned char> BlockBytes(HLOCAL block) {
  std::vector<unsigned char> bytes(BlockSize(block));
  void *data = LocalLock(block);
  if (data && !bytes.empty()) memcpy(bytes.data(), data, bytes.size());
  if (data) LocalUnlock(block);
  return bytes;
}

}  // namespace host
