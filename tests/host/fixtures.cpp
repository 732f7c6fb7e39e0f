/*
 * Gives each test a directory of its own and writes files into it with direct system calls. A
 * Folder clears and makes its directory when constructed, Write places files below it through
 * Path, and the destructor removes the tree. WorkingFolder switches the current directory of the
 * whole process and restores it when destroyed. Folder paths are relative, so a WorkingFolder
 * opened after a Folder has to end first, or the Folder's cleanup would look in the wrong place.
 */
#include "tests/host/fixtures.h"

#include <errno.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/host/host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fixture {

namespace {

// Written without the C runtime's stdio, which the hosts watch for the plug-in.
bool MakeFolder(const std::string &path) {
#ifdef _WIN32
  // A folder that is already there counts as success. One level is made at a time, so the parent
  // has to exist.
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
#else
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
#endif
}

// Removes `path` and everything below it, whoever made it.
void RemoveTree(const std::string &path) {
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      // In a do-while, continue still evaluates the condition, so the search moves on to the next
      // entry.
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
#else
  if (DIR *folder = opendir(path.c_str())) {
    while (dirent *entry = readdir(folder)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      struct stat info;
      // lstat does not follow links, so a symbolic link to a directory is unlinked itself and its
      // target keeps its contents.
      if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        RemoveTree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(folder);
  }
  rmdir(path.c_str());
#endif
}

}  // namespace

bool WriteFileBytes(const std::string &path, const Bytes &bytes) {
#ifdef _WIN32
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty input skips the write and leaves `written` at 0, which equals the size, so an empty file
  // is still made and reported as success.
  BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
#else
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  ssize_t written = bytes.empty() ? 0 : write(fd, bytes.data(), bytes.size());
  close(fd);
  // A partial write counts as failure, and so does an error's -1.
  return written == static_cast<ssize_t>(bytes.size());
#endif
}

bool RemoveFile(const std::string &path) {
#ifdef _WIN32
  return DeleteFileA(path.c_str()) != 0;
#else
  return unlink(path.c_str()) == 0;
#endif
}

WorkingFolder::WorkingFolder(const std::string &path) {
  char here[4096];
#ifdef _WIN32
  GetCurrentDirectoryA(sizeof here, here);
  EXPECT_TRUE(SetCurrentDirectoryA(path.c_str())) << path;
#else
  EXPECT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(chdir(path.c_str()), 0) << path;
#endif
  previous_ = here;
}

WorkingFolder::~WorkingFolder() {
#ifdef _WIN32
  SetCurrentDirectoryA(previous_.c_str());
#else
  EXPECT_EQ(chdir(previous_.c_str()), 0);
#endif
}

Folder::Folder() {
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "fixture";
  // Parameterised tests have slashes in their names: "Sizes/Ecg.Reads/0" becomes
  // "Sizes_Ecg.Reads_0", a single folder level.
  for (char &c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  MakeFolder("fixtures");
  root_ = std::string("fixtures") + host::Separator() + name;
  RemoveTree(root_);  // what a test that crashed left
  MakeFolder(root_);
}

Folder::~Folder() { RemoveTree(root_); }

std::string Folder::Path(const std::string &name) const {
  std::string path = root_ + host::Separator();
  for (char c : name) path += c == '/' ? host::Separator() : c;
  return path;
}

std::string Folder::Write(const std::string &name, const Bytes &bytes) {
  // Make the subfolders on the way.
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    MakeFolder(Path(name.substr(0, slash)));
  }
  std::string path = Path(name);
  EXPECT_TRUE(WriteFileBytes(path, bytes)) << "cannot write " << path;
  return path;
}

}  // namespace fixture
