#include "imaging/result.h"

#include <errno.h>
#include <string.h>

const char *ImagingResultText(ImagingResult result) {
  switch (result) {
    case IMAGING_OK:
      return "done";
    case IMAGING_NO_PIXELS:
      return "a PNG cannot hold a picture with no pixels";
    case IMAGING_TOO_LARGE:
      return "too large for the memory available";
    case IMAGING_WRITE_FAILED:
      return "a write failed";
    case IMAGING_READ_FAILED:
      return "cannot be read";
    case IMAGING_NOT_PNG:
      return "not a PNG file";
    case IMAGING_PNG_CUT_SHORT:
      return "ends before the picture does";
    case IMAGING_PNG_DAMAGED:
      return "cannot be read as a PNG";
    case IMAGING_PNG_TOO_LARGE:
      return "an ECG picture is at most 65535 wide and 65535 high";
  }
  return "unknown failure";
}

std::string ImagingFailureText(ImagingResult result) {
  if (result == IMAGING_WRITE_FAILED) return strerror(errno);
  if (result == IMAGING_READ_FAILED) return std::string(ImagingResultText(result)) + ": " + strerror(errno);
  return ImagingResultText(result);
}
