// The behaviour suite's host on Windows (run under Wine): loads the shipped
// module with LoadLibraryA, takes its exports with GetProcAddress, and puts
// observers into its import address table, so that what the module asks of
// KERNEL32, USER32 and the C runtime passes through here first.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "tests/host/host.h"
#include "tests/host/host_common.h"
#include "tests/host/wine_host.h"

namespace {

// The calling convention is part of each type. The C runtime's functions are __cdecl and the Win32
// ones WINAPI, and on 32-bit x86 the two clean up the stack differently, so a mismatch would
// corrupt the caller's stack.
typedef FILE *(__cdecl *FopenFunction)(const char *, const char *);
typedef int(__cdecl *FcloseFunction)(FILE *);
typedef HLOCAL(WINAPI *LocalAllocFunction)(UINT, SIZE_T);
typedef LPVOID(WINAPI *LocalLockFunction)(HLOCAL);
typedef BOOL(WINAPI *LocalUnlockFunction)(HLOCAL);
typedef HLOCAL(WINAPI *LocalFreeFunction)(HLOCAL);
typedef int(WINAPI *MessageBoxAFunction)(HWND, LPCSTR, LPCSTR, UINT);

// Filled by ObserveImports with the address each import slot held before it was replaced. The
// observers call through these, so a request still reaches the function the loader bound. One
// stays null if the module does not import that name.
FopenFunction real_fopen;
FcloseFunction real_fclose;
LocalAllocFunction real_LocalAlloc;
LocalLockFunction real_LocalLock;
LocalUnlockFunction real_LocalUnlock;
LocalFreeFunction real_LocalFree;
MessageBoxAFunction real_MessageBoxA;

// Sizes asked for since the last Reset, refused requests included.
std::vector<size_t> allocation_requests;
// The 1-based place in allocation_requests of the request to refuse; 0 refuses none.
unsigned refused_allocation;
// Reset leaves this alone, so a block still unfreed from before goes on counting in BlocksLive.
std::map<HLOCAL, int> live_blocks;  // handle to lock count
std::vector<host::MessageBoxSeen> message_boxes;

FILE *__cdecl ObservedFopen(const char *path, const char *mode) { return host::ObserveOpen(real_fopen, path, mode); }

int __cdecl ObservedFclose(FILE *file) { return host::ObserveClose(real_fclose, file); }

HLOCAL WINAPI ObservedLocalAlloc(UINT flags, SIZE_T bytes) {
  std::lock_guard<std::recursive_mutex> hold(host::ObserverLock());
  allocation_requests.push_back(bytes);
  // The request is recorded first, so its own place is the new size: with refused_allocation 3 the
  // third request gets null and the fourth succeeds again.
  if (refused_allocation != 0 && allocation_requests.size() == refused_allocation) return nullptr;
  HLOCAL block = real_LocalAlloc(flags, bytes);
  if (block) live_blocks[block] = 0;
  return block;
}

LPVOID WINAPI ObservedLocalLock(HLOCAL block) {
  std::lock_guard<std::recursive_mutex> hold(host::ObserverLock());
  LPVOID data = real_LocalLock(block);
  // Handles this host did not see allocated pass through uncounted.
  if (data && live_blocks.count(block)) ++live_blocks[block];
  return data;
}

BOOL WINAPI ObservedLocalUnlock(HLOCAL block) {
  std::lock_guard<std::recursive_mutex> hold(host::ObserverLock());
  auto it = live_blocks.find(block);
  // Stops at zero: a negative count would hide the next lock from BlocksLocked.
  if (it != live_blocks.end() && it->second > 0) --it->second;
  return real_LocalUnlock(block);
}

HLOCAL WINAPI ObservedLocalFree(HLOCAL block) {
  std::lock_guard<std::recursive_mutex> hold(host::ObserverLock());
  // Dropped before the real call, because a freed handle's value may come back from a later
  // allocation.
  live_blocks.erase(block);
  return real_LocalFree(block);
}

int WINAPI ObservedMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  std::lock_guard<std::recursive_mutex> hold(host::ObserverLock());
  // Null text is kept as "", since a std::string cannot be built from a null pointer.
  message_boxes.push_back({owner != nullptr, text ? text : "", caption ? caption : "", style});
  // Showing it too proves the call is sound; with no display it returns at once.
  return real_MessageBoxA(owner, text, caption, style);
}

struct Observer {
  const char *name;
  void **real;
  void *replacement;
};

// Matched by function name alone, whichever DLL the module imports it from.
const Observer kObservers[] = {
    {"fopen", reinterpret_cast<void **>(&real_fopen), reinterpret_cast<void *>(&ObservedFopen)},
    {"fclose", reinterpret_cast<void **>(&real_fclose), reinterpret_cast<void *>(&ObservedFclose)},
    {"LocalAlloc", reinterpret_cast<void **>(&real_LocalAlloc), reinterpret_cast<void *>(&ObservedLocalAlloc)},
    {"LocalLock", reinterpret_cast<void **>(&real_LocalLock), reinterpret_cast<void *>(&ObservedLocalLock)},
    {"LocalUnlock", reinterpret_cast<void **>(&real_LocalUnlock), reinterpret_cast<void *>(&ObservedLocalUnlock)},
    {"LocalFree", reinterpret_cast<void **>(&real_LocalFree), reinterpret_cast<void *>(&ObservedLocalFree)},
    {"MessageBoxA", reinterpret_cast<void **>(&real_MessageBoxA), reinterpret_cast<void *>(&ObservedMessageBoxA)},
};

struct LoadedModule {
  HMODULE module = nullptr;
  host::Entries entries = {};
  std::vector<std::string> imported_modules;
  std::vector<std::string> observed_imports;
};

template <typename T>
T *At(HMODULE module, DWORD rva) {
  // An HMODULE is the address the image is mapped at and an RVA counts bytes from there: base
  // 0x10000000 and RVA 0x2040 give 0x10002040.
  return reinterpret_cast<T *>(reinterpret_cast<BYTE *>(module) + rva);
}

// Runs after LoadLibraryA has bound the imports, so each slot holds a real address worth saving.
// Calls the module makes while it loads are therefore not observed.
void ObserveImports(LoadedModule &loaded) {
  HMODULE module = loaded.module;
  IMAGE_DOS_HEADER *dos = At<IMAGE_DOS_HEADER>(module, 0);
  IMAGE_NT_HEADERS *nt = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
  IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // The directory ends with a zeroed descriptor, so a Name of 0 stops the walk.
  for (IMAGE_IMPORT_DESCRIPTOR *d = At<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress); d->Name; ++d) {
    loaded.imported_modules.push_back(At<char>(module, d->Name));
    // Binding overwrites the FirstThunk array with addresses, while the OriginalFirstThunk array
    // keeps the names. Both have the same order, so they are stepped together.
    IMAGE_THUNK_DATA *names = At<IMAGE_THUNK_DATA>(module, d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk);
    IMAGE_THUNK_DATA *slots = At<IMAGE_THUNK_DATA>(module, d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal holds a number, not the RVA of a name, and must not be followed as
      // one.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char *name = reinterpret_cast<const char *>(
          At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData))->Name);
      for (const Observer &observer : kObservers) {
        if (strcmp(name, observer.name) != 0) continue;
        *observer.real = reinterpret_cast<void *>(slots->u1.Function);
        // The slot may lie in a read-only page, so it is made writable for the one store and then
        // put back. The old address must be saved before that store, or the observer would end up
        // calling itself.
        DWORD old_protection;
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old_protection);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(observer.replacement);
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old_protection, &old_protection);
        loaded.observed_imports.push_back(name);
      }
    }
  }
}

template <typename F>
void Resolve(HMODULE module, const char *name, F &function) {
  // F comes from the Entries field passed in. The compiler cannot check that the export really has
  // that signature.
  function = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)));
  if (!function) {
    fprintf(stderr, "%s does not export %s\n", VEMLOT_MODULE_NAME, name);
    exit(1);
  }
}

const LoadedModule &Loaded() {
  static LoadedModule loaded;
  // A non-null module marks the work as done, so later calls reuse the same entries and import
  // lists.
  if (loaded.module) return loaded;
  loaded.module = LoadLibraryA(VEMLOT_MODULE_NAME);
  if (!loaded.module) {
    fprintf(stderr, "cannot load %s (error %lu)\n", VEMLOT_MODULE_NAME, GetLastError());
    exit(1);
  }
  // The observers go in before any export is handed out, so the tests' first call is already
  // observed.
  ObserveImports(loaded);
  Resolve(loaded.module, "GetPluginInfo", loaded.entries.GetPluginInfo);
  Resolve(loaded.module, "IsSupported", loaded.entries.IsSupported);
  Resolve(loaded.module, "GetPictureInfo", loaded.entries.GetPictureInfo);
  Resolve(loaded.module, "GetPicture", loaded.entries.GetPicture);
  Resolve(loaded.module, "GetPreview", loaded.entries.GetPreview);
  return loaded;
}

}  // namespace

namespace host {

const Entries &Plugin() { return Loaded().entries; }
HMODULE Module() { return Loaded().module; }
std::vector<std::string> ImportedModules() { return Loaded().imported_modules; }
std::vector<std::string> ObservedImports() { return Loaded().observed_imports; }

void Reset() {
  (void)Loaded();
  ForgetOpens();
  allocation_requests.clear();
  refused_allocation = 0;
  message_boxes.clear();
}

std::vector<MessageBoxSeen> MessageBoxes() { return message_boxes; }
std::vector<size_t> AllocationRequests() { return allocation_requests; }
unsigned BlocksLive() {
  std::lock_guard<std::recursive_mutex> hold(ObserverLock());
  return static_cast<unsigned>(live_blocks.size());
}

unsigned BlocksLocked() {
  std::lock_guard<std::recursive_mutex> hold(ObserverLock());
  return static_cast<unsigned>(std::count_if(live_blocks.begin(), live_blocks.end(),
                                             [](const std::pair<const HLOCAL, int> &b) { return b.second > 0; }));
}

// Counts from now: after 5 recorded requests, RefuseAllocation(2) stores 7, and the second request
// to come is refused.
void RefuseAllocation(unsigned nth) {
  refused_allocation = nth == 0 ? 0 : static_cast<unsigned>(allocation_requests.size()) + nth;
}

// 932 is the Shift-JIS code page. This reports the process's code page and does not change it.
bool UseShiftJis() { return GetACP() == 932; }

// LocalSize may give more than was asked for.
size_t BlockSize(HLOCAL block) { return LocalSize(block); }

// Goes through the observer so the block also leaves live_blocks; the module must be loaded by
// then, as that sets real_LocalFree.
void FreeBlock(HLOCAL block) { ObservedLocalFree(block); }

char Separator() { return '\\'; }

}  // namespace host
