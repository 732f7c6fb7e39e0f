#include "explorer/picture_file.h"

#include <wincodec.h>

#include <exception>

// The portable decoder's steps, fed from this file by the file layer of
// Windows' rules, as the codec and ecgconv feed them, so that even a damaged
// file gives ecgconv's picture and the palette is paired as everywhere else.
#include "portable/source.h"
#include "portable/windows_file.h"

namespace {

HRESULT FromWindows(unsigned long error, DWORD otherwise) { return HRESULT_FROM_WIN32(error ? error : otherwise); }

}  // namespace

HRESULT ReadPictureFile(const std::wstring &path, EcgPicture *picture) {
  EcgWindowsFile file;
  switch (file.Open(path)) {
    case ECG_OK:
      break;
    case ECG_NOT_REGULAR:
      return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;  // a pipe or a device named like a picture is none
    case ECG_CANNOT_OPEN:
      return file.system_error() ? HRESULT_FROM_WIN32(file.system_error()) : E_FAIL;
    default:
      return FromWindows(file.system_error(), ERROR_READ_FAULT);
  }
  if (EcgPictureKind(file.trailer()) != ECG_OK) return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;

  EcgDecodeOptions options;
  options.rows = ECG_ROWS_THE_FILE_HOLDS;
  SetGreyRamp(&picture->palette);
  EcgResult result = EcgDecodeSource(file.Source(), file.trailer(), options, picture);
  if (result != ECG_OK) {
    EcgFreePicture(picture);
    return result == ECG_TOO_LARGE ? E_OUTOFMEMORY : FromWindows(file.system_error(), ERROR_READ_FAULT);
  }
  try {
    picture->palette_source = EcgWindowsLocatePalette(path, &picture->palette);
  } catch (const std::exception &) {
    EcgFreePicture(picture);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
