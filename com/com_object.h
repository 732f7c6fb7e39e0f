// The plumbing of every COM object in a Vemlot module: reference counting,
// QueryInterface over the interfaces it lists, the module's count of live
// objects (which DllCanUnloadNow answers from) and a class factory.
//
// Each module links its own copy of this library, so the count is the
// module's own.
#ifndef VEMLOT_COM_COM_OBJECT_H
#define VEMLOT_COM_COM_OBJECT_H

#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <new>
#include <tuple>
#include <utility>

// The module (DLL) this library is linked into, which COM loaded.
HMODULE ThisModule();

// Counts an object or a LockServer(TRUE) of this module, and takes one back.
void HoldModule();
void ReleaseModule();
// True while any object of the module lives or a factory is locked: COM must
// not unload the module then.
bool ModuleInUse();

// Reference counting and QueryInterface for an object of the interfaces
// `Interfaces`, the first of which also answers for IUnknown. Made with one
// reference (see CreateObject); deleted by the Release that ends the last.
template <typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() { HoldModule(); }
  virtual ~ComObject() { ReleaseModule(); }
  ComObject(const ComObject &) = delete;
  ComObject &operator=(const ComObject &) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == __uuidof(IUnknown)) {
      *object = static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>> *>(this);
    } else {
      bool found = ((iid == __uuidof(Interfaces) ? (*object = static_cast<Interfaces *>(this), true) : false) || ...);
      if (!found) return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  std::atomic<long> references_{1};
};

// Makes a new `Object` from `arguments` and hands it out as `iid`, with one
// reference the caller releases. E_POINTER, E_OUTOFMEMORY, or
// E_NOINTERFACE (the object is then gone again).
template <typename Object, typename... Arguments>
HRESULT CreateObject(REFIID iid, void **object, Arguments... arguments) {
  if (!object) return E_POINTER;
  *object = nullptr;
  Object *made = new (std::nothrow) Object(std::move(arguments)...);
  if (!made) return E_OUTOFMEMORY;
  HRESULT result = made->QueryInterface(iid, object);
  made->Release();
  return result;
}

// The class factory of `Object`, which COM asks for by its CLSID.
template <typename Object>
class ClassFactory : public ComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **object) override {
    if (object) *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreateObject<Object>(iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      HoldModule();
    } else {
      ReleaseModule();
    }
    return S_OK;
  }
};

// DllGetClassObject's answer for `Object`: its factory as `iid`.
template <typename Object>
HRESULT CreateClassFactory(REFIID iid, void **object) {
  return CreateObject<ClassFactory<Object>>(iid, object);
}

#endif
