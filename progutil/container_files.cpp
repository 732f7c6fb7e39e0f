#include "progutil/container_files.h"

#include <errno.h>
#include <unistd.h>

#include "format/trailer.h"
#include "portable/file.h"
#include "portable/source.h"

namespace {

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A regular file read by pread, opened by the first read after a Close().
class FileSource : public HeldFile {
 public:
  explicit FileSource(const std::string &path) : path_(path) {}
  ~FileSource() override { Close(); }

  // Opens it (refused unless it is a regular file) and measures it.
  bool Open(uint64_t *size, std::string *error) {
    EcgResult result = EcgOpenRegularFile(path_.c_str(), &fd_, size);
    if (result != ECG_OK) *error = EcgFileResultText(result);
    return result == ECG_OK;
  }

  static bool Read(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
    FileSource *file = static_cast<FileSource *>(context);
    *got = 0;
    uint64_t size = 0;
    if (file->fd_ < 0 && EcgOpenRegularFile(file->path_.c_str(), &file->fd_, &size) != ECG_OK) {
      if (errno == 0) errno = EIO;
      return false;
    }
    return EcgReadFileAt(&file->fd_, offset, to, bytes, got);
  }

  void Close() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

FileKind KindOfFile(const std::string &path) {
  FileKind kind;
  EcgFile file;
  if (file.Open(path.c_str()) != ECG_OK) return kind;
  kind.trailer = file.trailer();
  if (kind.trailer.kind == TRAILER_IMAGE) kind.rows_in_file = EcgRowsInBody(kind.trailer, file.file_bytes());
  if (kind.trailer.kind != TRAILER_OTHER) return kind;  // only the trailer decides a picture or a palette
  const EcgSource source = file.Source();
  unsigned char head[CONTAINER_HEAD_BYTES], tail[TRAILER_BYTES];
  size_t head_bytes = 0, tail_bytes = 0;
  const size_t tail_want = source.file_bytes < TRAILER_BYTES ? static_cast<size_t>(source.file_bytes) : TRAILER_BYTES;
  if (source.read(source.context, 0, head, sizeof head, &head_bytes) &&
      (tail_want == 0 || source.read(source.context, source.file_bytes - tail_want, tail, tail_want, &tail_bytes))) {
    kind.container =
        RecogniseContainer(tail, tail_bytes, head, head_bytes, source.file_bytes, BaseName(path).c_str());
  }
  return kind;
}

std::unique_ptr<Container> ListContainerFile(const std::string &path, ContainerKind kind, std::string *error) {
  std::unique_ptr<FileSource> file(new FileSource(path));
  uint64_t size = 0;
  if (!file->Open(&size, error)) return nullptr;
  FileSource *source = file.get();
  std::unique_ptr<Container> container = ListContainer(kind, FileSource::Read, source, size, path, 0, error);
  if (!container) return nullptr;
  container->HoldFile(std::move(file));
  container->Close();
  return container;
}
