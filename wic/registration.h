// What the codec writes into the registry, so that WIC finds it by its
// pattern and Explorer knows .ecg files as pictures.
#ifndef VEMLOT_WIC_REGISTRATION_H
#define VEMLOT_WIC_REGISTRATION_H

#include <windows.h>

// Writes every entry for the module at `module_path` (the path COM loads it
// from). S_OK, or the HRESULT of the first write that failed (entries
// written before it stay; unregistering removes them).
HRESULT RegisterCodec(const wchar_t *module_path);

// Removes every value the registration writes, where it still holds what the
// registration wrote, and then each key of theirs left empty. Values and keys
// others put beside them stay. S_OK also when nothing was registered.
HRESULT UnregisterCodec();

#endif
