// The one way ecgconv places an output file: written whole under a temporary
// name in its folder, then given its real name without ever replacing a file
// unless told to. A signal, a full disk or any other failure leaves neither a
// temporary file nor a half-written output behind.
#ifndef VEMLOT_TOOLS_ECGCONV_OUTPUT_FILE_H
#define VEMLOT_TOOLS_ECGCONV_OUTPUT_FILE_H

#include <stdio.h>

#include <string>

// An output written under a temporary name in its folder and placed under its real name only
// when whole; destroyed without Commit, it removes the temporary file.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  bool Begin(const std::string &path, std::string *error);  // makes the temporary file
  FILE *Stream() const;                                       // write the content here
  // Checks the stream's error state, flushes and closes it (each checked), then places the
  // file under `path`: never over an existing file unless `replace`. `error` gets the
  // system's reason ("No space left on device").
  bool Commit(bool replace, std::string *error);

 private:
  void Discard();

  std::string path_, temporary_;
  FILE *stream_ = nullptr;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of the output in
// flight (and an output being copied into place), say on stderr which output
// was not finished, and exit with 128 + the signal number. Outputs already
// placed stay. A file size limit then fails a write (EFBIG) rather than
// ending the program. Call once, before the first Begin.
void RemoveUnfinishedOutputOnSignals();

#endif
