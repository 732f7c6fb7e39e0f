// The files inside an X680x0 disk image as a Container (progutil/container.h):
// the image read by its structure through a source, a pread of the sectors
// needed, never whole, so an image larger than memory costs its folders,
// its FATs and one picture's bytes at a time.
#ifndef VEMLOT_PROGUTIL_IMAGE_FILES_H
#define VEMLOT_PROGUTIL_IMAGE_FILES_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "diskimage/diskimage.h"
#include "progutil/container.h"

class ImageFiles : public Container {
 public:
  ImageFiles();
  ~ImageFiles() override;

  // Lists every file and folder of the image `source` gives (`size` bytes;
  // `name`, a path or a name, for what only a name can tell), in the walk's
  // order, folders before their contents; each file's trailer is read (32
  // bytes), nothing more. false with `error` in words for the user when it
  // is no image that can be opened. `source`'s context must outlive this.
  bool ListSource(DiskSource source, uint64_t size, const std::string &name, std::string *error);

  void Close() override;

  // Where a listed file's bytes are, for the reader.
  struct Where {
    uint32_t volume = 0, first_cluster = 0;
  };

 protected:
  bool ReadPartLocked(size_t file, uint64_t offset, unsigned char *out, size_t bytes, std::string *error) override;

 private:
  struct Opened;
  bool OpenLocked(std::string *error);
  static int Collect(void *context, const DiskEntry *entry);

  DiskSource source_ = {nullptr, nullptr};
  uint64_t source_size_ = 0;
  std::vector<Where> where_;
  std::unique_ptr<Opened> opened_;
};

#endif
