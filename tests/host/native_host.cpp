// The behaviour suite's host for the native build: the exports are linked in,
// the stand-in platform reports what was allocated and shown, and fopen and
// fclose are wrapped at link time (-Wl,--wrap) to watch the files.
#include <stdio.h>

#include "platform/standin.h"
#include "tests/host/host.h"
#include "tests/host/host_common.h"

extern "C" FILE *__real_fopen(const char *path, const char *mode);
extern "C" int __real_fclose(FILE *file);

extern "C" FILE *__wrap_fopen(const char *path, const char *mode) {
  return host::ObserveOpen(__real_fopen, path, mode);
}

extern "C" int __wrap_fclose(FILE *file) { return host::ObserveClose(__real_fclose, file); }

namespace host {

const Entries &Plugin() {
  static const Entries entries = {::GetPluginInfo, ::IsSupported, ::GetPictureInfo, ::GetPicture, ::GetPreview};
  return entries;
}

void Reset() {
  StandinReset();
  StandinSetCodePage(1252);
  ForgetOpens();
}

std::vector<MessageBoxSeen> MessageBoxes() {
  std::vector<MessageBoxSeen> seen;
  for (int i = 0; i < StandinMessageBoxCount(); ++i) {
    const StandinMessageBox *box = StandinMessageBoxAt(i);
    seen.push_back({box->owner != nullptr, box->text, box->caption, box->style});
  }
  return seen;
}

unsigned BlocksLive() { return StandinLiveBlocks(); }
unsigned BlocksLocked() { return StandinLockedBlocks(); }
void RefuseAllocation(unsigned nth) { StandinRefuseAllocation(nth); }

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

void FreeBlock(HLOCAL block) { LocalFree(block); }

char Separator() { return PLATFORM_PATH_SEPARATOR; }

}  // namespace host
