// Signatures shared by every conversion kernel between planar YV12 and the packed layouts.
//
// Pointers address the first byte of the first row to process; strides are signed byte
// distances between rows (negative walks a bottom-up image); width and height count luma
// pixels and rows. u is always the U (Cb) plane and v the V (Cr) plane, sharing uvStride.
//
// Packed layouts: YUY2 Y0 U Y1 V; UYVY U Y0 V Y1 (YVYU borrows YUY2 with U and V exchanged);
// RGB15 word r bits 10-14, g 5-9, b 0-4; RGB16 r 11-15, g 5-10, b 0-4; RGB24 bytes B G R;
// RGB32 B G R X; ABGR A B G R; RGBA R G B A (16-bit words little-endian).
#pragma once

#include <stdint.h>

// An input kernel reads packed and writes the three planes; an output kernel the reverse.
typedef void (*CspPackedKernel)(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                                uint8_t* v, int yStride, int uvStride, int width, int height);

typedef void (*CspPlanarCopyKernel)(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstYStride,
                                    int dstUVStride, const uint8_t* srcY, const uint8_t* srcU,
                                    const uint8_t* srcV, int srcYStride, int srcUVStride,
                                    int width, int height);

// Expands count 8-bit palette indices of one row into dst.
typedef void (*CspPaletteRow)(const uint8_t* indices, uint8_t* dst, unsigned count,
                              const uint8_t* palette);

// How the portable kernels walk a frame: fn(rowA, rowB, chromaRow) for every pair of luma
// rows that share a chroma row. Interlaced passes of four rows give (4m, 4m+2, 2m) and
// (4m+1, 4m+3, 2m+1); rows past the last whole pass pair progressively, (r, r+1, r/2). A last
// unpaired row comes as (r, -1, r/2); that chroma row may lie past the height/2 chroma rows.
template <class Fn>
inline void ForEachChromaRowPair(int height, bool interlaced, Fn fn) {
  int r = 0;
  if (interlaced) {
    for (; r + 4 <= height; r += 4) {
      fn(r, r + 2, r / 2);
      fn(r + 1, r + 3, r / 2 + 1);
    }
  }
  for (; r + 2 <= height; r += 2) fn(r, r + 1, r / 2);
  if (r < height) fn(r, -1, r / 2);
}
