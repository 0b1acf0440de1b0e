#include "base/dialog/PropSheetPage.h"

#include <commctrl.h>

#include "base/dialog/PropSheet.h"

namespace WBASELIB {

PropSheetPage::PropSheetPage(HINSTANCE instance, UINT templateId) : Dialog(instance), m_page() {
  m_page.dwSize = sizeof(m_page);
  m_page.dwFlags = 0;
  m_page.hInstance = instance;
  m_page.pszTemplate = MAKEINTRESOURCEW(templateId);
  m_page.pfnDlgProc = &PropSheetPage::StaticDialogProc;
  m_page.lParam = reinterpret_cast<LPARAM>(this);
}

void PropSheetPage::SetModified(bool modified) {
  if (!m_owner || !m_owner->GetHwnd()) return;
  SendMessageW(m_owner->GetHwnd(), modified ? PSM_CHANGED : PSM_UNCHANGED,
               reinterpret_cast<WPARAM>(m_hwnd), 0);
}

INT_PTR CALLBACK PropSheetPage::StaticDialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const PROPSHEETPAGEW* record = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, record ? record->lParam : 0);
  }
  PropSheetPage* self = reinterpret_cast<PropSheetPage*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return 0;
  return self->DialogProc(hwnd, message, wParam, lParam);
}

INT_PTR PropSheetPage::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NOTIFY: {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->code == static_cast<UINT>(PSN_APPLY)) OnOK();
      return FALSE;
    }
    case WM_HELP:
    case WM_INITDIALOG:
      return Dialog::DialogProc(hwnd, message, wParam, lParam);
    case WM_COMMAND:
      // The page never ends the sheet itself: OK and Cancel are ordinary ids here.
      return OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

}  // namespace WBASELIB
