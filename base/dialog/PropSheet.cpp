#include "base/dialog/PropSheet.h"

#include <commctrl.h>
#include <prsht.h>
#include <cstddef>
#include <memory>

#include "base/dialog/PropSheetPage.h"

namespace WBASELIB {

// The sheet header handed to the platform: its first, 40-byte form.
constexpr UINT kSheetHeaderSize =
    offsetof(PROPSHEETHEADERW, pfnCallback) + sizeof(PFNPROPSHEETCALLBACK);
static_assert(kSheetHeaderSize == 40, "sheet header is 40 bytes");

namespace {

bool HasWindow(const PropSheetPage* page) {
  return page && page->GetHwnd() && IsWindow(page->GetHwnd());
}

}  // namespace

PropSheet::PropSheet(HINSTANCE instance, const wchar_t* caption,
                     const std::vector<PropSheetPage*>& pages, HICON icon)
    : m_icon(icon), m_pages(pages), m_instance(instance), m_caption(caption ? caption : L"") {}

PropSheet::~PropSheet() = default;

bool PropSheet::DoModal(HWND parent, bool applyButton, bool contextHelp, uint32_t) {
  if (m_running || m_pages.empty()) return false;
  m_running = true;

  const size_t count = m_pages.size();
  std::unique_ptr<HPROPSHEETPAGE[]> handles(new HPROPSHEETPAGE[count]());
  for (size_t i = 0; i < count; ++i) {
    handles[i] = CreatePropertySheetPageW(
        reinterpret_cast<LPCPROPSHEETPAGEW>(&m_pages[i]->GetPageRecord()));
    if (!handles[i]) {
      for (size_t j = 0; j < i; ++j) DestroyPropertySheetPage(handles[j]);
      m_running = false;
      return false;
    }
    m_pages[i]->SetOwner(this);
  }

  PROPSHEETHEADERW header = {};
  header.dwSize = kSheetHeaderSize;
  header.dwFlags = PSH_MODELESS;
  if (!applyButton) header.dwFlags |= PSH_NOAPPLYNOW;
  if (!contextHelp) header.dwFlags |= PSH_USECALLBACK;
  if (m_icon) header.dwFlags |= PSH_USEHICON;
  header.hwndParent = parent;
  header.hInstance = m_instance;
  header.hIcon = m_icon;
  header.pszCaption = m_caption.c_str();
  header.nPages = static_cast<UINT>(count);
  header.nStartPage = 0;
  header.phpage = handles.get();
  header.pfnCallback = &PropSheet::SheetCallback;

  INT_PTR result = PropertySheetW(&header);
  HWND sheet = reinterpret_cast<HWND>(result);
  if (result == 0 || result == -1) {
    for (PropSheetPage* page : m_pages) page->SetOwner(nullptr);
    m_running = false;
    return false;
  }
  m_hwnd = sheet;

  CenterWindow(sheet, parent);
  if (parent) EnableWindow(parent, FALSE);

  // A closed modeless sheet reports no current page.
  MSG msg;
  while (PropSheet_GetCurrentPageHwnd(sheet)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // leave the quit to the outer loop
      break;
    }
    if (got == -1) break;
    if (!PropSheet_IsDialogMessage(sheet, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  if (parent) EnableWindow(parent, TRUE);
  DestroyWindow(sheet);
  m_hwnd = nullptr;
  m_running = false;
  for (PropSheetPage* page : m_pages) page->SetOwner(nullptr);
  return true;
}

bool PropSheet::ApplyAll() {
  for (PropSheetPage* page : m_pages)
    if (HasWindow(page) && !page->OnOK()) return false;
  return true;
}

void PropSheet::ReinitPages() {
  for (PropSheetPage* page : m_pages)
    if (HasWindow(page)) page->OnInitDialog();
}

void PropSheet::CenterWindow(HWND window, HWND parent) {
  RECT area = {};
  if (parent && IsWindowVisible(parent) && GetWindowRect(parent, &area)) {
    CenterOn(window, &area);
    return;
  }
  area = RECT{};
  HMONITOR monitor = MonitorFromWindow(parent ? parent : window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (monitor && GetMonitorInfoW(monitor, &info)) area = info.rcWork;
  if (IsRectEmpty(&area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  CenterOn(window, &area);
}

void PropSheet::CenterOn(HWND window, const RECT* area) {
  RECT rect;
  if (!window || !area || !GetWindowRect(window, &rect)) return;
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  int x = (area->left + area->right - width) / 2;
  int y = (area->top + area->bottom - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CALLBACK PropSheet::SheetCallback(HWND, UINT message, LPARAM lParam) {
  if (message == PSCB_PRECREATE && lParam) {
    // The extended template carries 0xFFFF after its version word; its style follows the
    // help id and the extended style.
    WORD* words = reinterpret_cast<WORD*>(lParam);
    if (words[1] == 0xFFFF) {
      DWORD* style = reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(lParam) + 12);
      *style &= ~static_cast<DWORD>(DS_CONTEXTHELP);
    } else {
      reinterpret_cast<DLGTEMPLATE*>(lParam)->style &= ~static_cast<DWORD>(DS_CONTEXTHELP);
    }
  }
  return 1;
}

}  // namespace WBASELIB
