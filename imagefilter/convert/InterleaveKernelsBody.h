// The vector row operations of the interleave conversions, written once over the byte
// average: Avg is a type with `static Vec64 Bytes(Vec64 a, Vec64 b)`, the rounding average of
// eight byte pairs. The MMX and MMX-extension units instantiate them with their own average.
//
// Include only from a vector unit, after its target pragma.
#pragma once

#include "imagefilter/convert/InterleaveKernelsRows.h"
#include "imagefilter/convert/SimdKernelsVec64.h"

namespace interleave_body {

// blend(near, far) = avg(max(avg(near, far) - 1, 0), near) on eight bytes.
template <class Avg>
VEC64_INLINE Vec64 Blend(Vec64 nearer, Vec64 farther) {
  static const uint64_t kOnes = 0x0101010101010101ull;
  Vec64 t = Avg::Bytes(nearer, farther);
  t.psubusb(Vec64::Load64(&kOnes));
  return Avg::Bytes(t, nearer);
}

// Eight luma bytes and four U, V samples (interleaved U0 V0 .. U3 V3) into 16 YUY2 bytes.
VEC64_INLINE void StoreYuy2Step(const uint8_t* y, Vec64 uv, uint8_t* dst) {
  Vec64 lo = Vec64::Load64(y);
  Vec64 hi = lo;
  lo.punpcklbw(uv);
  hi.punpckhbw(uv);
  lo.Store64(dst);
  hi.Store64(dst + 8);
}

VEC64_INLINE Vec64 LoadChroma(const uint8_t* u, const uint8_t* v) {
  Vec64 uv = Vec64::Load32(u);
  uv.punpcklbw(Vec64::Load32(v));
  return uv;
}

template <class Avg>
void PackRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
  const int whole = InterleaveVectorPixels(width);
  for (int x = 0; x < whole; x += 8)
    StoreYuy2Step(y + x, LoadChroma(u + x / 2, v + x / 2), dst + 2 * x);
  if (whole < width)
    PackYuy2Row_C(y + whole, u + whole / 2, v + whole / 2, dst + 2 * whole, width - whole);
}

template <class Avg>
void PackRowBlend(const uint8_t* y, const uint8_t* uNear, const uint8_t* uFar, const uint8_t* vNear,
                  const uint8_t* vFar, uint8_t* dst, int width) {
  const int whole = InterleaveVectorPixels(width);
  for (int x = 0; x < whole; x += 8) {
    const int c = x / 2;
    Vec64 uv = Blend<Avg>(LoadChroma(uNear + c, vNear + c), LoadChroma(uFar + c, vFar + c));
    StoreYuy2Step(y + x, uv, dst + 2 * x);
  }
  if (whole < width) {
    const int c = whole / 2;
    PackYuy2RowBlend_C(y + whole, uNear + c, uFar + c, vNear + c, vFar + c, dst + 2 * whole,
                       width - whole);
  }
}

// 16 YUY2 bytes: the eight luma bytes to y, the chroma bytes U0 V0 .. U3 V3 returned.
VEC64_INLINE Vec64 SplitYuy2Step(const uint8_t* src, uint8_t* y) {
  static const uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  const Vec64 mask = Vec64::Load64(&kLowBytes);
  Vec64 a = Vec64::Load64(src), b = Vec64::Load64(src + 8);
  Vec64 luma = a, lumaHi = b;
  luma.pand(mask).packuswb(lumaHi.pand(mask));
  luma.Store64(y);
  a.psrlw(8).packuswb(b.psrlw(8));
  return a;
}

template <class Avg>
void UnpackRows(const uint8_t* a, const uint8_t* b, uint8_t* yA, uint8_t* yB, uint8_t* u,
                uint8_t* v, int rowBytes, bool blend) {
  static const uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  const Vec64 mask = Vec64::Load64(&kLowBytes);
  const int whole = InterleaveVectorPixels(rowBytes / 2);
  for (int x = 0; x < whole; x += 8) {
    Vec64 ca = SplitYuy2Step(a + 2 * x, yA + x);
    Vec64 cb = SplitYuy2Step(b + 2 * x, yB + x);
    Vec64 c = blend ? Blend<Avg>(ca, cb) : Avg::Bytes(ca, cb);
    Vec64 cv = c;
    c.pand(mask).packuswb(Vec64::Zero());
    cv.psrlw(8).packuswb(Vec64::Zero());
    c.Store32(u + x / 2);
    cv.Store32(v + x / 2);
  }
  if (2 * whole < rowBytes) {
    UnpackYuy2Rows_C(a + 2 * whole, b + 2 * whole, yA + whole, yB + whole, u + whole / 2,
                     v + whole / 2, rowBytes - 2 * whole, blend);
  }
}

}  // namespace interleave_body
