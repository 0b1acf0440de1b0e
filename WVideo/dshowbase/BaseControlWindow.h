// Our window base for renderers: a top-level window made by the owning thread, and the
// IVideoWindow object over it. The derived class names the window class and its styles.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "WVideo/dshowbase/DShowUnknown.h"

namespace dshowbase {

class CBaseWindow {
 public:
  CBaseWindow() = default;
  virtual ~CBaseWindow();
  CBaseWindow(const CBaseWindow&) = delete;
  CBaseWindow& operator=(const CBaseWindow&) = delete;

  // Registers the class (once) and creates the window, hidden. Called by derived constructors
  // once their overrides are in place.
  HRESULT PrepareWindow();
  // Destroys the window (from its own thread, or by a message posted to that thread).
  HRESULT DoneWithWindow();
  HWND GetWindowHWND() const { return m_hwnd; }
  // The module this code is linked into; its window classes are registered under it.
  static HINSTANCE ModuleInstance();

  // Class name in *className; null when a pointer is null.
  virtual const wchar_t* GetClassWindowStyles(DWORD* classStyles, DWORD* windowStyles, DWORD* extendedStyles) = 0;
  virtual LRESULT OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Default close handling: the window is hidden, not destroyed.
  virtual BOOL OnClose();

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND m_hwnd = nullptr;
  DWORD m_thread = 0;
};

class CBaseControlWindow : public CUnknown, public CBaseWindow, public IVideoWindow {
 public:
  // filter: the renderer the window belongs to (not referenced); lock: its interface lock.
  CBaseControlWindow(IBaseFilter* filter, CRITICAL_SECTION* lock, const wchar_t* name, IUnknown* owner,
                     HRESULT* result);
  ~CBaseControlWindow() override;

  DSHOWBASE_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IDispatch: no type information.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IVideoWindow
  STDMETHODIMP put_Caption(BSTR caption) override;
  STDMETHODIMP get_Caption(BSTR* caption) override;
  STDMETHODIMP put_WindowStyle(LONG style) override;
  STDMETHODIMP get_WindowStyle(LONG* style) override;
  STDMETHODIMP put_WindowStyleEx(LONG style) override;
  STDMETHODIMP get_WindowStyleEx(LONG* style) override;
  STDMETHODIMP put_AutoShow(LONG autoShow) override;
  STDMETHODIMP get_AutoShow(LONG* autoShow) override;
  STDMETHODIMP put_WindowState(LONG state) override;
  STDMETHODIMP get_WindowState(LONG* state) override;
  STDMETHODIMP put_BackgroundPalette(LONG) override { return S_OK; }
  STDMETHODIMP get_BackgroundPalette(LONG* value) override;
  STDMETHODIMP put_Visible(LONG visible) override;
  STDMETHODIMP get_Visible(LONG* visible) override;
  STDMETHODIMP put_Left(LONG left) override;
  STDMETHODIMP get_Left(LONG* left) override;
  STDMETHODIMP put_Width(LONG width) override;
  STDMETHODIMP get_Width(LONG* width) override;
  STDMETHODIMP put_Top(LONG top) override;
  STDMETHODIMP get_Top(LONG* top) override;
  STDMETHODIMP put_Height(LONG height) override;
  STDMETHODIMP get_Height(LONG* height) override;
  STDMETHODIMP put_Owner(OAHWND owner) override;
  STDMETHODIMP get_Owner(OAHWND* owner) override;
  STDMETHODIMP put_MessageDrain(OAHWND drain) override;
  STDMETHODIMP get_MessageDrain(OAHWND* drain) override;
  STDMETHODIMP get_BorderColor(LONG* color) override;
  STDMETHODIMP put_BorderColor(LONG color) override;
  STDMETHODIMP get_FullScreenMode(LONG* mode) override;
  STDMETHODIMP put_FullScreenMode(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP SetWindowForeground(LONG focus) override;
  STDMETHODIMP NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  STDMETHODIMP SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
  STDMETHODIMP GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHODIMP GetMinIdealImageSize(LONG*, LONG*) override { return VFW_E_WRONG_STATE; }
  STDMETHODIMP GetMaxIdealImageSize(LONG*, LONG*) override { return VFW_E_WRONG_STATE; }
  STDMETHODIMP GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHODIMP HideCursor(LONG hide) override;
  STDMETHODIMP IsCursorHidden(LONG* hidden) override;

 protected:
  IBaseFilter* m_filter;
  CRITICAL_SECTION* m_lock;

 private:
  HRESULT GetRect(RECT* r);
  LONG m_autoShow = OATRUE;
  LONG m_borderColor = 0;
  OAHWND m_owner = 0;
  OAHWND m_drain = 0;
  bool m_cursorHidden = false;
};

}  // namespace dshowbase
