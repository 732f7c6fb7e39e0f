// Where a picture handed over as bytes was read from, on Linux: for the
// desktop loaders whose programs read a file themselves and hand over only
// its bytes (a GdkPixbufLoader fed chunk by chunk, a QBuffer), so that the
// palette beside that file can still serve instead of the grey ramp.
//
// The file is looked for only among those the process itself points at:
//
//   - the files it has open (/proc/self/fd),
//   - the files it has mapped into memory (/proc/self/maps),
//   - the files named on its command line (/proc/self/cmdline, relative
//     names from its working folder, file:// URIs too), as a viewer started
//     by a double-click is handed the picture,
//
// and one is taken only when its whole content is, byte for byte, the bytes
// handed over, and it is the only such file (another file holding the same
// bytes, in a folder with other palettes, could be the one the program read:
// then none is taken). No folder is ever searched. So what this finds is a
// file the program has in hand whose picture is exactly the one shown; its
// palette is the one a program given that file would use. What bytes alone
// cannot tell: a viewer started with one picture that moves on to another
// file holding the very same bytes (a copy) shows the copy in the palette
// of the one it was started with.
//
// Linux only (it reads /proc); front ends link it where they are built for
// Linux and keep the grey ramp elsewhere.
#ifndef VEMLOT_LINUX_PICTURE_SOURCE_H
#define VEMLOT_LINUX_PICTURE_SOURCE_H

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

// The files that may hold a picture still arriving, kept open by descriptors
// of its own, so that they can be compared once the picture is whole even if
// the program has closed its own descriptor by then (gdk-pixbuf's
// gdk_pixbuf_new_from_file_at_scale closes the file before it ends the load).
// Not copyable; closes what it keeps when destroyed. One per load, on one
// thread at a time.
class PictureSourceWatch {
 public:
  PictureSourceWatch() = default;
  PictureSourceWatch(const PictureSourceWatch &) = delete;
  PictureSourceWatch &operator=(const PictureSourceWatch &) = delete;
  ~PictureSourceWatch();

  // Keeps open every file the process points at now whose first
  // `head_bytes` bytes are `head`: call it with the first bytes that
  // arrive, while the program still has its file open. Calling it again
  // adds the files found then. Never fails: a file that cannot be opened or
  // read is simply not kept.
  void Watch(const unsigned char *head, size_t head_bytes);

  // The path of the one file, among those kept and those the process points
  // at now, whose whole content is `bytes` (`size` bytes); "" when there is
  // none or more than one (by device and inode: one file under two names is
  // one). Of one file's names, one given on the command line is taken before
  // the name its descriptor has now. The path named the file when it was
  // checked. Closes what was kept.
  std::string Find(const unsigned char *bytes, size_t size);

 private:
  std::vector<int> kept_;  // descriptors of our own
};

// The name the file open as `fd` has now (its path with links resolved, as
// the system records it), for a front end handed the file itself; "" when
// no name leads to that file any more (it was deleted or renamed since).
std::string NameOfOpenFile(int fd);

// PictureSourceWatch::Find without a watch: for a front end handed all the
// bytes at once (the Qt plug-in's QBuffer).
std::string FindPictureSource(const unsigned char *bytes, size_t size);

#endif
