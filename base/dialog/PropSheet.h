// A set of pages shown as a property sheet, run with a message loop of its own.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace WBASELIB {

class PropSheetPage;

class PropSheet {
 public:
  // Copies the list (the pages are not owned) and the caption.
  PropSheet(HINSTANCE instance, const wchar_t* caption, const std::vector<PropSheetPage*>& pages,
            HICON icon);
  virtual ~PropSheet();

  PropSheet(const PropSheet&) = delete;
  PropSheet& operator=(const PropSheet&) = delete;

  // Runs until the sheet is closed; false while already running or when it cannot be shown.
  bool DoModal(HWND parent, bool applyButton, bool contextHelp, uint32_t reserved = 0);
  // OnOK of every page that has a window, in order, until one refuses.
  bool ApplyAll();
  void ReinitPages();
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  HWND GetHwnd() const { return m_hwnd; }

  static void CenterWindow(HWND window, HWND parent);
  static void CenterOn(HWND window, const RECT* area);
  // Drops the context-help button from the sheet's template.
  static int CALLBACK SheetCallback(HWND hwnd, UINT message, LPARAM lParam);

 private:
  HICON m_icon;
  std::vector<PropSheetPage*> m_pages;
  HINSTANCE m_instance;
  std::wstring m_caption;
  HWND m_hwnd = nullptr;
  bool m_running = false;
};

}  // namespace WBASELIB
