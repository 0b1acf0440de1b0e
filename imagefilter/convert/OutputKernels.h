// Portable kernels from planar YV12 to the packed layouts, the planar copy and the palette rows.
//
// The RGB kernels use the fixed-point tables of LookupTables.h (InitRgbYuvTables must have run).
// Progressive: chroma row k serves luma rows 2k and 2k+1. Interlaced: chroma row 2m serves luma
// rows 4m and 4m+2, chroma row 2m+1 rows 4m+1 and 4m+3.
//
// Chroma planes hold width/2 samples by height/2 rows (both rounded down), as the plane set-up
// and the planar copy lay them out. Rows past the last whole pass take the progressive rule;
// a last odd column or row reuses the nearest chroma sample (neutral 128 when the plane is
// empty). Nothing beyond width pixels or height rows is read or written.
#pragma once

#include "imagefilter/convert/CspKernelTypes.h"

void Yv12ToRgb24_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height);
void Yv12ToRgb32_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height);
void Yv12ToAbgr_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);
void Yv12ToRgba_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);
void Yv12ToArgb_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);
void Yv12ToRgb15_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height);
void Yv12ToRgb16_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height);
void Yv12ToYuy2_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);
void Yv12ToUyvy_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height);

void Yv12ToRgb24Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                             uint8_t* v, int yStride, int uvStride, int width, int height);
void Yv12ToRgb32Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                             uint8_t* v, int yStride, int uvStride, int width, int height);
void Yv12ToAbgrInterlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int yStride, int uvStride, int width, int height);
void Yv12ToRgbaInterlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int yStride, int uvStride, int width, int height);
void Yv12ToArgbInterlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int yStride, int uvStride, int width, int height);
void Yv12ToRgb15Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                             uint8_t* v, int yStride, int uvStride, int width, int height);
void Yv12ToRgb16Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                             uint8_t* v, int yStride, int uvStride, int width, int height);
void Yv12ToYuy2Interlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int yStride, int uvStride, int width, int height);
void Yv12ToUyvyInterlaced_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int yStride, int uvStride, int width, int height);

// Planes row by row through ImgFastCopy: width x height luma, width/2 x height/2 chroma.
void Yv12ToYv12_C(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstYStride, int dstUVStride,
                  const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int srcYStride,
                  int srcUVStride, int width, int height);

// Palette rows. 16-bit entries are 2 bytes at 2k (the RGB forms exchange the two bytes);
// 24/32-bit entries are 4 bytes at 4k; the 32-bit forms leave each pixel's fourth byte as is.
void Pal8RowToRgb15(const uint8_t* indices, uint8_t* dst, unsigned count, const uint8_t* palette);
void Pal8RowToRgb16(const uint8_t* indices, uint8_t* dst, unsigned count, const uint8_t* palette);
void Pal8RowToRgb24(const uint8_t* indices, uint8_t* dst, unsigned count, const uint8_t* palette);
void Pal8RowToRgb32(const uint8_t* indices, uint8_t* dst, unsigned count, const uint8_t* palette);
void Pal8RowToBgr15(const uint8_t* indices, uint8_t* dst, unsigned count, const uint8_t* palette);
void Pal8RowToBgr16(const uint8_t* indices, uint8_t* dst, unsigned count, const uint8_t* palette);
void Pal8RowToBgr24(const uint8_t* indices, uint8_t* dst, unsigned count, const uint8_t* palette);
void Pal8RowToBgr32(const uint8_t* indices, uint8_t* dst, unsigned count, const uint8_t* palette);
