// What the behaviour suite needs of the program that hosts the plug-in. Two
// hosts implement it: native_host.cpp calls the code linked in, on the
// stand-in platform; wine_host.cpp loads the shipped DLL and watches its
// imports through its import address table. The suite is written once
// against this, so every assertion holds for the shipped binary too.
#ifndef VEMLOT_TESTS_HOST_H
#define VEMLOT_TESTS_HOST_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin/exports.h"

namespace host {

struct Entries {
  int(WINAPI *GetPluginInfo)(int, LPSTR, int);
  int(WINAPI *IsSupported)(LPCSTR, const void *);
  int(WINAPI *GetPictureInfo)(LPCSTR, LONG_PTR, unsigned int, PictureInfo *);
  int(WINAPI *GetPicture)(LPCSTR, LONG_PTR, unsigned int, HLOCAL *, HLOCAL *, ProgressCallback, LONG_PTR);
  int(WINAPI *GetPreview)(LPCSTR, LONG_PTR, unsigned int, HLOCAL *, HLOCAL *, ProgressCallback, LONG_PTR);
};

// The plug-in's exports, as a host reaches them.
const Entries &Plugin();

struct MessageBoxSeen {
  bool has_owner;
  std::string text;
  std::string caption;
  unsigned style;
};

// Forgets what was seen, refuses no allocation, drops the BeforeOpen hook and
// returns to a single-byte code page where the host can.
void Reset();

std::vector<MessageBoxSeen> MessageBoxes();
// Every path the plug-in asked the C runtime to open, in order, opened or not.
std::vector<std::string> OpenedPaths();
// Files the plug-in opened and has not closed.
int FilesOpen();
// The sizes of the plug-in's LocalAlloc requests, in order, granted or not.
std::vector<size_t> AllocationRequests();
// Blocks the plug-in allocated that nobody freed, and those still locked.
unsigned BlocksLive();
unsigned BlocksLocked();
// Makes the plug-in's nth LocalAlloc from now on fail (1 is the next).
void RefuseAllocation(unsigned nth);
// Runs `hook` with the path and the open's number (1 for the first since
// Reset) just before each open by the plug-in.
void BeforeOpen(std::function<void(const std::string &path, int nth)> hook);

// Makes the ANSI code page Shift-JIS (932) where the host can; false where it
// cannot (the Wine host then needs LC_ALL=ja_JP.UTF-8).
bool UseShiftJis();

// The host's side of a block it was given.
size_t BlockSize(HLOCAL block);
std::vector<unsigned char> BlockBytes(HLOCAL block);
void FreeBlock(HLOCAL block);

// The separator the plug-in writes into derived paths.
char Separator();

}  // namespace host

#endif
