// ecgconv run with the tests' system shim (system_shim.cpp) preloaded, which
// plays odd file systems and moments at the requests it is given. Included
// by the tests whose targets define ECGCONV_SHIM_PATH.
#ifndef VEMLOT_TESTS_ECGCONV_SYSTEM_SHIM_H
#define VEMLOT_TESTS_ECGCONV_SYSTEM_SHIM_H

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/host/program_run.h"

namespace ecgconv_run {

// Settings that load the shim and hand it `requests` ("VEMLOT_...=...").
inline test_run::RunSettings Shimmed(std::vector<std::string> requests) {
  test_run::RunSettings settings;
  settings.environment = std::move(requests);
  settings.environment.push_back(std::string("LD_PRELOAD=") + ECGCONV_SHIM_PATH);
  // Under AddressSanitizer the shim comes first, which is all it needs.
  const char *asan = getenv("ASAN_OPTIONS");
  settings.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                                 "verify_asan_link_order=0");
  return settings;
}

}  // namespace ecgconv_run

#endif
