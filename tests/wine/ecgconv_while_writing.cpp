// Interferes with ecgconv.exe while it writes: makes FOLDER/big.ECG, a
// picture whose --best PNG takes seconds, starts ECGCONV on it in FOLDER,
// waits for its temporary file to appear, then sends Ctrl+C to the console
// (needs a console: under Wine, run it on a terminal, as script(1) gives),
// or with --appear makes FOLDER/big.png as another program would, and prints
// "exit N", N being ecgconv's status, and "code page N" with the console's
// output code page after it ended (set to 437 before it started).
//
//   ecgconv_while_writing.exe ECGCONV FOLDER [--appear]
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tests/host/fixtures.h"

namespace {

std::wstring Wide(const char *text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
  wide.resize(wide.size() - 1);
  return wide;
}

bool TemporaryExists(const std::wstring &folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\.big.png.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  bool appear = argc == 4 && strcmp(argv[3], "--appear") == 0;
  if (argc != 3 && !appear) {
    fprintf(stderr, "usage: ecgconv_while_writing ECGCONV FOLDER [--appear]\n");
    return 2;
  }
  // Noise compresses slowly and barely: seconds of work at --best.
  const uint16_t side = 4096;
  fixture::Bytes body(static_cast<size_t>(side) * side);
  uint32_t state = 2463534242u;
  for (unsigned char &byte : body) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<unsigned char>(state);
  }
  std::string folder = argv[2];
  fixture::Bytes picture = fixture::Ecg(side, side, body);
  FILE *file = fopen((folder + "/big.ECG").c_str(), "wb");
  bool written = file && fwrite(picture.data(), 1, picture.size(), file) == picture.size();
  if (file && fclose(file) != 0) written = false;
  if (!written) {
    fprintf(stderr, "cannot write %s/big.ECG\n", argv[2]);
    return 2;
  }
  SetConsoleOutputCP(437);  // not UTF-8, so that ecgconv's change of it shows
  std::wstring command = L"\"" + Wide(argv[1]) + L"\" --best big.ECG";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, Wide(argv[2]).c_str(), &startup,
                      &started)) {
    fprintf(stderr, "cannot start %s: error %lu\n", argv[1], GetLastError());
    return 2;
  }
  for (int waited = 0; waited < 400 && !TemporaryExists(Wide(argv[2])); ++waited) Sleep(50);
  if (appear) {
    FILE *theirs = fopen((folder + "/big.png").c_str(), "wb");
    if (!theirs || fputs("another program's file", theirs) < 0 || fclose(theirs) != 0) {
      fprintf(stderr, "cannot write %s/big.png\n", argv[2]);
      TerminateProcess(started.hProcess, 99);
      return 2;
    }
  } else {
    // This program stays; ecgconv, on the same console, gets the Ctrl+C.
    SetConsoleCtrlHandler(nullptr, TRUE);
  }
  if (!appear && !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    fprintf(stderr, "no console to send Ctrl+C to: error %lu\n", GetLastError());
    TerminateProcess(started.hProcess, 99);
    return 2;
  }
  if (WaitForSingleObject(started.hProcess, 30000) != WAIT_OBJECT_0) {
    fprintf(stderr, "ecgconv did not end after Ctrl+C\n");
    TerminateProcess(started.hProcess, 99);
    return 2;
  }
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  printf("exit %lu\n", status);
  printf("code page %u\n", GetConsoleOutputCP());
  fflush(stdout);
  return 0;
}
