// Windows Installer as a user meets it where msiexec /qn shows nothing.
//
// `installer_client refusal PACKAGE` runs `msiexec /i PACKAGE /qb`, as a user
// who opens the package does (its progress only, no dialogs of its own), and
// prints the text of the message box it shows, if any, then presses its OK,
// as the user would: a launch condition's refusal is shown so, and logged
// nowhere under Wine. Needs a display.
//
// `installer_client repair PACKAGE` repairs the installed product of
// PACKAGE as msiexec /f and Programs and Features' Repair do
// (MsiReinstallProduct, REINSTALLMODE "omus"), which Wine's msiexec cannot:
// it leaves /f with a product code unimplemented, and hands a package's path
// on as a product code.
//
// Prints "message: TEXT" for each message box (UTF-8), then "result: N";
// exits with Windows Installer's result (0, 1603 for a refusal, ...).
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

std::wstring Wide(const char *text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

void PrintMessage(const std::wstring &text) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
  printf("message: %s\n", utf8.c_str());
  fflush(stdout);
}

// A message box of `process`: a dialog (class #32770) of that process, its
// longest static text the message.
struct MessageBoxSearch {
  DWORD process;
  HWND box;
  std::wstring text;
};

BOOL CALLBACK LongestStatic(HWND child, LPARAM context) {
  auto *search = reinterpret_cast<MessageBoxSearch *>(context);
  wchar_t class_name[16] = L"", text[2048] = L"";
  GetClassNameW(child, class_name, 16);
  if (_wcsicmp(class_name, L"Static") == 0 && GetWindowTextW(child, text, 2048) > 0 &&
      wcslen(text) > search->text.size()) {
    search->text = text;
  }
  return TRUE;
}

BOOL CALLBACK FindMessageBox(HWND window, LPARAM context) {
  auto *search = reinterpret_cast<MessageBoxSearch *>(context);
  DWORD process = 0;
  wchar_t class_name[16] = L"";
  GetWindowThreadProcessId(window, &process);
  GetClassNameW(window, class_name, 16);
  if (process != search->process || wcscmp(class_name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  search->box = window;
  search->text.clear();
  EnumChildWindows(window, LongestStatic, context);
  return FALSE;
}

int Refusal(const std::wstring &package) {
  std::wstring command = L"msiexec.exe /i \"" + package + L"\" /qb";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    fprintf(stderr, "installer_client: cannot run msiexec (%lu)\n", GetLastError());
    return 2;
  }
  // Each box shown is read and answered; the installer then goes on (or ends).
  for (int waited = 0; WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT; waited += 100) {
    MessageBoxSearch search = {process.dwProcessId, nullptr, L""};
    EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&search));
    if (search.box) {
      PrintMessage(search.text);
      PostMessageW(search.box, WM_COMMAND, IDOK, 0);
      Sleep(500);
    }
    if (waited > 120000) {
      fprintf(stderr, "installer_client: msiexec still runs after two minutes\n");
      TerminateProcess(process.hProcess, 1);
    }
  }
  DWORD result = 0;
  GetExitCodeProcess(process.hProcess, &result);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  printf("result: %lu\n", result);
  return static_cast<int>(result);
}

// The package's ProductCode property, or "" when it cannot be read.
std::wstring ProductCode(const std::wstring &package) {
  MSIHANDLE database = 0, view = 0, record = 0;
  wchar_t code[40] = L"";
  DWORD length = 40;
  if (MsiOpenDatabaseW(package.c_str(), reinterpret_cast<LPCWSTR>(MSIDBOPEN_READONLY), &database) == ERROR_SUCCESS) {
    if (MsiDatabaseOpenViewW(database, L"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductCode'", &view) ==
            ERROR_SUCCESS &&
        MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &record) == ERROR_SUCCESS) {
      if (MsiRecordGetStringW(record, 1, code, &length) != ERROR_SUCCESS) code[0] = L'\0';
    }
    if (record) MsiCloseHandle(record);
    if (view) MsiCloseHandle(view);
    MsiCloseHandle(database);
  }
  return code;
}

int Repair(const std::wstring &package) {
  const std::wstring code = ProductCode(package);
  if (code.empty()) {
    fprintf(stderr, "installer_client: no ProductCode in the package\n");
    return 2;
  }
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  UINT result = MsiReinstallProductW(code.c_str(), REINSTALLMODE_FILEOLDERVERSION | REINSTALLMODE_MACHINEDATA |
                                                       REINSTALLMODE_USERDATA | REINSTALLMODE_SHORTCUT);
  printf("result: %u\n", result);
  return static_cast<int>(result);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "refusal") == 0) return Refusal(Wide(argv[2]));
  if (argc == 3 && strcmp(argv[1], "repair") == 0) return Repair(Wide(argv[2]));
  fprintf(stderr, "usage: installer_client refusal PACKAGE | repair PACKAGE\n");
  return 2;
}
