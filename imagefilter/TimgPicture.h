// A planar picture held in one 256-aligned buffer: the private copy of a frame that the denoise
// and sharpen filters read while they write their result back into the caller's frame.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "imagefilter/convert/CspInfo.h"

namespace WImageFilter {

class TimgPicture {
 public:
  TimgPicture();
  ~TimgPicture();

  // Sizes the picture for a planar format; 0 (and no buffer) for any other format or size.
  int Init(const BITMAPINFOHEADER* format);
  // Copies each plane of the descriptor from the source planes into the picture.
  void CopyPlanes(uint8_t* const srcPlanes[3], const int32_t srcStrides[3]);
  void Free();

  uint32_t width;
  uint32_t height;
  uint8_t* planes[4];
  int32_t strides[4];
  CspInfo csp;
  uint8_t* buffer;

 private:
  TimgPicture(const TimgPicture&) = delete;
  TimgPicture& operator=(const TimgPicture&) = delete;
};

// The three planes of a contiguous 4:2:0 frame in memory order: plane 1 at height x stride,
// plane 2 at height x stride x 5 / 4, chroma strides stride / 2. False, with nothing written,
// when the width, height or stride make no sense or the planes would reach past imageSize.
bool Yuv420FramePlanes(uint8_t* frame, int imageSize, int stride, int width, int height,
                       uint8_t* planes[3], int32_t strides[3]);

}  // namespace WImageFilter
