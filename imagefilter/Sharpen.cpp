/*
 * Sharpens the luma of a frame in place. The filter copies the frame into a working picture and
 * the engine reads from that copy while writing to the frame, so sharpened pixels never feed their
 * neighbours. The engine reduces rows to horizontal three-pixel sums and hands three adjacent sum
 * rows at a time to a row kernel. Its sum buffer is kept between frames and replaced when the size
 * changes.
 */
#include "imagefilter/Sharpen.h"

#include <string.h>

#include <new>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/TImageFilterKernels.h"

namespace WImageFilter {

TimgFilterUnsharp::TimgFilterUnsharp() : amount(30), m_sums(nullptr), m_sumStride(0), m_sumRows(0) {}

TimgFilterUnsharp::~TimgFilterUnsharp() { Release(); }

void TimgFilterUnsharp::Init() { Release(); }

void TimgFilterUnsharp::Release() {
  // Zeroing the fields lets this run again, as it does when FreeEngine calls it and the destructor
  // follows.
  ImgAlignedFree(m_sums);
  m_sums = nullptr;
  m_sumStride = 0;
  m_sumRows = 0;
}

void TimgFilterUnsharp::Process(const TimgPicture* picture, uint8_t* const dstPlanes[3],
                                const int32_t dstStrides[3]) {
  if (!picture || !picture->buffer) return;
  uint8_t* src[3] = {picture->planes[0], picture->planes[1], picture->planes[2]};
  ProcessPlane(int(picture->width), int(picture->height), src, picture->strides, dstPlanes,
               dstStrides);
}

void TimgFilterUnsharp::ProcessPlane(int width, int height, uint8_t* const srcPlanes[3],
                                     const int32_t srcStrides[3], uint8_t* const dstPlanes[3],
                                     const int32_t dstStrides[3]) {
  if (!(ImgCpuFlags & IMG_CPU_MMX)) return;
  // Below 3 x 3 there is no inner pixel, and the border rows would not exist.
  if (width < 3 || height < 3) return;
  // Counted in entries, with at least 17 to spare: width 100 gives (6 + 2) x 16 = 128.
  const int stride = ((width >> 4) + 2) << 4;
  if (!m_sums || m_sumStride != stride || m_sumRows != height) {
    Release();
    long long bytes = (long long)stride * height * 2;
    if (bytes > 0x7FFFFFFF) return;
    m_sums = static_cast<uint16_t*>(ImgAlignedMalloc(int(bytes), 0));
    if (!m_sums) return;
    m_sumStride = stride;
    m_sumRows = height;
  }
  const uint8_t* S = srcPlanes[0];
  uint8_t* D = dstPlanes[0];
  const int ss = srcStrides[0], ds = dstStrides[0];
  auto sumRow = [&](int y) {
    const uint8_t* s = S + (ptrdiff_t)y * ss;
    uint16_t* r = m_sums + (size_t)y * stride;
    // The largest sum is 3 x 255 = 765. Columns 0 and width - 1 stay unset, so the kernel starts
    // at column 1.
    for (int x = 1; x <= width - 2; ++x) r[x] = uint16_t(s[x - 1] + s[x] + s[x + 1]);
  };
  const UnsharpRowFn row = SelectFilterKernels(ImgCpuFlags).unsharpRow;
  // The default amount of 30 gives 62.
  const int factor = amount + 32;
  // Two rows are primed here, so each pass adds only the row below.
  sumRow(0);
  sumRow(1);
  for (int y = 1; y <= height - 2; ++y) {
    sumRow(y + 1);
    const uint16_t* above = m_sums + (size_t)(y - 1) * stride + 1;
    row(above, above + stride, above + 2 * stride, S + (ptrdiff_t)y * ss + 1,
        D + (ptrdiff_t)y * ds + 1, width - 2, factor);
  }
  for (int y = 1; y <= height - 2; ++y) {
    D[(ptrdiff_t)y * ds] = S[(ptrdiff_t)y * ss];
    D[(ptrdiff_t)y * ds + width - 1] = S[(ptrdiff_t)y * ss + width - 1];
  }
  // This must follow the kernel loop, which has also written row height - 2. At height 3 that is
  // the only inner row, so the plane ends up equal to the source.
  const int rows[3] = {0, height - 2, height - 1};
  for (int y : rows) memcpy(D + (ptrdiff_t)y * ds, S + (ptrdiff_t)y * ss, size_t(width));
}

void CImgSharpenFilter::Process(uint8_t* frame, int imageSize, int stride) {
  uint8_t* planes[3];
  int32_t strides[3];
  if (!PrepareFrame(frame, imageSize, stride, planes, strides)) return;
  if (!m_engine) {
    m_engine = new (std::nothrow) TimgFilterUnsharp();
    if (!m_engine) return;
  }
  // The copy has to come first, because the next call overwrites these same planes.
  m_picture->CopyPlanes(planes, strides);
  m_engine->Process(m_picture, planes, strides);
}

}  // namespace WImageFilter
