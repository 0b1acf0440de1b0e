/*
 * Lays out up to three planes back to back in one allocation and copies a caller's frame into
 * them. Init derives strides, plane pointers and buffer size from one format descriptor, and
 * CopyPlanes reuses the same shifts, so the two agree on every row length. A successful Init has
 * to come first, since CopyPlanes does nothing without a buffer. Yuv420FramePlanes stands apart:
 * it allocates nothing and only computes pointers into a frame the caller owns.
 */
#include "imagefilter/TimgPicture.h"

#include <string.h>

#include "imagefilter/ImgCpu.h"

namespace WImageFilter {

TimgPicture::TimgPicture() : width(0), height(0), buffer(nullptr) {
  memset(planes, 0, sizeof(planes));
  memset(strides, 0, sizeof(strides));
  memset(&csp, 0, sizeof(csp));
}

TimgPicture::~TimgPicture() { Free(); }

// Leaves width, height, strides and csp at their old values, so a null buffer is the mark of an
// empty picture.
void TimgPicture::Free() {
  ImgAlignedFree(buffer);
  buffer = nullptr;
  memset(planes, 0, sizeof(planes));
}

int TimgPicture::Init(const BITMAPINFOHEADER* format) {
  // Freed before the checks, so a refused format leaves no earlier buffer behind. A negative
  // biHeight is refused too.
  Free();
  if (!format || format->biWidth <= 0 || format->biHeight <= 0) return 0;
  int32_t id = 0;
  int32_t csStrides[4];
  const CspInfo* info = BitmapInfoToCsp(&id, csStrides, format);
  if (!info || !(info->id & CSP_CLASS_PLANAR) || info->planes < 1 || info->planes > 3) return 0;
  csp = *info;
  width = uint32_t(format->biWidth);
  height = uint32_t(format->biHeight);
  // The planes are laid out from the descriptor, so the buffer is sized from it too: a header
  // whose image size is too small must not make the copy run past the buffer.
  long long need = 0;
  // 640x480 with chroma shifts of 1 needs 307200 + 76800 + 76800 = 460800 bytes; odd sizes round
  // down.
  for (int p = 0; p < csp.planes; ++p)
    need += (long long)(width >> csp.shiftX[p]) * (height >> csp.shiftY[p]);
  long long size = need > format->biSizeImage ? need : (long long)format->biSizeImage;
  if (size <= 0 || size > 0x7FFFFFFF) return 0;
  buffer = static_cast<uint8_t*>(ImgAlignedMalloc(int(size), 0));
  if (!buffer) return 0;
  uint8_t* next = buffer;
  for (int p = 0; p < 3; ++p) {
    if (p < csp.planes) {
      strides[p] = int32_t(width >> csp.shiftX[p]);
      planes[p] = next;
      next += (size_t)strides[p] * (height >> csp.shiftY[p]);
    } else {
      strides[p] = 0;
      planes[p] = nullptr;
    }
  }
  planes[3] = nullptr;
  strides[3] = 0;
  return 1;
}

void TimgPicture::CopyPlanes(uint8_t* const srcPlanes[3], const int32_t srcStrides[3]) {
  if (!buffer) return;
  for (int p = 0; p < csp.planes && p < 3; ++p)
    ImgPlaneCopy(planes[p], strides[p], srcPlanes[p], srcStrides[p],
                 int(width >> csp.shiftX[p]), int(height >> csp.shiftY[p]));
}

bool Yuv420FramePlanes(uint8_t* frame, int imageSize, int stride, int width, int height,
                       uint8_t* planes[3], int32_t strides[3]) {
  if (!frame || width <= 0 || height <= 0 || stride < width) return false;
  const long long luma = (long long)height * stride;
  const long long offsets[3] = {0, luma, luma * 5 / 4};
  const int32_t st[3] = {stride, stride / 2, stride / 2};
  const long long rowBytes[3] = {width, width >> 1, width >> 1};
  const long long rows[3] = {height, height >> 1, height >> 1};
  for (int p = 0; p < 3; ++p) {
    if (rows[p] == 0 || rowBytes[p] == 0) continue;
    // The last row counts only its pixels, not a full stride. For 640x480 at stride 640, plane 2
    // ends at 384000 + 239 * 320 + 320 = 460800.
    if (offsets[p] + (rows[p] - 1) * st[p] + rowBytes[p] > imageSize) return false;
  }
  for (int p = 0; p < 3; ++p) {
    planes[p] = frame + offsets[p];
    strides[p] = st[p];
  }
  return true;
}

}  // namespace WImageFilter
