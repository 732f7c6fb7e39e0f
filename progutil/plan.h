// The plan of a run: which file each input is and which outputs each entry
// goes to, settled in the order of the run before anything is written, so
// that no entry replaces another's output and no file the run reads is one
// it writes. An entry is anything that writes files: a loose picture, a
// picture inside a disk image (later one inside an archive), a PNG made into
// an ECG picture; the plan knows them only by their outputs.
//
// One identity rule: a file is its device and inode, whatever its spelling
// (./a.ECG, x/../a.ECG) or link. One case rule: an output is its nearest
// existing folder and its path below it, the path's ASCII letters folded
// where that folder's file system ignores case (vfat, exFAT, many SMB and
// FUSE mounts), as a probe of the folder finds out; so A.png and a.png are
// one output there, also in folders the run will make.
#ifndef VEMLOT_PROGUTIL_PLAN_H
#define VEMLOT_PROGUTIL_PLAN_H

#include <stddef.h>

#include <map>
#include <string>
#include <vector>

#include "portable/file.h"

struct PlannedOutputs {
  enum Role {
    CONVERT,          // write them
    OUTPUT_TAKEN,     // one of them is an earlier entry's output: refused
    OUTPUT_IS_INPUT,  // one of them is a file the run reads: refused
  };
  Role role = CONVERT;
  size_t earlier = 0;        // OUTPUT_TAKEN: the entry that took it; OUTPUT_IS_INPUT: the read file
  std::string in_conflict;   // the output that collides
};

class Plan {
 public:
  // Folders are read through `listings` (the run's, which the palette lookup
  // reads too; NULL: the plan's own), so a run reads each once.
  explicit Plan(EcgFolderListings *listings = nullptr);

  // A file the run reads (a FILE, a disk image, the palette given with -p):
  // never one it writes. Returns the index of the first file read that is
  // this same file: its own new index when none earlier is. A name that
  // reaches nothing is only the same as itself.
  size_t Read(const std::string &path);

  // Plans the outputs of entry `entry` (the caller's number for it, handed
  // back as `earlier`), in the order of the run: the first entry to name an
  // output takes it. A refused entry writes nothing, so it takes no name.
  // Outputs are told apart as they are when planned: a file another program
  // puts in their place meanwhile changes nothing here.
  PlannedOutputs Place(size_t entry, const std::vector<std::string> &outputs);

 private:
  struct Identity {
    unsigned long long device = 0, inode = 0;
    std::string name;  // for an output: its path below its nearest existing folder
    bool operator<(const Identity &other) const;
  };
  Identity OutputIdentity(const std::string &path);
  bool FolderIgnoresCase(const std::string &folder, unsigned long long device, unsigned long long inode);

  EcgFolderListings own_listings_;
  EcgFolderListings *listings_;
  std::vector<std::string> read_;
  std::map<Identity, size_t> read_files_;       // by device and inode
  std::map<Identity, size_t> read_names_;       // by folder and name, for a read file spelt otherwise
  std::map<Identity, size_t> outputs_;          // each output, and the entry that took it
  std::map<std::pair<unsigned long long, unsigned long long>, bool> ignores_case_;
};

#endif
