// A second, independent set of portable converters: repacking between the 15-, 16-, 24- and
// 32-bit RGB layouts, and a few planar/packed YUV conversions that sample chroma from one pixel
// or one line. The conversion engine does not use them; they have no vector forms.
//
// RGB15 word: blue bits 0-4, green 5-9, red 10-14 (bit 15 ignored, written 0). RGB16: blue
// 0-4, green 5-10, red 11-15. RGB24 bytes B, G, R; RGB32 B, G, R, X. The BGR layouts exchange
// red and blue. Words are little-endian.
#pragma once

#include <stdint.h>

// The RGB family: srcBytes / (source bytes per pixel) consecutive pixels, no strides.
typedef void (*RepackRgbFn)(const uint8_t* src, uint8_t* dst, int srcBytes);
typedef void (*InterleaveBytesFn)(const uint8_t* src1, const uint8_t* src2, uint8_t* dst,
                                  int width, int height, int src1Stride, int src2Stride,
                                  int dstStride);
typedef void (*PlanarDoubleFn)(const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight,
                               int srcStride, int dstStride);
typedef void (*PackedToYv12Fn)(const uint8_t* src, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                               int width, int height, int lumaStride, int chromaStride,
                               int srcStride);
typedef void (*PlanarToPackedFn)(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                                 uint8_t* dst, int width, int height, int lumaStride,
                                 int chromaStride, int dstStride);
typedef void (*Yvu9ChromaFn)(const uint8_t* src1, const uint8_t* src2, uint8_t* dst1,
                             uint8_t* dst2, int width, int height, int src1Stride,
                             int src2Stride, int dst1Stride, int dst2Stride);
typedef void (*Yvu9ToPackedFn)(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                               uint8_t* dst, int width, int height, int strideY, int strideU,
                               int strideV, int dstStride);

struct RepackKernelTable {
  RepackRgbFn Rgb15ToRgb16, Rgb15ToRgb24, Rgb15ToRgb32;
  RepackRgbFn Rgb16ToRgb15, Rgb16ToRgb24, Rgb16ToRgb32;
  RepackRgbFn Rgb24ToRgb15, Rgb24ToRgb16, Rgb24ToRgb32, Rgb24ToBgr15, Rgb24ToBgr16, Rgb24ToBgr24;
  RepackRgbFn Rgb32ToRgb15, Rgb32ToRgb16, Rgb32ToRgb24, Rgb32ToBgr15, Rgb32ToBgr16, Rgb32ToBgr32;
  InterleaveBytesFn InterleaveBytes;
  PlanarDoubleFn PlanarDouble;
  PackedToYv12Fn Rgb24ToYv12TopLeft, Yuy2ToYv12TopLine;
  PlanarToPackedFn Yuv420ToYuy2, Yuv420ToYvyu, Yuv420ToUyvy, Yuv420ToVyuy, Yuv422ToYuy2;
  Yvu9ChromaFn Yvu9ChromaToYv12;
  Yvu9ToPackedFn Yvu9ToYuy2;
};
static_assert(sizeof(RepackKernelTable) == 29 * sizeof(void*), "one pointer per conversion");

// All null until InitRepackKernels, which stores the portable functions (idempotent).
extern RepackKernelTable RepackKernels;
void InitRepackKernels();

void Rgb15ToRgb16(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb15ToRgb24(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb15ToRgb32(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb15ToBgr15(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb15ToBgr16(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb15ToBgr24(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb15ToBgr32(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb16ToRgb15(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb16ToRgb24(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb16ToRgb32(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb16ToBgr15(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb16ToBgr16(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb16ToBgr24(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb16ToBgr32(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb24ToRgb15(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb24ToRgb16(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb24ToRgb32(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb24ToBgr15(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb24ToBgr16(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb24ToBgr24(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb24ToBgr32(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb32ToRgb15(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb32ToRgb16(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb32ToRgb24(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb32ToBgr15(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb32ToBgr16(const uint8_t* src, uint8_t* dst, int srcBytes);
void Rgb32ToBgr24(const uint8_t* src, uint8_t* dst, int srcBytes);
// Byte 3 of each destination pixel is left as it was.
void Rgb32ToBgr32(const uint8_t* src, uint8_t* dst, int srcBytes);
// One byte per pixel, 3-3-2 bit fields reordered.
void Rgb8ToBgr8(const uint8_t* src, uint8_t* dst, int srcBytes);

// dst byte 2x = src1 byte x, 2x + 1 = src2 byte x, for x < width, over height rows.
void InterleaveBytes(const uint8_t* src1, const uint8_t* src2, uint8_t* dst, int width,
                     int height, int src1Stride, int src2Stride, int dstStride);
// One plane enlarged to twice its width and height, each output mixing a sample with its
// diagonal neighbour in the other row at 3 : 1.
void PlanarDouble(const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight, int srcStride,
                  int dstStride);
// Rows in pairs (even height); chroma from the left pixel of each pair of the first row.
void Rgb24ToYv12TopLeft(const uint8_t* src, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                        int width, int height, int lumaStride, int chromaStride, int srcStride);
// Rows in pairs (even height); chroma from the first row of each pair.
void Yuy2ToYv12TopLine(const uint8_t* src, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                       int width, int height, int lumaStride, int chromaStride, int srcStride);
// Planar to packed 4:2:2; the chroma rows advance after every lumaRowsPerChromaRow luma rows
// (1 or 2). The chroma planes hold height / lumaRowsPerChromaRow rows: a last odd luma row
// reuses the last chroma row (neutral chroma when there is none).
void PlanarToYuy2(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                  int width, int height, int lumaStride, int chromaStride, int dstStride,
                  int lumaRowsPerChromaRow);
void PlanarToYvyu(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                  int width, int height, int lumaStride, int chromaStride, int dstStride,
                  int lumaRowsPerChromaRow);
void PlanarToUyvy(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                  int width, int height, int lumaStride, int chromaStride, int dstStride,
                  int lumaRowsPerChromaRow);
void PlanarToVyuy(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                  int width, int height, int lumaStride, int chromaStride, int dstStride,
                  int lumaRowsPerChromaRow);
void Yuv420ToYuy2(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                  int width, int height, int lumaStride, int chromaStride, int dstStride);
void Yuv420ToYvyu(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                  int width, int height, int lumaStride, int chromaStride, int dstStride);
void Yuv420ToUyvy(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                  int width, int height, int lumaStride, int chromaStride, int dstStride);
void Yuv420ToVyuy(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                  int width, int height, int lumaStride, int chromaStride, int dstStride);
void Yuv422ToYuy2(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                  int width, int height, int lumaStride, int chromaStride, int dstStride);
// YVU9 planes: luma width x height, chroma width / 4 x height / 4 (both rounded down).
// Both chroma planes to YV12 (width / 2 x height / 2): output row y repeats source row y / 2,
// output byte x source byte x / 2; rows and bytes past the source's last reuse the last.
void Yvu9ChromaToYv12(const uint8_t* src1, const uint8_t* src2, uint8_t* dst1, uint8_t* dst2,
                      int width, int height, int src1Stride, int src2Stride, int dst1Stride,
                      int dst2Stride);
// width pixels a row: each row y takes chroma row y / 4, each group of four pixels 4c to
// 4c + 3 gives Y U(c) Y V(c) Y U(c) Y V(c). Rows and pixel pairs past the chroma's last row
// or sample reuse it (neutral chroma when the planes are empty).
void Yvu9ToYuy2(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                int width, int height, int strideY, int strideU, int strideV, int dstStride);
