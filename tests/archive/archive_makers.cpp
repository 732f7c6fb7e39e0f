#include "tests/archive/archive_makers.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "gtest/gtest.h"

namespace archive_fixture {

test_run::ProgramRun Tool(const std::string &program, const std::vector<std::string> &arguments,
                          std::vector<std::string> environment) {
  test_run::RunSettings settings;
  settings.environment = environment;
  test_run::ProgramRun run = test_run::RunProgram(program, arguments, settings);
  EXPECT_EQ(run.status, 0) << program << "\n" << run.out << run.err;
  return run;
}

Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFiles(fixture::Folder &folder, const std::string &below, const Files &files) {
  for (const auto &file : files) folder.Write(below + "/" + file.first, file.second);
}

namespace {

std::vector<std::string> Names(const Files &files) {
  std::vector<std::string> names;
  for (const auto &file : files) names.push_back(file.first);
  return names;
}

}  // namespace

Bytes Jlha(fixture::Folder &folder, const std::string &command, const Files &files) {
  WriteFiles(folder, "in", files);
  std::vector<std::string> arguments = {"-c", "cd \"$0\" && exec /usr/bin/jlha \"$@\"", folder.Path("in"), command,
                                        "../made.lzh"};
  for (const std::string &name : Names(files)) arguments.push_back(name);
  Tool("/bin/sh", arguments, {"LC_ALL=ja_JP.UTF-8"});
  Bytes made = ReadFile(folder.Path("made.lzh"));
  fixture::RemoveFile(folder.Path("made.lzh"));
  return made;
}

Bytes InfoZip(fixture::Folder &folder, const std::vector<std::string> &options, const Files &files,
              const std::string &locale) {
  WriteFiles(folder, "in", files);
  std::vector<std::string> arguments = {"-c", "cd \"$0\" && exec /usr/bin/zip -q \"$@\"", folder.Path("in")};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("../made.zip");
  for (const std::string &name : Names(files)) arguments.push_back(name);
  Tool("/bin/sh", arguments, {"LC_ALL=" + locale});
  Bytes made = ReadFile(folder.Path("made.zip"));
  fixture::RemoveFile(folder.Path("made.zip"));
  return made;
}

Bytes PythonZip(fixture::Folder &folder, const std::string &method, const Files &files) {
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile." + method + ")\n";
  std::vector<std::string> arguments = {"-c", "", folder.Path("made.zip")};
  size_t index = 0;
  for (const auto &file : files) {
    const std::string data = folder.Write("data" + std::to_string(index), file.second);
    arguments.push_back(file.first);
    arguments.push_back(data);
    script += "z.writestr(sys.argv[" + std::to_string(2 + 2 * index) + "], open(sys.argv[" +
              std::to_string(3 + 2 * index) + "], 'rb').read())\n";
    ++index;
  }
  script += "z.close()\n";
  arguments[1] = script;
  Tool("/usr/bin/python3", arguments, {"PYTHONWARNINGS=ignore", "LC_ALL=C.UTF-8"});
  Bytes made = ReadFile(folder.Path("made.zip"));
  fixture::RemoveFile(folder.Path("made.zip"));
  return made;
}

Bytes MtoolsFloppy(fixture::Folder &folder, const Files &files) {
  const std::string image = folder.Path("floppy.img");
  const std::vector<std::string> mtools = {"MTOOLS_SKIP_CHECK=1", "MTOOLS_NO_VFAT=1"};
  Tool("/usr/bin/mformat", {"-i", image, "-C", "-t", "77", "-h", "2", "-s", "8", "-S", "3", "-r", "6", "-c", "1", "::"},
       mtools);
  std::set<std::string> folders;
  for (const auto &file : files) {
    for (size_t slash = file.first.find('/'); slash != std::string::npos; slash = file.first.find('/', slash + 1)) {
      if (folders.insert(file.first.substr(0, slash)).second) {
        Tool("/usr/bin/mmd", {"-i", image, "::" + file.first.substr(0, slash)}, mtools);
      }
    }
    const std::string loose = folder.Write("floppy-in/" + file.first, file.second);
    Tool("/usr/bin/mcopy", {"-i", image, loose, "::" + file.first}, mtools);
  }
  Bytes made = ReadFile(image);
  fixture::RemoveFile(image);
  return made;
}

uint32_t Le32(const Bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void SetLe32(Bytes *b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

size_t Find(const Bytes &b, const std::string &what, size_t from) {
  auto at = std::search(b.begin() + static_cast<long>(from), b.end(), what.begin(), what.end());
  return at == b.end() ? std::string::npos : static_cast<size_t>(at - b.begin());
}

size_t CentralRecord(const Bytes &zip, const std::string &name) {
  for (size_t at = Find(zip, "PK\x01\x02"); at != std::string::npos; at = Find(zip, "PK\x01\x02", at + 4)) {
    size_t length = zip[at + 28] | zip[at + 29] << 8;
    if (std::string(zip.begin() + static_cast<long>(at) + 46, zip.begin() + static_cast<long>(at + 46 + length)) == name)
      return at;
  }
  ADD_FAILURE() << "no member " << name;
  return 0;
}

size_t ZipData(const Bytes &zip, const std::string &name) {
  return Le32(zip, CentralRecord(zip, name) + 42) + 30 + name.size();
}

void ClaimZipSize(Bytes *zip, const std::string &name, uint32_t size) {
  size_t central = CentralRecord(*zip, name);
  SetLe32(zip, central + 24, size);
  SetLe32(zip, Le32(*zip, central + 42) + 22, size);
}

size_t LzhHeader(const Bytes &lzh, const std::string &name) {
  size_t at = Find(lzh, name);
  EXPECT_NE(at, std::string::npos);
  return at - 22;
}

void FixLzhChecksum(Bytes *lzh, size_t header) {
  unsigned sum = 0;
  for (size_t i = header + 2; i < header + 2 + (*lzh)[header]; ++i) sum += (*lzh)[i];
  (*lzh)[header + 1] = static_cast<unsigned char>(sum);
}

}  // namespace archive_fixture
