// The exports COM and regsvr32 call.
#include <olectl.h>
#include <windows.h>

#include "com/com_object.h"
#include "explorer/guids.h"
#include "explorer/preview_handler.h"
#include "explorer/registration.h"
#include "explorer/thumbnail_provider.h"

namespace {

HMODULE this_module = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    this_module = module;
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid == CLSID_VemlotThumbnailProvider) return CreateThumbnailProviderFactory(iid, object);
  if (clsid == CLSID_VemlotPreviewHandler) return CreatePreviewHandlerFactory(iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return ModuleInUse() ? S_FALSE : S_OK; }

extern "C" HRESULT WINAPI DllRegisterServer() {
  // Paths past MAX_PATH are cut by GetModuleFileNameW: refuse them rather
  // than register a path that names nothing.
  wchar_t path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameW(this_module, path, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return SELFREG_E_CLASS;
  HRESULT result = RegisterHandlers(path);
  return SUCCEEDED(result) ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  HRESULT result = UnregisterHandlers();
  return SUCCEEDED(result) ? S_OK : SELFREG_E_CLASS;
}
