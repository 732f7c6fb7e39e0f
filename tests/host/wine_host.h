// What the Windows host knows of the loaded module, for the tests of its shape.
#ifndef VEMLOT_TESTS_WINE_HOST_H
#define VEMLOT_TESTS_WINE_HOST_H

#include <string>
#include <vector>

#include "platform/platform.h"

namespace host {

HMODULE Module();
// The DLL names of the module's import directory, as written there.
std::vector<std::string> ImportedModules();
// The imports the host replaced with its observers.
std::vector<std::string> ObservedImports();

}  // namespace host

#endif
