/*
 * Converts planar YV12 frames to packed RGB and 4:2:2 layouts, copies planes, and expands 8-bit
 * palette rows. One frame walk, instantiated per writer type, takes the luma rows that share a
 * chroma row, builds the chroma terms of each block once and has the writer's Put store each
 * pixel, so layouts differ only in their writer. The RGB writers depend on the lookup tables,
 * which must be filled first, while the 4:2:2 writers pass the raw samples through. The plane copy
 * and the palette rows work without the walk or the tables.
 */
#include "imagefilter/convert/OutputKernels.h"

#include <stddef.h>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/LookupTables.h"

namespace {

// The chroma terms of one 2x2 block, looked up once for its four pixels.
struct Chroma {
  // The raw samples serve the 4:2:2 writers, the looked-up terms the RGB writers.
  uint8_t u, v;
  int32_t bu, guv, rv;
};

// guv is a sum of two terms that the writers subtract. Samples of 128 make all the terms zero,
// which gives grey.
inline Chroma MakeChroma(uint8_t u, uint8_t v) {
  return Chroma{u, v, YuvTabBU[u], YuvTabGU[u] + YuvTabGV[v], YuvTabRV[v]};
}

// Per-row rounding remainders of the 15/16-bit writers.
struct Carry {
  int32_t b = 0, g = 0, r = 0;
};

// Luma outside the studio range needs this even with neutral chroma: 0 gives -19 and 255 gives 278
// after the shift.
inline uint8_t Clamp255(int32_t x) { return uint8_t(x < 0 ? 0 : (x > 255 ? 255 : x)); }

// Byte-per-channel RGB: offsets of B, G, R and the zeroed A/X byte (-1: none) in an N-byte pixel.
template <int B, int G, int R, int X, int N>
struct RgbWriter {
  static void Put(uint8_t* row, int x, uint8_t yv, const Chroma& c, Carry&) {
    // The shift drops the 13 fraction bits after the sum, not per term: luma 235 with neutral
    // chroma gives 2088165 >> 13, which is 254.
    int32_t t = YuvTabY[yv];
    uint8_t* p = row + ptrdiff_t(x) * N;
    p[B] = Clamp255((t + c.bu) >> 13);
    p[G] = Clamp255((t - c.guv) >> 13);
    p[R] = Clamp255((t + c.rv) >> 13);
    // if constexpr drops the store for X of -1, so the three-byte layout never touches p[-1].
    if constexpr (X >= 0) p[X] = 0;
  }
};

// 16-bit words; each channel carries its low three bits to the next pixel of the row.
template <bool k565>
struct Rgb16Writer {
  static void Put(uint8_t* row, int x, uint8_t yv, const Chroma& c, Carry& carry) {
    int32_t t = YuvTabY[yv];
    // A steady value of 100 is stored as 96 with 4 carried; the next pixel sums to 104, stored
    // exactly with nothing carried, so the pair averages 100. The carry comes from the sum before
    // clamping, and the mask keeps it within 0 to 7 even for a negative sum.
    int32_t b = ((t + c.bu) >> 13) + (carry.b & 7);
    int32_t g = ((t - c.guv) >> 13) + (carry.g & 7);
    int32_t r = ((t + c.rv) >> 13) + (carry.r & 7);
    carry.b = b, carry.g = g, carry.r = r;
    uint32_t B = Clamp255(b), G = Clamp255(g), R = Clamp255(r);
    // White gives 0xFFFF in the 565 layout and 0x7FFF in the other, whose top bit stays clear.
    uint32_t w = k565 ? ((R & 0xF8) << 8) | ((G & 0xFC) << 3) | (B >> 3)
                      : ((R & 0xF8) << 7) | ((G & 0xF8) << 2) | (B >> 3);
    uint8_t* p = row + ptrdiff_t(x) * 2;
    // Storing bytes, low one first, fixes the order on any host and needs no alignment of the row.
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
  }
};

// Packed 4:2:2: an even pixel carries U, an odd one V, at the layout's chroma offset.
template <int kY, int kC>
struct Yuv422Writer {
  static void Put(uint8_t* row, int x, uint8_t yv, const Chroma& c, Carry&) {
    uint8_t* p = row + ptrdiff_t(x) * 2;
    p[kY] = yv;
    // The parity is that of the position in the row, so an odd width ends on a pixel with U and no
    // V.
    p[kC] = (x & 1) ? c.v : c.u;
  }
};

template <class W>
void OutputFrame(uint8_t* packed, int packedStride, const uint8_t* y, const uint8_t* u,
                 const uint8_t* v, int yStride, int uvStride, int width, int height,
                 bool interlaced) {
  if (width <= 0 || height <= 0) return;
  const int chromaCols = width / 2, chromaRows = height / 2;
  ForEachChromaRowPair(height, interlaced, [&](int a, int b, int c) {
    // With height 5 there are two chroma rows, so a c of 2 becomes 1. With height 1 there are
    // none, c becomes -1 and the null row pointers select neutral chroma.
    if (c >= chromaRows) c = chromaRows - 1;
    const uint8_t* uRow = c >= 0 ? u + ptrdiff_t(c) * uvStride : nullptr;
    const uint8_t* vRow = c >= 0 ? v + ptrdiff_t(c) * uvStride : nullptr;
    const uint8_t* yA = y + ptrdiff_t(a) * yStride;
    const uint8_t* yB = b >= 0 ? y + ptrdiff_t(b) * yStride : nullptr;
    uint8_t* pA = packed + ptrdiff_t(a) * packedStride;
    uint8_t* pB = b >= 0 ? packed + ptrdiff_t(b) * packedStride : nullptr;
    // Each row has its own carry, starting at zero, so the result of a row does not depend on the
    // row it is paired with.
    Carry carryA, carryB;
    auto block = [&](int x, int count, int j) {
      // j is -1 when the width is 1, since there is no chroma column to reuse.
      Chroma ch = (uRow && j >= 0) ? MakeChroma(uRow[j], vRow[j]) : MakeChroma(128, 128);
      for (int k = 0; k < count; ++k) W::Put(pA, x + k, yA[x + k], ch, carryA);
      if (pB)
        for (int k = 0; k < count; ++k) W::Put(pB, x + k, yB[x + k], ch, carryB);
    };
    int x = 0;
    // Width 5 makes blocks at 0 and 2 with chroma columns 0 and 1; pixel 4 then reuses column 1.
    for (; x + 2 <= width; x += 2) block(x, 2, x / 2);
    if (x < width) block(x, 1, chromaCols - 1);  // odd width: the nearest chroma column
  });
}

}  // namespace

// Each use defines one plain function with the writer and the scan fixed, so all of them share a
// signature.
#define OUTPUT_KERNEL(name, writer, interlaced)                                              \
  void name(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,          \
            int yStride, int uvStride, int width, int height) {                             \
    OutputFrame<writer>(packed, packedStride, y, u, v, yStride, uvStride, width, height,    \
                        interlaced);                                                         \
  }

using Rgb24W = RgbWriter<0, 1, 2, -1, 3>;
using Rgb32W = RgbWriter<0, 1, 2, 3, 4>;
using AbgrW = RgbWriter<1, 2, 3, 0, 4>;
using RgbaW = RgbWriter<2, 1, 0, 3, 4>;
using ArgbW = RgbWriter<3, 2, 1, 0, 4>;
using Rgb15W = Rgb16Writer<false>;
using Rgb16W = Rgb16Writer<true>;
using Yuy2W = Yuv422Writer<0, 1>;
using UyvyW = Yuv422Writer<1, 0>;

OUTPUT_KERNEL(Yv12ToRgb24_C, Rgb24W, false)
OUTPUT_KERNEL(Yv12ToRgb32_C, Rgb32W, false)
OUTPUT_KERNEL(Yv12ToAbgr_C, AbgrW, false)
OUTPUT_KERNEL(Yv12ToRgba_C, RgbaW, false)
OUTPUT_KERNEL(Yv12ToArgb_C, ArgbW, false)
OUTPUT_KERNEL(Yv12ToRgb15_C, Rgb15W, false)
OUTPUT_KERNEL(Yv12ToRgb16_C, Rgb16W, false)
OUTPUT_KERNEL(Yv12ToYuy2_C, Yuy2W, false)
OUTPUT_KERNEL(Yv12ToUyvy_C, UyvyW, false)
OUTPUT_KERNEL(Yv12ToRgb24Interlaced_C, Rgb24W, true)
OUTPUT_KERNEL(Yv12ToRgb32Interlaced_C, Rgb32W, true)
OUTPUT_KERNEL(Yv12ToAbgrInterlaced_C, AbgrW, true)
OUTPUT_KERNEL(Yv12ToRgbaInterlaced_C, RgbaW, true)
OUTPUT_KERNEL(Yv12ToArgbInterlaced_C, ArgbW, true)
OUTPUT_KERNEL(Yv12ToRgb15Interlaced_C, Rgb15W, true)
OUTPUT_KERNEL(Yv12ToRgb16Interlaced_C, Rgb16W, true)
OUTPUT_KERNEL(Yv12ToYuy2Interlaced_C, Yuy2W, true)
OUTPUT_KERNEL(Yv12ToUyvyInterlaced_C, UyvyW, true)

#undef OUTPUT_KERNEL

void Yv12ToYv12_C(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstYStride, int dstUVStride,
                  const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int srcYStride,
                  int srcUVStride, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // Copying width bytes per row lets the two strides differ and leaves the destination's padding
  // untouched.
  for (int i = 0; i < height; ++i, srcY += srcYStride, dstY += dstYStride)
    ImgFastCopy(dstY, srcY, width);
  const int hw = width / 2, hh = height / 2;
  // A one-pixel-wide image has luma but no chroma samples to copy.
  if (hw == 0) return;
  for (int i = 0; i < hh; ++i, srcU += srcUVStride, dstU += dstUVStride)
    ImgFastCopy(dstU, srcU, hw);
  for (int i = 0; i < hh; ++i, srcV += srcUVStride, dstV += dstUVStride)
    ImgFastCopy(dstV, srcV, hw);
}

namespace {

// 16-bit entries: swap exchanges the entry's two bytes.
template <bool kSwap>
inline void Pal8Row16(const uint8_t* indices, uint8_t* dst, unsigned count,
                      const uint8_t* palette) {
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* e = palette + 2 * unsigned(indices[i]);
    // Index 3 selects bytes 6 and 7 of the palette; with the swap they are written as 7, 6.
    dst[2 * i] = kSwap ? e[1] : e[0];
    dst[2 * i + 1] = kSwap ? e[0] : e[1];
  }
}

// 4-byte entries into N-byte pixels; reverse writes bytes 2, 1, 0 of the entry.
template <int N, bool kReverse>
inline void Pal8RowWide(const uint8_t* indices, uint8_t* dst, unsigned count,
                        const uint8_t* palette) {
  for (unsigned i = 0; i < count; ++i, dst += N) {
    // Entries are four bytes apart whatever the output pixel size. Index 3 starts at byte 12, and
    // the reversed form writes bytes 14, 13, 12.
    const uint8_t* e = palette + 4 * unsigned(indices[i]);
    dst[0] = kReverse ? e[2] : e[0];
    dst[1] = e[1];
    dst[2] = kReverse ? e[0] : e[2];
  }
}

}  // namespace

// The entries are already packed words whose fields are not examined, so the 15-bit and 16-bit
// forms share one instantiation.
void Pal8RowToRgb15(const uint8_t* i, uint8_t* d, unsigned n, const uint8_t* p) {
  Pal8Row16<true>(i, d, n, p);
}
void Pal8RowToRgb16(const uint8_t* i, uint8_t* d, unsigned n, const uint8_t* p) {
  Pal8Row16<true>(i, d, n, p);
}
void Pal8RowToBgr15(const uint8_t* i, uint8_t* d, unsigned n, const uint8_t* p) {
  Pal8Row16<false>(i, d, n, p);
}
void Pal8RowToBgr16(const uint8_t* i, uint8_t* d, unsigned n, const uint8_t* p) {
  Pal8Row16<false>(i, d, n, p);
}
void Pal8RowToRgb24(const uint8_t* i, uint8_t* d, unsigned n, const uint8_t* p) {
  Pal8RowWide<3, false>(i, d, n, p);
}
void Pal8RowToBgr24(const uint8_t* i, uint8_t* d, unsigned n, const uint8_t* p) {
  Pal8RowWide<3, true>(i, d, n, p);
}
void Pal8RowToRgb32(const uint8_t* i, uint8_t* d, unsigned n, const uint8_t* p) {
  Pal8RowWide<4, false>(i, d, n, p);
}
void Pal8RowToBgr32(const uint8_t* i, uint8_t* d, unsigned n, const uint8_t* p) {
  Pal8RowWide<4, true>(i, d, n, p);
}
