#include "explorer/registration.h"

#include <exception>
#include <string>
#include <vector>

#include "com/registry_entries.h"
#include "explorer/guids.h"

namespace {

const wchar_t kPreviewHandlers[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers";
// The interfaces whose keys under ShellEx name a file type's handlers.
const wchar_t kThumbnailHandlerSlot[] = L"{e357fccd-a995-4576-b01f-234630154e96}";
const wchar_t kPreviewHandlerSlot[] = L"{8895b1c6-b41f-4c1c-a562-0d564250836f}";
// Windows' surrogates that host preview handlers out of the host's process:
// prevhost.exe of the system's bitness, and the 32-bit one of 64-bit Windows.
const wchar_t kPreviewSurrogate[] = L"{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}";
const wchar_t kPreviewSurrogate32On64[] = L"{534A1E02-D58F-44f0-B58B-36CBED287C7C}";
const wchar_t kThumbnailName[] = L"Vemlot X680x0 ECG Thumbnail Handler";
const wchar_t kPreviewName[] = L"Vemlot X680x0 ECG Preview Handler";

// A 32-bit module on 64-bit Windows registers in the 32-bit view, for 32-bit
// hosts; their previews run in the 32-bit surrogate, which loads the module
// from that view, as Windows' own 32-bit handlers do.
bool RunsOn64BitWindows() {
  BOOL wow64 = FALSE;
  return sizeof(void *) == 4 && IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// The slots are in SystemFileAssociations\.ecg, where Windows keeps its own
// handlers of a type (.jpg's photo handlers among them): they serve whichever
// program a user makes .ecg's, apart from .ecg's own key, which such programs
// write.
std::vector<RegistryEntry> Entries(const std::wstring &thumbnail_module, const std::wstring &preview_module) {
  std::vector<RegistryEntry> entries;
  auto text = [&](const wchar_t *base, const std::wstring &key, const wchar_t *name, const std::wstring &value) {
    entries.push_back({base, key, name, REG_SZ, RegistryText(value)});
  };
  const std::wstring thumbnail = GuidText(CLSID_VemlotThumbnailProvider), preview = GuidText(CLSID_VemlotPreviewHandler);

  text(kClassesKey, L"CLSID\\" + thumbnail, L"", kThumbnailName);
  entries.push_back({kClassesKey, L"CLSID\\" + thumbnail, L"DisableProcessIsolation", REG_DWORD, RegistryNumber(1)});
  text(kClassesKey, L"CLSID\\" + thumbnail + L"\\InprocServer32", L"", thumbnail_module);
  text(kClassesKey, L"CLSID\\" + thumbnail + L"\\InprocServer32", L"ThreadingModel", L"Apartment");

  text(kClassesKey, L"CLSID\\" + preview, L"", kPreviewName);
  text(kClassesKey, L"CLSID\\" + preview, L"DisplayName", kPreviewName);
  text(kClassesKey, L"CLSID\\" + preview, L"AppID", RunsOn64BitWindows() ? kPreviewSurrogate32On64 : kPreviewSurrogate);
  text(kClassesKey, L"CLSID\\" + preview + L"\\InprocServer32", L"", preview_module);
  text(kClassesKey, L"CLSID\\" + preview + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
  text(kPreviewHandlers, L"", preview.c_str(), kPreviewName);

  const std::wstring shell = L"SystemFileAssociations\\.ecg\\ShellEx\\";
  text(kClassesKey, shell + kThumbnailHandlerSlot, L"", thumbnail);
  text(kClassesKey, shell + kPreviewHandlerSlot, L"", preview);
  return entries;
}

}  // namespace

HRESULT RegisterHandlers(const wchar_t *module_path) {
  try {
    return WriteRegistryEntries(Entries(module_path, module_path));
  } catch (const std::exception &) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterHandlers() {
  try {
    RemoveRegistryEntries(Entries(RegisteredServerPath(CLSID_VemlotThumbnailProvider),
                                  RegisteredServerPath(CLSID_VemlotPreviewHandler)));
  } catch (const std::exception &) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
