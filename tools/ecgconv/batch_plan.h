// Which outputs each input of a run goes to, settled before anything is
// written, so that no picture of a batch ever replaces another's output.
#ifndef VEMLOT_TOOLS_ECGCONV_BATCH_PLAN_H
#define VEMLOT_TOOLS_ECGCONV_BATCH_PLAN_H

#include <stddef.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "portable/file.h"

struct PlannedInput {
  enum Role {
    CONVERT,          // convert it (or report why it cannot be)
    SAME_INPUT,       // the file of an earlier input again: converted once
    OUTPUT_TAKEN,     // one of its outputs is an earlier input's output: refused
    OUTPUT_IS_INPUT,  // one of its outputs is one of the run's inputs: refused
  };
  std::string input;
  std::vector<std::string> outputs;  // none for an input that writes nothing (not a picture)
  Role role = CONVERT;
  size_t earlier = 0;        // the input this one repeats or collides with
  std::string in_conflict;   // the output of it that collides, for the last two roles
};

class BatchPlan {
 public:
  // `outputs_of` gives the files an input writes (a picture, and with
  // --to-ecg its palette); `writes_output` says whether it will write them at
  // all (it is a picture), so that a file that is no picture never takes a
  // name from one that is. Outputs are told apart by their folder and name
  // alone, as they are when the plan is made: a file another program puts in
  // their place meanwhile changes nothing here. In a folder that ignores case
  // (vfat, exFAT, many SMB and FUSE mounts) A.png and a.png are one output.
  // Folders are read through `listings` (the run's, which the palette lookup
  // reads too; NULL: the plan's own), so a run reads each once.
  BatchPlan(const std::vector<std::string> &inputs,
            const std::function<std::vector<std::string>(const std::string &)> &outputs_of,
            const std::function<bool(const std::string &)> &writes_output, EcgFolderListings *listings = nullptr);

  const std::vector<PlannedInput> &Inputs() const { return inputs_; }

 private:
  std::vector<PlannedInput> inputs_;
};

#endif
