// Portable kernels from the packed layouts to planar YV12.
//
// RGB: Y = ((66 R + 129 G + 25 B) >> 8) + 16 per pixel; U and V from the sums over each 2x2
// block, >> 10. YUY2/UYVY: luma copied, chroma the rounding average of the block's two rows.
// Progressive blocks are rows 2k and 2k+1; interlaced blocks rows 4m and 4m+2 (chroma row 2m)
// and 4m+1 and 4m+3 (chroma row 2m+1).
//
// Chroma planes receive width/2 samples by height/2 rows (both rounded down). Rows past the
// last whole pass are paired progressively; a last odd column or row gets luma only. Nothing
// beyond width pixels or height rows is read or written.
#pragma once

#include "imagefilter/convert/CspKernelTypes.h"

void Rgb15ToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height);
void Rgb16ToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height);
void Rgb24ToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height);
void Rgb32ToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height);
void AbgrToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);
void RgbaToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);
void ArgbToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);
void Yuy2ToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);
void UyvyToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);

void Rgb15ToYv12Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                             uint8_t* v, int yStride, int uvStride, int width, int height);
void Rgb16ToYv12Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                             uint8_t* v, int yStride, int uvStride, int width, int height);
void Rgb24ToYv12Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                             uint8_t* v, int yStride, int uvStride, int width, int height);
void Rgb32ToYv12Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                             uint8_t* v, int yStride, int uvStride, int width, int height);
void AbgrToYv12Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int yStride, int uvStride, int width, int height);
void RgbaToYv12Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int yStride, int uvStride, int width, int height);
void ArgbToYv12Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int yStride, int uvStride, int width, int height);
void Yuy2ToYv12Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int yStride, int uvStride, int width, int height);
void UyvyToYv12Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int yStride, int uvStride, int width, int height);

// Luma plane (height rows of width bytes at packedStride) followed by an interleaved V/U plane
// of height/2 rows of 2*(width/2) bytes with no stride of its own, split into u and v.
void Nv21ToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);
