// The exports COM and regsvr32 call.
#include <olectl.h>
#include <windows.h>

#include "com/com_object.h"
#include "com/registry_entries.h"
#include "wic/decoder.h"
#include "wic/guids.h"
#include "wic/registration.h"

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_VemlotEcgDecoder) return CLASS_E_CLASSNOTAVAILABLE;
  return CreateDecoderClassFactory(iid, object);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return ModuleInUse() ? S_FALSE : S_OK; }

extern "C" HRESULT WINAPI DllRegisterServer() { return RegisterThisModule(RegisterCodec); }

extern "C" HRESULT WINAPI DllUnregisterServer() { return SUCCEEDED(UnregisterCodec()) ? S_OK : SELFREG_E_CLASS; }
