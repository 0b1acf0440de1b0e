#include "base/dialog/Dialog.h"

namespace WBASELIB {

Dialog::Dialog(HINSTANCE instance) : m_instance(instance) {}
Dialog::~Dialog() = default;

void Dialog::OnInitDialog() {}
bool Dialog::OnCommand(WORD, WORD) { return false; }
bool Dialog::OnHelp(int) { return false; }
bool Dialog::OnOK() { return true; }

bool Dialog::DoModal(UINT templateId, HWND parent) {
  if (m_running) return false;
  m_hwnd = nullptr;
  m_running = true;
  INT_PTR result = DialogBoxParamW(m_instance, MAKEINTRESOURCEW(templateId), parent,
                                   &Dialog::StaticDialogProc, reinterpret_cast<LPARAM>(this));
  m_running = false;
  return result == IDOK;
}

INT_PTR CALLBACK Dialog::StaticDialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
  Dialog* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return 0;
  return self->DialogProc(hwnd, message, wParam, lParam);
}

INT_PTR Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_HELP: {
      const HELPINFO* help = reinterpret_cast<const HELPINFO*>(lParam);
      return help && OnHelp(help->iCtrlId) ? TRUE : FALSE;
    }
    case WM_INITDIALOG:
      m_hwnd = hwnd;
      OnInitDialog();
      return TRUE;
    case WM_COMMAND: {
      WORD id = LOWORD(wParam);
      if (id == IDOK) {
        if (!OnOK()) return FALSE;
        EndDialog(hwnd, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(hwnd, 0);
        return TRUE;
      }
      return OnCommand(id, HIWORD(wParam)) ? TRUE : FALSE;
    }
    default:
      return FALSE;
  }
}

int Dialog::GetItemInt(int id) const {
  BOOL ok = FALSE;
  int value = static_cast<int>(GetDlgItemInt(m_hwnd, id, &ok, TRUE));
  return ok ? value : 0;
}

void Dialog::SetItemInt(int id, int value) { SetDlgItemInt(m_hwnd, id, value, TRUE); }

wchar_t* Dialog::GetItemTextW(int id, wchar_t* buffer, int size) const {
  if (!buffer || size <= 0) return nullptr;
  buffer[0] = 0;
  return GetDlgItemTextW(m_hwnd, id, buffer, size) > 0 ? buffer : nullptr;
}

char* Dialog::GetItemTextA(int id, char* buffer, int size) const {
  if (!buffer || size <= 0) return nullptr;
  buffer[0] = 0;
  return GetDlgItemTextA(m_hwnd, id, buffer, size) > 0 ? buffer : nullptr;
}

void Dialog::SetItemTextW(int id, const wchar_t* text) { SetDlgItemTextW(m_hwnd, id, text); }
void Dialog::SetItemTextA(int id, const char* text) { SetDlgItemTextA(m_hwnd, id, text); }

bool Dialog::IsChecked(int id) const { return IsDlgButtonChecked(m_hwnd, id) == BST_CHECKED; }

void Dialog::SetCheck(int id, bool checked) {
  CheckDlgButton(m_hwnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void Dialog::EnableItem(int id, bool enable) { EnableWindow(GetDlgItem(m_hwnd, id), enable); }

void Dialog::AddComboString(int id, const wchar_t* text) {
  SendDlgItemMessageW(m_hwnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void Dialog::SetComboSel(int id, int index) {
  SendDlgItemMessageW(m_hwnd, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

}  // namespace WBASELIB
