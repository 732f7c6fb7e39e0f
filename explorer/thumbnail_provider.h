// The thumbnail handler Explorer (and every program that asks the shell for
// thumbnails) calls for .ecg files: given the item's path, the picture in
// its colours shrunk to the size asked, by the area-averaged shrinking of
// ecgconv --thumbnail, so that Windows' thumbnails are Linux desktops'.
#ifndef VEMLOT_EXPLORER_THUMBNAIL_PROVIDER_H
#define VEMLOT_EXPLORER_THUMBNAIL_PROVIDER_H

#include <windows.h>

// The class factory of CLSID_VemlotThumbnailProvider as interface `iid`,
// with a reference the caller releases. E_NOINTERFACE, E_OUTOFMEMORY.
//
// Its objects answer IThumbnailProvider, IInitializeWithItem and
// IInitializeWithFile. GetThumbnail(cx) gives a 32-bit DIB section (alpha
// type WTSAT_RGB) of ThumbnailSize(width, height, cx): never larger than the
// picture. It fails, and the shell shows the file's icon, for a file that is
// no ECG picture, a picture with no pixels (a side of 0), or when memory
// runs out.
HRESULT CreateThumbnailProviderFactory(REFIID iid, void **object);

#endif
