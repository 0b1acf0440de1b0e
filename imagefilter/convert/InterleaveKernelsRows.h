// Row operations behind the interleave conversions, and the frame walks that use them.
//
// The frame walks (which chroma rows feed which line) are written once, in the portable unit;
// each form of a conversion supplies only its row operations. A vector row operation converts
// whole steps of 8 pixels and hands the rest of the row to the portable row operation.
#pragma once

#include <stdint.h>

struct InterleaveRowOps {
  // One YUY2 line from a luma row and one chroma row (u, v of width / 2 samples).
  void (*pack)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width);
  // The same with each chroma sample blend(near, far).
  void (*packBlend)(const uint8_t* y, const uint8_t* uNear, const uint8_t* uFar,
                    const uint8_t* vNear, const uint8_t* vFar, uint8_t* dst, int width);
  // Luma of two YUY2 lines, and one chroma row: avg(a, b) (blend false) or blend(a, b).
  void (*unpack)(const uint8_t* a, const uint8_t* b, uint8_t* yA, uint8_t* yB, uint8_t* u,
                 uint8_t* v, int rowBytes, bool blend);
};

// The portable row operations.
extern const InterleaveRowOps InterleaveRowsC;

void PackYuy2Row_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width);
void PackYuy2RowBlend_C(const uint8_t* y, const uint8_t* uNear, const uint8_t* uFar,
                        const uint8_t* vNear, const uint8_t* vFar, uint8_t* dst, int width);
void UnpackYuy2Rows_C(const uint8_t* a, const uint8_t* b, uint8_t* yA, uint8_t* yB, uint8_t* u,
                      uint8_t* v, int rowBytes, bool blend);

void Yv12ToYuy2BlendFrame(const InterleaveRowOps& ops, const uint8_t* srcY, const uint8_t* srcU,
                          const uint8_t* srcV, int width, int strideY, int strideUV, uint8_t* dst,
                          int dstStride, int height, bool interlaced);
void Yuy2ToYv12BlendFrame(const InterleaveRowOps& ops, const uint8_t* src, int rowBytes,
                          int srcStride, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                          int dstStrideY, int dstStrideUV, int height, bool interlaced);

// Pixels of a row that the vector steps take; the rest goes to the portable row operation.
// A lone odd pixel is left with one whole step before it, so that its nearest-sample rule
// sees the same neighbours as in a portable pass over the whole row.
static inline int InterleaveVectorPixels(int width) {
  int whole = width & ~7;
  if ((width & 7) == 1 && whole >= 8) whole -= 8;
  return whole;
}
