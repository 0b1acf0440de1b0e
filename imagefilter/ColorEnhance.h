// Colour enhancement of planar 4:2:0 frames: every chroma pair is remapped in place through one
// constant 256 x 256 table that boosts moderate saturation and calms near-neutral chroma.
#pragma once

#include <windows.h>
#include <stdint.h>

namespace WImageFilter {

// Entry a * 256 + b is the new value of chroma component a when the other component of the
// same pixel is b; it serves U (with V as b) and V (with U as b) alike.
const uint8_t* ColorEnhanceTable();  // 65536 constant bytes

class CColorEnhancement {
 public:
  CColorEnhancement();
  virtual ~CColorEnhancement();

  // 1 (and the header kept) for "YV12", "I420" and "IYUV"; 0 for anything else.
  int SetFormat(const BITMAPINFOHEADER* format);
  // Remaps both chroma planes; the rows must follow each other without gaps (stride = width).
  void Process(uint8_t* frame, int imageSize, int stride);

 private:
  BITMAPINFOHEADER m_format;
};

}  // namespace WImageFilter
