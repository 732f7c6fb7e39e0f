// What Explorer's handlers write into the registry, so that the shell calls
// them for .ecg files: each class, its module and threading model; the
// thumbnail handler's opt-out of the shell's isolated process (which hands
// handlers streams alone: see item_path.h); the preview handler's surrogate
// (prevhost.exe) and its place in Windows' list of preview handlers; and
// both in the slots of .ecg's shell extensions.
#ifndef VEMLOT_EXPLORER_REGISTRATION_H
#define VEMLOT_EXPLORER_REGISTRATION_H

#include <windows.h>

// Writes every entry for the module at `module_path` (the path COM loads it
// from). S_OK, or the HRESULT of the first write that failed (entries
// written before it stay; unregistering removes them).
HRESULT RegisterHandlers(const wchar_t *module_path);

// Removes every value the registration writes where it still holds what the
// registration wrote (a slot another handler has taken since stays its), and
// then each key of theirs left empty. S_OK also when nothing was registered.
HRESULT UnregisterHandlers();

#endif
