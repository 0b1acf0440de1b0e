#include "WVideo/dshowbase/BaseControlWindow.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace dshowbase {

namespace {

// Posted to the window's own thread when another thread lets it go.
const UINT kDestroyMessage = WM_APP + 0x2E1;

HRESULT NoWindow() { return VFW_E_NOT_CONNECTED; }

}  // namespace

extern "C" IMAGE_DOS_HEADER __ImageBase;

HINSTANCE CBaseWindow::ModuleInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

namespace {

// The window classes this module registered. They are registered under the module's own
// instance (the window procedure lives here, not in the program that loaded us) and given back
// when the module unloads, so no class outlives the code it points at.
class WindowClasses {
 public:
  ~WindowClasses() {
    for (const std::wstring& name : m_names) UnregisterClassW(name.c_str(), CBaseWindow::ModuleInstance());
  }
  // Runs in a filter's constructor under COM creation, so nothing may be thrown out of it:
  // the lock and the name's copy fail as a result instead.
  HRESULT Register(const WNDCLASSW& wc) {
    try {
      std::lock_guard<std::mutex> hold(m_lock);
      WNDCLASSW existing;
      if (GetClassInfoW(wc.hInstance, wc.lpszClassName, &existing)) return S_OK;
      // Room for the name before the class exists: a registered class is always recorded.
      std::wstring name(wc.lpszClassName);
      m_names.reserve(m_names.size() + 1);
      if (!RegisterClassW(&wc)) return GetLastError() == ERROR_CLASS_ALREADY_EXISTS ? S_OK : E_FAIL;
      m_names.push_back(std::move(name));
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  std::mutex m_lock;
  std::vector<std::wstring> m_names;
};

WindowClasses& Classes() {
  static WindowClasses classes;
  return classes;
}

}  // namespace

// ---- CBaseWindow ----

CBaseWindow::~CBaseWindow() { DoneWithWindow(); }

HRESULT CBaseWindow::PrepareWindow() {
  if (m_hwnd) return S_OK;
  DWORD classStyles = 0, windowStyles = 0, extended = 0;
  const wchar_t* className = GetClassWindowStyles(&classStyles, &windowStyles, &extended);
  if (!className) return E_FAIL;
  HINSTANCE instance = ModuleInstance();
  WNDCLASSW wc = {};
  wc.style = classStyles;
  wc.lpfnWndProc = &CBaseWindow::WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  wc.lpszClassName = className;
  HRESULT registered = Classes().Register(wc);
  if (FAILED(registered)) return registered;
  m_thread = GetCurrentThreadId();
  m_hwnd = CreateWindowExW(extended, className, L"", windowStyles, CW_USEDEFAULT, CW_USEDEFAULT, 320, 240,
                           nullptr, nullptr, instance, this);
  return m_hwnd ? S_OK : E_FAIL;
}

HRESULT CBaseWindow::DoneWithWindow() {
  HWND hwnd = m_hwnd;
  if (!hwnd) return S_OK;
  m_hwnd = nullptr;
  // The object is going: the window must not call back into it.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (GetCurrentThreadId() == m_thread)
    DestroyWindow(hwnd);
  else
    PostMessageW(hwnd, kDestroyMessage, 0, 0);
  return S_OK;
}

LRESULT CBaseWindow::OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    OnClose();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

BOOL CBaseWindow::OnClose() {
  if (m_hwnd) ShowWindow(m_hwnd, SW_HIDE);
  return TRUE;
}

LRESULT CALLBACK CBaseWindow::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)cs->lpCreateParams);
  }
  if (message == kDestroyMessage) {
    DestroyWindow(hwnd);
    return 0;
  }
  CBaseWindow* self = reinterpret_cast<CBaseWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) return self->OnReceiveMessage(hwnd, message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- CBaseControlWindow ----

CBaseControlWindow::CBaseControlWindow(IBaseFilter* filter, CRITICAL_SECTION* lock, const wchar_t* name,
                                       IUnknown* owner, HRESULT*)
    : CUnknown(name, owner), m_filter(filter), m_lock(lock) {}

CBaseControlWindow::~CBaseControlWindow() {}

HRESULT CBaseControlWindow::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IVideoWindow || riid == IID_IDispatch) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseControlWindow::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

#define DSB_WINDOW_OR_FAIL()          \
  HWND hwnd = GetWindowHWND();        \
  if (!hwnd) return NoWindow()

STDMETHODIMP CBaseControlWindow::put_Caption(BSTR caption) {
  DSB_WINDOW_OR_FAIL();
  return SetWindowTextW(hwnd, caption ? caption : L"") ? S_OK : E_FAIL;
}

STDMETHODIMP CBaseControlWindow::get_Caption(BSTR* caption) {
  if (!caption) return E_POINTER;
  DSB_WINDOW_OR_FAIL();
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  *caption = SysAllocString(text);
  return *caption ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseControlWindow::put_WindowStyle(LONG style) {
  DSB_WINDOW_OR_FAIL();
  // These would break the window's role as a top-level video window.
  if (style & (WS_DISABLED | WS_ICONIC | WS_MAXIMIZE | WS_MINIMIZE | WS_HSCROLL | WS_VSCROLL)) return E_INVALIDARG;
  SetWindowLongW(hwnd, GWL_STYLE, style);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_WindowStyle(LONG* style) {
  if (!style) return E_POINTER;
  DSB_WINDOW_OR_FAIL();
  *style = GetWindowLongW(hwnd, GWL_STYLE);
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_WindowStyleEx(LONG style) {
  DSB_WINDOW_OR_FAIL();
  SetWindowLongW(hwnd, GWL_EXSTYLE, style);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_WindowStyleEx(LONG* style) {
  if (!style) return E_POINTER;
  DSB_WINDOW_OR_FAIL();
  *style = GetWindowLongW(hwnd, GWL_EXSTYLE);
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_AutoShow(LONG autoShow) {
  if (autoShow != OATRUE && autoShow != OAFALSE) return E_INVALIDARG;
  m_autoShow = autoShow;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_AutoShow(LONG* autoShow) {
  if (!autoShow) return E_POINTER;
  *autoShow = m_autoShow;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_WindowState(LONG state) {
  DSB_WINDOW_OR_FAIL();
  ShowWindow(hwnd, (int)state);
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_WindowState(LONG* state) {
  if (!state) return E_POINTER;
  DSB_WINDOW_OR_FAIL();
  if (!IsWindowVisible(hwnd))
    *state = SW_HIDE;
  else if (IsIconic(hwnd))
    *state = SW_MINIMIZE;
  else if (IsZoomed(hwnd))
    *state = SW_MAXIMIZE;
  else
    *state = SW_SHOW;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_BackgroundPalette(LONG* value) {
  if (!value) return E_POINTER;
  *value = OAFALSE;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_Visible(LONG visible) {
  if (visible != OATRUE && visible != OAFALSE) return E_INVALIDARG;
  DSB_WINDOW_OR_FAIL();
  ShowWindow(hwnd, visible == OATRUE ? SW_SHOWNORMAL : SW_HIDE);
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_Visible(LONG* visible) {
  if (!visible) return E_POINTER;
  DSB_WINDOW_OR_FAIL();
  *visible = IsWindowVisible(hwnd) ? OATRUE : OAFALSE;
  return S_OK;
}

HRESULT CBaseControlWindow::GetRect(RECT* r) {
  HWND hwnd = GetWindowHWND();
  if (!hwnd) return NoWindow();
  GetWindowRect(hwnd, r);
  HWND parent = GetParent(hwnd);
  if (parent) MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(r), 2);
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  DSB_WINDOW_OR_FAIL();
  if (width < 0 || height < 0) return E_INVALIDARG;
  return SetWindowPos(hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE) ? S_OK : E_FAIL;
}

STDMETHODIMP CBaseControlWindow::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  RECT r;
  HRESULT hr = GetRect(&r);
  if (FAILED(hr)) return hr;
  *left = r.left;
  *top = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  DSB_WINDOW_OR_FAIL();
  WINDOWPLACEMENT wp = {};
  wp.length = sizeof(wp);
  if (!GetWindowPlacement(hwnd, &wp)) return E_FAIL;
  *left = wp.rcNormalPosition.left;
  *top = wp.rcNormalPosition.top;
  *width = wp.rcNormalPosition.right - wp.rcNormalPosition.left;
  *height = wp.rcNormalPosition.bottom - wp.rcNormalPosition.top;
  return S_OK;
}

#define DSB_POSITION_PUT(field)                                   \
  LONG l, t, w, h;                                                \
  HRESULT hr = GetWindowPosition(&l, &t, &w, &h);                 \
  if (FAILED(hr)) return hr;                                      \
  field;                                                          \
  return SetWindowPosition(l, t, w, h)

STDMETHODIMP CBaseControlWindow::put_Left(LONG left) { DSB_POSITION_PUT(l = left); }
STDMETHODIMP CBaseControlWindow::put_Top(LONG top) { DSB_POSITION_PUT(t = top); }
STDMETHODIMP CBaseControlWindow::put_Width(LONG width) { DSB_POSITION_PUT(w = width); }
STDMETHODIMP CBaseControlWindow::put_Height(LONG height) { DSB_POSITION_PUT(h = height); }

#define DSB_POSITION_GET(out, field)                              \
  if (!out) return E_POINTER;                                     \
  LONG l, t, w, h;                                                \
  HRESULT hr = GetWindowPosition(&l, &t, &w, &h);                 \
  if (FAILED(hr)) return hr;                                      \
  *out = field;                                                   \
  return S_OK

STDMETHODIMP CBaseControlWindow::get_Left(LONG* left) { DSB_POSITION_GET(left, l); }
STDMETHODIMP CBaseControlWindow::get_Top(LONG* top) { DSB_POSITION_GET(top, t); }
STDMETHODIMP CBaseControlWindow::get_Width(LONG* width) { DSB_POSITION_GET(width, w); }
STDMETHODIMP CBaseControlWindow::get_Height(LONG* height) { DSB_POSITION_GET(height, h); }

STDMETHODIMP CBaseControlWindow::put_Owner(OAHWND owner) {
  DSB_WINDOW_OR_FAIL();
  HWND parent = (HWND)owner;
  if (parent && !IsWindow(parent)) return E_INVALIDARG;
  m_owner = owner;
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  style = parent ? (style & ~WS_POPUP) | WS_CHILD : (style & ~WS_CHILD);
  SetWindowLongW(hwnd, GWL_STYLE, style);
  SetParent(hwnd, parent);
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_Owner(OAHWND* owner) {
  if (!owner) return E_POINTER;
  *owner = m_owner;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_MessageDrain(OAHWND drain) {
  if (drain && !IsWindow((HWND)drain)) return E_INVALIDARG;
  m_drain = drain;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_MessageDrain(OAHWND* drain) {
  if (!drain) return E_POINTER;
  *drain = m_drain;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_BorderColor(LONG* color) {
  if (!color) return E_POINTER;
  *color = m_borderColor;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_BorderColor(LONG color) {
  m_borderColor = color;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_FullScreenMode(LONG* mode) {
  if (!mode) return E_POINTER;
  *mode = OAFALSE;
  return E_NOTIMPL;
}

STDMETHODIMP CBaseControlWindow::SetWindowForeground(LONG focus) {
  if (focus != OATRUE && focus != OAFALSE) return E_INVALIDARG;
  DSB_WINDOW_OR_FAIL();
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | (focus == OATRUE ? 0 : SWP_NOACTIVATE));
  if (focus == OATRUE) SetForegroundWindow(hwnd);
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::HideCursor(LONG hide) {
  m_cursorHidden = hide == OATRUE;
  return S_OK;
}

STDMETHODIMP CBaseControlWindow::IsCursorHidden(LONG* hidden) {
  if (!hidden) return E_POINTER;
  *hidden = m_cursorHidden ? OATRUE : OAFALSE;
  return S_OK;
}

}  // namespace dshowbase
