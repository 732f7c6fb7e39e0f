#include "wic/registration.h"

#include <wincodec.h>

#include <string.h>

#include <exception>
#include <string>
#include <vector>

#include "com/registry_entries.h"
#include "format/trailer.h"
#include "vemlot_version.h"
#include "wic/guids.h"

namespace {

const wchar_t kMimeType[] = L"image/x-x680x0-ecg";
const wchar_t kExtension[] = L".ecg";
const wchar_t kFriendlyName[] = L"Vemlot X680x0 ECG Decoder";
const wchar_t kKindMap[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";

std::wstring Widen(const char *ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

// The pattern WIC matches at the end of the stream: the tag block's "EEL "
// and ".ECG". The trailer's texts match ignoring the case of ASCII letters
// only; a mask of 0xDF on a letter, with the pattern in upper case, lets
// exactly its two cases through, and every other byte must be itself.
void AddTrailerPattern(const std::wstring &key, std::vector<RegistryEntry> *entries) {
  const char tag[] = "EEL .ECG";
  std::vector<BYTE> pattern, mask;
  for (const char *c = tag; *c; ++c) {
    bool letter = (*c >= 'A' && *c <= 'Z');
    pattern.push_back(static_cast<BYTE>(*c));
    mask.push_back(letter ? 0xDF : 0xFF);
  }
  const std::wstring at = key + L"\\Patterns\\0";
  entries->push_back({kClassesKey, at, L"Position", REG_DWORD, RegistryNumber(TRAILER_BLOCK_BYTES)});
  entries->push_back({kClassesKey, at, L"Length", REG_DWORD, RegistryNumber(static_cast<DWORD>(pattern.size()))});
  entries->push_back({kClassesKey, at, L"Pattern", REG_BINARY, pattern});
  entries->push_back({kClassesKey, at, L"Mask", REG_BINARY, mask});
  entries->push_back({kClassesKey, at, L"EndOfStream", REG_DWORD, RegistryNumber(1)});
}

// Explorer's thumbnail and preview handlers for .ecg are not the codec's to
// name: Vemlot's own (explorer/), registered beside it, take the slots.
std::vector<RegistryEntry> Entries(const std::wstring &module_path) {
  std::vector<RegistryEntry> entries;
  const std::wstring decoder = L"CLSID\\" + GuidText(CLSID_VemlotEcgDecoder);
  auto text = [&](const wchar_t *base, const std::wstring &key, const wchar_t *name, const std::wstring &value) {
    entries.push_back({base, key, name, REG_SZ, RegistryText(value)});
  };
  auto number = [&](const std::wstring &key, const wchar_t *name, DWORD value) {
    entries.push_back({kClassesKey, key, name, REG_DWORD, RegistryNumber(value)});
  };
  text(kClassesKey, decoder, L"FriendlyName", kFriendlyName);
  text(kClassesKey, decoder, L"Author", L"the Vemlot project and its contributors");
  text(kClassesKey, decoder, L"Vendor", GuidText(GUID_VendorVemlot));
  text(kClassesKey, decoder, L"Version", Widen(VEMLOT_VERSION_TEXT));
  text(kClassesKey, decoder, L"SpecVersion", L"1.0.0.0");
  text(kClassesKey, decoder, L"ColorManagementVersion", L"1.0.0.0");
  text(kClassesKey, decoder, L"ContainerFormat", GuidText(GUID_ContainerFormatX680x0Ecg));
  text(kClassesKey, decoder, L"FileExtensions", kExtension);
  text(kClassesKey, decoder, L"MimeTypes", kMimeType);
  number(decoder, L"SupportAnimation", 0);
  number(decoder, L"SupportChromaKey", 0);
  number(decoder, L"SupportLossless", 1);
  number(decoder, L"SupportMultiframe", 0);
  text(kClassesKey, decoder + L"\\Formats\\" + GuidText(GUID_WICPixelFormat8bppIndexed), L"", L"");
  text(kClassesKey, decoder + L"\\InprocServer32", L"", module_path);
  text(kClassesKey, decoder + L"\\InprocServer32", L"ThreadingModel", L"Both");
  AddTrailerPattern(decoder, &entries);

  const std::wstring instance = L"CLSID\\" + GuidText(CATID_WICBitmapDecoders) + L"\\Instance\\" +
                                GuidText(CLSID_VemlotEcgDecoder);
  text(kClassesKey, instance, L"CLSID", GuidText(CLSID_VemlotEcgDecoder));
  text(kClassesKey, instance, L"FriendlyName", kFriendlyName);

  // Explorer: .ecg is a picture.
  const std::wstring extension = kExtension;
  text(kClassesKey, extension, L"Content Type", kMimeType);
  text(kClassesKey, extension, L"PerceivedType", L"image");
  text(kClassesKey, std::wstring(L"MIME\\Database\\Content Type\\") + kMimeType, L"Extension", extension);
  text(kKindMap, L"", kExtension, L"picture");
  return entries;
}

}  // namespace

HRESULT RegisterCodec(const wchar_t *module_path) {
  try {
    return WriteRegistryEntries(Entries(module_path));
  } catch (const std::exception &) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterCodec() {
  try {
    RemoveRegistryEntries(Entries(RegisteredServerPath(CLSID_VemlotEcgDecoder)));
  } catch (const std::exception &) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
