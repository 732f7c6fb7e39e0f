// The WIC codec, timed and weighed under Wine.
//
// A thumbnail: the codec's own scaled read (IWICBitmapSourceTransform,
// area-averaged) beside what a WIC client does without one (WIC's scaler
// over the frame, then a conversion to 32-bit BGRA; or the whole picture
// converted, to scale it itself), and the bound of reading the file alone.
// A client that asks for the size alone (GetSize) beside one that copies
// every index (pixels).
//
// bench_wic.exe MODE FILE SIZE: one timed run of MODE (transform, scaler,
// whole, size, pixels, read) after one untimed, printing "MODE ms MiB", the
// MiB being how far the process's peak working set grew past what it was
// before the first run; each run is its own process, so no mode finds
// another's memory or caches warm.
// bench_wic.exe make FILE SIDE writes a SIDE x SIDE picture of hues.
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "format/trailer.h"
#include "wic/source_transform.h"

namespace {

double Now() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return count.QuadPart * 1000.0 / frequency.QuadPart;
}

#define CHECK(call)                                                     \
  do {                                                                  \
    HRESULT result_ = (call);                                           \
    if (FAILED(result_)) {                                              \
      fprintf(stderr, "%s failed: 0x%08lx\n", #call, (unsigned long)result_); \
      exit(1);                                                          \
    }                                                                   \
  } while (0)

// One thumbnail of at most `size` x `size` by `mode`; returns a byte of it,
// so that nothing is optimised away.
unsigned RunOnce(IWICImagingFactory *factory, const std::wstring &path, const char *mode, UINT size) {
  if (strcmp(mode, "read") == 0) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER bytes;
    GetFileSizeEx(file, &bytes);
    std::vector<BYTE> buffer(static_cast<size_t>(bytes.QuadPart));
    DWORD got = 0;
    ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
    CloseHandle(file);
    return buffer[buffer.size() / 2];
  }
  IWICBitmapDecoder *decoder = nullptr;
  CHECK(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                           &decoder));
  IWICBitmapFrameDecode *frame = nullptr;
  CHECK(decoder->GetFrame(0, &frame));
  UINT width = 0, height = 0;
  CHECK(frame->GetSize(&width, &height));
  UINT thumb_width = size, thumb_height = width ? size * height / width : 0;
  std::vector<BYTE> pixels;
  if (strcmp(mode, "size") == 0) {
    pixels.assign(1, static_cast<BYTE>(width ^ height));
  } else if (strcmp(mode, "pixels") == 0) {
    pixels.resize(static_cast<size_t>(width) * height);
    CHECK(frame->CopyPixels(nullptr, width, static_cast<UINT>(pixels.size()), pixels.data()));
  } else if (strcmp(mode, "transform") == 0) {
    IWICBitmapSourceTransform *transform = nullptr;
    CHECK(frame->QueryInterface(__uuidof(IWICBitmapSourceTransform), reinterpret_cast<void **>(&transform)));
    CHECK(transform->GetClosestSize(&thumb_width, &thumb_height));
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    pixels.resize(thumb_width * thumb_height * 4);
    CHECK(transform->CopyPixels(nullptr, thumb_width, thumb_height, &format, WICBitmapTransformRotate0,
                                thumb_width * 4, static_cast<UINT>(pixels.size()), pixels.data()));
    transform->Release();
  } else {
    IWICBitmapSource *source = frame;
    IWICBitmapScaler *scaler = nullptr;
    if (strcmp(mode, "scaler") == 0) {
      CHECK(factory->CreateBitmapScaler(&scaler));
      CHECK(scaler->Initialize(frame, thumb_width, thumb_height, WICBitmapInterpolationModeFant));
      source = scaler;
    } else {
      thumb_width = width;
      thumb_height = height;
    }
    IWICFormatConverter *converter = nullptr;
    CHECK(factory->CreateFormatConverter(&converter));
    CHECK(converter->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                WICBitmapPaletteTypeCustom));
    pixels.resize(static_cast<size_t>(thumb_width) * thumb_height * 4);
    CHECK(converter->CopyPixels(nullptr, thumb_width * 4, static_cast<UINT>(pixels.size()), pixels.data()));
    converter->Release();
    if (scaler) scaler->Release();
  }
  frame->Release();
  decoder->Release();
  return pixels[pixels.size() / 2];
}

// The process's peak working set, in bytes.
double PeakBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<double>(counters.PeakWorkingSetSize);
}

int MakePicture(const char *path, int side) {
  std::vector<unsigned char> bytes(static_cast<size_t>(side) * side + TRAILER_BYTES);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) bytes[static_cast<size_t>(y) * side + x] = static_cast<unsigned char>((x / 16 + y / 16) & 255);
  }
  WriteTrailer(TRAILER_TYPE_PICTURE, static_cast<uint16_t>(side), static_cast<uint16_t>(side),
               &bytes[static_cast<size_t>(side) * side]);
  FILE *file = fopen(path, "wb");
  if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "make") == 0) return MakePicture(argv[2], atoi(argv[3]));
  if (argc != 4) {
    fprintf(stderr, "usage: bench_wic MODE FILE SIZE | bench_wic make FILE SIDE\n");
    return 2;
  }
  CHECK(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IWICImagingFactory *factory = nullptr;
  CHECK(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void **>(&factory)));
  std::wstring path(argv[2], argv[2] + strlen(argv[2]));
  UINT size = static_cast<UINT>(atoi(argv[3]));
  const double before = PeakBytes();
  unsigned sink = RunOnce(factory, path, argv[1], size);
  double start = Now();
  sink += RunOnce(factory, path, argv[1], size);
  double elapsed = Now() - start;
  printf("%s %.2f %.1f %u\n", argv[1], elapsed, (PeakBytes() - before) / (1 << 20), sink & 1);
  factory->Release();
  CoUninitialize();
  return 0;
}
