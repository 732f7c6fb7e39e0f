#include "wic/registration.h"

#include <shlobj.h>
#include <wincodec.h>

#include <string.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "format/trailer.h"
#include "vemlot_version.h"
#include "wic/guids.h"

namespace {

const wchar_t kMimeType[] = L"image/x-x680x0-ecg";
const wchar_t kExtension[] = L".ecg";
const wchar_t kFriendlyName[] = L"Vemlot X680x0 ECG Decoder";
// The shell's own handlers, which read any format through its WIC decoder:
// the photo thumbnail provider and the Windows Photo Viewer's preview.
const wchar_t kThumbnailHandlerSlot[] = L"{e357fccd-a995-4576-b01f-234630154e96}";
const wchar_t kPhotoThumbnailProvider[] = L"{c7657c4a-9f68-40fa-a4df-96bc08eb3551}";
const wchar_t kPreviewHandlerSlot[] = L"{8895b1c6-b41f-4c1c-a562-0d564250836f}";
const wchar_t kPhotoPreviewHandler[] = L"{ffe2a43c-56b9-4bf5-9a79-cc6d4285608a}";

// One value the registration writes: in HKEY_LOCAL_MACHINE\`base`\`key`.
// `base` exists on every Windows (and Wine) and is never removed; the keys
// between it and the value are removed once they are empty. Keys such as
// SystemFileAssociations are below the base: Windows fills them, so they are
// never empty, and where a system lacks them the registration made them.
struct Entry {
  const wchar_t *base;
  std::wstring key;
  std::wstring name;  // "" for the key's default value
  DWORD type;
  std::vector<BYTE> data;
};

std::vector<BYTE> Text(const std::wstring &text) {
  const BYTE *bytes = reinterpret_cast<const BYTE *>(text.c_str());
  return std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

std::vector<BYTE> Number(DWORD number) {
  const BYTE *bytes = reinterpret_cast<const BYTE *>(&number);
  return std::vector<BYTE>(bytes, bytes + sizeof number);
}

std::wstring Widen(const char *ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

std::wstring GuidText(const GUID &guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

const wchar_t kClasses[] = L"SOFTWARE\\Classes";
const wchar_t kKindMap[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";

// The pattern WIC matches at the end of the stream: the tag block's "EEL "
// and ".ECG". The trailer's texts match ignoring the case of ASCII letters
// only; a mask of 0xDF on a letter, with the pattern in upper case, lets
// exactly its two cases through, and every other byte must be itself.
void AddTrailerPattern(const std::wstring &key, std::vector<Entry> *entries) {
  const char tag[] = "EEL .ECG";
  std::vector<BYTE> pattern, mask;
  for (const char *c = tag; *c; ++c) {
    bool letter = (*c >= 'A' && *c <= 'Z');
    pattern.push_back(static_cast<BYTE>(*c));
    mask.push_back(letter ? 0xDF : 0xFF);
  }
  const std::wstring at = key + L"\\Patterns\\0";
  entries->push_back({kClasses, at, L"Position", REG_DWORD, Number(TRAILER_BLOCK_BYTES)});
  entries->push_back({kClasses, at, L"Length", REG_DWORD, Number(static_cast<DWORD>(pattern.size()))});
  entries->push_back({kClasses, at, L"Pattern", REG_BINARY, pattern});
  entries->push_back({kClasses, at, L"Mask", REG_BINARY, mask});
  entries->push_back({kClasses, at, L"EndOfStream", REG_DWORD, Number(1)});
}

std::vector<Entry> Entries(const wchar_t *module_path) {
  std::vector<Entry> entries;
  const std::wstring decoder = L"CLSID\\" + GuidText(CLSID_VemlotEcgDecoder);
  auto text = [&](const wchar_t *base, const std::wstring &key, const wchar_t *name, const std::wstring &value) {
    entries.push_back({base, key, name, REG_SZ, Text(value)});
  };
  auto number = [&](const std::wstring &key, const wchar_t *name, DWORD value) {
    entries.push_back({kClasses, key, name, REG_DWORD, Number(value)});
  };
  text(kClasses, decoder, L"FriendlyName", kFriendlyName);
  text(kClasses, decoder, L"Author", L"the Vemlot project and its contributors");
  text(kClasses, decoder, L"Vendor", GuidText(GUID_VendorVemlot));
  text(kClasses, decoder, L"Version", Widen(VEMLOT_VERSION_TEXT));
  text(kClasses, decoder, L"SpecVersion", L"1.0.0.0");
  text(kClasses, decoder, L"ColorManagementVersion", L"1.0.0.0");
  text(kClasses, decoder, L"ContainerFormat", GuidText(GUID_ContainerFormatX680x0Ecg));
  text(kClasses, decoder, L"FileExtensions", kExtension);
  text(kClasses, decoder, L"MimeTypes", kMimeType);
  number(decoder, L"SupportAnimation", 0);
  number(decoder, L"SupportChromaKey", 0);
  number(decoder, L"SupportLossless", 1);
  number(decoder, L"SupportMultiframe", 0);
  text(kClasses, decoder + L"\\Formats\\" + GuidText(GUID_WICPixelFormat8bppIndexed), L"", L"");
  text(kClasses, decoder + L"\\InprocServer32", L"", module_path);
  text(kClasses, decoder + L"\\InprocServer32", L"ThreadingModel", L"Both");
  AddTrailerPattern(decoder, &entries);

  const std::wstring instance = L"CLSID\\" + GuidText(CATID_WICBitmapDecoders) + L"\\Instance\\" +
                                GuidText(CLSID_VemlotEcgDecoder);
  text(kClasses, instance, L"CLSID", GuidText(CLSID_VemlotEcgDecoder));
  text(kClasses, instance, L"FriendlyName", kFriendlyName);

  // Explorer: .ecg is a picture, its thumbnails and previews come through WIC.
  const std::wstring extension = kExtension;
  text(kClasses, extension, L"Content Type", kMimeType);
  text(kClasses, extension, L"PerceivedType", L"image");
  const std::wstring shell = L"SystemFileAssociations\\" + extension + L"\\ShellEx\\";
  text(kClasses, shell + kThumbnailHandlerSlot, L"", kPhotoThumbnailProvider);
  text(kClasses, shell + kPreviewHandlerSlot, L"", kPhotoPreviewHandler);
  text(kClasses, std::wstring(L"MIME\\Database\\Content Type\\") + kMimeType, L"Extension", extension);
  text(kKindMap, L"", kExtension, L"picture");
  return entries;
}

std::wstring FullKey(const Entry &entry, const std::wstring &key) {
  return key.empty() ? entry.base : std::wstring(entry.base) + L"\\" + key;
}

HRESULT WriteEntry(const Entry &entry) {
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

// Deletes the value when it still holds what the registration wrote: a value
// someone changed since is theirs now.
void DeleteEntryValue(const Entry &entry) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, FullKey(entry, entry.key).c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                    &key) != ERROR_SUCCESS) {
    return;
  }
  const wchar_t *name = entry.name.empty() ? nullptr : entry.name.c_str();
  DWORD type = 0, bytes = 0;
  std::vector<BYTE> found(entry.data.size() + 1);
  bytes = static_cast<DWORD>(found.size());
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

// Removes the entry's key and each key above it, up to its base, while empty.
void PruneEntryKeys(const Entry &entry) {
  std::wstring key = entry.key;
  while (!key.empty() && KeyIsEmpty(FullKey(entry, key))) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, FullKey(entry, key).c_str());
    size_t separator = key.rfind(L'\\');
    key = separator == std::wstring::npos ? L"" : key.substr(0, separator);
  }
}

}  // namespace

HRESULT RegisterCodec(const wchar_t *module_path) {
  try {
    for (const Entry &entry : Entries(module_path)) {
      HRESULT result = WriteEntry(entry);
      if (FAILED(result)) return result;
    }
  } catch (const std::exception &) {
    return E_OUTOFMEMORY;
  }
  // Explorer keeps what it knows of file types until told they changed.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return S_OK;
}

HRESULT UnregisterCodec() {
  try {
    // The module path is not compared: whichever copy registered, its keys go.
    HKEY key = nullptr;
    wchar_t registered[MAX_PATH + 1] = L"";
    const std::wstring server = std::wstring(kClasses) + L"\\CLSID\\" + GuidText(CLSID_VemlotEcgDecoder) +
                                L"\\InprocServer32";
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, server.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
      DWORD bytes = sizeof registered - sizeof(wchar_t);
      RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE *>(registered), &bytes);
      RegCloseKey(key);
    }
    std::vector<Entry> entries = Entries(registered);
    for (const Entry &entry : entries) DeleteEntryValue(entry);
    for (const Entry &entry : entries) PruneEntryKeys(entry);
  } catch (const std::exception &) {
    return E_OUTOFMEMORY;
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return S_OK;
}
