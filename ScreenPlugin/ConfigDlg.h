// The modal dialog in which the user edits the two listen ports.
#pragma once

#include <windows.h>

#include "base/dialog/Dialog.h"

namespace ScreenPlugin {

class CConfigDlg : public WBASELIB::Dialog {
 public:
  // Uses the module's own instance, which holds the template.
  CConfigDlg();
  ~CConfigDlg() override;

  // True when the dialog ended with OK and both ports are in 1..65534.
  bool DoModal(HWND parent);

  void OnInitDialog() override;
  // Takes both edits' numbers; refuses, focusing the first bad edit, unless both are valid.
  bool OnOK() override;

  int port1 = 0;
  int port2 = 0;
};

}  // namespace ScreenPlugin
