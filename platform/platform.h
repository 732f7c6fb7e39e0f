// The thin layer through which the plug-in reaches Windows: local memory,
// the message box and the ANSI code page's lead-byte test.
//
// On Windows these are the Win32 calls themselves. Everywhere else they are a
// test double of ours with the same names and signatures (platform/standin.cpp),
// which tests and fuzzers observe and steer through platform/standin.h;
// nothing that ships links it. Only what the plug-in uses is declared here.
#ifndef VEMLOT_PLATFORM_PLATFORM_H
#define VEMLOT_PLATFORM_PLATFORM_H

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The separator that derived paths are built with.
#define PLATFORM_PATH_SEPARATOR '\\'

#else

#include <stddef.h>
#include <stdint.h>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef size_t SIZE_T;
typedef intptr_t LONG_PTR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef void *HLOCAL;
typedef struct StandinWindow *HWND;
typedef struct StandinModule *HINSTANCE;

#define WINAPI
#define TRUE 1
#define FALSE 0

#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define MB_OK 0x00000000u

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
LPVOID LocalLock(HLOCAL block);
BOOL LocalUnlock(HLOCAL block);
HLOCAL LocalFree(HLOCAL block);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
BOOL IsDBCSLeadByte(BYTE value);

#define PLATFORM_PATH_SEPARATOR '/'

#endif

#endif
