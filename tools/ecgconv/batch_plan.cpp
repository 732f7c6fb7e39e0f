#include "tools/ecgconv/batch_plan.h"
#include "portable/file_calls.h"

#include <sys/stat.h>

#include <set>
#include <utility>

namespace {

// A file as the plan tells files apart: its device and inode, and for an
// output its name in its folder.
struct FileIdentity {
  unsigned long long device = 0, inode = 0;
  std::string name;  // for a file that does not exist: its path, or its name in a folder that does
  bool operator<(const FileIdentity &other) const {
    if (device != other.device) return device < other.device;
    if (inode != other.inode) return inode < other.inode;
    return name < other.name;
  }
};

// Two names are one file when they reach the same device and inode: that is
// what a user means by "the same file", whatever the spelling (./a.ECG,
// x/../a.ECG, a symbolic or hard link). A name that reaches nothing is only
// the same as itself. An output name is taken as it is, not followed: placing
// a file replaces a symbolic link there, never what it points to.
enum LinkRule { FOLLOW_LINKS, NAME_ITSELF };

bool IdentifyFile(const std::string &path, FileIdentity *identity, LinkRule rule = FOLLOW_LINKS) {
  FileStatus info;
  if ((rule == FOLLOW_LINKS ? FileStatusOf(path.c_str(), &info) : LinkStatusOf(path.c_str(), &info)) != 0) {
    identity->name = path;
    return false;
  }
  identity->device = info.st_dev;
  identity->inode = info.st_ino;
  return true;
}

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

// Whether the folder takes names that differ only in the case of their ASCII
// letters for one file. Told by the first entry with a letter: its name with
// the case swapped reaches a file that the folder does not list. Inode
// numbers cannot tell: a FUSE server may number each spelling of one file
// on its own. A folder with no such entry cannot tell, and counts as
// ignoring case: two outputs that differ only in case are then refused
// rather than let one replace the other.
bool FolderIgnoresCase(const std::string &folder, EcgFolderListings *listings) {
  const std::shared_ptr<const EcgFolderListings::Listing> listing = listings->Names(folder == "/" ? folder : folder + "/");
  const std::string *probe = nullptr;
  for (const auto &name : listing->by_folding) {
    if (SwapAsciiCase(name.second) != name.second) {
      probe = &name.second;
      break;
    }
  }
  if (!probe) return true;
  const std::string swapped = SwapAsciiCase(*probe);
  auto same_folding = listing->by_folding.equal_range(FoldAsciiCase(swapped));
  for (auto it = same_folding.first; it != same_folding.second; ++it) {
    if (it->second == swapped) return false;
  }
  FileStatus info;
  return LinkStatusOf((folder + "/" + swapped).c_str(), &info) == 0;
}

// The output at `path` as its folder's identity and its name in it, the name
// folded where the folder ignores case. Each folder is asked once a plan.
class OutputNames {
 public:
  explicit OutputNames(EcgFolderListings *listings) : listings_(listings) {}
  FileIdentity Identify(const std::string &path) {
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    FileIdentity identity;
    if (!IdentifyFile(folder, &identity)) {
      identity.name = path;
      return identity;
    }
    identity.name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::pair<unsigned long long, unsigned long long> key(identity.device, identity.inode);
    auto known = ignores_case_.find(key);
    if (known == ignores_case_.end()) known = ignores_case_.insert({key, FolderIgnoresCase(folder, listings_)}).first;
    if (known->second) identity.name = FoldAsciiCase(identity.name);
    return identity;
  }

 private:
  EcgFolderListings *listings_;
  std::map<std::pair<unsigned long long, unsigned long long>, bool> ignores_case_;
};

}  // namespace

BatchPlan::BatchPlan(const std::vector<std::string> &inputs,
                     const std::function<std::vector<std::string>(const std::string &)> &outputs_of,
                     const std::function<bool(const std::string &)> &writes_output, EcgFolderListings *listings) {
  EcgFolderListings own_listings;
  std::map<FileIdentity, size_t> input_files, outputs;  // each file, and the first input naming it
  for (size_t i = 0; i < inputs.size(); ++i) {
    FileIdentity file;
    IdentifyFile(inputs[i], &file);
    input_files.insert({file, i});
  }
  // Each input also by folder and name, for an output that is an input by
  // another spelling in a folder that ignores case.
  OutputNames names(listings ? listings : &own_listings);
  std::map<FileIdentity, size_t> input_names;
  for (size_t i = 0; i < inputs.size(); ++i) input_names.insert({names.Identify(inputs[i]), i});
  for (size_t i = 0; i < inputs.size(); ++i) {
    PlannedInput planned;
    planned.input = inputs[i];
    FileIdentity file;
    IdentifyFile(inputs[i], &file);
    size_t first = input_files[file];
    if (first != i) {
      planned.role = PlannedInput::SAME_INPUT;
      planned.earlier = first;
      inputs_.push_back(planned);
      continue;
    }
    if (writes_output(inputs[i])) planned.outputs = outputs_of(inputs[i]);
    std::vector<FileIdentity> taken_here;
    for (const std::string &output : planned.outputs) {
      FileIdentity identity = names.Identify(output), existing;
      auto taken = outputs.find(identity);
      auto input = IdentifyFile(output, &existing, NAME_ITSELF) ? input_files.find(existing) : input_files.end();
      auto input_named = input_names.find(identity);
      if (taken != outputs.end()) {
        planned.role = PlannedInput::OUTPUT_TAKEN;
        planned.earlier = taken->second;
      } else if (input != input_files.end() || input_named != input_names.end()) {
        planned.role = PlannedInput::OUTPUT_IS_INPUT;
        planned.earlier = input != input_files.end() ? input->second : input_named->second;
      } else {
        taken_here.push_back(identity);
        continue;
      }
      planned.in_conflict = output;
      break;
    }
    // A refused input writes nothing, so it takes no name from a later one.
    if (planned.role == PlannedInput::CONVERT) {
      for (const FileIdentity &identity : taken_here) outputs.insert({identity, i});
    }
    inputs_.push_back(planned);
  }
}
