#include "ScreenPlugin/BlankScreenDevice.h"

#include <malloc.h>
#include <mmsystem.h>
#include <objbase.h>

#include <cstring>
#include <memory>

#include "hostsdk/TessarynPlugin.h"
#include "imagefilter/TImage.h"

namespace ScreenPlugin {
namespace {

constexpr wchar_t kText[] = L"NO SIGNAL";

// Selects a GDI object into a DC for the scope; deselects it first, then deletes it when
// owned.
struct GdiSelection {
  HDC dc;
  HGDIOBJ object;
  bool owned;
  HGDIOBJ previous;
  GdiSelection(HDC d, HGDIOBJ o, bool own)
      : dc(d), object(o), owned(own), previous(o ? SelectObject(d, o) : nullptr) {}
  ~GdiSelection() {
    if (previous) SelectObject(dc, previous);
    if (owned && object) DeleteObject(object);
  }
  GdiSelection(const GdiSelection&) = delete;
  GdiSelection& operator=(const GdiSelection&) = delete;
};

struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using UniqueDc = std::unique_ptr<std::remove_pointer<HDC>::type, DcDeleter>;

}  // namespace

CBlankScreenDevice::CBlankScreenDevice() : m_clock(&timeGetTime) {
  m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CBlankScreenDevice::~CBlankScreenDevice() {
  Stop();
  if (m_stopEvent) CloseHandle(m_stopEvent);
}

bool CBlankScreenDevice::Start(uint32_t sourceId, uint32_t width, uint32_t height,
                               uint32_t frameRate, IScreenDataCallback* sink) {
  // A running source keeps its format, frame and sink: restarting it would free the
  // frame under the thread's feet.
  if (IsRunning()) return true;
  if (!sink || frameRate == 0 || width == 0 || height == 0 || !m_stopEvent) return false;
  if (width > 8192 || height > 8192) return false;

  std::memset(&m_format, 0, sizeof(m_format));
  m_format.biSize = sizeof(BITMAPINFOHEADER);
  m_format.biWidth = static_cast<LONG>(width);
  m_format.biHeight = static_cast<LONG>(height);
  m_format.biPlanes = 1;
  m_format.biBitCount = 12;
  m_format.biCompression = TessarynFourCC('I', '4', '2', '0');
  m_format.biSizeImage = width * height * 12 / 8;
  m_frameRate = frameRate;

  FreeFrame();
  m_frame = static_cast<uint8_t*>(_aligned_malloc(m_format.biSizeImage, 256));
  if (!m_frame) return false;
  m_sink = sink;
  m_sourceId = sourceId;
  ResetEvent(m_stopEvent);
  return StartThread(true, nullptr);
}

void CBlankScreenDevice::Stop() {
  if (m_stopEvent) SetEvent(m_stopEvent);
  StopThread();
  FreeFrame();
  m_sink = nullptr;
}

void CBlankScreenDevice::SetClock(Clock clock) {
  if (!IsRunning()) m_clock = clock ? clock : &timeGetTime;
}

void CBlankScreenDevice::FreeFrame() {
  if (m_frame) _aligned_free(m_frame);
  m_frame = nullptr;
}

int CBlankScreenDevice::RenderNoSignal() {
  if (!m_frame) return 0;
  std::memset(m_frame, 0, m_format.biSizeImage);
  const int w = m_format.biWidth;
  const int h = m_format.biHeight;

  HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  if (!display) return 0;
  UniqueDc displayDc(display);
  UniqueDc memDc(CreateCompatibleDC(display));
  if (!memDc) return 0;
  SetMapMode(memDc.get(), MM_TEXT);
  HBITMAP bitmap = CreateCompatibleBitmap(display, w, h);
  if (!bitmap) return 0;

  const int rowBytes = (3 * w + 3) & ~3;
  const DWORD imageSize = static_cast<DWORD>(rowBytes) * h;
  std::unique_ptr<uint8_t[]> pixels;
  int lines = 0;
  {
    GdiSelection bitmapSel(memDc.get(), bitmap, false);
    LOGFONTW font = {};
    font.lfHeight = -((2 * MulDiv(h / 10, GetDeviceCaps(memDc.get(), LOGPIXELSY), 72)) / 3);
    font.lfWeight = FW_BOLD;
    font.lfCharSet = ANSI_CHARSET;
    font.lfOutPrecision = OUT_STROKE_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = ANTIALIASED_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    wcscpy(font.lfFaceName, L"Arial");
    {
      GdiSelection fontSel(memDc.get(), CreateFontIndirectW(&font), true);
      RECT all = {0, 0, w, h};
      FillRect(memDc.get(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      SetTextColor(memDc.get(), RGB(255, 255, 255));
      SetBkColor(memDc.get(), RGB(0, 0, 0));
      SIZE extent = {};
      const int length = static_cast<int>(wcslen(kText));
      GetTextExtentPoint32W(memDc.get(), kText, length, &extent);
      TextOutW(memDc.get(), (w - extent.cx) / 2, (h - extent.cy) / 2, kText, length);
    }
    // GetDIBits wants the bitmap deselected: bitmapSel puts the old one back here.
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = imageSize;
  pixels.reset(new (std::nothrow) uint8_t[imageSize]);
  if (pixels) {
    lines = GetDIBits(memDc.get(), bitmap, 0, h, pixels.get(), &info, DIB_RGB_COLORS);
  }
  DeleteObject(bitmap);
  if (lines > 0) {
    void* converter = TImage_Convert_Create();
    if (converter) {
      TImage_Convert_SetFormat(converter, &info.bmiHeader, &m_format, 0);
      TImage_Convert_Process(converter, pixels.get(), static_cast<int>(imageSize), rowBytes,
                             m_frame, w);
      TImage_Convert_Destroy(&converter);
    }
  }
  return 1;
}

uint32_t CBlankScreenDevice::ThreadProcEx() {
  DWORD start = m_clock();
  const DWORD interval = 1000 / m_frameRate;
  DWORD n = 0;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  RenderNoSignal();
  if (m_sink) {
    m_sink->OnConnected(m_sourceId);
    m_sink->OnFormat(m_sourceId, &m_format, m_frameRate);
  }
  while (WaitForSingleObject(m_stopEvent, 10) == WAIT_TIMEOUT) {
    const DWORD now = m_clock();
    const DWORD elapsed = now - start;
    if (elapsed >= interval * n) {
      if (elapsed >= 1000) {
        start = now;
        n = 0;
      }
      if (m_sink) m_sink->OnFrame(m_sourceId, m_frame, m_format.biSizeImage);
      ++n;
    }
  }
  if (m_sink) m_sink->OnEnd(m_sourceId);
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace ScreenPlugin
