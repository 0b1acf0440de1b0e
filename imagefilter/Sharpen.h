// Unsharp sharpening of the luma plane of planar 4:2:0 frames, in place, with a fixed amount.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "imagefilter/ImgPlanarFilter.h"
#include "imagefilter/TimgPicture.h"

namespace WImageFilter {

// 3 x 3 unsharp mask on plane 0. Runs only on processors with MMX; the outer rows and columns
// (top row, bottom two rows, first and last column) keep the source values.
class TimgFilterUnsharp final {
 public:
  TimgFilterUnsharp();
  ~TimgFilterUnsharp();

  virtual void Init();
  virtual void Release();
  virtual void Process(const TimgPicture* picture, uint8_t* const dstPlanes[3],
                       const int32_t dstStrides[3]);
  virtual void ProcessPlane(int width, int height, uint8_t* const srcPlanes[3],
                            const int32_t srcStrides[3], uint8_t* const dstPlanes[3],
                            const int32_t dstStrides[3]);

  int amount;

 private:
  TimgFilterUnsharp(const TimgFilterUnsharp&) = delete;
  TimgFilterUnsharp& operator=(const TimgFilterUnsharp&) = delete;

  uint16_t* m_sums;
  int m_sumStride;  // entries
  int m_sumRows;
};

class CImgSharpenFilter : public CImgPlanarFilter<TimgFilterUnsharp> {
 public:
  // Sharpens the frame's luma in place when imageSize is the format's image size.
  void Process(uint8_t* frame, int imageSize, int stride);
};

}  // namespace WImageFilter
