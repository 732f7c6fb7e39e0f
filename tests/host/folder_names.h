// The names in a folder, sorted, without "." and "..": what a test compares
// to see that a run left exactly the files it should.
#ifndef VEMLOT_TESTS_HOST_FOLDER_NAMES_H
#define VEMLOT_TESTS_HOST_FOLDER_NAMES_H

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

inline std::vector<std::string> FolderNames(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

#endif
