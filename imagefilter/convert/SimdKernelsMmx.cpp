// MMX kernels of the kernel table.
#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include "imagefilter/convert/InputKernels.h"
#include "imagefilter/convert/OutputKernels.h"
#include "imagefilter/convert/SimdKernels.h"
#include "imagefilter/convert/SimdKernelsEdges.h"

#pragma GCC push_options
#pragma GCC target("mmx")

#include "imagefilter/convert/SimdKernelsBody.h"
#include "imagefilter/convert/SimdKernelsVec64.h"

namespace {

// The fixed-point constants of these kernels, in one read-only block.
struct alignas(8) Constants {
  // The weights add up to 220, so white gives 220 * 255 = 56100. That is too large for a signed
  // word, which is why the sums stay in pmaddwd's dwords until after the shift.
  int16_t lumaFromBgr[4];  // 25, 129, 66, 0 (B, G, R, x)
  // These weights, and those for V, add up to 0, so a block of grey pixels comes out as exactly
  // 128.
  int16_t uFromBgr[4];     // 112, -74, -38, 0
  int16_t vFromBgr[4];     // -18, -94, 112, 0
  int16_t luma16[4];       // the luma offset
  int16_t chroma128[4];    // the chroma centre
  // From here to vToR the weights are in steps of 1/64, matched by the shift of 6 in ToBytes; a
  // change of scale must touch both.
  int16_t rgbLuma[4];      // 74: luma, 1/64
  int16_t uToB[4];         // 129
  int16_t uToG[4];         // 25
  int16_t vToG[4];         // 52
  int16_t vToR[4];         // 102
  uint64_t lowBytes;       // 0x00FF in every word
  int16_t one[4];          // the rounding word
};
const Constants kC = {{25, 129, 66, 0},     {112, -74, -38, 0},    {-18, -94, 112, 0},
                      {16, 16, 16, 16},     {128, 128, 128, 128},  {74, 74, 74, 74},
                      {129, 129, 129, 129}, {25, 25, 25, 25},      {52, 52, 52, 52},
                      {102, 102, 102, 102}, 0x00FF00FF00FF00FFull, {1, 1, 1, 1}};

// The parameter type admits only arrays of exactly four words, so the 8-byte load cannot run past
// a shorter one.
VEC64_INLINE Vec64 C(const int16_t (&w)[4]) { return Vec64::Load64(w); }

// Two pixels of RGB24 or RGB32 as B0 G0 R0 x B1 G1 R1 x, reading only their own bytes.
template <int kBytesPerPixel>
VEC64_INLINE Vec64 LoadPixelPair(const uint8_t* p) {
  if (kBytesPerPixel == 4) return Vec64::Load64(p);
  // An 8-byte load would read two bytes past this pair, so two overlapping 4-byte loads cover
  // bytes 0 to 3 and 2 to 5. The first pixel's fourth byte is then B1 rather than 0, which the
  // zero fourth weight cancels.
  Vec64 lo = Vec64::Load32(p);      // B0 G0 R0 B1
  Vec64 hi = Vec64::Load32(p + 2);  // R0 B1 G1 R1
  hi.psrld(8);                      // B1 G1 R1 0
  return lo.punpckldq(hi);
}

// The two dwords of a pmaddwd result summed, for two values at once: (a0 + a1, b0 + b1).
VEC64_INLINE Vec64 SumPairs(Vec64 a, Vec64 b) {
  Vec64 lo = a;
  lo.punpckldq(b);
  a.punpckhdq(b);
  return lo.paddd(a);
}

// Works on blocks of 2 x 2 pixels, giving four luma bytes, one U and one V. Width and height must
// be even, because a pass writes two columns and two rows whatever remains.
template <int kBytesPerPixel>
void RgbToYv12Core(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height) {
  const Vec64 zero = Vec64::Zero();
  for (int r = 0; r < height; r += 2) {
    const uint8_t* s0 = packed + intptr_t(r) * packedStride;
    const uint8_t* s1 = s0 + packedStride;
    uint8_t* y0 = y + intptr_t(r) * yStride;
    uint8_t* y1 = y0 + yStride;
    uint8_t* uRow = u + intptr_t(r / 2) * uvStride;
    uint8_t* vRow = v + intptr_t(r / 2) * uvStride;
    for (int x = 0; x < width; x += 2) {
      Vec64 a = LoadPixelPair<kBytesPerPixel>(s0 + x * kBytesPerPixel);
      Vec64 b = LoadPixelPair<kBytesPerPixel>(s1 + x * kBytesPerPixel);
      Vec64 a0 = a, a1 = a, b0 = b, b1 = b;
      a0.punpcklbw(zero);
      a1.punpckhbw(zero);
      b0.punpcklbw(zero);
      b1.punpckhbw(zero);
      // Luma per pixel: ((25 B + 129 G + 66 R) >> 8) + 16.
      const Vec64 wY = C(kC.lumaFromBgr);
      // pmaddwd overwrites its left operand, and the widened pixels are needed again for the
      // chroma sums, so luma works on copies.
      Vec64 p0 = a0, p1 = a1, q0 = b0, q1 = b1;
      Vec64 lumaA = SumPairs(p0.pmaddwd(wY), p1.pmaddwd(wY));
      Vec64 lumaB = SumPairs(q0.pmaddwd(wY), q1.pmaddwd(wY));
      // Row 0 fills the low half and row 1 the high half, which fixes the byte order stored below.
      // White gives 56100 >> 8 = 219, + 16 = 235; black gives 16.
      lumaA.psrad(8).packssdw(lumaB.psrad(8)).paddw(C(kC.luma16)).packuswb(zero);
      const uint32_t four = uint32_t(lumaA.ToInt());  // Y0 Y1 of row 0, Y0 Y1 of row 1
      y0[x] = uint8_t(four);
      y0[x + 1] = uint8_t(four >> 8);
      y1[x] = uint8_t(four >> 16);
      y1[x + 1] = uint8_t(four >> 24);
      // Chroma per block from the sums of its four pixels, >> 10 (floor).
      Vec64 sums = a0;
      // Four bytes add up to at most 1020, so the word lanes cannot overflow. Whatever collects in
      // the fourth lane is dropped by its zero weight.
      sums.paddw(a1).paddw(b0).paddw(b1);
      Vec64 su = sums, sv = sums;
      Vec64 uv = SumPairs(su.pmaddwd(C(kC.uFromBgr)), sv.pmaddwd(C(kC.vFromBgr)));
      // The shift by 10 divides by 256 for the weights and by 4 for the pixels. Four pure blue
      // pixels have B = 1020: U is 114240 >> 10 = 111, + 128 = 239, and V is -18360 >> 10 = -18, +
      // 128 = 110.
      uv.psrad(10).packssdw(zero).paddw(C(kC.chroma128)).packuswb(zero);
      const uint32_t two = uint32_t(uv.ToInt());
      uRow[x / 2] = uint8_t(two);
      vRow[x / 2] = uint8_t(two >> 8);
    }
  }
}

// Two RGB32 pixels B G R 0 B G R 0 packed to their six bytes at the bottom of the value.
VEC64_INLINE Vec64 CompactPair(Vec64 p) {
  static const uint64_t kFirst = 0x0000000000FFFFFFull, kSecond = 0x0000FFFFFF000000ull;
  Vec64 t = p;
  p.pand(Vec64::Load64(&kFirst));
  // The second pixel moves down one byte to sit right behind the first, and the mask drops what
  // the shift brought along from the first. The top two bytes end up 0, which StoreBgr relies on
  // when it ORs neighbours together.
  t.psrlq(8).pand(Vec64::Load64(&kSecond));
  return p.por(t);
}

// Eight pixels of one row from their channel bytes.
template <int kOutBytes>
VEC64_INLINE void StoreBgr(Vec64 b, Vec64 g, Vec64 r, uint8_t* d) {
  const Vec64 zero = Vec64::Zero();
  Vec64 bgLo = b, bgHi = b, rLo = r, rHi = r;
  bgLo.punpcklbw(g);
  bgHi.punpckhbw(g);
  rLo.punpcklbw(zero);
  rHi.punpckhbw(zero);
  Vec64 p0 = bgLo, p1 = bgLo, p2 = bgHi, p3 = bgHi;
  p0.punpcklwd(rLo);
  p1.punpckhwd(rLo);
  p2.punpcklwd(rHi);
  p3.punpckhwd(rHi);
  if (kOutBytes == 4) {
    p0.Store64(d);
    p1.Store64(d + 8);
    p2.Store64(d + 16);
    p3.Store64(d + 24);
    return;
  }
  p0 = CompactPair(p0);
  p1 = CompactPair(p1);
  p2 = CompactPair(p2);
  p3 = CompactPair(p3);
  // Four groups of six bytes fill exactly three 8-byte stores: p0 takes two bytes of p1, the other
  // four of p1 are joined by four of p2, and the last two of p2 by the six of p3. The copies in t
  // keep p1 and p2 whole for the step after.
  Vec64 t = p1;
  p0.por(t.psllq(48));
  t = p2;
  p1.psrlq(16).por(t.psllq(32));
  p2.psrlq(32).por(p3.psllq(16));
  p0.Store64(d);
  p1.Store64(d + 8);
  p2.Store64(d + 16);
}

// Four 16-bit channel terms per chroma sample, each doubled for its two pixels.
VEC64_INLINE void Widen(Vec64 t, Vec64& lo, Vec64& hi) {
  lo = t;
  hi = t;
  lo.punpcklwd(t);
  hi.punpckhwd(t);
}

// Removes the 1/64 scale and lets the unsigned pack clamp to 0..255: luma 255 with neutral chroma
// is 239 * 74 = 17686, >> 6 = 276, stored as 255.
VEC64_INLINE Vec64 ToBytes(Vec64 lo, Vec64 hi) {
  lo.psraw(6);
  hi.psraw(6);
  return lo.packuswb(hi);
}

// The chroma products are computed once per 8 x 2 block and shared by its two rows. Width must be
// a multiple of 8 and height even, since the loads and stores are not shortened at the end.
template <int kOutBytes>
void Yv12ToRgbCore(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height) {
  const Vec64 zero = Vec64::Zero();
  for (int r = 0; r < height; r += 2) {
    const uint8_t* uRow = u + intptr_t(r / 2) * uvStride;
    const uint8_t* vRow = v + intptr_t(r / 2) * uvStride;
    for (int x = 0; x < width; x += 8) {
      Vec64 cu = Vec64::Load32(uRow + x / 2), cv = Vec64::Load32(vRow + x / 2);
      cu.punpcklbw(zero).psubw(C(kC.chroma128));
      cv.punpcklbw(zero).psubw(C(kC.chroma128));
      Vec64 blue = cu, red = cv, green = cu, gv = cv;
      blue.pmullw(C(kC.uToB));
      red.pmullw(C(kC.vToR));
      green.pmullw(C(kC.uToG)).paddw(gv.pmullw(C(kC.vToG)));
      Vec64 bLo, bHi, gLo, gHi, rLo, rHi;
      Widen(blue, bLo, bHi);
      Widen(green, gLo, gHi);
      Widen(red, rLo, rHi);
      for (int i = 0; i < 2; ++i) {
        Vec64 yl = Vec64::Load64(y + intptr_t(r + i) * yStride + x), yh = yl;
        yl.punpcklbw(zero).psubw(C(kC.luma16)).pmullw(C(kC.rgbLuma));
        yh.punpckhbw(zero).psubw(C(kC.luma16)).pmullw(C(kC.rgbLuma));
        Vec64 b0 = yl, b1 = yh, g0 = yl, g1 = yh, r0 = yl, r1 = yh;
        // Saturation matters for blue: 17686 + 127 * 129 = 34069 is above 32767 and would wrap to
        // a negative value, turning full blue into 0.
        b0.paddsw(bLo);
        b1.paddsw(bHi);
        g0.psubsw(gLo);
        g1.psubsw(gHi);
        r0.paddsw(rLo);
        r1.paddsw(rHi);
        StoreBgr<kOutBytes>(ToBytes(b0, b1), ToBytes(g0, g1), ToBytes(r0, r1),
                            packed + intptr_t(r + i) * packedStride + x * kOutBytes);
      }
    }
  }
}

// Chroma averaged in 16-bit lanes: (a + b + 1) >> 1, then packed to bytes.
struct MmxOps {
  // The lanes are expected to hold byte values, so a sum is at most 511; 10 and 13 give 24 >> 1 =
  // 12. a0 with b0 fills the low four bytes, a1 with b1 the high four.
  static VEC64_INLINE Vec64 AverageChroma(Vec64 a0, Vec64 a1, Vec64 b0, Vec64 b1) {
    const Vec64 one = C(kC.one);
    a0.paddw(b0).paddw(one).psrlw(1);
    a1.paddw(b1).paddw(one).psrlw(1);
    return a0.packuswb(a1);
  }
  static VEC64_INLINE void Store(void* p, Vec64 v) { v.Store64(p); }
  // The empty hooks give this type the same members as MmxExtOps, so the shared bodies can take
  // either; ordinary stores need no closing fence.
  static VEC64_INLINE void Prefetch(const void*) {}
  static VEC64_INLINE void Finish() {}
};

// YV12 to YUY2 or UYVY over whole 8-pixel steps; line i takes chroma row chromaRow(i).
template <bool kUyvy, bool kInterlaced>
void Yv12ToPackedYuvCore(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                         int yStride, int uvStride, int width, int height) {
  for (int i = 0; i < height; ++i) {
    const int k = kInterlaced ? (i / 4) * 2 + (i & 1) : i / 2;
    const uint8_t* yRow = y + intptr_t(i) * yStride;
    const uint8_t* uRow = u + intptr_t(k) * uvStride;
    const uint8_t* vRow = v + intptr_t(k) * uvStride;
    uint8_t* d = packed + intptr_t(i) * packedStride;
    for (int x = 0; x < width; x += 8) {
      Vec64 uv = Vec64::Load32(uRow + x / 2);
      uv.punpcklbw(Vec64::Load32(vRow + x / 2));  // U0 V0 .. U3 V3
      Vec64 luma = Vec64::Load64(yRow + x);
      Vec64 lo, hi;
      // Only the interleave order differs: UYVY puts chroma first (U0 Y0 V0 Y1), YUY2 luma first
      // (Y0 U0 Y1 V0).
      if (kUyvy) {
        lo = uv;
        hi = uv;
        lo.punpcklbw(luma);
        hi.punpckhbw(luma);
      } else {
        lo = luma;
        hi = luma;
        lo.punpcklbw(uv);
        hi.punpckhbw(uv);
      }
      lo.Store64(d + 2 * x);
      hi.Store64(d + 2 * x + 8);
    }
  }
}

// Binds MmxOps, leaving the same parameter list as the other cores, the form in which RunWithEdges
// is given them.
template <bool kUyvy>
void PackedYuvToYv12(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height) {
  simd_body::PackedToYv12<kUyvy, MmxOps>(packed, packedStride, y, u, v, yStride, uvStride, width,
                                         height);
}

}  // namespace

void Rgb24ToYv12_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height) {
  // The portable kernel, the 3 bytes per pixel and the 2 x 2 step must agree with the core named
  // as template argument.
  simd_body::RunWithEdges<RgbToYv12Core<3>>(Rgb24ToYv12_C, 3, 2, 2, packed, packedStride, y, u, v,
                                            yStride, uvStride, width, height);
}

void Rgb32ToYv12_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height) {
  simd_body::RunWithEdges<RgbToYv12Core<4>>(Rgb32ToYv12_C, 4, 2, 2, packed, packedStride, y, u, v,
                                            yStride, uvStride, width, height);
}

void Yv12ToRgb24_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height) {
  // The step of eight columns matches the 8 luma and 4 chroma bytes the core loads at once.
  simd_body::RunWithEdges<Yv12ToRgbCore<3>>(Yv12ToRgb24_C, 3, 8, 2, packed, packedStride, y, u, v,
                                            yStride, uvStride, width, height);
}

void Yv12ToRgb32_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height) {
  simd_body::RunWithEdges<Yv12ToRgbCore<4>>(Yv12ToRgb32_C, 4, 8, 2, packed, packedStride, y, u, v,
                                            yStride, uvStride, width, height);
}

void Yuy2ToYv12_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                    int yStride, int uvStride, int width, int height) {
  simd_body::RunWithEdges<PackedYuvToYv12<false>>(Yuy2ToYv12_C, 2, 8, 2, packed, packedStride, y, u,
                                                  v, yStride, uvStride, width, height);
}

void UyvyToYv12_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                    int yStride, int uvStride, int width, int height) {
  simd_body::RunWithEdges<PackedYuvToYv12<true>>(UyvyToYv12_C, 2, 8, 2, packed, packedStride, y, u,
                                                 v, yStride, uvStride, width, height);
}

void Yv12ToYuy2_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                    int yStride, int uvStride, int width, int height) {
  simd_body::RunWithEdges<Yv12ToPackedYuvCore<false, false>>(
      Yv12ToYuy2_C, 2, 8, 2, packed, packedStride, y, u, v, yStride, uvStride, width, height);
}

void Yv12ToUyvy_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                    int yStride, int uvStride, int width, int height) {
  simd_body::RunWithEdges<Yv12ToPackedYuvCore<true, false>>(
      Yv12ToUyvy_C, 2, 8, 2, packed, packedStride, y, u, v, yStride, uvStride, width, height);
}

void Yv12ToYuy2Interlaced_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                              int yStride, int uvStride, int width, int height) {
  simd_body::RunWithEdges<Yv12ToPackedYuvCore<false, true>>(Yv12ToYuy2Interlaced_C, 2, 8, 4, packed,
                                                            packedStride, y, u, v, yStride,
                                                            uvStride, width, height);
}

void Yv12ToUyvyInterlaced_Mmx(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                              int yStride, int uvStride, int width, int height) {
  simd_body::RunWithEdges<Yv12ToPackedYuvCore<true, true>>(Yv12ToUyvyInterlaced_C, 2, 8, 4, packed,
                                                           packedStride, y, u, v, yStride, uvStride,
                                                           width, height);
}

void Yv12ToYv12_Mmx(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstYStride, int dstUVStride,
                    const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int srcYStride,
                    int srcUVStride, int width, int height) {
  // No step or portable kernel is passed, so odd columns and rows are left to PlanarCopy itself.
  simd_body::PlanarCopy<MmxOps>(dstY, dstU, dstV, dstYStride, dstUVStride, srcY, srcU, srcV,
                                srcYStride, srcUVStride, width, height);
  // MMX registers overlay the x87 stack; without this, later x87 floating-point code would find
  // its registers marked as occupied.
  _mm_empty();
}

#pragma GCC pop_options
