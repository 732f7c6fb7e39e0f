// Which output each input of a run goes to, settled before anything is
// written, so that no picture of a batch ever replaces another's output.
#ifndef VEMLOT_TOOLS_ECGCONV_BATCH_PLAN_H
#define VEMLOT_TOOLS_ECGCONV_BATCH_PLAN_H

#include <stddef.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct PlannedInput {
  enum Role {
    CONVERT,       // convert it (or report why it cannot be)
    SAME_INPUT,    // the file of an earlier input again: converted once
    OUTPUT_TAKEN,  // its output is an earlier input's output: refused
    OUTPUT_IS_INPUT,  // its output is one of the run's inputs: refused
  };
  std::string input;
  std::string output;  // "" for an input that writes nothing (not a picture)
  Role role = CONVERT;
  size_t earlier = 0;  // the input this one repeats or collides with
};

class BatchPlan {
 public:
  // `output_of` gives the output an input goes to; `writes_output` says
  // whether it will write one at all (it is a picture), so that a file that
  // is no picture never takes a name from one that is.
  BatchPlan(const std::vector<std::string> &inputs, const std::function<std::string(const std::string &)> &output_of,
            const std::function<bool(const std::string &)> &writes_output);

  const std::vector<PlannedInput> &Inputs() const { return inputs_; }

  // Records that input `index` placed its output. A later input whose output
  // is then that very file, under a name the plan could not tell apart (a
  // folder that ignores case: A.png and a.png), is caught by OutputPlacedBy.
  void Placed(size_t index);
  // The earlier input whose placed output is the file now at input
  // `index`'s output; npos when there is none.
  size_t OutputPlacedBy(size_t index) const;

  struct FileIdentity {
    unsigned long long device = 0, inode = 0;
    std::string name;  // for a file that does not exist: its path, or its name in a folder that does
    bool operator<(const FileIdentity &other) const;
  };

 private:
  std::vector<PlannedInput> inputs_;
  std::map<FileIdentity, size_t> placed_;  // the file each placed output is, and its input
};

#endif
