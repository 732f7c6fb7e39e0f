// Where ecgconv writes what it makes of an input: the input's name with its
// extension replaced, beside it or in the folder the user named.
#ifndef VEMLOT_PROGUTIL_OUTPUT_PATH_H
#define VEMLOT_PROGUTIL_OUTPUT_PATH_H

#include <string>

// "x/a.b.ECG" with ".png" gives "x/a.b.png" (only the last dot starts the
// extension), or "DIR/a.b.png" with `output_folder` "DIR". A name that is
// all extension (".ECG") keeps it and gets the new one after it.
inline std::string OutputPathFor(const std::string &input, const std::string &output_folder, const char *extension) {
  size_t slash = input.find_last_of('/');
  std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  std::string folder = !output_folder.empty()       ? output_folder
                       : slash == std::string::npos ? std::string(".")
                                                    : input.substr(0, slash == 0 ? 1 : slash);
  return folder + "/" + name + extension;
}

// The folder a container's pictures go in, named after the container
// ("GAME.XDF", "GAMES.LZH", one inside another too): its name without its
// extension. A name without one would name the container's own file, so it
// gets ".contents" added.
inline std::string ContainerFolderName(const std::string &name) {
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name + ".contents" : name.substr(0, dot);
}

// `path` without its "." parts and repeated slashes, so that two spellings
// of one output ("./d/a.png" and "d/a.png") are one text when a run checks
// that its outputs do not meet. ".." stays: past a symbolic link it is not
// the folder above.
inline std::string LexicalPath(const std::string &path) {
  std::string kept = path.compare(0, 1, "/") == 0 ? "/" : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") {
      if (!kept.empty() && kept.back() != '/') kept += '/';
      kept += part;
    }
    start = slash + 1;
  }
  return kept.empty() ? "." : kept;
}

#endif
