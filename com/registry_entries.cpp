#include "com/registry_entries.h"

#include <objbase.h>
#include <olectl.h>
#include <shlobj.h>

#include <algorithm>

#include "com/com_object.h"

const wchar_t kClassesKey[] = L"SOFTWARE\\Classes";

namespace {

std::wstring FullKey(const RegistryEntry &entry, const std::wstring &key) {
  return key.empty() ? entry.base : std::wstring(entry.base) + L"\\" + key;
}

HRESULT WriteEntry(const RegistryEntry &entry) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, FullKey(entry, entry.key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(key, entry.name.empty() ? nullptr : entry.name.c_str(), 0, entry.type, entry.data.data(),
                            static_cast<DWORD>(entry.data.size()));
    RegCloseKey(key);
  }
  return HRESULT_FROM_WIN32(status);
}

void DeleteEntryValue(const RegistryEntry &entry) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, FullKey(entry, entry.key).c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                    &key) != ERROR_SUCCESS) {
    return;
  }
  const wchar_t *name = entry.name.empty() ? nullptr : entry.name.c_str();
  DWORD type = 0;
  // One byte more than ours: a longer value is not ours either.
  std::vector<BYTE> found(entry.data.size() + 1);
  DWORD bytes = static_cast<DWORD>(found.size());
  if (RegQueryValueExW(key, name, nullptr, &type, found.data(), &bytes) == ERROR_SUCCESS && type == entry.type &&
      bytes == entry.data.size() && std::equal(entry.data.begin(), entry.data.end(), found.begin())) {
    RegDeleteValueW(key, name);
  }
  RegCloseKey(key);
}

bool KeyIsEmpty(const std::wstring &path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD subkeys = 1, values = 1;
  LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                 nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

void PruneEntryKeys(const RegistryEntry &entry) {
  std::wstring key = entry.key;
  while (!key.empty() && KeyIsEmpty(FullKey(entry, key))) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, FullKey(entry, key).c_str());
    size_t separator = key.rfind(L'\\');
    key = separator == std::wstring::npos ? L"" : key.substr(0, separator);
  }
}

}  // namespace

std::vector<BYTE> RegistryText(const std::wstring &text) {
  const BYTE *bytes = reinterpret_cast<const BYTE *>(text.c_str());
  return std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

std::vector<BYTE> RegistryNumber(DWORD number) {
  const BYTE *bytes = reinterpret_cast<const BYTE *>(&number);
  return std::vector<BYTE>(bytes, bytes + sizeof number);
}

std::wstring GuidText(const GUID &guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

HRESULT WriteRegistryEntries(const std::vector<RegistryEntry> &entries) {
  for (const RegistryEntry &entry : entries) {
    HRESULT result = WriteEntry(entry);
    if (FAILED(result)) return result;
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return S_OK;
}

void RemoveRegistryEntries(const std::vector<RegistryEntry> &entries) {
  for (const RegistryEntry &entry : entries) DeleteEntryValue(entry);
  for (const RegistryEntry &entry : entries) PruneEntryKeys(entry);
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

HRESULT RegisterThisModule(HRESULT (*write)(const wchar_t *module_path)) {
  wchar_t path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameW(ThisModule(), path, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return SELFREG_E_CLASS;
  return SUCCEEDED(write(path)) ? S_OK : SELFREG_E_CLASS;
}

std::wstring RegisteredServerPath(const CLSID &clsid) {
  const std::wstring server = std::wstring(kClassesKey) + L"\\CLSID\\" + GuidText(clsid) + L"\\InprocServer32";
  wchar_t registered[MAX_PATH + 1] = L"";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, server.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD bytes = sizeof registered - sizeof(wchar_t);
    RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE *>(registered), &bytes);
    RegCloseKey(key);
  }
  return registered;
}
