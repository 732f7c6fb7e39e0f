#include "tools/ecgconv/batch_plan.h"

#include <sys/stat.h>

namespace {

typedef BatchPlan::FileIdentity FileIdentity;

// Two names are one file when they reach the same device and inode: that is
// what a user means by "the same file", whatever the spelling (./a.ECG,
// x/../a.ECG, a symbolic or hard link). A name that reaches nothing is only
// the same as itself. An output name is taken as it is, not followed: placing
// a file replaces a symbolic link there, never what it points to.
enum LinkRule { FOLLOW_LINKS, NAME_ITSELF };

bool IdentifyFile(const std::string &path, FileIdentity *identity, LinkRule rule = FOLLOW_LINKS) {
  struct stat info;
  if ((rule == FOLLOW_LINKS ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
    identity->name = path;
    return false;
  }
  identity->device = info.st_dev;
  identity->inode = info.st_ino;
  return true;
}

// An output that does not exist yet is its folder's identity and its name in it.
FileIdentity IdentifyOutput(const std::string &path) {
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  FileIdentity identity;
  if (IdentifyFile(folder, &identity)) {
    identity.name = slash == std::string::npos ? path : path.substr(slash + 1);
  } else {
    identity.name = path;
  }
  return identity;
}

}  // namespace

bool BatchPlan::FileIdentity::operator<(const FileIdentity &other) const {
  if (device != other.device) return device < other.device;
  if (inode != other.inode) return inode < other.inode;
  return name < other.name;
}

BatchPlan::BatchPlan(const std::vector<std::string> &inputs,
                     const std::function<std::string(const std::string &)> &output_of,
                     const std::function<bool(const std::string &)> &writes_output) {
  std::map<FileIdentity, size_t> input_files, outputs;  // each file, and the first input naming it
  for (size_t i = 0; i < inputs.size(); ++i) {
    FileIdentity file;
    IdentifyFile(inputs[i], &file);
    input_files.insert({file, i});
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    PlannedInput planned;
    planned.input = inputs[i];
    FileIdentity file;
    IdentifyFile(inputs[i], &file);
    size_t first = input_files[file];
    if (first != i) {
      planned.role = PlannedInput::SAME_INPUT;
      planned.earlier = first;
    } else if (writes_output(inputs[i])) {
      planned.output = output_of(inputs[i]);
      FileIdentity existing;
      auto taken = outputs.find(IdentifyOutput(planned.output));
      auto input = IdentifyFile(planned.output, &existing, NAME_ITSELF) ? input_files.find(existing) : input_files.end();
      if (taken != outputs.end()) {
        planned.role = PlannedInput::OUTPUT_TAKEN;
        planned.earlier = taken->second;
      } else if (input != input_files.end()) {
        planned.role = PlannedInput::OUTPUT_IS_INPUT;
        planned.earlier = input->second;
      } else {
        outputs.insert({IdentifyOutput(planned.output), i});
      }
    }
    inputs_.push_back(planned);
  }
}

void BatchPlan::Placed(size_t index) {
  FileIdentity identity;
  if (IdentifyFile(inputs_[index].output, &identity, NAME_ITSELF)) placed_[identity] = index;
}

size_t BatchPlan::OutputPlacedBy(size_t index) const {
  FileIdentity identity;
  if (inputs_[index].output.empty() || !IdentifyFile(inputs_[index].output, &identity, NAME_ITSELF)) {
    return std::string::npos;
  }
  auto placed = placed_.find(identity);
  return placed == placed_.end() ? std::string::npos : placed->second;
}
