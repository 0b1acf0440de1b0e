// Unsharp sharpening of the luma plane of planar 4:2:0 frames, in place, with a fixed amount.
#pragma once

#include <windows.h>
#include <stdint.h>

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

class CImgSharpenFilter {
 public:
  CImgSharpenFilter();
  virtual ~CImgSharpenFilter();

  // 1 for "YV12", "I420" and "IYUV"; a different header drops the engine and the picture.
  int SetFormat(const BITMAPINFOHEADER* format);
  // Sharpens the frame's luma in place when imageSize is the format's image size.
  void Process(uint8_t* frame, int imageSize, int stride);

 private:
  CImgSharpenFilter(const CImgSharpenFilter&) = delete;
  CImgSharpenFilter& operator=(const CImgSharpenFilter&) = delete;
  void FreeEngine();

  BITMAPINFOHEADER m_format;
  TimgPicture* m_picture;
  TimgFilterUnsharp* m_engine;
};

// True for the compressions the planar filters accept: "YV12", "I420", "IYUV".
bool IsFilterPlanarFormat(const BITMAPINFOHEADER* format);

}  // namespace WImageFilter
