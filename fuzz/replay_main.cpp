// Runs saved inputs through a fuzz target without libFuzzer, so that every
// finding stays a test: replay_TARGET FILE_OR_FOLDER...
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

// Arguments are walked down to their files, and each file is read whole and handed to the target,
// whose return value is ignored: a finding shows only by the target ending the process, while the
// exit status tells whether the paths could be opened.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size);

namespace {

int replayed = 0;

bool Replay(const std::string &path) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<unsigned char> bytes;
  unsigned char block[4096];
  size_t got;
  while ((got = fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  fclose(file);
  // Printed before the call, so that when the target aborts, the last such line names the input.
  fprintf(stderr, "replaying %s\n", path.c_str());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  ++replayed;
  return true;
}

bool ReplayAll(const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    fprintf(stderr, "no such input: %s\n", path.c_str());
    return false;
  }
  if (!S_ISDIR(info.st_mode)) return Replay(path);
  DIR *folder = opendir(path.c_str());
  if (!folder) return false;
  bool ok = true;
  while (dirent *entry = readdir(folder)) {
    std::string name = entry->d_name;
    // Following "." or ".." would recurse without end.
    if (name == "." || name == ".." || name == "README.md") continue;
    // The call stands left of && so that one failure does not skip the entries after it.
    ok = ReplayAll(path + "/" + name) && ok;
  }
  closedir(folder);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  bool ok = true;
  for (int i = 1; i < argc; ++i) ok = ReplayAll(argv[i]) && ok;
  printf("%d inputs replayed\n", replayed);
  return ok ? 0 : 1;
}
