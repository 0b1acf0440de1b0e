// The conversion engine's own YV12 <-> YUY2 conversions.
//
// YV12 to YUY2 interpolates each line's chroma from the two nearest chroma rows of its frame
// (progressive) or field (interlaced); YUY2 to YV12 averages the two lines of a pair
// (progressive) or blends two lines of one field (interlaced). With avg(a, b) = (a + b + 1) >> 1
// and blend(near, far) = avg(max(avg(near, far) - 1, 0), near), about 3/4 near + 1/4 far.
//
// Every conversion exists as a portable form and as MMX and MMX-extension forms; all three
// give the same bytes. Planes are always passed as Y, U, V; strides are signed (a negative
// stride walks a bottom-up image). Nothing beyond width luma bytes, width / 2 chroma bytes or
// width * 2 packed bytes of a row, nor beyond height rows, is read or written.
//
// Heights: progressive needs an even height of at least 2, interlaced a multiple of 4. A last
// odd line takes the last chroma row unchanged (to YUY2) or gives luma only (to YV12); an
// interlaced height of 4k + 2 converts 4k lines as interlaced and the last two lines as the
// edge of the frame (the last chroma row unchanged, or one chroma row averaged from them).
// A height below 2 converts nothing. A last odd column takes the last chroma sample (to
// YUY2; 128 when the row has none) or gives luma only (to YV12).
#pragma once

#include <stdint.h>

typedef void (*Yv12ToYuy2BlendFn)(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                                  int width, int strideY, int strideUV, uint8_t* dst, int dstStride,
                                  int height);
typedef void (*Yuy2ToYv12BlendFn)(const uint8_t* src, int rowBytes, int srcStride, uint8_t* dstY,
                                  uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideUV,
                                  int height);

// YV12 to YUY2. Lines 0, 1 and the last two take the first and the last chroma row unchanged;
// every other even line 2k takes blend(c[k], c[k-1]), every other odd line 2k+1 blend(c[k],
// c[k+1]). Interlaced: the same per field, on the field's own chroma rows.
void Yv12ToYuy2Blend_C(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int width,
                       int strideY, int strideUV, uint8_t* dst, int dstStride, int height);
void Yv12ToYuy2Blend_Mmx(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int width,
                         int strideY, int strideUV, uint8_t* dst, int dstStride, int height);
void Yv12ToYuy2Blend_MmxExt(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                            int width, int strideY, int strideUV, uint8_t* dst, int dstStride,
                            int height);
void Yv12ToYuy2BlendInterlaced_C(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                                 int width, int strideY, int strideUV, uint8_t* dst, int dstStride,
                                 int height);
void Yv12ToYuy2BlendInterlaced_Mmx(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                                   int width, int strideY, int strideUV, uint8_t* dst,
                                   int dstStride, int height);
void Yv12ToYuy2BlendInterlaced_MmxExt(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                                      int width, int strideY, int strideUV, uint8_t* dst,
                                      int dstStride, int height);

// YUY2 to YV12; rowBytes is the packed row length (width * 2). Luma is copied; chroma row k
// is avg(line 2k, line 2k+1), or, interlaced, chroma row 2m is blend(line 4m, line 4m+2) and
// chroma row 2m+1 blend(line 4m+3, line 4m+1).
void Yuy2ToYv12Blend_C(const uint8_t* src, int rowBytes, int srcStride, uint8_t* dstY,
                       uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideUV, int height);
void Yuy2ToYv12Blend_Mmx(const uint8_t* src, int rowBytes, int srcStride, uint8_t* dstY,
                         uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideUV, int height);
void Yuy2ToYv12Blend_MmxExt(const uint8_t* src, int rowBytes, int srcStride, uint8_t* dstY,
                            uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideUV,
                            int height);
void Yuy2ToYv12BlendInterlaced_C(const uint8_t* src, int rowBytes, int srcStride, uint8_t* dstY,
                                 uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideUV,
                                 int height);
void Yuy2ToYv12BlendInterlaced_Mmx(const uint8_t* src, int rowBytes, int srcStride, uint8_t* dstY,
                                   uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideUV,
                                   int height);
void Yuy2ToYv12BlendInterlaced_MmxExt(const uint8_t* src, int rowBytes, int srcStride,
                                      uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstStrideY,
                                      int dstStrideUV, int height);

// The pair of conversions that a processor flag word and a scan select: the MMX-extension
// forms with bit 1, else the MMX forms with bit 0, else the portable forms.
struct InterleaveKernels {
  Yv12ToYuy2BlendFn pack;
  Yuy2ToYv12BlendFn unpack;
};
InterleaveKernels SelectInterleaveKernels(uint32_t cpuFlags, bool interlaced);
