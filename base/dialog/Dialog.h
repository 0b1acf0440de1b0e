// A modal dialog from a dialog template resource, its messages routed to virtual operations.
#pragma once

#include <windows.h>

namespace WBASELIB {

class Dialog {
 public:
  explicit Dialog(HINSTANCE instance);
  virtual ~Dialog();

  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  virtual void OnInitDialog();
  virtual bool OnCommand(WORD id, WORD code);
  virtual bool OnHelp(int controlId);
  // false keeps the dialog open.
  virtual bool OnOK();
  virtual INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // True only when the dialog ended with OK; false while a run is in progress, when the
  // template cannot be shown, or on any other end.
  bool DoModal(UINT templateId, HWND parent);

  static INT_PTR CALLBACK StaticDialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                           LPARAM lParam);

  // Operations on the control of that id in this dialog.
  int GetItemInt(int id) const;  // signed; 0 when the text is not a number
  void SetItemInt(int id, int value);
  // The buffer, or null when the text is empty or cannot be read.
  wchar_t* GetItemTextW(int id, wchar_t* buffer, int size) const;
  char* GetItemTextA(int id, char* buffer, int size) const;
  void SetItemTextW(int id, const wchar_t* text);
  void SetItemTextA(int id, const char* text);
  bool IsChecked(int id) const;
  void SetCheck(int id, bool checked);
  void EnableItem(int id, bool enable);
  void AddComboString(int id, const wchar_t* text);
  void SetComboSel(int id, int index);

  HINSTANCE GetInstance() const { return m_instance; }
  // Set at initialisation and kept after the run ends.
  HWND GetHwnd() const { return m_hwnd; }
  bool IsRunning() const { return m_running; }

 protected:
  HINSTANCE m_instance;
  HWND m_hwnd = nullptr;
  bool m_running = false;
};

}  // namespace WBASELIB
