// Self-registration, as regsvr32 asks it of a module: the values the module
// writes below HKEY_LOCAL_MACHINE, in the registry view of its own bitness,
// and how they are taken back. Taking back removes only what still holds
// what was written, then the keys left empty, so that values others keep in
// the same keys (another viewer's under .ecg, Windows' own beside ours) stay.
#ifndef VEMLOT_COM_REGISTRY_ENTRIES_H
#define VEMLOT_COM_REGISTRY_ENTRIES_H

#include <windows.h>

#include <string>
#include <vector>

// Where the classes, file types and shell extensions live:
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes, the machine's part of HKEY_CLASSES_ROOT.
extern const wchar_t kClassesKey[];

// One value: in HKEY_LOCAL_MACHINE\`base`\`key`. `base` exists on every
// Windows (and Wine) and is never removed; the keys between it and the value
// are removed once they are empty. Keys that Windows fills, such as
// SystemFileAssociations, belong below the base: they are never empty there,
// and where a system lacks them the registration made them.
struct RegistryEntry {
  const wchar_t *base;
  std::wstring key;
  std::wstring name;  // "" for the key's default value
  DWORD type;
  std::vector<BYTE> data;
};

// A REG_SZ value's bytes, its terminating NUL included.
std::vector<BYTE> RegistryText(const std::wstring &text);
// A REG_DWORD value's bytes.
std::vector<BYTE> RegistryNumber(DWORD number);
// "{B0587185-193E-441A-B15B-0E1ECABBEA94}", as the registry names classes.
std::wstring GuidText(const GUID &guid);

// Writes every entry, creating its keys, and then tells Explorer that file
// types changed (it keeps what it knows of them until told). S_OK, or the
// HRESULT of the first write that failed (the entries before it stay;
// RemoveRegistryEntries takes them back).
HRESULT WriteRegistryEntries(const std::vector<RegistryEntry> &entries);

// Deletes each entry's value where it still holds the entry's type and data
// (a value someone changed since is theirs now), then each entry's key and
// the keys above it, up to its base, while they are empty; then tells
// Explorer. Nothing fails: what is not there is already taken back.
void RemoveRegistryEntries(const std::vector<RegistryEntry> &entries);

// DllRegisterServer's work: `write` handed the path COM loads this module
// from. S_OK, or SELFREG_E_CLASS when `write` fails or the path is past
// MAX_PATH (GetModuleFileNameW cuts such a path, and a cut path names
// nothing).
HRESULT RegisterThisModule(HRESULT (*write)(const wchar_t *module_path));

// The module COM loads for `clsid` (its InprocServer32 default value), or ""
// when the class is not registered. Unregistering builds its entries with
// this path, so that whichever copy of a module registered, its keys go.
std::wstring RegisteredServerPath(const CLSID &clsid);

#endif
