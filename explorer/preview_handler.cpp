#include "explorer/preview_handler.h"

#include <ocidl.h>
#include <oleidl.h>
#include <propsys.h>
#include <shobjidl.h>

#include <exception>

#include "com/com_object.h"
#include "explorer/colour_bitmap.h"
#include "explorer/item_path.h"
#include "explorer/picture_file.h"
#include "imaging/thumbnail.h"

namespace {

const wchar_t kWindowClass[] = L"VemlotPreviewWindow";

template <typename T>
void ReleaseAndClear(T **pointer) {
  if (*pointer) (*pointer)->Release();
  *pointer = nullptr;
}

class PreviewHandler : public ComObject<IPreviewHandler, IInitializeWithItem, IInitializeWithFile, IObjectWithSite,
                                        IOleWindow, IPreviewHandlerVisuals> {
 public:
  ~PreviewHandler() override {
    Unload();
    ReleaseAndClear(&frame_);
    ReleaseAndClear(&site_);
  }

  HRESULT STDMETHODCALLTYPE Initialize(IShellItem *item, DWORD) override { return path_.FromItem(item); }
  HRESULT STDMETHODCALLTYPE Initialize(LPCWSTR path, DWORD) override { return path_.FromFile(path); }

  // IPreviewHandler
  HRESULT STDMETHODCALLTYPE SetWindow(HWND parent, const RECT *rect) override {
    if (!parent || !rect) return E_INVALIDARG;
    parent_ = parent;
    rect_ = *rect;
    if (window_) {
      SetParent(window_, parent_);
      Place();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRect(const RECT *rect) override {
    if (!rect) return E_INVALIDARG;
    rect_ = *rect;
    if (window_) Place();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DoPreview() override {
    if (path_.path().empty() || !parent_) return E_UNEXPECTED;
    if (window_) return S_OK;
    HRESULT result = ReadPictureFile(path_.path(), &picture_);
    if (FAILED(result)) return result;
    if (picture_.width == 0 || picture_.height == 0) {
      EcgFreePicture(&picture_);
      return E_FAIL;
    }
    if (!RegisterWindowClass()) return LastError();
    window_ = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_CLIPSIBLINGS, rect_.left, rect_.top,
                              rect_.right - rect_.left, rect_.bottom - rect_.top, parent_, nullptr, ThisModule(), this);
    if (!window_) {
      result = LastError();
      EcgFreePicture(&picture_);
      return result;
    }
    Fit();
    ShowWindow(window_, SW_SHOWNA);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unload() override {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    if (shown_) DeleteObject(shown_);
    shown_ = nullptr;
    EcgFreePicture(&picture_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFocus() override {
    if (window_) ::SetFocus(window_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryFocus(HWND *focus) override {
    if (!focus) return E_INVALIDARG;
    *focus = GetFocus();
    return *focus ? S_OK : LastError();
  }
  // The pane takes no keys of its own: the host's frame gets them all.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG *message) override {
    return frame_ ? frame_->TranslateAccelerator(message) : S_FALSE;
  }

  // IObjectWithSite
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown *site) override {
    ReleaseAndClear(&frame_);
    ReleaseAndClear(&site_);
    site_ = site;
    if (site_) {
      site_->AddRef();
      site_->QueryInterface(__uuidof(IPreviewHandlerFrame), reinterpret_cast<void **>(&frame_));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSite(REFIID iid, void **site) override {
    if (!site) return E_POINTER;
    *site = nullptr;
    return site_ ? site_->QueryInterface(iid, site) : E_FAIL;
  }

  // IOleWindow
  HRESULT STDMETHODCALLTYPE GetWindow(HWND *window) override {
    if (!window) return E_INVALIDARG;
    *window = window_;
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IPreviewHandlerVisuals: the picture shows no text, so only the
  // background is taken.
  HRESULT STDMETHODCALLTYPE SetBackgroundColor(COLORREF colour) override {
    background_ = colour;
    has_background_ = true;
    if (window_) InvalidateRect(window_, nullptr, FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFont(const LOGFONTW *) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextColor(COLORREF) override { return S_OK; }

 private:
  static HRESULT LastError() {
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }

  static bool RegisterWindowClass() {
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(ThisModule(), kWindowClass, &existing)) return true;
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProcedure;
    window_class.hInstance = ThisModule();
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      // Known from here on, before CreateWindowExW returns: the first WM_SIZE
      // comes while it runs.
      auto *created = static_cast<PreviewHandler *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
      created->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto *handler = reinterpret_cast<PreviewHandler *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_ERASEBKGND:
        return 1;  // WM_PAINT paints every pixel
      case WM_SIZE:
        if (handler) handler->Fit();
        return 0;
      case WM_PAINT:
        if (handler) {
          handler->Paint(window);
          return 0;
        }
        break;
      case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void Place() {
    SetWindowPos(window_, nullptr, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The picture shrunk to fit the window as it now is, made when the size
  // changes, not at every paint. Without the memory for it the pane shows
  // its background alone.
  void Fit() {
    RECT client = {};
    GetClientRect(window_, &client);
    if (client.right <= 0 || client.bottom <= 0 || !picture_.height) return;
    PictureSize size = FitPictureSize(picture_.width, picture_.height, static_cast<uint32_t>(client.right),
                                      static_cast<uint32_t>(client.bottom));
    if (shown_ && size.width == shown_width_ && size.height == shown_height_) return;
    if (shown_) DeleteObject(shown_);
    shown_ = nullptr;
    try {
      if (SUCCEEDED(CreateColourBitmap(ShrinkPicture(picture_, size), &shown_))) {
        shown_width_ = size.width;
        shown_height_ = size.height;
      }
    } catch (const std::exception &) {
      shown_ = nullptr;
    }
    InvalidateRect(window_, nullptr, FALSE);
  }

  void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client = {};
    GetClientRect(window, &client);
    HBRUSH background = CreateSolidBrush(has_background_ ? background_ : GetSysColor(COLOR_WINDOW));
    if (!shown_) {
      FillRect(dc, &client, background);
    } else {
      // The picture, centred, and the pane around it, each painted once, so
      // that nothing flickers as the pane is resized.
      const LONG left = (client.right - static_cast<LONG>(shown_width_)) / 2;
      const LONG top = (client.bottom - static_cast<LONG>(shown_height_)) / 2;
      const LONG right = left + static_cast<LONG>(shown_width_), bottom = top + static_cast<LONG>(shown_height_);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ before = SelectObject(source, shown_);
      BitBlt(dc, left, top, right - left, bottom - top, source, 0, 0, SRCCOPY);
      SelectObject(source, before);
      DeleteDC(source);
      const RECT margins[] = {{0, 0, client.right, top},
                              {0, bottom, client.right, client.bottom},
                              {0, top, left, bottom},
                              {right, top, client.right, bottom}};
      for (const RECT &margin : margins) FillRect(dc, &margin, background);
    }
    DeleteObject(background);
    EndPaint(window, &paint);
  }

  ItemPath path_;
  EcgPicture picture_;
  HWND parent_ = nullptr;
  RECT rect_ = {0, 0, 0, 0};
  HWND window_ = nullptr;
  HBITMAP shown_ = nullptr;
  uint32_t shown_width_ = 0, shown_height_ = 0;
  COLORREF background_ = 0;
  bool has_background_ = false;
  IUnknown *site_ = nullptr;
  IPreviewHandlerFrame *frame_ = nullptr;
};

}  // namespace

HRESULT CreatePreviewHandlerFactory(REFIID iid, void **object) {
  return CreateClassFactory<PreviewHandler>(iid, object);
}
