#include "platform/platform.h"

// The module keeps no state, so loading and unloading set up nothing.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
