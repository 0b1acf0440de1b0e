#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/dialog/Dialog.h"
#include "base/dialog/PropSheet.h"
#include "base/dialog/PropSheetPage.h"
#include "base/tests/DialogTestDriver.h"
#include "base/tests/DialogTestResource.h"

using WBASELIB::Dialog;
using WBASELIB::PropSheet;
using WBASELIB::PropSheetPage;
using namespace dialogtest;

namespace {

HINSTANCE Self() { return GetModuleHandleW(nullptr); }

class RecordingDialog : public Dialog {
 public:
  RecordingDialog() : Dialog(Self()) {}
  void OnInitDialog() override { ++inits; }
  bool OnOK() override {
    ++okCalls;
    return acceptOk;
  }
  bool OnCommand(WORD id, WORD code) override {
    commands.push_back(MAKELONG(id, code));
    return true;
  }
  bool OnHelp(int controlId) override {
    helpIds.push_back(controlId);
    return true;
  }
  int inits = 0;
  int okCalls = 0;
  bool acceptOk = true;
  std::vector<DWORD> commands;
  std::vector<int> helpIds;
};

// What F1 over a control makes the system send.
void SendHelp(HWND window, HWND control) {
  HELPINFO info = {};
  info.cbSize = sizeof(info);
  info.iContextType = HELPINFO_WINDOW;
  info.iCtrlId = GetDlgCtrlID(control);
  info.hItemHandle = control;
  Send(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

TEST(Dialog, MissingTemplateFailsAndTheObjectRunsAgainAfterwards) {
  RecordingDialog dialog;
  EXPECT_FALSE(dialog.DoModal(999, nullptr));
  EXPECT_FALSE(dialog.IsRunning());
  EXPECT_EQ(dialog.inits, 0);

  Driver driver(L"Dialog Test", [](HWND window) { Click(GetDlgItem(window, IDOK)); });
  EXPECT_TRUE(dialog.DoModal(IDD_TEST_DIALOG, nullptr));
  driver.Join();
  EXPECT_TRUE(driver.Found());
  EXPECT_EQ(dialog.inits, 1);
  EXPECT_EQ(dialog.okCalls, 1);
  EXPECT_NE(dialog.GetHwnd(), nullptr);  // kept after the run
}

TEST(Dialog, RefusedOkKeepsItOpenAndCancelEndsWithFalse) {
  RecordingDialog dialog;
  dialog.acceptOk = false;
  bool openAfterOk = false;
  Driver driver(L"Dialog Test", [&](HWND window) {
    Click(GetDlgItem(window, IDOK));
    openAfterOk = IsWindow(window) && IsWindowVisible(window);
    Click(GetDlgItem(window, IDC_TEST_BUTTON));
    Click(GetDlgItem(window, IDCANCEL));
  });
  EXPECT_FALSE(dialog.DoModal(IDD_TEST_DIALOG, nullptr));
  driver.Join();
  EXPECT_TRUE(openAfterOk);
  EXPECT_FALSE(driver.LeftOpen());
  EXPECT_EQ(dialog.okCalls, 1);  // Cancel does not ask OnOK
  ASSERT_EQ(dialog.commands.size(), 1u);
  EXPECT_EQ(dialog.commands[0], static_cast<DWORD>(MAKELONG(IDC_TEST_BUTTON, BN_CLICKED)));
}

TEST(Dialog, HelpReachesOnHelpWithTheControlsId) {
  RecordingDialog dialog;
  Driver driver(L"Dialog Test", [](HWND window) {
    SendHelp(window, GetDlgItem(window, IDC_TEST_EDIT));
    SendHelp(window, GetDlgItem(window, IDC_TEST_CHECK));
    Click(GetDlgItem(window, IDCANCEL));
  });
  EXPECT_FALSE(dialog.DoModal(IDD_TEST_DIALOG, nullptr));
  driver.Join();
  EXPECT_EQ(dialog.helpIds, (std::vector<int>{IDC_TEST_EDIT, IDC_TEST_CHECK}));
  EXPECT_TRUE(dialog.commands.empty());
}

// Exercises the control operations from inside the running dialog, where they belong.
class ControlsDialog : public Dialog {
 public:
  ControlsDialog() : Dialog(Self()) {}
  void OnInitDialog() override {
    nestedRun = DoModal(IDD_TEST_DIALOG, nullptr);

    SetItemInt(IDC_TEST_EDIT, -1234);
    readInt = GetItemInt(IDC_TEST_EDIT);
    SetItemTextA(IDC_TEST_EDIT, "abc");
    readNotNumber = GetItemInt(IDC_TEST_EDIT);
    SetItemTextW(IDC_TEST_EDIT, L"");
    emptyText = GetItemTextW(IDC_TEST_EDIT, wide, 16);
    SetItemTextW(IDC_TEST_EDIT, L"w\u00e9");
    wideText = GetItemTextW(IDC_TEST_EDIT, wide, 16);
    SetItemTextA(IDC_TEST_EDIT, "narrow");
    narrowText = GetItemTextA(IDC_TEST_EDIT, narrow, 16);

    SetCheck(IDC_TEST_CHECK, true);
    checkedAfterSet = IsChecked(IDC_TEST_CHECK);
    SetCheck(IDC_TEST_CHECK, false);
    checkedAfterClear = IsChecked(IDC_TEST_CHECK);

    EnableItem(IDC_TEST_BUTTON, false);
    buttonEnabled = IsWindowEnabled(GetDlgItem(m_hwnd, IDC_TEST_BUTTON)) != FALSE;

    AddComboString(IDC_TEST_COMBO, L"one");
    AddComboString(IDC_TEST_COMBO, L"two");
    SetComboSel(IDC_TEST_COMBO, 1);
    comboCount = static_cast<int>(SendDlgItemMessageW(m_hwnd, IDC_TEST_COMBO, CB_GETCOUNT, 0, 0));
    comboSel = static_cast<int>(SendDlgItemMessageW(m_hwnd, IDC_TEST_COMBO, CB_GETCURSEL, 0, 0));
  }
  bool nestedRun = true;
  int readInt = 0, readNotNumber = -1, comboCount = 0, comboSel = -1;
  wchar_t wide[16] = {};
  char narrow[16] = {};
  const wchar_t* emptyText = L"x";
  const wchar_t* wideText = nullptr;
  const char* narrowText = nullptr;
  bool checkedAfterSet = false, checkedAfterClear = true, buttonEnabled = true;
};

TEST(Dialog, ControlOperationsReachTheirControls) {
  ControlsDialog dialog;
  Driver driver(L"Dialog Test", [](HWND window) { Click(GetDlgItem(window, IDCANCEL)); });
  EXPECT_FALSE(dialog.DoModal(IDD_TEST_DIALOG, nullptr));
  driver.Join();
  EXPECT_FALSE(dialog.nestedRun) << "a second run while one is in progress is refused";
  EXPECT_EQ(dialog.readInt, -1234);
  EXPECT_EQ(dialog.readNotNumber, 0);
  EXPECT_EQ(dialog.emptyText, nullptr);
  EXPECT_EQ(dialog.wideText, dialog.wide);
  EXPECT_STREQ(dialog.wide, L"w\u00e9");
  EXPECT_EQ(dialog.narrowText, dialog.narrow);
  EXPECT_STREQ(dialog.narrow, "narrow");
  EXPECT_TRUE(dialog.checkedAfterSet);
  EXPECT_FALSE(dialog.checkedAfterClear);
  EXPECT_FALSE(dialog.buttonEnabled);
  EXPECT_EQ(dialog.comboCount, 2);
  EXPECT_EQ(dialog.comboSel, 1);
}

class RecordingPage : public PropSheetPage {
 public:
  explicit RecordingPage(UINT templateId) : PropSheetPage(Self(), templateId) {}
  void OnInitDialog() override { ++inits; }
  bool OnOK() override {
    ++okCalls;
    return true;
  }
  bool OnCommand(WORD id, WORD) override {
    if (id == IDC_PAGE_EDIT) return false;  // the edit's own notifications
    commands.push_back(id);
    if (id == IDCANCEL) SetModified(true);
    return true;
  }
  bool OnHelp(int controlId) override {
    helpIds.push_back(controlId);
    return true;
  }
  int inits = 0;
  int okCalls = 0;
  std::vector<WORD> commands;
  std::vector<int> helpIds;
};

// Answers OnOK as told and logs, in a list the pages share, that it was asked. Its OK button
// applies and reinitialises the whole sheet from inside it, as a page's own button would.
class ApplyPage : public RecordingPage {
 public:
  ApplyPage(UINT templateId, int index, bool accept, std::vector<int>* asked)
      : RecordingPage(templateId), m_index(index), m_accept(accept), m_asked(asked) {}
  bool OnOK() override {
    m_asked->push_back(m_index);
    return m_accept;
  }
  bool OnCommand(WORD id, WORD code) override {
    if (id != IDOK || !GetOwner()) return RecordingPage::OnCommand(id, code);
    applied = GetOwner()->ApplyAll() ? 1 : 0;
    GetOwner()->ReinitPages();
    return true;
  }
  int applied = -1;

 private:
  int m_index;
  bool m_accept;
  std::vector<int>* m_asked;
};

TEST(PropSheetPage, RecordHoldsTheTemplateAndTheObject) {
  RecordingPage page(IDD_TEST_PAGE1);
  const PROPSHEETPAGEW_V2& record = page.GetPageRecord();
  EXPECT_EQ(record.dwSize, 48u);
  EXPECT_EQ(record.dwFlags, 0u);
  EXPECT_EQ(record.hInstance, Self());
  EXPECT_EQ(record.pszTemplate, MAKEINTRESOURCEW(IDD_TEST_PAGE1));
  EXPECT_EQ(record.lParam, reinterpret_cast<LPARAM>(&page));
  EXPECT_EQ(page.GetOwner(), nullptr);
}

struct SheetSeen {
  bool parentDisabled = false;
  bool applyEnabledBefore = true;
  bool applyEnabledAfter = false;
  bool sheetOpenAfterPageButtons = false;
  int pageCount = 0;
  POINT centreOffset = {999, 999};
};

TEST(PropSheet, PagesSeeOkAndCancelAsCommandsAndTheSheetAppliesOnOk) {
  HWND parent = CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP | WS_VISIBLE, 100, 100, 600,
                                400, nullptr, nullptr, Self(), nullptr);
  ASSERT_NE(parent, nullptr);
  RecordingPage first(IDD_TEST_PAGE1), second(IDD_TEST_PAGE2);
  PropSheet sheet(Self(), L"Sheet Test", {&first, &second}, nullptr);
  EXPECT_EQ(sheet.GetPageCount(), 2);

  SheetSeen seen;
  Driver driver(L"Sheet Test", [&](HWND window) {
    seen.parentDisabled = !IsWindowEnabled(parent);
    HWND page = reinterpret_cast<HWND>(Send(window, PSM_GETCURRENTPAGEHWND));
    HWND apply = GetDlgItem(window, 0x3021);  // the sheet's Apply button
    seen.applyEnabledBefore = IsWindowEnabled(apply) != FALSE;
    Click(GetDlgItem(page, IDOK));
    Click(GetDlgItem(page, IDCANCEL));  // the page marks itself modified
    seen.sheetOpenAfterPageButtons = IsWindowVisible(window) != FALSE;
    seen.applyEnabledAfter = IsWindowEnabled(apply) != FALSE;
    RECT sheetRect, parentRect;
    GetWindowRect(window, &sheetRect);
    GetWindowRect(parent, &parentRect);
    seen.centreOffset.x = (sheetRect.left + sheetRect.right) - (parentRect.left + parentRect.right);
    seen.centreOffset.y = (sheetRect.top + sheetRect.bottom) - (parentRect.top + parentRect.bottom);
    Click(GetDlgItem(window, IDOK));
  });
  EXPECT_TRUE(sheet.DoModal(parent, true, false));
  driver.Join();

  EXPECT_TRUE(driver.Found());
  EXPECT_TRUE(seen.parentDisabled);
  EXPECT_TRUE(IsWindowEnabled(parent));
  EXPECT_TRUE(seen.sheetOpenAfterPageButtons);
  EXPECT_FALSE(seen.applyEnabledBefore);
  EXPECT_TRUE(seen.applyEnabledAfter);
  EXPECT_LE(std::abs(seen.centreOffset.x), 1);
  EXPECT_LE(std::abs(seen.centreOffset.y), 1);
  EXPECT_EQ(first.commands, (std::vector<WORD>{IDOK, IDCANCEL}));
  EXPECT_EQ(first.inits, 1);
  EXPECT_EQ(first.okCalls, 1);   // applied on the sheet's OK
  EXPECT_EQ(second.inits, 0);    // never shown, so never applied
  EXPECT_EQ(second.okCalls, 0);
  EXPECT_EQ(first.GetOwner(), nullptr);
  EXPECT_EQ(sheet.GetHwnd(), nullptr);
  DestroyWindow(parent);
}

// The sheet's loop looks for its end only when a message arrives, and a click sent from
// another thread is handled without one: post one after it.
void CancelSheet(HWND window) {
  Click(GetDlgItem(window, IDCANCEL));
  PostMessageW(window, WM_NULL, 0, 0);
}

struct ApplyCase {
  const char* name;
  bool accept[3];
  std::vector<int> asked;
  bool applied;
};

TEST(PropSheet, ApplyAllAsksShownPagesInOrderUntilOneRefuses) {
  const ApplyCase cases[] = {
      {"all accept", {true, true, true}, {0, 1, 2}, true},
      {"middle refuses", {true, false, true}, {0, 1}, false},
      {"first refuses", {false, true, true}, {0}, false},
  };
  for (const ApplyCase& c : cases) {
    std::vector<int> asked;
    ApplyPage first(IDD_TEST_PAGE1, 0, c.accept[0], &asked);
    ApplyPage second(IDD_TEST_PAGE2, 1, c.accept[1], &asked);
    ApplyPage third(IDD_TEST_PAGE2, 2, c.accept[2], &asked);
    PropSheet sheet(Self(), L"Sheet Test", {&first, &second, &third}, nullptr);
    std::vector<int> helpIds;
    Driver driver(L"Sheet Test", [&](HWND window) {
      // Visiting a page gives it its window.
      Send(window, PSM_SETCURSEL, 2);
      Send(window, PSM_SETCURSEL, 1);
      Send(window, PSM_SETCURSEL, 0);
      HWND page = reinterpret_cast<HWND>(Send(window, PSM_GETCURRENTPAGEHWND));
      SendHelp(page, GetDlgItem(page, IDC_PAGE_EDIT));
      Click(GetDlgItem(page, IDOK));
      CancelSheet(window);
    });
    EXPECT_TRUE(sheet.DoModal(nullptr, false, false)) << c.name;
    driver.Join();
    EXPECT_FALSE(driver.LeftOpen()) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(first.applied, c.applied ? 1 : 0) << c.name;
    EXPECT_EQ(first.helpIds, (std::vector<int>{IDC_PAGE_EDIT})) << c.name;
    // Shown once each, then reinitialised once each from the sheet.
    EXPECT_EQ(first.inits, 2) << c.name;
    EXPECT_EQ(second.inits, 2) << c.name;
    EXPECT_EQ(third.inits, 2) << c.name;
  }
}

struct SheetFlagsCase {
  const char* name;
  bool icon;
  bool contextHelp;
};

TEST(PropSheet, IconAndContextHelpReachTheSheet) {
  const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  ASSERT_NE(icon, nullptr);
  const SheetFlagsCase cases[] = {
      {"plain", false, false},
      {"icon", true, false},
      {"context help", false, true},
      {"both", true, true},
  };
  for (const SheetFlagsCase& c : cases) {
    RecordingPage page(IDD_TEST_PAGE1);
    PropSheet sheet(Self(), L"Sheet Test", {&page}, c.icon ? icon : nullptr);
    bool helpButton = !c.contextHelp;
    HICON shown = c.icon ? nullptr : icon;
    Driver driver(L"Sheet Test", [&](HWND window) {
      // The platform keeps the template's help style in the window style, the extended one, or both.
      helpButton = (GetWindowLongW(window, GWL_STYLE) & DS_CONTEXTHELP) != 0 ||
                   (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) != 0;
      shown = reinterpret_cast<HICON>(Send(window, WM_GETICON, ICON_SMALL));
      if (!shown) shown = reinterpret_cast<HICON>(Send(window, WM_GETICON, ICON_BIG));
      CancelSheet(window);
    });
    EXPECT_TRUE(sheet.DoModal(nullptr, false, c.contextHelp)) << c.name;
    driver.Join();
    EXPECT_EQ(helpButton, c.contextHelp) << c.name;
    EXPECT_EQ(shown, c.icon ? icon : nullptr) << c.name;
  }
}

TEST(PropSheet, ApplyAllAndReinitReachOnlyPagesWithAWindow) {
  RecordingPage first(IDD_TEST_PAGE1), second(IDD_TEST_PAGE2);
  PropSheet sheet(Self(), L"Sheet Test", {&first, &second}, nullptr);
  EXPECT_TRUE(sheet.ApplyAll());
  sheet.ReinitPages();
  EXPECT_EQ(first.okCalls + second.okCalls + first.inits + second.inits, 0);
}

TEST(PropSheet, EmptySheetIsRefused) {
  PropSheet sheet(Self(), L"Empty", {}, nullptr);
  EXPECT_FALSE(sheet.DoModal(nullptr, false, false));
}

// Builds a template header of either form with the given style.
std::vector<BYTE> TemplateWithStyle(bool extended, DWORD style) {
  std::vector<BYTE> bytes(64, 0);
  if (extended) {
    WORD head[2] = {1, 0xFFFF};
    memcpy(bytes.data(), head, sizeof head);
    memcpy(bytes.data() + 12, &style, sizeof style);
  } else {
    memcpy(bytes.data(), &style, sizeof style);
  }
  return bytes;
}

TEST(PropSheet, SheetCallbackDropsContextHelpFromEitherTemplateForm) {
  const DWORD style = WS_POPUP | WS_CAPTION | DS_CONTEXTHELP | DS_MODALFRAME;
  for (bool extended : {false, true}) {
    std::vector<BYTE> bytes = TemplateWithStyle(extended, style);
    EXPECT_EQ(PropSheet::SheetCallback(nullptr, PSCB_PRECREATE,
                                       reinterpret_cast<LPARAM>(bytes.data())), 1);
    DWORD after;
    memcpy(&after, bytes.data() + (extended ? 12 : 0), sizeof after);
    EXPECT_EQ(after, style & ~static_cast<DWORD>(DS_CONTEXTHELP)) << "extended " << extended;
  }
  std::vector<BYTE> untouched = TemplateWithStyle(false, style);
  PropSheet::SheetCallback(nullptr, PSCB_INITIALIZED, reinterpret_cast<LPARAM>(untouched.data()));
  EXPECT_EQ(untouched, TemplateWithStyle(false, style));
}

TEST(PropSheet, CenterOnMovesWithoutResizing) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 5, 5, 100, 50, nullptr, nullptr,
                                Self(), nullptr);
  ASSERT_NE(window, nullptr);
  RECT area = {10, 20, 410, 320};
  PropSheet::CenterOn(window, &area);
  RECT rect;
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 160);
  EXPECT_EQ(rect.top, 145);
  EXPECT_EQ(rect.right - rect.left, 100);
  EXPECT_EQ(rect.bottom - rect.top, 50);

  // A hidden parent is not centred on: the work area is.
  HWND hidden = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr,
                                Self(), nullptr);
  PropSheet::CenterWindow(window, hidden);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, (work.left + work.right - 100) / 2);
  EXPECT_EQ(rect.top, (work.top + work.bottom - 50) / 2);
  DestroyWindow(hidden);
  DestroyWindow(window);
}

}  // namespace
