// The behaviour suite's host for the native build: the exports are linked in,
// the stand-in platform reports what was allocated and shown, and fopen and
// fclose are wrapped at link time (-Wl,--wrap) to watch the files.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "platform/standin.h"
#include "tests/host/host.h"

namespace {

std::vector<std::string> opened_paths;
std::vector<FILE *> open_files;
std::function<void(const std::string &, int)> before_open;

}  // namespace

extern "C" FILE *__real_fopen(const char *path, const char *mode);
extern "C" int __real_fclose(FILE *file);

extern "C" FILE *__wrap_fopen(const char *path, const char *mode) {
  std::string name = path ? path : "";
  opened_paths.push_back(name);
  if (before_open) before_open(name, static_cast<int>(opened_paths.size()));
  FILE *file = __real_fopen(path, mode);
  if (file) open_files.push_back(file);
  return file;
}

extern "C" int __wrap_fclose(FILE *file) {
  auto it = std::find(open_files.begin(), open_files.end(), file);
  if (it != open_files.end()) open_files.erase(it);
  return __real_fclose(file);
}

namespace host {

const Entries &Plugin() {
  static const Entries entries = {::GetPluginInfo, ::IsSupported, ::GetPictureInfo, ::GetPicture, ::GetPreview};
  return entries;
}

void Reset() {
  StandinReset();
  StandinSetCodePage(1252);
  opened_paths.clear();
  before_open = nullptr;
}

std::vector<MessageBoxSeen> MessageBoxes() {
  std::vector<MessageBoxSeen> seen;
  for (int i = 0; i < StandinMessageBoxCount(); ++i) {
    const StandinMessageBox *box = StandinMessageBoxAt(i);
    seen.push_back({box->owner != nullptr, box->text, box->caption, box->style});
  }
  return seen;
}

std::vector<std::string> OpenedPaths() { return opened_paths; }
int FilesOpen() { return static_cast<int>(open_files.size()); }
unsigned BlocksLive() { return StandinLiveBlocks(); }
unsigned BlocksLocked() { return StandinLockedBlocks(); }
void RefuseAllocation(unsigned nth) { StandinRefuseAllocation(nth); }
void BeforeOpen(std::function<void(const std::string &, int)> hook) { before_open = std::move(hook); }

std::vector<size_t> AllocationRequests() {
  std::vector<size_t> sizes;
  for (unsigned i = 0; i < StandinAllocationCount(); ++i) sizes.push_back(StandinAllocationRequest(i));
  return sizes;
}

bool UseShiftJis() {
  StandinSetCodePage(932);
  return true;
}

size_t BlockSize(HLOCAL block) { return StandinBlockSize(block); }

std::vector<unsigned char> BlockBytes(HLOCAL block) {
  std::vector<unsigned char> bytes(BlockSize(block));
  void *data = LocalLock(block);
  if (data && !bytes.empty()) memcpy(bytes.data(), data, bytes.size());
  if (data) LocalUnlock(block);
  return bytes;
}

void FreeBlock(HLOCAL block) { LocalFree(block); }

char Separator() { return PLATFORM_PATH_SEPARATOR; }

}  // namespace host
