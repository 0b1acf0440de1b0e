// Row conversions of the portable packed kernels, which the MMX forms use for the ends of
// their rows.
#pragma once

#include <stdint.h>

#include "imagefilter/convert/PackedKernels.h"

// width pixels of bytesPerPixel (3 or 4) bytes to YUY2; a last odd pixel gives Y and U only.
void RgbRowToYuy2_C(const uint8_t* src, uint8_t* dst, int width, int bytesPerPixel,
                    const RgbToYuvCoefficients& c);

// rowBytes bytes of YUY2 (uyvy false) or UYVY to RGB of outBytesPerPixel (3 or 4) bytes. The
// row begins at a group; its last whole group uses its own chroma for its second pixel.
void PackedRowToRgb_C(const uint8_t* src, uint8_t* dst, int rowBytes, bool uyvy,
                      int outBytesPerPixel, const YuvToRgbCoefficients& c);

// The coefficient set of a matrix index; an index outside the table is taken as 0.
static inline int PackedMatrixIndex(int32_t matrix) {
  return matrix >= 0 && matrix < YUV_MATRIX_COUNT ? matrix : 0;
}

// Rows from src up to srcEnd in steps of srcStride; 0 when srcEnd is not a whole number of
// rows ahead in the stride's direction, so a wrong end can never walk off the frame.
static inline int32_t PackedRowCount(const uint8_t* src, const uint8_t* srcEnd, int32_t srcStride) {
  if (srcStride == 0) return 0;
  const intptr_t span = srcEnd - src;
  if (span % srcStride != 0 || span / srcStride < 0 || span / srcStride > INT32_MAX) return 0;
  return int32_t(span / srcStride);
}
