// Controls and observations of the stand-in platform (builds other than
// Windows). The plug-in never includes this; tests and fuzzers do.
#ifndef VEMLOT_PLATFORM_STANDIN_H
#define VEMLOT_PLATFORM_STANDIN_H

#include "platform/platform.h"

#ifndef _WIN32

// The largest block the stand-in grants: the user address space of a 32-bit
// process is 2 GiB, so a 32-bit host could never get more, and the native
// build refuses what the shipped DLL would be refused.
#define STANDIN_LARGEST_BLOCK ((SIZE_T)0x7FFFFFFF)

struct StandinMessageBox {
  HWND owner;
  char text[256];
  char caption[256];
  UINT style;
};

// Forgets every message box seen, the allocation count and any planned
// refusal; blocks still live stay live and counted.
void StandinReset(void);

// Message boxes shown since the last reset, oldest first.
int StandinMessageBoxCount(void);
const StandinMessageBox *StandinMessageBoxAt(int index);

// Makes the nth LocalAlloc after this call (1 is the next) return NULL; 0 refuses none.
void StandinRefuseAllocation(unsigned nth);
// LocalAlloc calls since the last reset, and the size each asked for.
unsigned StandinAllocationCount(void);
SIZE_T StandinAllocationRequest(unsigned index);

// Lowers (or restores, with STANDIN_LARGEST_BLOCK) the largest block granted,
// so that fuzzing explores large pictures without the memory for them.
void StandinSetLargestBlock(SIZE_T bytes);

// Blocks allocated and not yet freed, and how many of them are locked.
unsigned StandinLiveBlocks(void);
unsigned StandinLockedBlocks(void);
// The size a live block was allocated with; 0 for anything else.
SIZE_T StandinBlockSize(HLOCAL block);

// The code page whose lead bytes IsDBCSLeadByte reports: 932 (Shift-JIS), or
// anything else for a single-byte code page (the default).
void StandinSetCodePage(unsigned code_page);

#endif

#endif
