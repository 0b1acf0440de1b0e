/*
 * Smooths odd rows in place; the frame-level functions only work out plane addresses and row
 * lengths for the plane routine, which picks its averaging kernel by the processor flags.
 */
#include "imagefilter/LineFilter.h"

#include <stddef.h>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/TImageFilterKernels.h"

namespace WImageFilter {

void LineFilterPlane(uint8_t* plane, int width, int height) {
  if (!plane || width < 4 || height < 6) return;
  // Every byte of the row is averaged, also past the last whole group of 4.
  const AverageRowFn average = SelectFilterKernels(ImgCpuFlags).averageRow;
  // Height 8 gives k = 0 and 1, so rows 1 and 3 change. Only even rows are read, never a rewritten
  // one.
  for (int k = 0; k <= height / 2 - 3; ++k) {
    uint8_t* above = plane + (ptrdiff_t)(2 * k) * width;
    average(above, above + 2 * (ptrdiff_t)width, above + width, width);
  }
}

void LineFilterYUV420(uint8_t* frame, int width, int height) {
  if (!frame || width <= 0 || height <= 0) return;
  const long long luma = (long long)width * height;
  if (luma > 0x7FFFFFFF) return;
  LineFilterPlane(frame, width, height);
  LineFilterPlane(frame + luma, width / 2, height / 2);
  // A 16 x 12 frame has its chroma planes at 192 and 240.
  LineFilterPlane(frame + luma + luma / 4, width / 2, height / 2);
}

void LineFilterPacked(uint8_t* frame, int width, int height, int bitCount) {
  if (width <= 0 || bitCount <= 0) return;
  const long long row = (long long)(bitCount >> 3) * width;
  if (row > 0x7FFFFFFF) return;
  LineFilterPlane(frame, int(row), height);
}

}  // namespace WImageFilter
