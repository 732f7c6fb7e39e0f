#include "com/com_object.h"

namespace {

std::atomic<long> objects_and_locks{0};

}  // namespace

void HoldModule() { ++objects_and_locks; }

void ReleaseModule() { --objects_and_locks; }

bool ModuleInUse() { return objects_and_locks > 0; }
