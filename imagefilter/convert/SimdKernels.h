// Hand-written vector kernels that the kernel table installs over the portable ones, by the
// processor features in ImgCpuFlags: MMX (bit 0), MMX extensions (bit 1), 3DNow (bit 4).
//
// The signatures are the packed-kernel and planar-copy signatures of CspKernelTypes.h. All
// but the two YV12-to-RGB kernels give exactly the bytes of the portable kernel of their slot;
// those two work in 6-bit fixed point (y = (Y - 16) * 74, blue 129 u, green 25 u + 52 v, red
// 102 v, saturated, >> 6), and the portable kernel's channels lie 1 below to 2 above theirs.
//
// The vector steps cover 2 x 2 pixels (RGB to YV12), 8 x 2 or 8 x 4 (interlaced); the columns
// and rows that do not fill a whole step are converted by the slot's portable kernel, so
// every width and height works and nothing beyond width pixels or height rows is touched.
// The kernels empty the MMX state before they return.
#pragma once

#include "imagefilter/convert/CspKernelTypes.h"

// RGB24 (B, G, R) and RGB32 (B, G, R, x) to YV12.
void Rgb24ToYv12_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height);
void Rgb32ToYv12_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height);

// YV12 to RGB24 and RGB32 (B, G, R, 0).
void Yv12ToRgb24_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height);
void Yv12ToRgb32_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height);

// YUY2 and UYVY to YV12: luma copied, chroma the rounding average of each row pair. The
// three forms differ only in how they average (16-bit lanes, or the processor's byte
// average); the MMX-extension forms write luma with non-temporal stores.
void Yuy2ToYv12_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                    int yStride, int uvStride, int width, int height);
void Yuy2ToYv12_3DNow(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                      int yStride, int uvStride, int width, int height);
void Yuy2ToYv12_MmxExt(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                       int yStride, int uvStride, int width, int height);
void UyvyToYv12_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                    int yStride, int uvStride, int width, int height);
void UyvyToYv12_3DNow(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                      int yStride, int uvStride, int width, int height);
void UyvyToYv12_MmxExt(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                       int yStride, int uvStride, int width, int height);

// YV12 to YUY2 and UYVY, each chroma row repeated on the lines it serves.
void Yv12ToYuy2_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                    int yStride, int uvStride, int width, int height);
void Yv12ToUyvy_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                    int yStride, int uvStride, int width, int height);
void Yv12ToYuy2Interlaced_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                              int yStride, int uvStride, int width, int height);
void Yv12ToUyvyInterlaced_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                              int yStride, int uvStride, int width, int height);

// Planar copy: width x height luma, then width / 2 x height / 2 of U and of V, each row in
// 64-byte blocks, 16-byte blocks and single bytes. The MMX-extension form prefetches the
// source ahead of each 64-byte block and writes the blocks with non-temporal stores.
void Yv12ToYv12_Mmx(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstYStride, int dstUVStride,
                    const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int srcYStride,
                    int srcUVStride, int width, int height);
void Yv12ToYv12_MmxExt(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstYStride, int dstUVStride,
                       const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                       int srcYStride, int srcUVStride, int width, int height);
