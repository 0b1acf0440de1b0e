// Kernel bodies that several instruction sets share, written once over a small Ops type:
//   static Vec64 AverageChroma(Vec64 a0, Vec64 a1, Vec64 b0, Vec64 b1): the rounding average
//       of two rows' chroma, given as 16-bit words (U0 V0 U1 V1, U2 V2 U3 V3 of each row),
//       returned as the eight bytes U0 V0 U1 V1 U2 V2 U3 V3;
//   static void Store(void* p, Vec64 v): an 8-byte store (ordinary or non-temporal);
//   static void Prefetch(const void* p): a hint, or nothing;
//   static void Finish(): what must follow the stores (a store fence after non-temporal ones).
//
// Include only from a vector unit, after its target pragma.
#pragma once

#include <stdint.h>

#include "imagefilter/convert/SimdKernelsEdges.h"
#include "imagefilter/convert/SimdKernelsVec64.h"

namespace simd_body {

// YUY2 (kUyvy false) or UYVY to YV12 over whole 8 x 2 steps.
template <bool kUyvy, class Ops>
VEC64_INLINE void PackedToYv12(const uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                               uint8_t* v, int yStride, int uvStride, int width, int height) {
  static const uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  for (int r = 0; r < height; r += 2) {
    const uint8_t* s0 = packed + intptr_t(r) * packedStride;
    const uint8_t* s1 = s0 + packedStride;
    uint8_t* y0 = y + intptr_t(r) * yStride;
    uint8_t* y1 = y0 + yStride;
    uint8_t* uRow = u + intptr_t(r / 2) * uvStride;
    uint8_t* vRow = v + intptr_t(r / 2) * uvStride;
    for (int x = 0; x < width; x += 8) {
      const Vec64 mask = Vec64::Load64(&kLowBytes);
      Vec64 a0 = Vec64::Load64(s0 + 2 * x), a1 = Vec64::Load64(s0 + 2 * x + 8);
      Vec64 b0 = Vec64::Load64(s1 + 2 * x), b1 = Vec64::Load64(s1 + 2 * x + 8);
      Vec64 la0 = a0, la1 = a1, lb0 = b0, lb1 = b1;
      if (kUyvy) {
        la0.psrlw(8).packuswb(la1.psrlw(8));
        lb0.psrlw(8).packuswb(lb1.psrlw(8));
        a0.pand(mask);
        a1.pand(mask);
        b0.pand(mask);
        b1.pand(mask);
      } else {
        la0.pand(mask).packuswb(la1.pand(mask));
        lb0.pand(mask).packuswb(lb1.pand(mask));
        a0.psrlw(8);
        a1.psrlw(8);
        b0.psrlw(8);
        b1.psrlw(8);
      }
      Ops::Store(y0 + x, la0);
      Ops::Store(y1 + x, lb0);
      Vec64 c = Ops::AverageChroma(a0, a1, b0, b1);
      Vec64 cv = c;
      c.pand(mask).packuswb(Vec64::Zero());
      cv.psrlw(8).packuswb(Vec64::Zero());
      c.Store32(uRow + x / 2);
      cv.Store32(vRow + x / 2);
    }
  }
  Ops::Finish();
}

// One plane row: 64-byte blocks, then 16-byte blocks, then single bytes.
template <class Ops>
VEC64_INLINE void CopyRow(uint8_t* dst, const uint8_t* src, int bytes) {
  int i = 0;
  for (; i + 64 <= bytes; i += 64) {
    Ops::Prefetch(src + i + 64);
    Ops::Prefetch(src + i + 96);
    Vec64 q0 = Vec64::Load64(src + i), q1 = Vec64::Load64(src + i + 8);
    Vec64 q2 = Vec64::Load64(src + i + 16), q3 = Vec64::Load64(src + i + 24);
    Vec64 q4 = Vec64::Load64(src + i + 32), q5 = Vec64::Load64(src + i + 40);
    Vec64 q6 = Vec64::Load64(src + i + 48), q7 = Vec64::Load64(src + i + 56);
    Ops::Store(dst + i, q0);
    Ops::Store(dst + i + 8, q1);
    Ops::Store(dst + i + 16, q2);
    Ops::Store(dst + i + 24, q3);
    Ops::Store(dst + i + 32, q4);
    Ops::Store(dst + i + 40, q5);
    Ops::Store(dst + i + 48, q6);
    Ops::Store(dst + i + 56, q7);
  }
  for (; i + 16 <= bytes; i += 16) {
    Vec64 q0 = Vec64::Load64(src + i), q1 = Vec64::Load64(src + i + 8);
    Ops::Store(dst + i, q0);
    Ops::Store(dst + i + 8, q1);
  }
  for (; i < bytes; ++i) dst[i] = src[i];
}

template <class Ops>
VEC64_INLINE void CopyPlane(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                            int bytes, int rows) {
  for (int r = 0; r < rows; ++r) {
    CopyRow<Ops>(dst + intptr_t(r) * dstStride, src + intptr_t(r) * srcStride, bytes);
  }
}

template <class Ops>
VEC64_INLINE void PlanarCopy(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstYStride,
                             int dstUVStride, const uint8_t* srcY, const uint8_t* srcU,
                             const uint8_t* srcV, int srcYStride, int srcUVStride, int width,
                             int height) {
  if (width <= 0 || height <= 0) return;
  CopyPlane<Ops>(dstY, dstYStride, srcY, srcYStride, width, height);
  CopyPlane<Ops>(dstU, dstUVStride, srcU, srcUVStride, width / 2, height / 2);
  CopyPlane<Ops>(dstV, dstUVStride, srcV, srcUVStride, width / 2, height / 2);
  Ops::Finish();
}

// A vector core over the whole steps of a frame, and the slot's portable kernel for the rest.
template <void (*kCore)(uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int)>
VEC64_INLINE void RunWithEdges(CspPackedKernel portable, int bytesPerPixel, int stepX, int stepY,
                               uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                               uint8_t* v, int yStride, int uvStride, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const SimdCore core = SimdCoreOf(width, height, stepX, stepY);
  if (core.width > 0 && core.height > 0) {
    kCore(packed, packedStride, y, u, v, yStride, uvStride, core.width, core.height);
    // The portable kernel is free to use floating point.
    _mm_empty();
  }
  SimdFinishEdges(portable, bytesPerPixel, packed, packedStride, y, u, v, yStride, uvStride, width,
                  height, core);
}

}  // namespace simd_body
