// MMX forms of the packed YUV / RGB conversions.
#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/PackedKernels.h"
#include "imagefilter/convert/PackedKernelsRows.h"

#pragma GCC push_options
#pragma GCC target("mmx")

#include "imagefilter/convert/SimdKernelsVec64.h"

namespace {

// The staging row of the RGB-to-YUY2 kernels, and the bytes the last 8-byte read of a
// staged piece may reach beyond it.
constexpr int kStageBytes = 4096;
constexpr int kStageSlack = 8;

struct RgbToYuvVectors {
  Vec64 wY;     // words wB, wG, wR, 0
  Vec64 K;      // dwords K, K
  Vec64 P;      // dwords P, P
  Vec64 D;      // words D, 0, D, 0
  Vec64 sum14;  // words 16384, 0, 16384, 0: (B0 + B1) and (R0 + R1) times 16384
  Vec64 cUV;    // words cU, 0, cV, 0
  Vec64 round;  // dwords 0x808000
};

VEC64_INLINE RgbToYuvVectors MakeVectors(const RgbToYuvCoefficients& c) {
  return RgbToYuvVectors{Vec64::Words(int16_t(c.wB), int16_t(c.wG), int16_t(c.wR), 0),
                         Vec64::Dwords(c.K, c.K),
                         Vec64::Dwords(c.P, c.P),
                         Vec64::Words(int16_t(c.D), 0, int16_t(c.D), 0),
                         Vec64::Words(16384, 0, 16384, 0),
                         Vec64::Words(int16_t(c.cU), 0, int16_t(c.cV), 0),
                         Vec64::Dwords(0x808000, 0x808000)};
}

// One pixel pair from eight staged bytes (the pair and, for RGB24, two bytes beyond it) to
// the four bytes Y0, U, Y1, V.
template <int kBytesPerPixel>
VEC64_INLINE void PairToYuy2(const uint8_t* p, uint8_t* dst, const RgbToYuvVectors& k) {
  const Vec64 zero = Vec64::Zero();
  Vec64 v = Vec64::Load64(p);
  Vec64 lo = v, hi = v;
  lo.punpcklbw(zero);                            // B0 G0 R0 x
  hi.psrlq(8 * kBytesPerPixel).punpcklbw(zero);  // B1 G1 R1 x
  Vec64 y = lo, yHi = hi;
  y.pmaddwd(k.wY);  // wB B0 + wG G0, wR R0
  yHi.pmaddwd(k.wY);
  Vec64 y1 = y;
  y.punpckldq(yHi);
  y1.punpckhdq(yHi);
  y.paddd(y1).paddd(k.K).psrld(15);  // Y0, Y1
  Vec64 s = y;
  s.psrlq(32).paddd(y).paddd(k.P);  // low dword Y0 + Y1 + P
  s.punpckldq(s).pmaddwd(k.D);      // S, S
  Vec64 diff = lo;
  diff.paddw(hi).pmaddwd(k.sum14).psubd(s).psrad(14);  // dB, dR
  diff.pmaddwd(k.cUV).paddd(k.round).psrad(16);        // U, V before clamping
  y.packssdw(zero);
  diff.packssdw(zero);
  y.punpcklwd(diff).packuswb(zero);  // Y0 U Y1 V
  y.Store32(dst);
}

template <int kBytesPerPixel>
void RgbToYuy2Mmx(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                  int32_t width, int32_t height, int32_t matrix) {
  if (width <= 0 || height <= 0) return;
  const RgbToYuvCoefficients& c = RgbToYuvTable[PackedMatrixIndex(matrix)];
  const RgbToYuvVectors k = MakeVectors(c);
  constexpr int kPairBytes = 2 * kBytesPerPixel;
  constexpr int kStagePairs = kStageBytes / kPairBytes;
  alignas(8) uint8_t stage[kStageBytes + kStageSlack];
  memset(stage, 0, sizeof stage);
  const int32_t pairs = width / 2;
  for (int32_t r = 0; r < height; ++r) {
    // A row longer than the staging row goes through it in pieces.
    for (int32_t first = 0; first < pairs; first += kStagePairs) {
      const int32_t n = pairs - first < kStagePairs ? pairs - first : kStagePairs;
      ImgFastCopy(stage, src + first * kPairBytes, n * kPairBytes);
      uint8_t* out = dst + 4 * first;
      for (int32_t j = 0; j < n; ++j)
        PairToYuy2<kBytesPerPixel>(stage + j * kPairBytes, out + 4 * j, k);
    }
    if (width & 1) RgbRowToYuy2_C(src + pairs * kPairBytes, dst + 4 * pairs, 1, kBytesPerPixel, c);
    src += srcStride;
    dst += dstStride;
  }
  _mm_empty();
}

struct YuvToRgbVectors {
  Vec64 yOffset;  // words
  Vec64 vR;       // words scale, vToR, scale, vToR
  Vec64 uB;       // words scale, uToB, scale, uToB
  Vec64 uvG;      // words uToG, vToG, uToG, vToG
  Vec64 yG;       // words scale, 0, scale, 0
  Vec64 bias;     // words 256: twice the chroma centre
  Vec64 half;     // dwords 8192
};

VEC64_INLINE YuvToRgbVectors MakeVectors(const YuvToRgbCoefficients& c) {
  const int16_t s = int16_t(c.lumaScale);
  return YuvToRgbVectors{
      Vec64::Words(int16_t(c.yOffset), int16_t(c.yOffset), int16_t(c.yOffset), int16_t(c.yOffset)),
      Vec64::Words(s, int16_t(c.vToR), s, int16_t(c.vToR)),
      Vec64::Words(s, int16_t(c.uToB), s, int16_t(c.uToB)),
      Vec64::Words(int16_t(c.uToG), int16_t(c.vToG), int16_t(c.uToG), int16_t(c.vToG)),
      Vec64::Words(s, 0, s, 0),
      Vec64::Words(256, 256, 256, 256),
      Vec64::Dwords(8192, 8192)};
}

// Two word vectors interleaved, multiplied pairwise and summed: four dwords in two values.
VEC64_INLINE void MulAdd(Vec64 a, Vec64 b, Vec64 coef, Vec64& lo, Vec64& hi) {
  lo = a;
  hi = a;
  lo.punpcklwd(b).pmaddwd(coef);
  hi.punpckhwd(b).pmaddwd(coef);
}

// (lo, hi + 8192) >> 14, clamped to bytes: four channel values in the low four bytes.
VEC64_INLINE Vec64 Channel(Vec64 lo, Vec64 hi, const YuvToRgbVectors& k) {
  lo.paddd(k.half).psrad(14);
  hi.paddd(k.half).psrad(14);
  lo.packssdw(hi).packuswb(Vec64::Zero());
  return lo;
}

// Four pixels (two groups, eight bytes at s) to RGB. The second pixel of the second group
// takes its chroma between this group and the next, whose chroma words are in next.
template <bool kUyvy, int kOutBytes>
VEC64_INLINE void StepToRgb(const uint8_t* s, Vec64 next, uint8_t* d, const YuvToRgbVectors& k) {
  static const uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  const Vec64 mask = Vec64::Load64(&kLowBytes);
  Vec64 luma = Vec64::Load64(s), chroma = luma;
  if (kUyvy) {
    luma.psrlw(8);
    chroma.pand(mask);
  } else {
    luma.pand(mask);
    chroma.psrlw(8);
  }
  // chroma: U0 V0 U1 V1; between: U1 V1 Un Vn.
  Vec64 between = chroma;
  between.psrlq(32).por(next.psllq(32));
  Vec64 first = chroma, second = chroma;
  first.paddw(chroma).psubw(k.bias);    // pixels 0 and 2: dU0 dV0 dU2 dV2
  second.paddw(between).psubw(k.bias);  // pixels 1 and 3: dU1 dV1 dU3 dV3
  Vec64 mixed = first;
  mixed.punpcklwd(second);  // dU0 dU1 dV0 dV1
  first.punpckhwd(second);  // dU2 dU3 dV2 dV3
  Vec64 dU = mixed, dV = mixed;
  dU.punpckldq(first);
  dV.punpckhdq(first);
  luma.psubw(k.yOffset);

  Vec64 lo, hi, gLo, gHi;
  MulAdd(luma, dU, k.uB, lo, hi);
  Vec64 b = Channel(lo, hi, k);
  MulAdd(luma, dV, k.vR, lo, hi);
  Vec64 r = Channel(lo, hi, k);
  MulAdd(luma, Vec64::Zero(), k.yG, lo, hi);
  MulAdd(dU, dV, k.uvG, gLo, gHi);
  lo.paddd(gLo);
  hi.paddd(gHi);
  Vec64 g = Channel(lo, hi, k);

  // B G R A per pixel, alpha 255.
  Vec64 alpha = Vec64::Bytes(0xFF);
  Vec64 p01 = b;
  p01.punpcklbw(g);
  r.punpcklbw(alpha);
  Vec64 p23 = p01;
  p01.punpcklwd(r);
  p23.punpckhwd(r);
  if (kOutBytes == 4) {
    p01.Store64(d);
    p23.Store64(d + 8);
  } else {
    static const uint64_t kFirst = 0x0000000000FFFFFFull, kSecond = 0x0000FFFFFF000000ull;
    const Vec64 m0 = Vec64::Load64(&kFirst), m1 = Vec64::Load64(&kSecond);
    Vec64 t = p01;
    p01.pand(m0).por(t.psrlq(8).pand(m1));  // B0 G0 R0 B1 G1 R1 0 0
    t = p23;
    p23.pand(m0).por(t.psrlq(8).pand(m1));
    t = p23;
    p01.por(t.psllq(48));
    p01.Store64(d);
    p23.psrlq(16).Store32(d + 8);
  }
}

template <bool kUyvy, int kOutBytes>
void PackedToRgbMmx(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                    int32_t dstStride, int32_t rowBytes, int32_t matrix) {
  if (rowBytes <= 0) return;
  const YuvToRgbCoefficients& c = YuvToRgbTable[PackedMatrixIndex(matrix)];
  const YuvToRgbVectors k = MakeVectors(c);
  static const uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  const int32_t bytes = rowBytes & ~1;
  int32_t steps = bytes / 8;
  // A lone last pixel keeps a whole step before it, for its neighbour's chroma.
  if (bytes % 8 == 2 && steps > 0) --steps;
  const int32_t tail = bytes - 8 * steps;
  // Steps that read the next group for their last pixel; without a tail the last step of
  // the row has no next group and uses its own.
  const int32_t reading = tail > 0 ? steps : steps - 1;
  for (int32_t r = PackedRowCount(src, srcEnd, srcStride); r > 0; --r) {
    for (int32_t i = 0; i < reading; ++i) {
      Vec64 next = Vec64::Load32(src + 8 * i + 8);
      if (kUyvy) {
        next.pand(Vec64::Load64(&kLowBytes));
      } else {
        next.psrlw(8);
      }
      StepToRgb<kUyvy, kOutBytes>(src + 8 * i, next, dst + 4 * kOutBytes * i, k);
    }
    if (tail == 0 && steps > 0) {
      const int32_t i = steps - 1;
      Vec64 own = Vec64::Load64(src + 8 * i);
      if (kUyvy) {
        own.pand(Vec64::Load64(&kLowBytes));
      } else {
        own.psrlw(8);
      }
      StepToRgb<kUyvy, kOutBytes>(src + 8 * i, own.psrlq(32), dst + 4 * kOutBytes * i, k);
    }
    if (tail > 0) {
      PackedRowToRgb_C(src + 8 * steps, dst + 4 * kOutBytes * steps, tail, kUyvy, kOutBytes, c);
    }
    src += srcStride;
    dst += dstStride;
  }
  _mm_empty();
}

}  // namespace

void Rgb32ToYuy2_Mmx(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                     int32_t width, int32_t height, int32_t matrix) {
  RgbToYuy2Mmx<4>(src, dst, srcStride, dstStride, width, height, matrix);
}

void Rgb24ToYuy2_Mmx(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                     int32_t width, int32_t height, int32_t matrix) {
  RgbToYuy2Mmx<3>(src, dst, srcStride, dstStride, width, height, matrix);
}

void Yuy2ToRgb32_Mmx(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                     int32_t dstStride, int32_t rowBytes, int32_t matrix) {
  PackedToRgbMmx<false, 4>(src, dst, srcEnd, srcStride, dstStride, rowBytes, matrix);
}

void Yuy2ToRgb24_Mmx(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                     int32_t dstStride, int32_t rowBytes, int32_t matrix) {
  PackedToRgbMmx<false, 3>(src, dst, srcEnd, srcStride, dstStride, rowBytes, matrix);
}

void UyvyToRgb32_Mmx(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                     int32_t dstStride, int32_t rowBytes, int32_t matrix) {
  PackedToRgbMmx<true, 4>(src, dst, srcEnd, srcStride, dstStride, rowBytes, matrix);
}

void UyvyToRgb24_Mmx(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                     int32_t dstStride, int32_t rowBytes, int32_t matrix) {
  PackedToRgbMmx<true, 3>(src, dst, srcEnd, srcStride, dstStride, rowBytes, matrix);
}

#pragma GCC pop_options
