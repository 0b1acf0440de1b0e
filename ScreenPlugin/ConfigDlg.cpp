#include "ScreenPlugin/ConfigDlg.h"

#include "ScreenPlugin/Config.h"
#include "ScreenPlugin/ModuleInstance.h"
#include "ScreenPlugin/resource.h"

namespace ScreenPlugin {

CConfigDlg::CConfigDlg() : Dialog(GetModuleInstance()) {}
CConfigDlg::~CConfigDlg() = default;

bool CConfigDlg::DoModal(HWND parent) { return Dialog::DoModal(IDD_CONFIG_DIALOG, parent); }

void CConfigDlg::OnInitDialog() {
  SetItemInt(IDC_LISTEN_PORT, port1);
  SetItemInt(IDC_LISTEN_PORT2, port2);
}

bool CConfigDlg::OnOK() {
  port1 = GetItemInt(IDC_LISTEN_PORT);
  port2 = GetItemInt(IDC_LISTEN_PORT2);
  int bad = !CConfig::IsValidPort(port1) ? IDC_LISTEN_PORT
            : !CConfig::IsValidPort(port2) ? IDC_LISTEN_PORT2 : 0;
  if (!bad) return true;
  // The dialog's own way of moving the focus, so the default button follows.
  SendMessageW(m_hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(m_hwnd, bad)), TRUE);
  return false;
}

}  // namespace ScreenPlugin
