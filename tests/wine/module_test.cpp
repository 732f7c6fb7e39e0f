// The shape of the shipped module as a host's loader sees it: exports,
// imports, resources and the version resource.
#include <string.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/host/wine_host.h"
#include "vemlot_version.h"

namespace {

// An HMODULE is the address where the image is mapped, so adding an RVA to it gives a usable
// pointer. This holds for a module mapped by the loader, not for the raw bytes of the file, whose
// sections lie at other offsets.
template <typename T>
const T *At(HMODULE module, DWORD rva) {
  return reinterpret_cast<const T *>(reinterpret_cast<const BYTE *>(module) + rva);
}

// The DOS header sits at RVA 0, and its e_lfanew holds the offset of the NT headers.
const IMAGE_NT_HEADERS *Headers(HMODULE module) {
  return At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew));
}

// The cast to unsigned char matters: tolower is undefined for a negative char other than EOF.
std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Module, ExportsExactlyTheFiveFunctionsAtTheirOrdinals) {
  HMODULE module = host::Module();
  IMAGE_DATA_DIRECTORY directory = Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const IMAGE_EXPORT_DIRECTORY *exports = At<IMAGE_EXPORT_DIRECTORY>(module, directory.VirtualAddress);
  EXPECT_STREQ(At<char>(module, exports->Name), VEMLOT_MODULE_NAME);
  EXPECT_EQ(exports->Base, 1u);
  EXPECT_EQ(exports->NumberOfFunctions, 5u);
  // Asserted, not just expected, because the loop below reads that many entries from both tables.
  ASSERT_EQ(exports->NumberOfNames, 5u);
  const DWORD *names = At<DWORD>(module, exports->AddressOfNames);
  const WORD *ordinals = At<WORD>(module, exports->AddressOfNameOrdinals);
  std::vector<std::pair<std::string, int>> seen;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    // The ordinal table holds indexes into the function table, not the ordinals themselves. Adding
    // Base gives the public ordinal: index 0 with Base 1 is ordinal 1.
    seen.push_back({At<char>(module, names[i]), static_cast<int>(ordinals[i] + exports->Base)});
  }
  // The name table is kept in alphabetical order for the loader's search, which puts
  // GetPictureInfo before GetPreview. Sorting by ordinal lets the list be compared with the
  // expected one.
  std::sort(seen.begin(), seen.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
  std::vector<std::pair<std::string, int>> expected = {
      {"GetPicture", 1}, {"GetPreview", 2}, {"GetPictureInfo", 3}, {"GetPluginInfo", 4}, {"IsSupported", 5}};
  EXPECT_EQ(seen, expected);
  for (const auto &e : expected) {
    // A host may look a function up by name or by number; both must reach the same address.
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(module, e.first.c_str())),
              reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(e.second))));
  }
}

TEST(Module, ImportsOnlyKernel32User32AndTheCRuntime) {
  std::vector<std::string> modules;
  for (const std::string &m : host::ImportedModules()) modules.push_back(Lower(m));
  // The order of the imports doesn't matter here, but a duplicate or an additional module still
  // fails the comparison.
  std::sort(modules.begin(), modules.end());
  EXPECT_EQ(modules, (std::vector<std::string>{"kernel32.dll", "msvcrt.dll", "user32.dll"}));
}

TEST(Module, EveryCallTheTestsWatchGoesThroughTheImportTable) {
  std::vector<std::string> observed = host::ObservedImports();
  for (const char *name : {"fopen", "fclose", "LocalAlloc", "LocalLock", "LocalUnlock", "LocalFree", "MessageBoxA"}) {
    EXPECT_NE(std::find(observed.begin(), observed.end(), name), observed.end()) << name;
  }
}

// The enumeration callbacks get their vector through the LONG_PTR argument. A numeric resource
// identifier arrives as a small integer in the pointer itself, so it is stored as a number and
// never dereferenced. Returning TRUE continues the enumeration.
BOOL CALLBACK CollectType(HMODULE, LPWSTR type, LONG_PTR list) {
  reinterpret_cast<std::vector<ULONG_PTR> *>(list)->push_back(reinterpret_cast<ULONG_PTR>(type));
  return TRUE;
}

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) {
  reinterpret_cast<std::vector<ULONG_PTR> *>(list)->push_back(reinterpret_cast<ULONG_PTR>(name));
  return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
  reinterpret_cast<std::vector<ULONG_PTR> *>(list)->push_back(language);
  return TRUE;
}

TEST(Module, CarriesOnlyItsVersionResource) {
  HMODULE module = host::Module();
  std::vector<ULONG_PTR> types, names, languages;
  EnumResourceTypesW(module, CollectType, reinterpret_cast<LONG_PTR>(&types));
  // The whole list is compared, so any further resource type, such as an icon or a manifest, fails
  // too.
  EXPECT_EQ(types, std::vector<ULONG_PTR>{16});  // RT_VERSION
  EnumResourceNamesW(module, MAKEINTRESOURCEW(16), CollectName, reinterpret_cast<LONG_PTR>(&names));
  EXPECT_EQ(names, std::vector<ULONG_PTR>{1});
  EnumResourceLanguagesW(module, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), CollectLanguage,
                         reinterpret_cast<LONG_PTR>(&languages));
  EXPECT_EQ(languages, std::vector<ULONG_PTR>{0x0411});
}

// One node of a version block: key, value and children, as laid out on disk.
struct VersionNode {
  std::wstring key;
  std::vector<BYTE> value;
  // 1 marks a text value; otherwise the value is binary.
  WORD type = 0;
  std::vector<VersionNode> children;
};

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays 40.
size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

// Reads the node at offset at and, recursively, its children. Padding is computed from base, so
// base must be the start of the whole block. *end receives the node's end without trailing
// padding; the caller aligns it before reading a sibling.
VersionNode ParseVersionNode(const BYTE *base, size_t at, size_t *end) {
  VersionNode node;
  WORD length, value_length;
  memcpy(&length, base + at, 2);
  memcpy(&value_length, base + at + 2, 2);
  memcpy(&node.type, base + at + 4, 2);
  // Three WORDs precede the key. For the root, the 15 characters of VS_VERSION_INFO and their
  // terminator take 32 bytes, so the key ends at 38 and the value starts at 40.
  size_t p = at + 6;
  for (;;) {
    wchar_t c;
    memcpy(&c, base + p, 2);
    p += 2;
    if (!c) break;
    node.key += c;
  }
  p = Align4(p);
  // The value length counts 16-bit characters for text but bytes for binary data: a text length of
  // 7 means 14 bytes.
  size_t value_bytes = node.type == 1 ? value_length * 2u : value_length;
  node.value.assign(base + p, base + p + value_bytes);
  p = Align4(p + value_bytes);
  *end = at + length;
  // Alignment can carry p past *end, in a node without children or after the last child, hence
  // less-than rather than not-equal.
  while (p < *end) {
    size_t child_end;
    node.children.push_back(ParseVersionNode(base, p, &child_end));
    p = Align4(child_end);
  }
  return node;
}

// Drops trailing NULs, so an absent value and one holding only its terminator both compare as an
// empty string.
std::wstring TextOf(const VersionNode &node) {
  std::wstring text(reinterpret_cast<const wchar_t *>(node.value.data()), node.value.size() / 2);
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

TEST(Module, VersionResourceIsJapaneseUnicodeWithTheTwelveKeysInOrder) {
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(host::Module(), path, MAX_PATH), 0u);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT fixed_size = 0;
  // VerQueryValueW returns pointers into block, which must therefore outlive fixed and
  // translation.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixed_size));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // major.minor.patch.0, as the version resource packs them.
  const DWORD version_ms = (VEMLOT_VERSION_MAJOR << 16) | VEMLOT_VERSION_MINOR, version_ls = VEMLOT_VERSION_PATCH << 16;
  // Version 1.2.3 would give 0x00010002 in the MS half and 0x00030000 in the LS half.
  EXPECT_EQ(fixed->dwFileVersionMS, version_ms);
  EXPECT_EQ(fixed->dwFileVersionLS, version_ls);
  EXPECT_EQ(fixed->dwProductVersionMS, version_ms);
  EXPECT_EQ(fixed->dwProductVersionLS, version_ls);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 0x40004u);
  EXPECT_EQ(fixed->dwFileType, 2u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);

  WORD *translation = nullptr;
  UINT translation_size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                             &translation_size));
  // Four bytes are exactly one pair of language and code page; the string table's key below spells
  // the same pair in hexadecimal.
  ASSERT_EQ(translation_size, 4u);
  EXPECT_EQ(translation[0], 0x0411);
  EXPECT_EQ(translation[1], 0x04B0);

  size_t end;
  // Lookup by name would not reveal the order of the strings or any unexpected ones, so the block
  // is walked directly.
  VersionNode root = ParseVersionNode(block.data(), 0, &end);
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");
  const VersionNode *strings = nullptr;
  for (const VersionNode &child : root.children) {
    if (child.key == L"StringFileInfo") strings = &child;
  }
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(strings->children.size(), 1u);
  const VersionNode &table = strings->children[0];
  EXPECT_EQ(table.key, L"041104b0");

  const std::wstring katakana = L"\xFF8C\xFF9F\xFF97\xFF78\xFF9E\xFF72\xFF9D";  // ﾌﾟﾗｸﾞｲﾝ
  std::wstring module_name;
  for (const char *c = VEMLOT_MODULE_NAME; *c; ++c) module_name += static_cast<wchar_t>(*c);
  std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"Comments", L""},
      {L"CompanyName", L"The Vemlot project and its contributors"},
      {L"FileDescription", L"SUSIE " + katakana + L"  X680x0 ECG"},
      {L"FileVersion", L"" VEMLOT_VERSION_TEXT},
      {L"InternalName", L"Vemlot"},
      {L"LegalCopyright", L"Copyright (C) the Vemlot project and its contributors; MIT licence"},
      {L"LegalTrademarks", L""},
      {L"OriginalFilename", module_name},
      {L"PrivateBuild", L""},
      {L"ProductName", L"Vemlot SUSIE\x898F\x683C" + katakana},
      {L"ProductVersion", L"" VEMLOT_VERSION_TEXT},
      {L"SpecialBuild", L""},
  };
  std::vector<std::pair<std::wstring, std::wstring>> seen;
  for (const VersionNode &s : table.children) seen.push_back({s.key, TextOf(s)});
  // This catches missing or surplus strings, which the loop below, stopping at the shorter list,
  // would pass over; the loop tells which entry differs.
  EXPECT_TRUE(seen == expected);
  for (size_t i = 0; i < std::min(seen.size(), expected.size()); ++i) {
    EXPECT_TRUE(seen[i] == expected[i]) << "string " << i;
  }
}

DWORD WINAPI DoNothing(LPVOID) { return 0; }

TEST(Module, StaysLoadedThroughThreadsAndReloads) {
  // Threads starting and ending reach DllMain, which must accept every reason.
  HANDLE thread = CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread's handle is signalled only after its detach notifications have run.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // Loading a module that is already loaded returns the same handle and adds a reference.
  // FreeLibrary gives back just that one, so the host's module stays mapped.
  HMODULE again = LoadLibraryA(VEMLOT_MODULE_NAME);
  EXPECT_EQ(again, host::Module());
  FreeLibrary(again);
}

}  // namespace
