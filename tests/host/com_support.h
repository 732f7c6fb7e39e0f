// What the tests of the Windows modules (the WIC codec, Explorer's handlers)
// share as COM clients: interfaces released when they go out of scope, and
// files named in UTF-8 or any script.
#ifndef VEMLOT_TESTS_HOST_COM_SUPPORT_H
#define VEMLOT_TESTS_HOST_COM_SUPPORT_H

#include <windows.h>

#include <string>

#include "tests/host/fixtures.h"

// Releases a COM interface when it goes out of scope.
template <typename T>
struct Com {
  T *p = nullptr;
  Com() = default;
  Com(const Com &) = delete;
  Com &operator=(const Com &) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T **operator&() { return &p; }
  T *operator->() const { return p; }
  void **Out() { return reinterpret_cast<void **>(&p); }
};

// UTF-8 to the wide names Windows' own calls take.
inline std::wstring Wide(const std::string &text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

// The whole of the file at `path` (in the ANSI code page); empty when it
// cannot be read.
inline fixture::Bytes ReadWhole(const std::string &path) {
  fixture::Bytes bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size;
  GetFileSizeEx(file, &size);
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

// Writes `bytes` as the whole of the file at `path`, made or replaced.
inline bool WriteWide(const std::wstring &path, const fixture::Bytes &bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool written = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
  CloseHandle(file);
  return written;
}

#endif
