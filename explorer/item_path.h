// How the shell hands a handler its file: IInitializeWithFile gives the path,
// IInitializeWithItem the shell item, whose file system path it is. The
// handlers take no IInitializeWithStream: a stream carries no folder, and
// without a folder there is no palette to pair, which is why the photo
// handlers showed ECG pictures in the grey ramp. (So they opt out of the
// shell's isolated process, which offers streams alone; see registration.h.)
#ifndef VEMLOT_EXPLORER_ITEM_PATH_H
#define VEMLOT_EXPLORER_ITEM_PATH_H

#include <shobjidl.h>
#include <windows.h>

#include <string>

// The path a handler was initialised with; empty until then.
class ItemPath {
 public:
  // IInitializeWithFile::Initialize. E_INVALIDARG for a NULL or empty path,
  // HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED) for a second call,
  // E_OUTOFMEMORY.
  HRESULT FromFile(const wchar_t *path);
  // IInitializeWithItem::Initialize: the item's file system path. As
  // FromFile, and the item's own failure for one outside the file system.
  HRESULT FromItem(IShellItem *item);

  const std::wstring &path() const { return path_; }

 private:
  std::wstring path_;
};

#endif
