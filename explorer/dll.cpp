// The exports COM and regsvr32 call.
#include <olectl.h>
#include <windows.h>

#include "com/com_object.h"
#include "com/registry_entries.h"
#include "explorer/guids.h"
#include "explorer/preview_handler.h"
#include "explorer/registration.h"
#include "explorer/thumbnail_provider.h"

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid == CLSID_VemlotThumbnailProvider) return CreateThumbnailProviderFactory(iid, object);
  if (clsid == CLSID_VemlotPreviewHandler) return CreatePreviewHandlerFactory(iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return ModuleInUse() ? S_FALSE : S_OK; }

extern "C" HRESULT WINAPI DllRegisterServer() { return RegisterThisModule(RegisterHandlers); }

extern "C" HRESULT WINAPI DllUnregisterServer() { return SUCCEEDED(UnregisterHandlers()) ? S_OK : SELFREG_E_CLASS; }
