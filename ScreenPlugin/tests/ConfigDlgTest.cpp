#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ScreenPlugin/Config.h"
#include "ScreenPlugin/ConfigDlg.h"
#include "ScreenPlugin/ModuleInstance.h"
#include "ScreenPlugin/resource.h"
#include "ScreenPlugin/tests/ConfigTestFiles.h"
#include "base/tests/DialogTestDriver.h"

using ScreenPlugin::CConfig;
using ScreenPlugin::CConfigDlg;
using namespace dialogtest;
using namespace configtest;

namespace {

// ---- The template as the resource holds it ------------------------------------------------

struct TemplateReader {
  const BYTE* p;
  WORD Word() {
    WORD w;
    memcpy(&w, p, 2);
    p += 2;
    return w;
  }
  DWORD Dword() {
    DWORD d;
    memcpy(&d, p, 4);
    p += 4;
    return d;
  }
  std::wstring SzOrOrd() {
    WORD first;
    memcpy(&first, p, 2);
    if (first == 0xFFFF) {
      p += 2;
      return L"#" + std::to_wstring(Word());
    }
    std::wstring text;
    for (WORD w; (w = Word()) != 0;) text += static_cast<wchar_t>(w);
    return text;
  }
  void AlignDword(const BYTE* base) {
    while ((p - base) % 4) ++p;
  }
};

TEST(ConfigDlgResource, TemplateHeaderIsLanguageNeutralWithTheSettingFont) {
  HINSTANCE module = ScreenPlugin::GetModuleInstance();
  HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(5) /* RT_DIALOG */,
                                MAKEINTRESOURCEW(IDD_CONFIG_DIALOG),
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  ASSERT_NE(found, nullptr);
  const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  ASSERT_NE(base, nullptr);
  TemplateReader r{base};
  EXPECT_EQ(r.Word(), 1);       // extended template
  EXPECT_EQ(r.Word(), 0xFFFF);
  r.Dword();                    // help id
  r.Dword();                    // extended style
  const DWORD style = r.Dword();
  EXPECT_EQ(style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                      DS_SETFONT));
  EXPECT_EQ(r.Word(), 6);  // controls
  EXPECT_EQ(r.Word(), 0);
  EXPECT_EQ(r.Word(), 0);
  EXPECT_EQ(r.Word(), 153);
  EXPECT_EQ(r.Word(), 66);
  EXPECT_EQ(r.SzOrOrd(), L"");  // menu
  EXPECT_EQ(r.SzOrOrd(), L"");  // class
  EXPECT_EQ(r.SzOrOrd(), L"Setting");
  EXPECT_EQ(r.Word(), 8);       // points
  EXPECT_EQ(r.Word(), 0);       // weight
  EXPECT_EQ(*r.p++, 0);         // italic
  EXPECT_EQ(*r.p++, 0);         // character set
  EXPECT_EQ(r.SzOrOrd(), L"MS Sans Serif");
}

// ---- The dialog as it shows -------------------------------------------------------------

struct ExpectedControl {
  int id;
  const wchar_t* className;
  const wchar_t* text;
  DWORD styleBits;
  RECT units;  // left, top, width, height in dialog units
};

struct SeenControl {
  int id;
  std::wstring className, text;
  DWORD style, exStyle;
  RECT pixels;
};

TEST(ConfigDlg, ShowsTheResourceLayoutWithBothPortsAndEndsWithCancel) {
  CConfigDlg dialog;
  dialog.port1 = 1088;
  dialog.port2 = -21088;  // shown as signed
  std::vector<SeenControl> seen;
  DWORD dialogStyle = 0;
  RECT clientRect = {};
  RECT scale = {0, 0, 4, 8};
  Driver driver(L"Setting", [&](HWND window) {
    dialogStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    GetClientRect(window, &clientRect);
    MapDialogRect(window, &scale);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      SeenControl c;
      c.id = GetDlgCtrlID(child);
      wchar_t name[64] = {};
      GetClassNameW(child, name, 64);
      c.className = name;
      c.text = TextOf(child);
      c.style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
      c.exStyle = static_cast<DWORD>(GetWindowLongW(child, GWL_EXSTYLE));
      GetWindowRect(child, &c.pixels);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&c.pixels), 2);
      seen.push_back(c);
    }
    Click(GetDlgItem(window, IDCANCEL));
  });
  EXPECT_FALSE(dialog.DoModal(nullptr));
  driver.Join();
  ASSERT_TRUE(driver.Found());
  EXPECT_FALSE(driver.LeftOpen());

  EXPECT_EQ(dialogStyle & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
            static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
  EXPECT_EQ(clientRect.right, MulDiv(153, scale.right, 4));
  EXPECT_EQ(clientRect.bottom, MulDiv(66, scale.bottom, 8));

  // The dialog manager shows an edit's border as a client edge.
  const DWORD edit = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
  const ExpectedControl expected[] = {
      {IDOK, L"Button", L"OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, {17, 45, 50, 14}},
      {IDCANCEL, L"Button", L"Cancel", WS_VISIBLE | WS_TABSTOP, {84, 45, 50, 14}},
      {-1, L"Static", L"Listen Port", WS_VISIBLE | WS_GROUP | SS_LEFT, {7, 10, 51, 8}},
      {IDC_LISTEN_PORT, L"Edit", L"1088", edit, {61, 7, 85, 14}},
      {-1, L"Static", L"Listen Port2", WS_VISIBLE | WS_GROUP | SS_LEFT, {7, 30, 51, 8}},
      {IDC_LISTEN_PORT2, L"Edit", L"-21088", edit, {61, 27, 85, 14}},
  };
  ASSERT_EQ(seen.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const ExpectedControl& e = expected[i];
    const SeenControl& s = seen[i];
    SCOPED_TRACE(testing::Message() << "control " << i);
    EXPECT_EQ(static_cast<short>(s.id), e.id);
    EXPECT_EQ(_wcsicmp(s.className.c_str(), e.className), 0);
    EXPECT_EQ(s.text, e.text);
    EXPECT_EQ(s.style & e.styleBits, e.styleBits);
    if (e.styleBits == edit) {
      EXPECT_TRUE((s.style & WS_BORDER) || (s.exStyle & WS_EX_CLIENTEDGE)) << "edit border";
    }
    EXPECT_EQ(s.style & 0xF & ~e.styleBits, 0u) << "button or static kind";
    EXPECT_EQ(s.pixels.left, MulDiv(e.units.left, scale.right, 4));
    EXPECT_EQ(s.pixels.top, MulDiv(e.units.top, scale.bottom, 8));
    EXPECT_EQ(s.pixels.right - s.pixels.left, MulDiv(e.units.right, scale.right, 4));
    EXPECT_EQ(s.pixels.bottom - s.pixels.top, MulDiv(e.units.bottom, scale.bottom, 8));
  }
}

struct OkCase {
  const wchar_t* first;
  const wchar_t* second;
  bool accepted;
  int focusId;  // where the focus goes when refused
  int port1, port2;
};

TEST(ConfigDlg, OkAcceptsOnlyPortsFrom1To65534AndFocusesTheFirstBadEdit) {
  const OkCase cases[] = {
      {L"65534", L"1", true, 0, 65534, 1},
      {L"2000", L"3000", true, 0, 2000, 3000},
      {L"65535", L"2000", false, IDC_LISTEN_PORT, 65535, 2000},
      {L"2000", L"65535", false, IDC_LISTEN_PORT2, 2000, 65535},
      {L"0", L"65535", false, IDC_LISTEN_PORT, 0, 65535},
      {L"-5", L"3000", false, IDC_LISTEN_PORT, -5, 3000},
      {L"abc", L"xyz", false, IDC_LISTEN_PORT, 0, 0},
      {L"3000", L"", false, IDC_LISTEN_PORT2, 3000, 0},
  };
  for (const OkCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.first << "\", \"" << c.second << "\"");
    CConfigDlg dialog;
    dialog.port1 = 1088;
    dialog.port2 = 21088;
    HWND focusAfterOk = nullptr, wanted = nullptr;
    bool openAfterOk = false;
    Driver driver(L"Setting", [&](HWND window) {
      TypeText(GetDlgItem(window, IDC_LISTEN_PORT), c.first);
      TypeText(GetDlgItem(window, IDC_LISTEN_PORT2), c.second);
      Click(GetDlgItem(window, IDOK));
      if (!IsWindow(window) || !IsWindowVisible(window)) return;
      openAfterOk = true;
      focusAfterOk = FocusInDialog(window);
      wanted = GetDlgItem(window, c.focusId);
      Click(GetDlgItem(window, IDCANCEL));
    });
    const bool ok = dialog.DoModal(nullptr);
    driver.Join();
    ASSERT_TRUE(driver.Found());
    EXPECT_FALSE(driver.LeftOpen());
    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(openAfterOk, !c.accepted);
    if (!c.accepted) {
      EXPECT_NE(wanted, nullptr);
      EXPECT_EQ(focusAfterOk, wanted);
    }
    EXPECT_EQ(dialog.port1, c.port1) << "the fields take the values read";
    EXPECT_EQ(dialog.port2, c.port2);
  }
}

// ---- Configure: the dialog over a configuration ------------------------------------------

TEST(ConfigConfigure, OkSavesTheNewPortsToTheLoadedPath) {
  ScratchFolder folder;
  const std::wstring file = folder.File(L"screen.xml");
  WriteFileBytes(file, "<config><ListenPort>2000</ListenPort><ListenPort2>3000</ListenPort2></config>");
  CConfig config;
  ASSERT_EQ(config.Load(file.c_str()), 1);
  std::wstring shown1, shown2;
  Driver driver(L"Setting", [&](HWND window) {
    shown1 = TextOf(GetDlgItem(window, IDC_LISTEN_PORT));
    shown2 = TextOf(GetDlgItem(window, IDC_LISTEN_PORT2));
    TypeText(GetDlgItem(window, IDC_LISTEN_PORT), L"65535");
    Click(GetDlgItem(window, IDOK));  // refused, stays open
    TypeText(GetDlgItem(window, IDC_LISTEN_PORT), L"4000");
    TypeText(GetDlgItem(window, IDC_LISTEN_PORT2), L"4001");
    Click(GetDlgItem(window, IDOK));
  });
  config.Configure(nullptr);
  driver.Join();
  EXPECT_FALSE(driver.LeftOpen());
  EXPECT_EQ(shown1, L"2000");
  EXPECT_EQ(shown2, L"3000");
  EXPECT_EQ(config.ListenPort, 4000);
  EXPECT_EQ(config.ListenPort2, 4001);

  CConfig reread;
  EXPECT_EQ(reread.Load(file.c_str()), 1);
  EXPECT_EQ(reread.ListenPort, 4000);
  EXPECT_EQ(reread.ListenPort2, 4001);
}

TEST(ConfigConfigure, CancelChangesAndSavesNothing) {
  ScratchFolder folder;
  const std::wstring file = folder.File(L"absent.xml");
  CConfig config;
  config.Load(file.c_str());  // no file yet: defaults, path kept
  Driver driver(L"Setting", [&](HWND window) {
    TypeText(GetDlgItem(window, IDC_LISTEN_PORT), L"5000");
    Click(GetDlgItem(window, IDCANCEL));
  });
  config.Configure(nullptr);
  driver.Join();
  EXPECT_TRUE(driver.Found());
  EXPECT_EQ(config.ListenPort, 1088);
  EXPECT_FALSE(Exists(file));
}

// ---- A picture of the dialog, kept as a test artifact ------------------------------------

void PutBigEndian(std::string* out, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
  out->append(b, 4);
}

void PutChunk(std::string* out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out->append(body);
  PutBigEndian(out, static_cast<uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// 24-bit RGB PNG from top-down BGRX pixels.
bool WritePng(const wchar_t* path, const std::vector<uint32_t>& bgrx, int width, int height) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      uint32_t p = bgrx[static_cast<size_t>(y) * width + x];
      raw.push_back(static_cast<char>(p >> 16));
      raw.push_back(static_cast<char>(p >> 8));
      raw.push_back(static_cast<char>(p));
    }
  }
  uLongf packedSize = compressBound(raw.size());
  std::string packed(packedSize, '\0');
  if (compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
               reinterpret_cast<const Bytef*>(raw.data()), raw.size()) != Z_OK)
    return false;
  packed.resize(packedSize);
  std::string png("\x89PNG\r\n\x1a\n", 8), header;
  PutBigEndian(&header, static_cast<uint32_t>(width));
  PutBigEndian(&header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  PutChunk(&png, "IHDR", header);
  PutChunk(&png, "IDAT", packed);
  PutChunk(&png, "IEND", "");
  FILE* file = _wfopen(path, L"wb");
  if (!file) return false;
  bool ok = fwrite(png.data(), 1, png.size(), file) == png.size();
  return fclose(file) == 0 && ok;
}

TEST(ConfigDlg, ScreenshotIsSavedAsAnArtifact) {
  CConfigDlg dialog;
  dialog.port1 = 1088;
  dialog.port2 = 21088;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  bool printed = false;
  Driver driver(L"Setting", [&](HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME |
                                               RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);  // let the paints finish
    // Read back from the window's own surface, which other windows cannot cover.
    HDC source = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    printed = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != FALSE;
    SelectObject(memory, old);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    pixels.assign(static_cast<size_t>(width) * height, 0);
    printed = printed && GetDIBits(memory, bitmap, 0, height, pixels.data(), &info,
                                   DIB_RGB_COLORS) == height;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);
    Click(GetDlgItem(window, IDCANCEL));
  });
  dialog.DoModal(nullptr);
  driver.Join();
  ASSERT_TRUE(driver.Found());
  ASSERT_TRUE(printed);
  ASSERT_GT(width, 0);
  // Drawn: the face colour fills most of it, and the captions, labels, numbers and frames
  // leave dark pixels.
  size_t face = 0, dark = 0;
  const uint32_t faceColour = GetSysColor(COLOR_BTNFACE);
  for (uint32_t p : pixels) {
    const uint32_t rgb = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);  // as COLORREF
    face += rgb == (faceColour & 0xFFFFFF);
    dark += ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) < 3 * 96;
  }
  EXPECT_GT(face, pixels.size() / 3);
  EXPECT_GT(dark, pixels.size() / 100);
  EXPECT_TRUE(WritePng(L"ConfigDlg.png", pixels, width, height));
}

}  // namespace
