#include "sender/ScreenCapture.h"

#include <windows.h>

#include <cstring>

namespace sender {

ScreenCapture::ScreenCapture() = default;
ScreenCapture::~ScreenCapture() { CloseAll(); }

void ScreenCapture::CloseAll() {
  if (memDc_ && oldBitmap_) SelectObject(static_cast<HDC>(memDc_), static_cast<HGDIOBJ>(oldBitmap_));
  if (bitmap_) DeleteObject(static_cast<HGDIOBJ>(bitmap_));
  if (memDc_) DeleteDC(static_cast<HDC>(memDc_));
  if (screenDc_) ReleaseDC(nullptr, static_cast<HDC>(screenDc_));
  screenDc_ = memDc_ = bitmap_ = oldBitmap_ = nullptr;
  bits_ = nullptr;
  width_ = height_ = 0;
}

bool ScreenCapture::Open(uint32_t width, uint32_t height) {
  CloseAll();
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  if (sw <= 0 || sh <= 0) return false;
  if (width == 0 || height == 0) {
    width = static_cast<uint32_t>(sw);
    height = static_cast<uint32_t>(sh);
  }
  if (width > 65535 || height > 65535) return false;
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  screenDc_ = screen;
  HDC mem = CreateCompatibleDC(screen);
  if (!mem) {
    CloseAll();
    return false;
  }
  memDc_ = mem;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = static_cast<LONG>(width);
  bi.bmiHeader.biHeight = static_cast<LONG>(height);  // positive: bottom-up rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp || !bits) {
    CloseAll();
    return false;
  }
  bitmap_ = bmp;
  bits_ = static_cast<uint8_t*>(bits);
  oldBitmap_ = SelectObject(mem, bmp);
  width_ = width;
  height_ = height;
  return true;
}

bool ScreenCapture::Grab(std::vector<uint8_t>* frame) {
  if (!bits_ || !frame) return false;
  // Parts outside the desktop stay black rather than keeping stale pixels.
  std::memset(bits_, 0, static_cast<size_t>(width_) * height_ * 4);
  if (!BitBlt(static_cast<HDC>(memDc_), 0, 0, static_cast<int>(width_), static_cast<int>(height_),
              static_cast<HDC>(screenDc_), 0, 0, SRCCOPY))
    return false;
  GdiFlush();
  frame->assign(bits_, bits_ + static_cast<size_t>(width_) * height_ * 4);
  return true;
}

}  // namespace sender
