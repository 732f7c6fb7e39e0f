// ecgconv: converts X680x0 ECG pictures to PNG or BMP files, with the colours
// of their palettes, with the same format code as the Vemlot plug-in; and
// PNG files to ECG pictures. The options are read (options.h), then one of
// its runs goes over the FILEs (run.h, to_ecg.h, thumbnail_file.h).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "tools/ecgconv/options.h"
#include "tools/ecgconv/run.h"
#include "tools/ecgconv/thumbnail_file.h"
#include "tools/ecgconv/to_ecg.h"
#include "vemlot_version.h"
#ifdef _WIN32
#include "progutil/win32/console.h"
#endif

namespace {

// What was printed on stdout must have reached it: a listing lost to a full
// disk or /dev/full is a failure, not status 0.
int WithStandardOutputWritten(int status) {
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout)) return status;
  fprintf(stderr, "ecgconv: cannot write the standard output: %s\n", strerror(errno ? errno : EIO));
  return status == 0 || status == 2 ? 1 : status;
}

int Run(const EcgconvOptions &options) {
  switch (options.mode) {
    case RUN_HELP:
      fputs(kEcgconvUsage, stdout);
      return 0;
    case RUN_VERSION:
      puts("ecgconv " VEMLOT_VERSION_TEXT);
      return 0;
    case RUN_INFO:
      return DescribeEntries(options);
    case RUN_TO_ECG_INFO:
      return PrintPngInfo(options.files, options.to_ecg);
    case RUN_THUMBNAIL:
      return RunThumbnailCommand(options.thumbnail_size.c_str(), options.files,
                                 options.palette_file.empty() ? nullptr : options.palette_file.c_str());
    case RUN_CONVERT:
    case RUN_TO_ECG:
      break;
  }
  return ConvertEntries(options);
}

}  // namespace

int main(int argc, char **argv) {
#ifdef _WIN32
  UseWindowsConventions(argc, argv);
#endif
  EcgconvOptions options;
  int status = ReadCommandLine(argc, argv, &options);
  if (status >= 0) return status;
  return WithStandardOutputWritten(Run(options));
}
