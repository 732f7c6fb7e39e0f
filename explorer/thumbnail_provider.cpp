#include "explorer/thumbnail_provider.h"

#include <propsys.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <exception>

#include "com/com_object.h"
#include "explorer/colour_bitmap.h"
#include "explorer/item_path.h"
#include "explorer/picture_file.h"
#include "imaging/thumbnail.h"

namespace {

class ThumbnailProvider : public ComObject<IThumbnailProvider, IInitializeWithItem, IInitializeWithFile> {
 public:
  HRESULT STDMETHODCALLTYPE Initialize(IShellItem *item, DWORD) override { return path_.FromItem(item); }
  HRESULT STDMETHODCALLTYPE Initialize(LPCWSTR path, DWORD) override { return path_.FromFile(path); }

  HRESULT STDMETHODCALLTYPE GetThumbnail(UINT longest, HBITMAP *bitmap, WTS_ALPHATYPE *alpha) override {
    if (!bitmap || !alpha) return E_POINTER;
    *bitmap = nullptr;
    *alpha = WTSAT_UNKNOWN;
    if (path_.path().empty()) return E_UNEXPECTED;
    if (longest == 0) return E_INVALIDARG;
    EcgPicture picture;
    struct FreedOnExit {
      EcgPicture *picture;
      ~FreedOnExit() { EcgFreePicture(picture); }
    } freed = {&picture};
    HRESULT result = ReadPictureFile(path_.path(), &picture);
    if (FAILED(result)) return result;
    if (picture.width == 0 || picture.height == 0) return E_FAIL;
    try {
      RgbPicture thumbnail = ShrinkPicture(picture, ThumbnailSize(picture.width, picture.height, longest));
      EcgFreePicture(&picture);  // before the bitmap, which needs memory of its own
      result = CreateColourBitmap(thumbnail, bitmap);
    } catch (const std::exception &) {
      return E_OUTOFMEMORY;
    }
    if (SUCCEEDED(result)) *alpha = WTSAT_RGB;
    return result;
  }

 private:
  ItemPath path_;
};

}  // namespace

HRESULT CreateThumbnailProviderFactory(REFIID iid, void **object) {
  return CreateClassFactory<ThumbnailProvider>(iid, object);
}
