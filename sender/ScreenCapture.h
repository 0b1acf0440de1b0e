// Captures the desktop the program runs on with GDI, as a bottom-up 32-bit RGB frame.
#pragma once

#include <cstdint>
#include <vector>

namespace sender {

class ScreenCapture {
 public:
  ScreenCapture();
  ~ScreenCapture();
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  // Captures the top-left width x height of the desktop; 0 x 0 takes the whole desktop.
  bool Open(uint32_t width, uint32_t height);
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  // Copies the current desktop into `frame` (Width x Height x 4 bytes, last row first).
  bool Grab(std::vector<uint8_t>* frame);

 private:
  void CloseAll();
  void* screenDc_ = nullptr;
  void* memDc_ = nullptr;
  void* bitmap_ = nullptr;
  void* oldBitmap_ = nullptr;
  uint8_t* bits_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
};

}  // namespace sender
