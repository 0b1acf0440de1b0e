// MMX forms of the filter row kernels. Each asks for its own target; the tails that do not fill
// a vector go through the portable form, which computes the same values.
#include <mmintrin.h>
#include <string.h>

#include "imagefilter/TImageFilterKernels.h"

namespace WImageFilter {

namespace {

__attribute__((target("mmx"))) inline __m64 Load4(const void* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si64(v);
}

__attribute__((target("mmx"))) inline void Store4(void* p, __m64 v) {
  int32_t x = _mm_cvtsi64_si32(v);
  memcpy(p, &x, 4);
}

}  // namespace

__attribute__((target("mmx"))) void UnsharpRowMmx(const uint16_t* above, const uint16_t* cur,
                                                   const uint16_t* below, const uint8_t* src,
                                                   uint8_t* dst, int count, int factor) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 ninth = _mm_set1_pi16(7281);
  const __m64 mul = _mm_set1_pi16(int16_t(factor));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m64 box = _mm_add_pi16(_mm_add_pi16(*reinterpret_cast<const __m64_u*>(above + i),
                                          *reinterpret_cast<const __m64_u*>(cur + i)),
                             *reinterpret_cast<const __m64_u*>(below + i));
    __m64 blur = _mm_mulhi_pi16(box, ninth);
    __m64 s = _mm_unpacklo_pi8(Load4(src + i), zero);
    __m64 t = _mm_srai_pi16(_mm_mullo_pi16(_mm_sub_pi16(s, blur), mul), 5);
    Store4(dst + i, _mm_packs_pu16(_mm_add_pi16(blur, t), zero));
  }
  _mm_empty();
  UnsharpRowPlain(above + i, cur + i, below + i, src + i, dst + i, count - i, factor);
}

__attribute__((target("mmx"))) void AverageRowMmx(const uint8_t* a, const uint8_t* b,
                                                   uint8_t* dst, int count) {
  const __m64 zero = _mm_setzero_si64();
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m64 x = _mm_unpacklo_pi8(Load4(a + i), zero);
    __m64 y = _mm_unpacklo_pi8(Load4(b + i), zero);
    Store4(dst + i, _mm_packs_pu16(_mm_srli_pi16(_mm_add_pi16(x, y), 1), zero));
  }
  _mm_empty();
  AverageRowPlain(a + i, b + i, dst + i, count - i);
}

__attribute__((target("mmx"))) void BlendLumaRowMmx(uint8_t* p, const uint8_t* text,
                                                     const uint8_t* outline, int count) {
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    for (int h = 0; h < 16; h += 8) {
      __m64_u* d = reinterpret_cast<__m64_u*>(p + i + h);
      __m64 v = _mm_subs_pu8(*d, *reinterpret_cast<const __m64_u*>(outline + i + h));
      *d = _mm_adds_pu8(v, *reinterpret_cast<const __m64_u*>(text + i + h));
    }
  }
  _mm_empty();
  BlendLumaRowPlain(p + i, text + i, outline + i, count - i);
}

__attribute__((target("mmx"))) void BlendChromaRowMmx(uint8_t* p, const uint8_t* text,
                                                       const uint8_t* outline, int count) {
  const __m64 k128 = _mm_set1_pi8(char(0x80));
  const __m64 k127 = _mm_set1_pi8(0x7F);
  const __m64 zero = _mm_setzero_si64();
  const int grouped = count & ~7;
  for (int i = 0; i < grouped; i += 8) {
    __m64_u* d = reinterpret_cast<__m64_u*>(p + i);
    const __m64 v = *d;
    const __m64 o = *reinterpret_cast<const __m64_u*>(outline + i);
    // Above 128 the distance shrinks by the outline down to 0; below it, 127 - p (one less
    // than the distance) shrinks, so a negative offset ends at -1.
    const __m64 hi = _mm_subs_pu8(_mm_subs_pu8(v, k128), o);
    const __m64 lo = _mm_subs_pu8(_mm_subs_pu8(k127, v), o);
    const __m64 neg = _mm_cmpgt_pi8(zero, _mm_xor_si64(v, k128));  // 0xFF where p < 128
    __m64 r = _mm_add_pi8(_mm_add_pi8(k128, neg), _mm_sub_pi8(hi, lo));
    *d = _mm_add_pi8(r, *reinterpret_cast<const __m64_u*>(text + i));
  }
  _mm_empty();
  // Past the last whole group the exact formula holds: one column at a time, the portable form
  // sees no group of 8.
  for (int i = grouped; i < count; ++i) BlendChromaRowPlain(p + i, text + i, outline + i, 1);
}

}  // namespace WImageFilter
