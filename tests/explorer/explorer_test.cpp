// Explorer's handlers as the shell calls them, from a COM client in this
// Wine prefix, where they are registered: the class named in .ecg's shell
// extension slot, created by COM, handed the item or the file, asked for a
// thumbnail or a preview. Wine's shell has no thumbnail cache and no preview
// pane, so this client stands in for them.
//
// Every thumbnail is judged against ecgconv's: `explorer_tests
// --write-fixtures DIR` writes the pictures and lists them with the sizes
// asked in DIR/cases.txt, the caller has the Linux ecgconv make
// PICTURE.SIZE.png of each (`ecgconv --thumbnail SIZE PICTURE`), and
// `explorer_tests --fixtures DIR` then compares every pixel. The preview
// tests draw into a window and read the screen back, so they need a display
// (Xvfb).
#include <objbase.h>
#include <ocidl.h>
#include <oleidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <thumbcache.h>
#include <wincodec.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explorer/guids.h"
#include "format/palette.h"
#include "tests/host/com_support.h"
#include "tests/host/fixtures.h"

namespace {

using fixture::Bytes;

const std::string kSamples = VEMLOT_SOURCE_DIR "/samples/";
const wchar_t kThumbnailSlot[] = L"SystemFileAssociations\\.ecg\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
const wchar_t kPreviewSlot[] = L"SystemFileAssociations\\.ecg\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}";

std::string fixtures;  // --fixtures DIR

std::vector<uint16_t> Ramp(size_t entries) {
  std::vector<uint16_t> words;
  for (size_t i = 0; i < entries; ++i) words.push_back(MakeColourWord(i % 32, (i * 7) % 32, 31 - i % 32));
  return words;
}

// One picture with the files beside it (the picture first), and the sizes
// its thumbnail is asked at.
struct Case {
  const char *what;
  std::vector<std::pair<std::string, Bytes>> files;
  std::vector<uint32_t> sizes;
};

std::vector<Case> Cases() {
  const Bytes sample = ReadWhole(kSamples + "vemlot.ECG"), colours = ReadWhole(kSamples + "vemlot.EPL");
  const Bytes small = fixture::Ecg(7, 5, fixture::Counting(35, 3));
  Bytes standing_body;
  for (int i = 0; i < 40 * 300; ++i) standing_body.push_back(static_cast<unsigned char>((i / 40 + i % 40) * 3));
  return {
      // 256 and 96 as Explorer asks; 300 and 150 are the preview tests' panes.
      {"the sample and its companion", {{"sample/vemlot.ECG", sample}, {"sample/vemlot.EPL", colours}},
       {256, 96, 300, 150}},
      {"a lower-case companion", {{"lower/pic.ecg", small}, {"lower/pic.epl", fixture::Epl(16, 1, Ramp(16))}}, {256, 4}},
      {"default.epl alone", {{"default/pic.ECG", small}, {"default/DEFAULT.EPL", fixture::Epl(16, 16, Ramp(256))}}, {3}},
      {"a raw 512-byte palette", {{"raw/pic.ECG", sample}, {"raw/pic.EPL", fixture::Words(Ramp(256))}}, {32}},
      {"a companion that is a picture", {{"picture/pic.ECG", small}, {"picture/pic.EPL", small},
                                         {"picture/default.epl", colours}}, {256}},
      {"no palette: the grey ramp", {{"grey/vemlot.ECG", sample}}, {256}},
      {"a standing picture", {{"standing/tall.ECG", fixture::Ecg(40, 300, standing_body)},
                              {"standing/tall.EPL", colours}}, {100}},
      {"a body cut short", {{"cut/cut.ECG", fixture::Concat(fixture::Counting(1000, 7),
                                                            fixture::Trailer("EEL ", ".ECG", 300, 200))},
                            {"cut/cut.EPL", colours}}, {64}},
      {"names in any script", {{u8"表示 Ærø/絵 Ǆ.ECG", sample}, {u8"表示 Ærø/絵 Ǆ.EPL", colours}}, {128}},
  };
}

std::wstring FixturePath(const std::string &name) {
  std::wstring path = Wide(fixtures + "/" + name);
  for (wchar_t &c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

bool WriteFixtures() {
  FILE *list = fopen((fixtures + "/cases.txt").c_str(), "wb");
  if (!list) return false;
  for (const Case &c : Cases()) {
    for (const auto &file : c.files) {
      std::wstring path = FixturePath(file.first);
      CreateDirectoryW(path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
      if (!WriteWide(path, file.second)) return false;
    }
    for (uint32_t size : c.sizes) fprintf(list, "%s\t%u\n", c.files[0].first.c_str(), size);
  }
  return fclose(list) == 0;
}

// Pixels as 0xAARRGGBB, top row first.
struct Pixels {
  UINT width = 0, height = 0;
  std::vector<uint32_t> argb;
};

// ecgconv's thumbnail of `picture` at `size`, read through WIC's own PNG decoder.
Pixels EcgconvThumbnail(const std::string &picture, uint32_t size) {
  Pixels pixels;
  const std::wstring path = FixturePath(picture + "." + std::to_string(size) + ".png");
  Com<IWICImagingFactory> factory;
  EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                             factory.Out()),
            S_OK);
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICFormatConverter> converter;
  if (!factory.p ||
      FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(&pixels.width, &pixels.height))) {
    ADD_FAILURE() << "no ecgconv thumbnail of " << picture << " at " << size << " (made by the test's script)";
    return Pixels();
  }
  pixels.argb.resize(static_cast<size_t>(pixels.width) * pixels.height);
  EXPECT_EQ(converter->CopyPixels(nullptr, pixels.width * 4, static_cast<UINT>(pixels.argb.size() * 4),
                                  reinterpret_cast<BYTE *>(pixels.argb.data())),
            S_OK);
  return pixels;
}

// `width` x `height` pixels of `dc` from (x, y), as a 32-bit DIB holds them.
Pixels ReadBack(HDC dc, int x, int y, UINT width, UINT height) {
  Pixels pixels;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP copy = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ before = SelectObject(memory, copy);
  EXPECT_TRUE(BitBlt(memory, 0, 0, static_cast<int>(width), static_cast<int>(height), dc, x, y, SRCCOPY));
  GdiFlush();
  pixels.width = width;
  pixels.height = height;
  pixels.argb.assign(static_cast<uint32_t *>(bits), static_cast<uint32_t *>(bits) + width * height);
  SelectObject(memory, before);
  DeleteDC(memory);
  DeleteObject(copy);
  return pixels;
}

// The pixels of the bitmap a thumbnail handler gave: a 32-bit DIB section.
Pixels BitmapPixels(HBITMAP bitmap) {
  DIBSECTION section = {};
  EXPECT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<int>(sizeof section)) << "not a DIB section";
  EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ before = SelectObject(dc, bitmap);
  Pixels pixels = ReadBack(dc, 0, 0, static_cast<UINT>(section.dsBm.bmWidth), static_cast<UINT>(section.dsBm.bmHeight));
  SelectObject(dc, before);
  DeleteDC(dc);
  return pixels;
}

// The colours alone: a bitmap's fourth byte is no colour.
void ExpectSameColours(const Pixels &got, const Pixels &expected, const std::string &what) {
  ASSERT_EQ(got.width, expected.width) << what;
  ASSERT_EQ(got.height, expected.height) << what;
  for (size_t i = 0; i < got.argb.size(); ++i) {
    ASSERT_EQ(got.argb[i] & 0xFFFFFF, expected.argb[i] & 0xFFFFFF)
        << what << ": pixel " << i % got.width << "," << i / got.width;
  }
}

// The class the shell finds in `slot` of .ecg's shell extensions.
CLSID SlotClass(const wchar_t *slot) {
  wchar_t text[64] = L"";
  DWORD bytes = sizeof text;
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, slot, nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes), ERROR_SUCCESS)
      << "no handler in .ecg's slot";
  CLSIDFromString(text, &clsid);
  return clsid;
}

// The ways the shell hands a handler its file, as `handler` takes them.
enum class Route { kItem, kFile };

HRESULT InitializeWith(IUnknown *handler, Route route, const std::wstring &path) {
  if (route == Route::kFile) {
    Com<IInitializeWithFile> with_file;
    HRESULT result = handler->QueryInterface(__uuidof(IInitializeWithFile), with_file.Out());
    return FAILED(result) ? result : with_file->Initialize(path.c_str(), STGM_READ);
  }
  Com<IShellItem> item;
  HRESULT result = SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, item.Out());
  if (FAILED(result)) return result;
  Com<IInitializeWithItem> with_item;
  result = handler->QueryInterface(__uuidof(IInitializeWithItem), with_item.Out());
  return FAILED(result) ? result : with_item->Initialize(item.p, STGM_READ);
}

class ExplorerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fixtures.empty()) << "run with --fixtures DIR (see the top of this file)";
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { CoUninitialize(); }

  HRESULT NewThumbnailProvider(IThumbnailProvider **provider) {
    return CoCreateInstance(SlotClass(kThumbnailSlot), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IThumbnailProvider),
                            reinterpret_cast<void **>(provider));
  }
  HRESULT NewPreviewHandler(IPreviewHandler **handler) {
    return CoCreateInstance(SlotClass(kPreviewSlot), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IPreviewHandler),
                            reinterpret_cast<void **>(handler));
  }
};

std::wstring RegistryText(const std::wstring &key, const wchar_t *name) {
  wchar_t text[MAX_PATH + 1] = L"";
  DWORD bytes = sizeof text - sizeof(wchar_t);
  LONG status = RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes);
  EXPECT_EQ(status, ERROR_SUCCESS) << std::string(key.begin(), key.end());
  return text;
}

std::wstring GuidString(const GUID &guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

TEST_F(ExplorerTest, HandlersAreRegisteredForEcgFiles) {
  EXPECT_TRUE(SlotClass(kThumbnailSlot) == CLSID_VemlotThumbnailProvider);
  EXPECT_TRUE(SlotClass(kPreviewSlot) == CLSID_VemlotPreviewHandler);
  for (const CLSID &clsid : {CLSID_VemlotThumbnailProvider, CLSID_VemlotPreviewHandler}) {
    const std::wstring key = L"CLSID\\" + GuidString(clsid);
    const std::wstring module = RegistryText(key + L"\\InprocServer32", nullptr);
    EXPECT_NE(GetFileAttributesW(module.c_str()), INVALID_FILE_ATTRIBUTES) << "the registered module is not there";
    EXPECT_EQ(module.substr(module.rfind(L'\\') + 1), L"VemlotExplorer.dll");
    EXPECT_EQ(RegistryText(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  }
  // The shell runs a thumbnail handler that takes no stream only in its own
  // process, and only when the handler opts out of the isolated one.
  DWORD isolation = 0, bytes = sizeof isolation;
  EXPECT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidString(CLSID_VemlotThumbnailProvider)).c_str(),
                         L"DisableProcessIsolation", RRF_RT_REG_DWORD, nullptr, &isolation, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(isolation, 1u);
  // The preview runs in Windows' surrogate of the handler's own bitness.
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  EXPECT_EQ(RegistryText(L"CLSID\\" + GuidString(CLSID_VemlotPreviewHandler), L"AppID"),
            wow64 ? L"{534A1E02-D58F-44f0-B58B-36CBED287C7C}" : L"{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}");
  wchar_t name[128] = L"";
  bytes = sizeof name;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers",
                         GuidString(CLSID_VemlotPreviewHandler).c_str(), RRF_RT_REG_SZ, nullptr, name, &bytes),
            ERROR_SUCCESS)
      << "not in Windows' list of preview handlers";
}

// Path in, bitmap out, whichever way the shell hands the file over: every
// pixel ecgconv's thumbnail's.
TEST_F(ExplorerTest, ThumbnailsAreEcgconvThumbnails) {
  for (const Case &c : Cases()) {
    const std::wstring path = FixturePath(c.files[0].first);
    for (uint32_t size : c.sizes) {
      const Pixels expected = EcgconvThumbnail(c.files[0].first, size);
      for (Route route : {Route::kItem, Route::kFile}) {
        const std::string what = std::string(c.what) + " at " + std::to_string(size) +
                                 (route == Route::kItem ? ", from the item" : ", from the file");
        Com<IThumbnailProvider> provider;
        ASSERT_EQ(NewThumbnailProvider(&provider), S_OK);
        ASSERT_EQ(InitializeWith(provider.p, route, path), S_OK) << what;
        HBITMAP bitmap = nullptr;
        WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
        ASSERT_EQ(provider->GetThumbnail(size, &bitmap, &alpha), S_OK) << what;
        EXPECT_EQ(alpha, WTSAT_RGB) << what;
        ExpectSameColours(BitmapPixels(bitmap), expected, what);
        DeleteObject(bitmap);
      }
    }
  }
}

// A stream carries no folder, so no palette: the handler must not take one,
// or the shell would hand it a stream and the colours would be lost.
TEST_F(ExplorerTest, HandlersTakeNoStream) {
  Com<IThumbnailProvider> provider;
  ASSERT_EQ(NewThumbnailProvider(&provider), S_OK);
  Com<IInitializeWithStream> with_stream;
  EXPECT_EQ(provider->QueryInterface(__uuidof(IInitializeWithStream), with_stream.Out()), E_NOINTERFACE);
  Com<IPreviewHandler> preview;
  ASSERT_EQ(NewPreviewHandler(&preview), S_OK);
  EXPECT_EQ(preview->QueryInterface(__uuidof(IInitializeWithStream), with_stream.Out()), E_NOINTERFACE);
}

// What has no thumbnail gets none, and the shell shows the file's icon.
TEST_F(ExplorerTest, FilesThatAreNoPicturesHaveNoThumbnail) {
  const std::string letter = "This is a letter, not a picture.\r\n";
  struct Refused {
    const char *name;
    Bytes bytes;
  } refused[] = {
      {"refused/letter.ecg", Bytes(letter.begin(), letter.end())},
      {"refused/palette.ecg", ReadWhole(kSamples + "vemlot.EPL")},
      {"refused/empty.ecg", {}},
      {"refused/no pixels.ECG", fixture::Ecg(0, 3, {})},
  };
  for (const Refused &file : refused) {
    const std::wstring path = FixturePath(file.name);
    CreateDirectoryW(FixturePath("refused").c_str(), nullptr);
    ASSERT_TRUE(WriteWide(path, file.bytes));
    Com<IThumbnailProvider> provider;
    ASSERT_EQ(NewThumbnailProvider(&provider), S_OK);
    ASSERT_EQ(InitializeWith(provider.p, Route::kFile, path), S_OK);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    WTS_ALPHATYPE alpha = WTSAT_RGB;
    EXPECT_TRUE(FAILED(provider->GetThumbnail(256, &bitmap, &alpha))) << file.name;
    EXPECT_EQ(bitmap, nullptr) << file.name;
  }
  // A name that is gone by the time the thumbnail is asked for.
  Com<IThumbnailProvider> provider;
  ASSERT_EQ(NewThumbnailProvider(&provider), S_OK);
  ASSERT_EQ(InitializeWith(provider.p, Route::kFile, FixturePath("refused/gone.ECG")), S_OK);
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha;
  EXPECT_EQ(provider->GetThumbnail(256, &bitmap, &alpha), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(ExplorerTest, InitializedOnceBeforeUse) {
  Com<IThumbnailProvider> provider;
  ASSERT_EQ(NewThumbnailProvider(&provider), S_OK);
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha;
  EXPECT_EQ(provider->GetThumbnail(256, &bitmap, &alpha), E_UNEXPECTED);
  const std::wstring path = FixturePath("sample/vemlot.ECG");
  ASSERT_EQ(InitializeWith(provider.p, Route::kFile, path), S_OK);
  EXPECT_EQ(InitializeWith(provider.p, Route::kItem, path), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
  EXPECT_EQ(provider->GetThumbnail(0, &bitmap, &alpha), E_INVALIDARG);
  Com<IPreviewHandler> preview;
  ASSERT_EQ(NewPreviewHandler(&preview), S_OK);
  EXPECT_EQ(preview->DoPreview(), E_UNEXPECTED);
}

// A host window for the preview pane, painted white, so that whatever the
// handler fails to paint shows. One for all the tests: under Xvfb, with no
// window manager, Wine waits two seconds for each top-level window to go.
class PreviewTest : public ExplorerTest {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = L"VemlotPreviewHost";
    RegisterClassW(&window_class);
    host_ = CreateWindowExW(0, L"VemlotPreviewHost", L"preview host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                            nullptr, window_class.hInstance, nullptr);
  }
  static void TearDownTestSuite() {
    if (host_) DestroyWindow(host_);
    host_ = nullptr;
  }
  void SetUp() override {
    ExplorerTest::SetUp();
    ASSERT_NE(host_, nullptr);
    Pump();
  }

  // Lets every window paint what it has to.
  static void Pump() {
    for (int round = 0; round < 3; ++round) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      Sleep(20);
    }
  }

  // The pane as the screen shows it, over the host's client area at `pane`.
  Pixels Screen(const RECT &pane) {
    Pump();
    HDC dc = GetDC(host_);
    Pixels pixels = ReadBack(dc, pane.left, pane.top, static_cast<UINT>(pane.right - pane.left),
                             static_cast<UINT>(pane.bottom - pane.top));
    ReleaseDC(host_, dc);
    return pixels;
  }

  // `picture` where the pane shows it, centred: the rest is `background`.
  static void ExpectPane(const Pixels &pane, const Pixels &picture, COLORREF background, const std::string &what) {
    const UINT left = (pane.width - picture.width) / 2, top = (pane.height - picture.height) / 2;
    const uint32_t margin = static_cast<uint32_t>(GetRValue(background)) << 16 | GetGValue(background) << 8 |
                            GetBValue(background);
    for (UINT y = 0; y < pane.height; ++y) {
      for (UINT x = 0; x < pane.width; ++x) {
        const bool inside = x >= left && x < left + picture.width && y >= top && y < top + picture.height;
        const uint32_t expected = inside ? picture.argb[(y - top) * picture.width + (x - left)] : margin;
        ASSERT_EQ(pane.argb[y * pane.width + x] & 0xFFFFFF, expected & 0xFFFFFF)
            << what << ": pixel " << x << "," << y << (inside ? " of the picture" : " of the margin");
      }
    }
  }

  static HWND host_;
};

HWND PreviewTest::host_ = nullptr;

// The pane shows the picture in its colours, shrunk to fit by the thumbnails'
// shrinking and centred on the host's background; resized, it fits again.
TEST_F(PreviewTest, ShowsThePictureFittedAndCentred) {
  Com<IPreviewHandler> preview;
  ASSERT_EQ(NewPreviewHandler(&preview), S_OK);
  ASSERT_EQ(InitializeWith(preview.p, Route::kItem, FixturePath("sample/vemlot.ECG")), S_OK);
  Com<IPreviewHandlerVisuals> visuals;
  ASSERT_EQ(preview->QueryInterface(__uuidof(IPreviewHandlerVisuals), visuals.Out()), S_OK);
  const COLORREF background = RGB(10, 20, 30);
  ASSERT_EQ(visuals->SetBackgroundColor(background), S_OK);
  const RECT pane = {20, 10, 320, 260};  // 300 x 250: the sample fits at 300 x 200
  ASSERT_EQ(preview->SetWindow(host_, &pane), S_OK);
  ASSERT_EQ(preview->DoPreview(), S_OK);

  Com<IOleWindow> window;
  ASSERT_EQ(preview->QueryInterface(__uuidof(IOleWindow), window.Out()), S_OK);
  HWND shown = nullptr;
  ASSERT_EQ(window->GetWindow(&shown), S_OK);
  EXPECT_EQ(GetParent(shown), host_);
  EXPECT_TRUE(IsWindowVisible(shown));
  ExpectPane(Screen(pane), EcgconvThumbnail("sample/vemlot.ECG", 300), background, "300 x 250");

  const RECT smaller = {0, 0, 150, 120};  // the sample fits at 150 x 100
  ASSERT_EQ(preview->SetRect(&smaller), S_OK);
  ExpectPane(Screen(smaller), EcgconvThumbnail("sample/vemlot.ECG", 150), background, "150 x 120");

  ASSERT_EQ(preview->Unload(), S_OK);
  EXPECT_FALSE(IsWindow(shown));
}

// A picture smaller than the pane is never enlarged; without colours from the
// host the pane around it is the system's window colour.
TEST_F(PreviewTest, SmallPicturesKeepTheirSize) {
  Com<IPreviewHandler> preview;
  ASSERT_EQ(NewPreviewHandler(&preview), S_OK);
  ASSERT_EQ(InitializeWith(preview.p, Route::kFile, FixturePath("lower/pic.ecg")), S_OK);
  const RECT pane = {0, 0, 100, 100};
  ASSERT_EQ(preview->SetWindow(host_, &pane), S_OK);
  ASSERT_EQ(preview->DoPreview(), S_OK);
  ExpectPane(Screen(pane), EcgconvThumbnail("lower/pic.ecg", 256), GetSysColor(COLOR_WINDOW), "7 x 5 in 100 x 100");
}

TEST_F(PreviewTest, FilesThatAreNoPicturesHaveNoPreview) {
  const std::string letter = "This is a letter, not a picture.\r\n";
  CreateDirectoryW(FixturePath("refused").c_str(), nullptr);
  const std::wstring path = FixturePath("refused/preview letter.ecg");
  ASSERT_TRUE(WriteWide(path, Bytes(letter.begin(), letter.end())));
  Com<IPreviewHandler> preview;
  ASSERT_EQ(NewPreviewHandler(&preview), S_OK);
  ASSERT_EQ(InitializeWith(preview.p, Route::kFile, path), S_OK);
  const RECT pane = {0, 0, 100, 100};
  ASSERT_EQ(preview->SetWindow(host_, &pane), S_OK);
  EXPECT_TRUE(FAILED(preview->DoPreview()));
  Com<IOleWindow> window;
  ASSERT_EQ(preview->QueryInterface(__uuidof(IOleWindow), window.Out()), S_OK);
  HWND shown = nullptr;
  EXPECT_EQ(window->GetWindow(&shown), E_FAIL);
  EXPECT_EQ(shown, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--write-fixtures") == 0 && i + 1 < argc) {
      fixtures = argv[i + 1];
      if (!WriteFixtures()) {
        fprintf(stderr, "explorer_tests: cannot write the fixtures in %s\n", fixtures.c_str());
        return 1;
      }
      return 0;
    }
    if (strcmp(argv[i], "--fixtures") == 0 && i + 1 < argc) fixtures = argv[++i];
  }
  return RUN_ALL_TESTS();
}
