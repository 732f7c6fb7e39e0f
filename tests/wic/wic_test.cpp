// The codec as WIC's clients meet it: registered by regsvr32 (or the
// installer) in this Wine prefix, found by Wine's own WIC through the
// registry, and judged against the SUSIE plug-in of the same build, which
// decodes the same files for a viewer.
#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/palette.h"
#include "format/trailer.h"
#include "tests/host/com_support.h"
#include "tests/host/fixtures.h"
#include "tests/host/host.h"
#include "imaging/thumbnail.h"
#include "portable/file.h"
#include "portable/windows_file.h"
#include "wic/guids.h"
#include "wic/source_transform.h"

namespace {

using fixture::Bytes;

const std::string kSamples = VEMLOT_SOURCE_DIR "/samples/";

// A picture in its colours, top row first.
struct Decoded {
  UINT width = 0;
  UINT height = 0;
  // Rows follow each other without padding, so the pixel at x, y is indices[y * width + x].
  std::vector<unsigned char> indices;
  std::vector<WICColor> colours;  // 256, as 0xAARRGGBB
};

// Opaque, in WIC's byte order: red 214, green 16 and blue 66 give 0xFFD61042.
WICColor Argb(unsigned red, unsigned green, unsigned blue) { return 0xFF000000u | red << 16 | green << 8 | blue; }

// What the SUSIE plug-in hands a viewer for `path`, turned top-down.
Decoded PluginDecode(const std::string &path) {
  Decoded decoded;
  HLOCAL header = nullptr, bits = nullptr;
  int result = host::Plugin().GetPicture(path.c_str(), 0, 0, &header, &bits, nullptr, 0);
  EXPECT_EQ(result, PLUGIN_OK) << path;
  // Without success there are no blocks to read or free. The empty result then also fails the
  // caller's comparison with a real picture.
  if (result != PLUGIN_OK) return decoded;
  // Both blocks are now the caller's: they are copied out first and then freed, so the pointers
  // taken below point into these copies.
  Bytes info = host::BlockBytes(header), rows = host::BlockBytes(bits);
  host::FreeBlock(header);
  host::FreeBlock(bits);
  const BITMAPINFOHEADER *dib = reinterpret_cast<const BITMAPINFOHEADER *>(info.data());
  decoded.width = static_cast<UINT>(dib->biWidth);
  decoded.height = static_cast<UINT>(dib->biHeight);
  // The colour table follows the header, whose own length is biSize.
  const RGBQUAD *table = reinterpret_cast<const RGBQUAD *>(info.data() + dib->biSize);
  for (int i = 0; i < 256; ++i) decoded.colours.push_back(Argb(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue));
  // A DIB's rows are padded to 4 bytes: a width of 7 takes 8, and 384 stays 384.
  size_t stride = (decoded.width + 3) / 4 * 4;
  for (UINT y = 0; y < decoded.height; ++y) {
    // The DIB is stored bottom row first, so the top row, y = 0, is the last one in the block.
    const unsigned char *row = rows.data() + (decoded.height - 1 - y) * stride;
    decoded.indices.insert(decoded.indices.end(), row, row + decoded.width);
  }
  return decoded;
}

// What the portable decoder makes of `path` by the same rules, for ecgconv
// and the other front ends: the WIC codec must agree with both.
Decoded PortableDecode(const std::string &path) {
  Decoded decoded;
  EcgPicture picture;
  // Its paths take '/', as ecgconv.exe hands them over.
  std::string portable_path = path;
  std::replace(portable_path.begin(), portable_path.end(), '\\', '/');
  EXPECT_EQ(EcgDecodeFile(portable_path.c_str(), nullptr, EcgDecodeOptions(), &picture), ECG_OK) << path;
  decoded.width = picture.width;
  decoded.height = picture.height;
  for (const PaletteColour &colour : picture.palette.entries) {
    decoded.colours.push_back(Argb(colour.red, colour.green, colour.blue));
  }
  // Rows are taken in stored order, which relies on the default options giving the top row first.
  // Copying width bytes at a time leaves out any padding in the stride.
  for (UINT y = 0; y < decoded.height; ++y) {
    const unsigned char *row = picture.indices + y * picture.stride;
    decoded.indices.insert(decoded.indices.end(), row, row + decoded.width);
  }
  EcgFreePicture(&picture);
  return decoded;
}

class WicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, which COM returns when this thread is already initialised;
    // that call needs its CoUninitialize as well.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               factory_.Out()),
              S_OK);
  }
  void TearDown() override {
    // The factory must go before CoUninitialize. Members are destroyed after TearDown, so the
    // pointer is cleared to keep Com's destructor from releasing it again.
    if (factory_.p) factory_.p->Release();
    factory_.p = nullptr;
    CoUninitialize();
  }

  HRESULT Open(const std::wstring &path, IWICBitmapDecoder **decoder) {
    // The null vendor states no preference, so the choice of decoder is left to WIC.
    return factory_->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                               decoder);
  }

  // The codec's decoder itself, not one WIC chose, as a client that names it takes it.
  static HRESULT CreateOurDecoder(IWICBitmapDecoder **decoder) {
    return CoCreateInstance(CLSID_VemlotEcgDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                            reinterpret_cast<void **>(decoder));
  }

  // Everything WIC gives of `decoder`'s one frame; checks that it is ours.
  Decoded Read(IWICBitmapDecoder *decoder) {
    Decoded decoded;
    GUID container = {};
    EXPECT_EQ(decoder->GetContainerFormat(&container), S_OK);
    EXPECT_TRUE(container == GUID_ContainerFormatX680x0Ecg) << "another decoder took the picture";
    UINT frames = 0;
    EXPECT_EQ(decoder->GetFrameCount(&frames), S_OK);
    EXPECT_EQ(frames, 1u);
    Com<IWICBitmapFrameDecode> frame;
    EXPECT_EQ(decoder->GetFrame(0, &frame), S_OK);
    if (!frame.p) return decoded;
    WICPixelFormatGUID format = {};
    EXPECT_EQ(frame->GetPixelFormat(&format), S_OK);
    EXPECT_TRUE(format == GUID_WICPixelFormat8bppIndexed);
    EXPECT_EQ(frame->GetSize(&decoded.width, &decoded.height), S_OK);
    Com<IWICPalette> palette;
    EXPECT_EQ(factory_->CreatePalette(&palette), S_OK);
    // The frame fills a palette object that the factory made. It must hold 256 colours even when
    // the palette file has fewer, since an index can be any byte.
    EXPECT_EQ(frame->CopyPalette(palette.p), S_OK);
    UINT count = 0;
    EXPECT_EQ(palette->GetColorCount(&count), S_OK);
    EXPECT_EQ(count, 256u);
    decoded.colours.resize(256);
    EXPECT_EQ(palette->GetColors(256, decoded.colours.data(), &count), S_OK);
    decoded.indices.resize(static_cast<size_t>(decoded.width) * decoded.height);
    // A width of 0 leaves no pixels and perhaps a null data pointer, so there is nothing to ask
    // for.
    if (!decoded.indices.empty()) {
      // A stride equal to the width packs the rows as the reference decoders' results are packed.
      EXPECT_EQ(frame->CopyPixels(nullptr, decoded.width, static_cast<UINT>(decoded.indices.size()),
                                  decoded.indices.data()),
                S_OK);
    }
    return decoded;
  }

  // The decoder is released on return; the Decoded holds its own copies and outlives it.
  Decoded OpenAndRead(const std::wstring &path) {
    Com<IWICBitmapDecoder> decoder;
    HRESULT result = Open(path, &decoder);
    EXPECT_EQ(result, S_OK) << "WIC found no decoder";
    return decoder.p ? Read(decoder.p) : Decoded();
  }

  Com<IWICImagingFactory> factory_;
};

void ExpectSame(const Decoded &wic, const Decoded &reference) {
  EXPECT_EQ(wic.width, reference.width);
  EXPECT_EQ(wic.height, reference.height);
  EXPECT_EQ(wic.colours, reference.colours) << "the colours differ";
  // Compared as a truth value, so a failure does not print the whole picture.
  EXPECT_TRUE(wic.indices == reference.indices) << "the pixels differ";
}

// Test colours that repeat after 32 entries: entry 5 has the levels 5, 35 % 32 = 3 and 26. Entry 0
// has 0, 0 and 31, so index 0 is not black.
std::vector<uint16_t> Ramp(size_t entries) {
  std::vector<uint16_t> words;
  for (size_t i = 0; i < entries; ++i) words.push_back(MakeColourWord(i % 32, (i * 7) % 32, 31 - i % 32));
  return words;
}

TEST_F(WicTest, IsRegisteredWithWicAndExplorer) {
  Com<IWICComponentInfo> component;
  ASSERT_EQ(factory_->CreateComponentInfo(CLSID_VemlotEcgDecoder, &component), S_OK);
  Com<IWICBitmapDecoderInfo> info;
  ASSERT_EQ(component->QueryInterface(IID_IWICBitmapDecoderInfo, info.Out()), S_OK);
  GUID container = {};
  EXPECT_EQ(info->GetContainerFormat(&container), S_OK);
  EXPECT_TRUE(container == GUID_ContainerFormatX680x0Ecg);
  wchar_t text[64];
  UINT length = 0;
  EXPECT_EQ(info->GetFileExtensions(64, text, &length), S_OK);
  EXPECT_STREQ(text, L".ecg");
  EXPECT_EQ(info->GetMimeTypes(64, text, &length), S_OK);
  EXPECT_STREQ(text, L"image/x-x680x0-ecg");
  GUID formats[4];
  UINT format_count = 0;
  EXPECT_EQ(info->GetPixelFormats(4, formats, &format_count), S_OK);
  ASSERT_EQ(format_count, 1u);
  EXPECT_TRUE(formats[0] == GUID_WICPixelFormat8bppIndexed);

  struct Value {
    HKEY root;
    const wchar_t *key;
    const wchar_t *name;
    const wchar_t *expected;
  } values[] = {
      {HKEY_CLASSES_ROOT, L".ecg", L"PerceivedType", L"image"},
      {HKEY_CLASSES_ROOT, L".ecg", L"Content Type", L"image/x-x680x0-ecg"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap", L".ecg", L"picture"},
  };
  for (const Value &value : values) {
    wchar_t found[128] = L"";
    DWORD bytes = sizeof found;
    EXPECT_EQ(RegGetValueW(value.root, value.key, value.name, RRF_RT_REG_SZ, nullptr, found, &bytes), ERROR_SUCCESS)
        << std::string(value.key, value.key + wcslen(value.key));
    EXPECT_STREQ(found, value.expected);
  }
}

// WIC matches the trailer's tag and type text at the end of the stream as the
// plug-in reads them: ASCII letters in either case, every other byte exactly.
TEST_F(WicTest, PatternMatchesTheTrailerAsThePluginReadsIt) {
  Com<IWICComponentInfo> component;
  ASSERT_EQ(factory_->CreateComponentInfo(CLSID_VemlotEcgDecoder, &component), S_OK);
  Com<IWICBitmapDecoderInfo> info;
  ASSERT_EQ(component->QueryInterface(IID_IWICBitmapDecoderInfo, info.Out()), S_OK);
  // The odd bytes are near misses. 0x00 and 0x0E are the space and the dot without bit 0x20, the
  // bit that separates upper from lower case, so a mask that ignored it outside letters would let
  // them pass. 0xC5 and 0xC7 are E and G with the top bit set.
  const char *tags[][2] = {
      {"EEL ", ".ECG"}, {"eel ", ".ecg"}, {"EeL ", ".eCg"}, {"EEL ", ".EPL"}, {"EEL!", ".ECG"},
      {"EEL\x00", ".ECG"}, {"\xC5" "EL ", ".ECG"}, {"EEL ", "\x0E" "ECG"}, {"EEM ", ".ECG"}, {"EEL ", ".EC\xC7"},
  };
  for (const auto &tag : tags) {
    // 64 bytes of body come first, so the pattern has to be found from the end of the stream and
    // not from its start.
    Bytes file = fixture::Concat(fixture::Counting(64), fixture::Trailer(tag[0], tag[1], 8, 8));
    // The expected answer is not in the table: it comes from the plug-in's own classifier, given
    // the same last TRAILER_BYTES bytes. ".EPL" is a known type but not a picture, so it must not
    // match.
    bool picture = ClassifyTrailer(file.data() + file.size() - TRAILER_BYTES, TRAILER_BYTES).kind == TRAILER_IMAGE;
    Com<IStream> stream;
    // The stream holds its own copy of the bytes and arrives with one reference, which the Com
    // takes over.
    stream.p = SHCreateMemStream(file.data(), static_cast<UINT>(file.size()));
    ASSERT_NE(stream.p, nullptr);
    BOOL matches = FALSE;
    EXPECT_EQ(info->MatchesPattern(stream.p, &matches), S_OK);
    EXPECT_EQ(matches != FALSE, picture) << "tag [" << tag[0] << "] type [" << tag[1] << "]";
  }
}

// By its name, WIC picks this decoder by the pattern alone, whatever the
// name's extension and case; the colours come from beside the file.
TEST_F(WicTest, FilesDecodeAsThePluginDecodesThem) {
  fixture::Folder folder;
  Bytes sample = ReadWhole(kSamples + "vemlot.ECG"), colours = ReadWhole(kSamples + "vemlot.EPL");
  // A missing sample must stop the test here; otherwise empty files would be written and compared.
  ASSERT_FALSE(sample.empty());
  ASSERT_FALSE(colours.empty());
  // 7 x 5 pixels: an odd width, so the plug-in's rows carry a padding byte that the comparison has
  // to leave out.
  Bytes small = fixture::Ecg(7, 5, fixture::Counting(35, 3));
  struct Case {
    const char *what;
    // Each case has a subfolder of its own, a to i, so a palette written for one cannot be found
    // by another.
    std::vector<std::pair<std::string, Bytes>> files;  // the picture first
  } cases[] = {
      {"the sample and its companion", {{"a/vemlot.ECG", sample}, {"a/vemlot.EPL", colours}}},
      {"a copy without its extension", {{"b/vemlot", sample}, {"b/vemlot.EPL", colours}}},
      {"a lower-case copy", {{"c/vemlot.ecg", sample}, {"c/vemlot.epl", colours}}},
      {"default.epl alone", {{"d/pic.ECG", small}, {"d/DEFAULT.EPL", fixture::Epl(16, 1, Ramp(16))}}},
      {"a raw 512-byte palette", {{"e/pic.ECG", small}, {"e/pic.EPL", fixture::Words(Ramp(256))}}},
      {"a companion that is a picture", {{"f/pic.ECG", small}, {"f/pic.EPL", small}, {"f/default.epl", colours}}},
      {"no palette: the grey ramp", {{"g/pic.ECG", small}}},
      {"a body cut short", {{"h/cut.ECG", fixture::Concat(fixture::Counting(10), fixture::Trailer("EEL ", ".ECG", 9, 6))},
                             {"h/cut.EPL", colours}}},
      {"a width of 0", {{"i/empty.ECG", fixture::Ecg(0, 3, {})}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // All files are written before the first decoding, as the palette is looked for beside the
    // picture.
    for (const auto &file : c.files) folder.Write(file.first, file.second);
    const std::string picture = folder.Path(c.files[0].first);
    const Decoded wic = OpenAndRead(Wide(picture));
    // The two references are independent of each other, so a mismatch with just one of them tells
    // which side differs.
    ExpectSame(wic, PluginDecode(picture));
    ExpectSame(wic, PortableDecode(picture));
  }
}

// Names outside any code page, which a SUSIE viewer cannot open, are
// Windows' own to WIC; the palette beside such a file is found too.
TEST_F(WicTest, WidePathsFindTheirPalette) {
  fixture::Folder folder;
  Bytes sample = ReadWhole(kSamples + "vemlot.ECG"), colours = ReadWhole(kSamples + "vemlot.EPL");
  // The plug-in takes narrow paths, so the reference comes from a copy of the same two files under
  // ASCII names.
  folder.Write("ascii/vemlot.ECG", sample);
  folder.Write("ascii/vemlot.EPL", colours);
  const std::wstring wide_folder = Wide(folder.Path(u8"表示 Ærø ĉ"));
  ASSERT_TRUE(CreateDirectoryW(wide_folder.c_str(), nullptr));
  const std::wstring picture = wide_folder + L"\\" + Wide(u8"絵 Ǆ.ECG");
  ASSERT_TRUE(WriteWide(picture, sample));
  // Written with the wide call too; if the codec narrowed the path anywhere, it would miss this
  // palette and the colours would differ.
  ASSERT_TRUE(WriteWide(wide_folder + L"\\" + Wide(u8"絵 Ǆ.EPL"), colours));
  ExpectSame(OpenAndRead(picture), PluginDecode(folder.Path("ascii/vemlot.ECG")));
  // The folder's own removal goes by ANSI names, which these are not.
  DeleteFileW(picture.c_str());
  DeleteFileW((wide_folder + L"\\" + Wide(u8"絵 Ǆ.EPL")).c_str());
  RemoveDirectoryW(wide_folder.c_str());
}

// A stream in memory has no name, so no folder to look for a palette in.
TEST_F(WicTest, StreamWithoutNameDecodesInTheGreyRamp) {
  fixture::Folder folder;
  Bytes sample = ReadWhole(kSamples + "vemlot.ECG");
  // Written without a palette beside it, so the plug-in also falls back to the grey ramp and can
  // serve as the reference.
  const std::string alone = folder.Write("vemlot.ECG", sample);
  Com<IStream> stream;
  stream.p = SHCreateMemStream(sample.data(), static_cast<UINT>(sample.size()));
  ASSERT_NE(stream.p, nullptr);
  STATSTG status = {};
  // STATFLAG_DEFAULT asks for the name as well, so a null pwcsName means the stream has none.
  // CoTaskMemFree accepts null.
  ASSERT_EQ(stream->Stat(&status, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(status.pwcsName, nullptr);
  CoTaskMemFree(status.pwcsName);
  Com<IWICBitmapDecoder> decoder;
  ASSERT_EQ(factory_->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder), S_OK);
  ExpectSame(Read(decoder.p), PluginDecode(alone));
}

TEST_F(WicTest, NonPicturesAreRefused) {
  fixture::Folder folder;
  const std::string text = "This is a letter, not a picture.\r\n";
  struct Case {
    const char *name;
    Bytes bytes;
  } cases[] = {
      {"letter.ecg", Bytes(text.begin(), text.end())},
      {"palette.ecg", ReadWhole(kSamples + "vemlot.EPL")},
      {"short.ecg", fixture::Counting(10)},
      {"empty.ecg", {}},
      {"tag-only-palette.ecg", fixture::TagBlock(".EPL")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Com<IWICBitmapDecoder> decoder;
    EXPECT_EQ(Open(Wide(folder.Write(c.name, c.bytes)), &decoder), WINCODEC_ERR_COMPONENTNOTFOUND);
    // Asked directly, the decoder refuses it too.
    Com<IWICBitmapDecoder> ours;
    ASSERT_EQ(CreateOurDecoder(&ours), S_OK);
    Com<IStream> stream;
    stream.p = SHCreateMemStream(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
    EXPECT_EQ(ours->Initialize(stream.p, WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_UNKNOWNIMAGEFORMAT);
  }
}

// A file whose trailer claims far more than it holds: its pixels past its
// bytes are index 0, served without the claimed size ever being held, and
// its thumbnail costs its bytes: rows its bytes do not reach are index 0's
// colour.
TEST_F(WicTest, DamagedPictureCostsItsBytes) {
  fixture::Folder folder;
  Bytes body = fixture::Counting(65536, 1);
  const std::string path = folder.Write("cut.ECG", fixture::Concat(body, fixture::Trailer("EEL ", ".ECG", 65535, 65535)));
  folder.Write("cut.EPL", fixture::Epl(16, 16, Ramp(256)));
  Com<IWICBitmapDecoder> decoder;
  ASSERT_EQ(Open(Wide(path), &decoder), S_OK);
  Com<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  UINT width = 0, height = 0;
  ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
  EXPECT_EQ(width, 65535u);
  EXPECT_EQ(height, 65535u);
  // Row 1 holds the body's last byte, then index 0.
  const WICRect rect = {65534, 0, 1, 3};
  BYTE column[3] = {0xAB, 0xAB, 0xAB};
  ASSERT_EQ(frame->CopyPixels(&rect, 1, 3, column), S_OK);
  EXPECT_EQ(column[0], body[65534]);
  EXPECT_EQ(column[1], 0);
  EXPECT_EQ(column[2], 0);

  Com<IWICBitmapSourceTransform> transform;
  ASSERT_EQ(frame->QueryInterface(__uuidof(IWICBitmapSourceTransform), transform.Out()), S_OK);
  UINT thumb_width = 256, thumb_height = 256;
  ASSERT_EQ(transform->GetClosestSize(&thumb_width, &thumb_height), S_OK);
  ASSERT_EQ(thumb_width, 256u);
  ASSERT_EQ(thumb_height, 256u);
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  std::vector<WICColor> pixels(256 * 256, 0);
  ASSERT_EQ(transform->CopyPixels(nullptr, 256, 256, &format, WICBitmapTransformRotate0, 256 * 4, 256 * 256 * 4,
                                  reinterpret_cast<BYTE *>(pixels.data())),
            S_OK);
  const PaletteColour zero = ConvertColourWord(Ramp(1)[0]);
  const WICColor index_zero = Argb(zero.red, zero.green, zero.blue);
  EXPECT_NE(pixels[0], index_zero) << "the bytes the file holds do not show";
  for (size_t i = 256; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], index_zero) << "pixel " << i;
  // Pixel for pixel the thumbnail ecgconv and the Qt plug-in make of it.
  std::string portable_path = path;
  std::replace(portable_path.begin(), portable_path.end(), '\\', '/');
  EcgPicture picture;
  EcgDecodeOptions options;
  options.rows = ECG_ROWS_THE_FILE_HOLDS;
  ASSERT_EQ(EcgDecodeFile(portable_path.c_str(), nullptr, options, &picture), ECG_OK);
  const RgbPicture expected = ShrinkPicture(picture, PictureSize{256, 256});
  EcgFreePicture(&picture);
  ASSERT_EQ(expected.pixels.size(), pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const WICColor want = Argb(expected.pixels[i * 3], expected.pixels[i * 3 + 1], expected.pixels[i * 3 + 2]);
    ASSERT_EQ(pixels[i], want) << "pixel " << i;
  }
}

// A stream over bytes in memory that counts what is read from it and fails
// every read that starts before `readable_from`, with STG_E_READFAULT, as a
// damaged disk or a dropped network share does.
class WatchedStream : public IStream {
 public:
  WatchedStream(const Bytes &bytes, ULONGLONG readable_from)
      : inner_(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()))), readable_from_(readable_from) {}
  ~WatchedStream() {
    if (inner_) inner_->Release();
  }
  ULONGLONG bytes_read() const { return bytes_read_; }
  LONG references() const { return references_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IStream) || iid == __uuidof(ISequentialStream)) {
      *object = static_cast<IStream *>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  // The test owns the object; a count of 0 only says that the codec let go.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&references_)); }
  HRESULT STDMETHODCALLTYPE Read(void *to, ULONG bytes, ULONG *got) override {
    LARGE_INTEGER none = {};
    ULARGE_INTEGER at = {};
    inner_->Seek(none, STREAM_SEEK_CUR, &at);
    if (at.QuadPart < readable_from_) return STG_E_READFAULT;
    ULONG read = 0;
    HRESULT result = inner_->Read(to, bytes, &read);
    bytes_read_ += read;
    if (got) *got = read;
    return result;
  }
  HRESULT STDMETHODCALLTYPE Write(const void *from, ULONG bytes, ULONG *put) override { return inner_->Write(from, bytes, put); }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *at) override {
    return inner_->Seek(move, origin, at);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG *status, DWORD flags) override { return inner_->Stat(status, flags); }
  HRESULT STDMETHODCALLTYPE Clone(IStream **clone) override {
    *clone = nullptr;
    return E_NOTIMPL;
  }

 private:
  IStream *inner_;
  const ULONGLONG readable_from_;
  ULONGLONG bytes_read_ = 0;
  LONG references_ = 1;
};

// A client that asks for the size alone reads the stream's trailer and
// nothing more; the pixels are read when first asked for, from the stream
// the decoder keeps (the client's own reference let go), and the decoder
// lets it go in the end.
TEST_F(WicTest, TheSizeAloneReadsOnlyTheTrailer) {
  Bytes sample = ReadWhole(kSamples + "vemlot.ECG");
  WatchedStream stream(sample, 0);
  {
    Com<IWICBitmapDecoder> decoder;
    ASSERT_EQ(CreateOurDecoder(&decoder), S_OK);
    ASSERT_EQ(decoder->Initialize(&stream, WICDecodeMetadataCacheOnDemand), S_OK);
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    UINT width = 0, height = 0;
    ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
    EXPECT_EQ(width, 384u);
    EXPECT_EQ(height, 256u);
    EXPECT_LE(stream.bytes_read(), static_cast<ULONGLONG>(TRAILER_BYTES));
    EXPECT_GT(stream.references(), 1) << "the decoder keeps no reference to its stream";
    std::vector<BYTE> indices(384 * 256);
    ASSERT_EQ(frame->CopyPixels(nullptr, 384, static_cast<UINT>(indices.size()), indices.data()), S_OK);
    EXPECT_GE(stream.bytes_read(), indices.size());
    const Decoded reference = PluginDecode(kSamples + "vemlot.ECG");
    EXPECT_TRUE(indices == reference.indices);
  }
  EXPECT_EQ(stream.references(), 1) << "the codec did not let its stream go";
}

// A stream whose body cannot be read: the size is still the trailer's, and
// every read of pixels fails with the stream's own reason, scaled or not.
TEST_F(WicTest, AStreamThatFailsPartWayFailsThePixelsWithItsReason) {
  Bytes picture = fixture::Ecg(40, 30, fixture::Counting(1200));
  WatchedStream stream(picture, 1200);
  Com<IWICBitmapDecoder> decoder;
  ASSERT_EQ(CreateOurDecoder(&decoder), S_OK);
  ASSERT_EQ(decoder->Initialize(&stream, WICDecodeMetadataCacheOnDemand), S_OK);
  Com<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  UINT width = 0, height = 0;
  ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
  EXPECT_EQ(width, 40u);
  std::vector<BYTE> buffer(40 * 30 * 4);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(frame->CopyPixels(nullptr, 40, 40 * 30, buffer.data()), STG_E_READFAULT);
  }
  Com<IWICBitmapSourceTransform> transform;
  ASSERT_EQ(frame->QueryInterface(__uuidof(IWICBitmapSourceTransform), transform.Out()), S_OK);
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  EXPECT_EQ(transform->CopyPixels(nullptr, 20, 15, &format, WICBitmapTransformRotate0, 20 * 4,
                                  static_cast<UINT>(buffer.size()), buffer.data()),
            STG_E_READFAULT);
}

// The palette names by Windows' rules: '\' or '/' ends a folder, the
// extension is replaced from the file name's last '.', and a bare name with
// a drive stays on it.
TEST(WindowsFileLayer, PaletteNamesByWindowsRules) {
  struct Case {
    const wchar_t *picture, *companion, *fallback;
  } cases[] = {
      {L"C:\\pics\\a.ECG", L"C:\\pics\\a.EPL", L"C:\\pics\\default.epl"},
      {L"C:/pics/a.b.ecg", L"C:/pics/a.b.EPL", L"C:/pics/default.epl"},
      {L"C:\\pics.d\\noext", L"C:\\pics.d\\noext.EPL", L"C:\\pics.d\\default.epl"},
      {L"C:a.ECG", L"C:a.EPL", L"C:default.epl"},
      {L"a.ECG", L"a.EPL", L"default.epl"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(EcgWindowsCompanionPath(c.picture), c.companion);
    EXPECT_EQ(EcgWindowsDefaultPalettePath(c.picture), c.fallback);
  }
}

// Only files on disk are palettes: a name Windows takes for a device is
// refused before anything is read from it, so no console or pipe can make
// the codec wait; a folder and a missing file cannot be opened.
TEST(WindowsFileLayer, DevicesAndFoldersAreNoPalettes) {
  fixture::Folder folder;
  const std::string palette = folder.Write("p.EPL", fixture::Epl(16, 16, Ramp(256)));
  const std::string picture = folder.Write("a.ECG", fixture::Ecg(2, 2, Bytes{1, 2, 3, 4}));
  PaletteTable table;
  SetGreyRamp(&table);
  EXPECT_EQ(EcgWindowsLoadPalette(L"NUL", &table), ECG_NOT_REGULAR);
  EXPECT_EQ(EcgWindowsLoadPalette(Wide(folder.Root()), &table), ECG_CANNOT_OPEN);
  EXPECT_EQ(EcgWindowsLoadPalette(Wide(folder.Path("none.EPL")), &table), ECG_CANNOT_OPEN);
  EXPECT_EQ(EcgWindowsLoadPalette(Wide(picture), &table), ECG_NOT_A_PALETTE);
  EXPECT_EQ(table.entries[9].red, 9) << "a refused palette changed the table";
  EXPECT_EQ(EcgWindowsLoadPalette(Wide(palette), &table), ECG_OK);
  EXPECT_EQ(table.entries[9].red, ConvertColourWord(Ramp(256)[9]).red);
}

class FrameTest : public WicTest {
 protected:
  void SetUp() override {
    // The base goes first, since Open needs its factory.
    WicTest::SetUp();
    path_ = folder_.Write("vemlot.ECG", ReadWhole(kSamples + "vemlot.ECG"));
    // The palette must be in place before Open, as it is looked for beside the picture.
    folder_.Write("vemlot.EPL", ReadWhole(kSamples + "vemlot.EPL"));
    reference_ = PluginDecode(path_);
    ASSERT_EQ(Open(Wide(path_), &decoder_), S_OK);
    ASSERT_EQ(decoder_->GetFrame(0, &frame_), S_OK);
  }
  void TearDown() override {
    // The frame and the decoder go before the base's TearDown, which ends COM. The pointers are
    // then cleared, because the members' destructors run later still.
    if (frame_.p) frame_.p->Release();
    if (decoder_.p) decoder_.p->Release();
    frame_.p = nullptr;
    decoder_.p = nullptr;
    WicTest::TearDown();
  }

  fixture::Folder folder_;
  std::string path_;
  Decoded reference_;
  Com<IWICBitmapDecoder> decoder_;
  Com<IWICBitmapFrameDecode> frame_;
};

TEST_F(FrameTest, OneFrameWithoutMetadata) {
  // Index 1 is just past the single frame at index 0.
  Com<IWICBitmapFrameDecode> second;
  EXPECT_EQ(decoder_->GetFrame(1, &second), WINCODEC_ERR_FRAMEMISSING);
  // One Com can serve both calls because each is expected to fail and store nothing.
  Com<IWICMetadataQueryReader> metadata;
  EXPECT_EQ(frame_->GetMetadataQueryReader(&metadata), WINCODEC_ERR_UNSUPPORTEDOPERATION);
  EXPECT_EQ(decoder_->GetMetadataQueryReader(&metadata), WINCODEC_ERR_UNSUPPORTEDOPERATION);
  Com<IWICBitmapSource> thumbnail;
  EXPECT_EQ(frame_->GetThumbnail(&thumbnail), WINCODEC_ERR_CODECNOTHUMBNAIL);
  Com<IWICBitmapDecoderInfo> info;
  EXPECT_EQ(decoder_->GetDecoderInfo(&info), S_OK);
}

// Any rectangle at any stride: its rows land at the stride, and the bytes
// between them are left alone.
TEST_F(FrameTest, CopiesAnyRectangleAtAnyStride) {
  // The whole picture, an inner part, the last pixel, a single row and a single column.
  const WICRect rects[] = {{0, 0, 384, 256}, {5, 7, 100, 30}, {383, 255, 1, 1}, {0, 100, 384, 1}, {200, 0, 1, 256}};
  for (const WICRect &rect : rects) {
    SCOPED_TRACE(::testing::Message() << rect.X << "," << rect.Y << " " << rect.Width << "x" << rect.Height);
    // 13 bytes more than a row needs, to tell the stride from the width.
    const UINT stride = static_cast<UINT>(rect.Width) + 13;
    std::vector<BYTE> buffer(stride * rect.Height, 0xAB);
    ASSERT_EQ(frame_->CopyPixels(&rect, stride, static_cast<UINT>(buffer.size()), buffer.data()), S_OK);
    for (INT y = 0; y < rect.Height; ++y) {
      const BYTE *row = &buffer[y * stride];
      // For the rectangle at 5, 7 and y = 2 this is (7 + 2) * 384 + 5 = 3461.
      const unsigned char *expected = &reference_.indices[(rect.Y + y) * reference_.width + rect.X];
      ASSERT_TRUE(std::equal(row, row + rect.Width, expected)) << "row " << y;
      ASSERT_TRUE(std::all_of(row + rect.Width, row + stride, [](BYTE b) { return b == 0xAB; })) << "row " << y;
    }
  }
  std::vector<BYTE> buffer(384 * 256);
  // A rectangle that leaves the picture is refused, not clipped: 380 + 5 is one past the width of
  // 384, and 250 + 7 one past the height of 256. Negative positions and sizes are refused as well.
  const WICRect outside[] = {{-1, 0, 10, 10}, {380, 0, 5, 1}, {0, 250, 1, 7}, {0, 0, -1, 1}};
  for (const WICRect &rect : outside) {
    EXPECT_EQ(frame_->CopyPixels(&rect, 384, static_cast<UINT>(buffer.size()), buffer.data()), E_INVALIDARG);
  }
  // A stride one byte short of a row is a bad argument; a buffer one byte short of 384 * 256 has
  // an error code of its own.
  EXPECT_EQ(frame_->CopyPixels(nullptr, 383, static_cast<UINT>(buffer.size()), buffer.data()), E_INVALIDARG);
  EXPECT_EQ(frame_->CopyPixels(nullptr, 384, static_cast<UINT>(buffer.size()) - 1, buffer.data()),
            WINCODEC_ERR_INSUFFICIENTBUFFER);
}

// The shrinking of thumbnails: the size asked for, in proportion, each pixel
// the area-averaged colour ecgconv's thumbnails have.
TEST_F(FrameTest, ScaledReadsAreAreaAveraged) {
  Com<IWICBitmapSourceTransform> transform;
  ASSERT_EQ(frame_->QueryInterface(__uuidof(IWICBitmapSourceTransform), transform.Out()), S_OK);
  // Built by hand over reference_'s memory. The vector owns the indices, so this picture must not
  // go to EcgFreePicture.
  EcgPicture picture;
  picture.width = static_cast<uint16_t>(reference_.width);
  picture.height = static_cast<uint16_t>(reference_.height);
  picture.stride = reference_.width;
  picture.indices = reference_.indices.data();
  for (int i = 0; i < 256; ++i) {
    WICColor c = reference_.colours[i];
    // The entry's order is blue, green, red, reserved, and each cast keeps the low 8 bits:
    // 0xFFD61042 gives 0x42, 0x10 and 0xD6.
    picture.palette.entries[i] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 0};
  }
  struct Case {
    UINT box_width, box_height, width, height;
  } cases[] = {{64, 64, 64, 43}, {256, 256, 256, 171}, {1000, 20, 30, 20}, {384, 256, 384, 256}, {4096, 4096, 384, 256}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "box " << c.box_width << "x" << c.box_height);
    UINT width = c.box_width, height = c.box_height;
    ASSERT_EQ(transform->GetClosestSize(&width, &height), S_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    // Asks for premultiplied colour and is offered the plain kind. With alpha at 0xFF throughout,
    // the two hold the same bytes.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppPBGRA;
    ASSERT_EQ(transform->GetClosestPixelFormat(&format), S_OK);
    EXPECT_TRUE(format == GUID_WICPixelFormat32bppBGRA);
    std::vector<BYTE> pixels(width * height * 4);
    ASSERT_EQ(transform->CopyPixels(nullptr, width, height, &format, WICBitmapTransformRotate0, width * 4,
                                    static_cast<UINT>(pixels.size()), pixels.data()),
              S_OK);
    RgbPicture expected = ShrinkPicture(picture, PictureSize{width, height});
    ASSERT_EQ(expected.pixels.size(), width * height * 3);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
      // The expected picture has 3 bytes a pixel, red first, and WIC's has 4, blue first, so
      // offsets 0 and 2 change places.
      ASSERT_EQ(pixels[i * 4 + 2], expected.pixels[i * 3]) << "pixel " << i;
      ASSERT_EQ(pixels[i * 4 + 1], expected.pixels[i * 3 + 1]) << "pixel " << i;
      ASSERT_EQ(pixels[i * 4 + 0], expected.pixels[i * 3 + 2]) << "pixel " << i;
      ASSERT_EQ(pixels[i * 4 + 3], 0xFF) << "pixel " << i;
    }
    // In bands, as a pipeline reads, with a read at another size between
    // them: each band is its part of the whole.
    for (UINT top = 0; top < height; top += 7) {
      // The last band may be shorter: a height of 43 gives six bands of 7 rows and one of 1.
      const UINT rows = std::min<UINT>(7, height - top);
      // The band is given in the scaled picture's coordinates, not the original's.
      const WICRect band = {0, static_cast<INT>(top), static_cast<INT>(width), static_cast<INT>(rows)};
      std::vector<BYTE> part(width * rows * 4);
      ASSERT_EQ(transform->CopyPixels(&band, width, height, &format, WICBitmapTransformRotate0, width * 4,
                                      static_cast<UINT>(part.size()), part.data()),
                S_OK);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), pixels.begin() + top * width * 4)) << "band at row " << top;
      // This read scales the whole picture to a single pixel, so anything the codec keeps from the
      // band's size must not leak into it or into the next band.
      const WICRect corner = {0, 0, 1, 1};
      BYTE one[4];
      ASSERT_EQ(transform->CopyPixels(&corner, 1, 1, &format, WICBitmapTransformRotate0, 4, 4, one), S_OK);
    }
  }
  // Indices have no mean: only the picture's own size keeps them.
  WICPixelFormatGUID indexed = GUID_WICPixelFormat8bppIndexed;
  std::vector<BYTE> buffer(384 * 256);
  EXPECT_EQ(transform->CopyPixels(nullptr, 64, 43, &indexed, WICBitmapTransformRotate0, 64, 64 * 43, buffer.data()),
            WINCODEC_ERR_UNSUPPORTEDOPERATION);
  // At the picture's own size nothing is averaged, so the indices can pass through unchanged.
  ASSERT_EQ(transform->CopyPixels(nullptr, 384, 256, &indexed, WICBitmapTransformRotate0, 384, 384 * 256,
                                  buffer.data()),
            S_OK);
  EXPECT_TRUE(buffer == reference_.indices);
  // Starts as TRUE, so the FALSE below must have been written by the call.
  BOOL supported = TRUE;
  EXPECT_EQ(transform->DoesSupportTransform(WICBitmapTransformRotate90, &supported), S_OK);
  EXPECT_FALSE(supported);
}

// WIC's own scaler and converter work over the frame: the size asked for,
// and at full size the palette's very colours.
TEST_F(FrameTest, WicScalesAndConvertsTheFrame) {
  Com<IWICBitmapScaler> scaler;
  ASSERT_EQ(factory_->CreateBitmapScaler(&scaler), S_OK);
  // Nearest neighbour picks existing pixels and does not mix them, so it can work on indices. 100
  // x 50 is not in the picture's proportion: unlike the codec's own scaling, this one takes the
  // size as given.
  ASSERT_EQ(scaler->Initialize(frame_.p, 100, 50, WICBitmapInterpolationModeNearestNeighbor), S_OK);
  UINT width = 0, height = 0;
  EXPECT_EQ(scaler->GetSize(&width, &height), S_OK);
  EXPECT_EQ(width, 100u);
  EXPECT_EQ(height, 50u);
  std::vector<BYTE> scaled(100 * 50);
  // The read just has to succeed; which pixels the scaler picks is its own affair.
  EXPECT_EQ(scaler->CopyPixels(nullptr, 100, static_cast<UINT>(scaled.size()), scaled.data()), S_OK);

  Com<IWICFormatConverter> converter;
  ASSERT_EQ(factory_->CreateFormatConverter(&converter), S_OK);
  // No palette is passed, as the target format has none, and no dithering is asked for, so each
  // index should turn into exactly its palette colour.
  ASSERT_EQ(converter->Initialize(frame_.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                  WICBitmapPaletteTypeCustom),
            S_OK);
  std::vector<WICColor> pixels(384 * 256);
  ASSERT_EQ(converter->CopyPixels(nullptr, 384 * 4, static_cast<UINT>(pixels.size() * 4),
                                  reinterpret_cast<BYTE *>(pixels.data())),
            S_OK);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Goes through the plug-in's indices and colours, so a wrong index and a wrong palette entry
    // would both show here.
    ASSERT_EQ(pixels[i], reference_.colours[reference_.indices[i]]) << "pixel " << i;
  }
}

}  // namespace
