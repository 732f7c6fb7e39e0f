// Stand-in for the few Win32 calls the plug-in makes, for builds other than
// Windows. It behaves as the plug-in relies on Windows behaving, and keeps
// count of what happened so that tests can check it.
#include "platform/standin.h"

#ifndef _WIN32

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Block {
  SIZE_T size;
  unsigned locks;
  unsigned char *data;  // NULL for a block of 0 bytes, as Windows gives none
};

std::vector<Block *> live_blocks;
std::vector<StandinMessageBox> message_boxes;
std::vector<SIZE_T> allocation_requests;
unsigned refused_allocation = 0;
unsigned code_page = 1252;
SIZE_T largest_block = STANDIN_LARGEST_BLOCK;

// A host may call the plug-in from several threads at once, as Windows'
// own calls allow; the records are kept whole under this lock.
std::mutex records_lock;

Block *FindLive(HLOCAL handle) {
  auto it = std::find(live_blocks.begin(), live_blocks.end(), static_cast<Block *>(handle));
  return it == live_blocks.end() ? nullptr : *it;
}

void CopyText(char *to, size_t room, const char *from) {
  size_t n = from ? strlen(from) : 0;
  if (n >= room) n = room - 1;
  if (n) memcpy(to, from, n);
  to[n] = 0;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  std::lock_guard<std::mutex> hold(records_lock);
  (void)flags;  // every block is moveable and zero-filled
  allocation_requests.push_back(bytes);
  if (refused_allocation != 0 && allocation_requests.size() == refused_allocation) return nullptr;
  if (bytes > largest_block) return nullptr;
  Block *block = static_cast<Block *>(calloc(1, sizeof(Block)));
  if (!block) return nullptr;
  if (bytes) {
    block->data = static_cast<unsigned char *>(calloc(1, bytes));
    if (!block->data) {
      free(block);
      return nullptr;
    }
  }
  block->size = bytes;
  live_blocks.push_back(block);
  return block;
}

LPVOID LocalLock(HLOCAL handle) {
  std::lock_guard<std::mutex> hold(records_lock);
  Block *block = FindLive(handle);
  if (!block || !block->data) return nullptr;
  ++block->locks;
  return block->data;
}

BOOL LocalUnlock(HLOCAL handle) {
  std::lock_guard<std::mutex> hold(records_lock);
  Block *block = FindLive(handle);
  if (!block || block->locks == 0) return FALSE;
  --block->locks;
  return block->locks != 0;
}

HLOCAL LocalFree(HLOCAL handle) {
  std::lock_guard<std::mutex> hold(records_lock);
  Block *block = FindLive(handle);
  if (!block) return handle;
  live_blocks.erase(std::find(live_blocks.begin(), live_blocks.end(), block));
  free(block->data);
  free(block);
  return nullptr;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  std::lock_guard<std::mutex> hold(records_lock);
  StandinMessageBox seen;
  seen.owner = owner;
  CopyText(seen.text, sizeof seen.text, text);
  CopyText(seen.caption, sizeof seen.caption, caption);
  seen.style = style;
  message_boxes.push_back(seen);
  return 1;  // IDOK: nobody is there to read it, as on a machine with no display
}

BOOL IsDBCSLeadByte(BYTE value) {
  if (code_page != 932) return FALSE;
  return (value >= 0x81 && value <= 0x9F) || (value >= 0xE0 && value <= 0xFC);
}

void StandinReset(void) {
  message_boxes.clear();
  allocation_requests.clear();
  refused_allocation = 0;
}

int StandinMessageBoxCount(void) { return static_cast<int>(message_boxes.size()); }

const StandinMessageBox *StandinMessageBoxAt(int index) {
  if (index < 0 || index >= StandinMessageBoxCount()) return nullptr;
  return &message_boxes[static_cast<size_t>(index)];
}

void StandinRefuseAllocation(unsigned nth) {
  refused_allocation = nth == 0 ? 0 : static_cast<unsigned>(allocation_requests.size()) + nth;
}

unsigned StandinAllocationCount(void) { return static_cast<unsigned>(allocation_requests.size()); }

SIZE_T StandinAllocationRequest(unsigned index) {
  return index < allocation_requests.size() ? allocation_requests[index] : 0;
}

unsigned StandinLiveBlocks(void) {
  std::lock_guard<std::mutex> hold(records_lock);
  return static_cast<unsigned>(live_blocks.size());
}

unsigned StandinLockedBlocks(void) {
  std::lock_guard<std::mutex> hold(records_lock);
  return static_cast<unsigned>(
      std::count_if(live_blocks.begin(), live_blocks.end(), [](const Block *b) { return b->locks != 0; }));
}

SIZE_T StandinBlockSize(HLOCAL handle) {
  std::lock_guard<std::mutex> hold(records_lock);
  Block *block = FindLive(handle);
  return block ? block->size : 0;
}

void StandinSetCodePage(unsigned page) { code_page = page; }

void StandinSetLargestBlock(SIZE_T bytes) { largest_block = bytes < STANDIN_LARGEST_BLOCK ? bytes : STANDIN_LARGEST_BLOCK; }

#endif
