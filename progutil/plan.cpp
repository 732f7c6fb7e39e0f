#include "progutil/plan.h"

#include <sys/stat.h>

#include <utility>

#include "portable/file_calls.h"
#include "progutil/output_file.h"

namespace {

std::string FoldAsciiCase(std::string name) {
  for (char &c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string SwapAsciiCase(std::string name) {
  for (char &c : name) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return name;
}

// The folder part of `path` ("." for a bare name, "/" for the root), and
// whether it has one to strip further.
std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

bool Plan::Identity::operator<(const Identity &other) const {
  if (device != other.device) return device < other.device;
  if (inode != other.inode) return inode < other.inode;
  return name < other.name;
}

Plan::Plan(EcgFolderListings *listings) : listings_(listings ? listings : &own_listings_) {}

// Whether the folder takes names that differ only in the case of their ASCII
// letters for one file. Told first by an entry with a letter: its name with
// the case swapped reaches a file that the folder does not list. Inode
// numbers cannot tell: a FUSE server may number each spelling of one file
// on its own. A folder with no such entry (an empty output folder, the usual
// `mkdir out && ecgconv -o out *`) is asked by making a probe file in it,
// and failing that by what its file system is known to be.
bool Plan::FolderIgnoresCase(const std::string &folder, unsigned long long device, unsigned long long inode) {
  const std::pair<unsigned long long, unsigned long long> key(device, inode);
  auto known = ignores_case_.find(key);
  if (known != ignores_case_.end()) return known->second;
  bool ignores = false;
  const std::shared_ptr<const EcgFolderListings::Listing> listing = listings_->Names(folder == "/" ? folder : folder + "/");
  const std::string *probe = nullptr;
  for (const auto &name : listing->by_folding) {
    if (SwapAsciiCase(name.second) != name.second) {
      probe = &name.second;
      break;
    }
  }
  if (probe) {
    const std::string swapped = SwapAsciiCase(*probe);
    bool listed = false;
    auto same_folding = listing->by_folding.equal_range(FoldAsciiCase(swapped));
    for (auto it = same_folding.first; it != same_folding.second; ++it) listed = listed || it->second == swapped;
    FileStatus info;
    ignores = !listed && LinkStatusOf((folder + "/" + swapped).c_str(), &info) == 0;
  } else if (!ProbeFolderIgnoresCase(folder, &ignores)) {
    ignores = !FileSystemKnownToHonourCase(folder);
  }
  ignores_case_[key] = ignores;
  return ignores;
}

// The output at `path` as its nearest existing folder's identity and the
// path below it, folded where that folder ignores case: the folders an
// image's pictures go to are made only as they are written, and two outputs
// in one of them must meet here already.
Plan::Identity Plan::OutputIdentity(const std::string &path) {
  Identity identity;
  std::string folder = FolderOf(path), below = path.substr(path.find_last_of('/') == std::string::npos
                                                               ? 0
                                                               : path.find_last_of('/') + 1);
  FileStatus info;
  while (FileStatusOf(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    if (folder == "." || folder == "/") {
      identity.name = path;  // nowhere to be written; only the same as itself
      return identity;
    }
    size_t slash = folder.find_last_of('/');
    below = (slash == std::string::npos ? folder : folder.substr(slash + 1)) + "/" + below;
    folder = FolderOf(folder);
  }
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.name = FolderIgnoresCase(folder, identity.device, identity.inode) ? FoldAsciiCase(below) : below;
  return identity;
}

size_t Plan::Read(const std::string &path) {
  const size_t index = read_.size();
  read_.push_back(path);
  Identity file;
  FileStatus info;
  if (FileStatusOf(path.c_str(), &info) == 0) {
    file.device = info.st_dev;
    file.inode = info.st_ino;
  } else {
    file.name = path;
  }
  auto inserted = read_files_.insert({file, index});
  // Also by folder and name, for an output that is this file spelt in
  // another case in a folder that ignores case.
  read_names_.insert({OutputIdentity(path), index});
  return inserted.first->second;
}

PlannedOutputs Plan::Place(size_t entry, const std::vector<std::string> &outputs) {
  PlannedOutputs planned;
  std::vector<Identity> taken_here;
  for (const std::string &output : outputs) {
    Identity identity = OutputIdentity(output), existing;
    // An output name is taken as it is, not followed: placing a file
    // replaces a symbolic link there, never what it points to.
    FileStatus info;
    auto input = read_files_.end();
    if (LinkStatusOf(output.c_str(), &info) == 0) {
      existing.device = info.st_dev;
      existing.inode = info.st_ino;
      input = read_files_.find(existing);
    }
    auto taken = outputs_.find(identity);
    auto input_named = read_names_.find(identity);
    if (taken != outputs_.end()) {
      planned.role = PlannedOutputs::OUTPUT_TAKEN;
      planned.earlier = taken->second;
    } else if (input != read_files_.end() || input_named != read_names_.end()) {
      planned.role = PlannedOutputs::OUTPUT_IS_INPUT;
      planned.earlier = input != read_files_.end() ? input->second : input_named->second;
    } else {
      taken_here.push_back(identity);
      continue;
    }
    planned.in_conflict = output;
    return planned;
  }
  for (const Identity &identity : taken_here) outputs_.insert({identity, entry});
  return planned;
}
