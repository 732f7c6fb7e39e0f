#include "explorer/item_path.h"

#include <exception>

HRESULT ItemPath::FromFile(const wchar_t *path) {
  if (!path || !*path) return E_INVALIDARG;
  if (!path_.empty()) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
  try {
    path_ = path;
  } catch (const std::exception &) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ItemPath::FromItem(IShellItem *item) {
  if (!item) return E_INVALIDARG;
  wchar_t *path = nullptr;
  HRESULT result = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (SUCCEEDED(result)) result = FromFile(path);
  CoTaskMemFree(path);
  return result;
}
