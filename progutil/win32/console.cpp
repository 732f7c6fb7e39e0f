#include "progutil/win32/console.h"

#include <windows.h>

#include <stdlib.h>

namespace {

// The console's own code page, which lasts beyond this program (cmd shares
// it), so it is given back at the end. 0: never changed.
UINT code_page_before = 0;

}  // namespace

void UseWindowsConventions(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    for (char *c = argv[i]; *c; ++c) {
      if (*c == '\\') *c = '/';
    }
  }
  UINT before = GetConsoleOutputCP();
  if (before != 0 && before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    code_page_before = before;
    atexit(RestoreConsole);
  }
}

void RestoreConsole() {
  if (code_page_before != 0) SetConsoleOutputCP(code_page_before);
  code_page_before = 0;
}
