#include "tests/host/fixtures.h"

#include <errno.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/host/host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fixture {

namespace {

// Written without the C runtime's stdio, which the hosts watch for the plug-in.
bool MakeFolder(const std::string &path) {
#ifdef _WIN32
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
#else
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
#endif
}

void RemoveFolder(const std::string &path) {
#ifdef _WIN32
  RemoveDirectoryA(path.c_str());
#else
  rmdir(path.c_str());
#endif
}

}  // namespace

bool WriteFileBytes(const std::string &path, const Bytes &bytes) {
#ifdef _WIN32
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
#else
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  ssize_t written = bytes.empty() ? 0 : write(fd, bytes.data(), bytes.size());
  close(fd);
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

Folder::Folder() {
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "fixture";
  for (char &c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  MakeFolder("fixtures");
  root_ = std::string("fixtures") + host::Separator() + name;
  MakeFolder(root_);
}

Folder::~Folder() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    if (!RemoveFile(*it)) RemoveFolder(*it);
  }
  RemoveFolder(root_);
}

std::string Folder::Path(const std::string &name) const {
  std::string path = root_ + host::Separator();
  for (char c : name) path += c == '/' ? host::Separator() : c;
  return path;
}

std::string Folder::Write(const std::string &name, const Bytes &bytes) {
  // Make the subfolders on the way.
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    std::string folder = Path(name.substr(0, slash));
    if (std::find(made_.begin(), made_.end(), folder) == made_.end() && MakeFolder(folder)) made_.push_back(folder);
  }
  std::string path = Path(name);
  EXPECT_TRUE(WriteFileBytes(path, bytes)) << "cannot write " << path;
  if (std::find(made_.begin(), made_.end(), path) == made_.end()) made_.push_back(path);
  return path;
}

}  // namespace fixture
