#include "com/com_object.h"

namespace {

std::atomic<long> objects_and_locks{0};

}  // namespace

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

void HoldModule() { ++objects_and_locks; }

void ReleaseModule() { --objects_and_locks; }

bool ModuleInUse() { return objects_and_locks > 0; }
