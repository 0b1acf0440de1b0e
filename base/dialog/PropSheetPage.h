// A dialog that serves as one page of a property sheet.
#pragma once

#include <windows.h>
#include <prsht.h>
#include <cstddef>

#include "base/dialog/Dialog.h"

namespace WBASELIB {

class PropSheet;

// The page record handed to the platform: the 48-byte form with header title and subtitle.
static_assert(sizeof(PROPSHEETPAGEW_V2) == 48, "page record is 48 bytes");
static_assert(offsetof(PROPSHEETPAGEW_V2, pfnDlgProc) == 24 &&
                  offsetof(PROPSHEETPAGEW_V2, lParam) == 28, "page record layout");

class PropSheetPage : public Dialog {
 public:
  PropSheetPage(HINSTANCE instance, UINT templateId);

  INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

  // Tells the owning sheet whether this page has unapplied changes.
  void SetModified(bool modified);
  void SetOwner(PropSheet* owner) { m_owner = owner; }
  PropSheet* GetOwner() const { return m_owner; }
  const PROPSHEETPAGEW_V2& GetPageRecord() const { return m_page; }

  // Takes the object from the page record that comes with WM_INITDIALOG.
  static INT_PTR CALLBACK StaticDialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                           LPARAM lParam);

 private:
  PROPSHEETPAGEW_V2 m_page;
  PropSheet* m_owner = nullptr;
};

}  // namespace WBASELIB
