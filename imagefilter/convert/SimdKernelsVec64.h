// Vec64: one 64-bit MMX value with one operation per processor instruction, in the
// instruction set's two-operand form (each operation replaces the value and returns it).
//
// Include only from vector translation units, after their target pragma: the operations
// are always inlined into the kernels and inherit the kernel's instruction set, so no
// out-of-line copy is ever emitted or shared between units built for different targets.
#pragma once

#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#define VEC64_INLINE inline __attribute__((always_inline))

struct Vec64 {
  __m64 m;

  static VEC64_INLINE Vec64 Zero() { return Vec64{_mm_setzero_si64()}; }
  static VEC64_INLINE Vec64 Words(int16_t w0, int16_t w1, int16_t w2, int16_t w3) {
    return Vec64{_mm_setr_pi16(w0, w1, w2, w3)};
  }
  static VEC64_INLINE Vec64 Dwords(int32_t d0, int32_t d1) { return Vec64{_mm_setr_pi32(d0, d1)}; }
  static VEC64_INLINE Vec64 Bytes(uint8_t b) { return Vec64{_mm_set1_pi8(char(b))}; }
  // Low 32 bits from an integer or from memory, high 32 bits 0.
  static VEC64_INLINE Vec64 FromInt(int32_t x) { return Vec64{_mm_cvtsi32_si64(x)}; }
  static VEC64_INLINE Vec64 Load32(const void* p) {
    int32_t x;
    memcpy(&x, p, 4);
    return FromInt(x);
  }
  static VEC64_INLINE Vec64 Load64(const void* p) {
    __m64 x;
    memcpy(&x, p, 8);
    return Vec64{x};
  }

  VEC64_INLINE int32_t ToInt() const { return _mm_cvtsi64_si32(m); }
  VEC64_INLINE void Store32(void* p) const {
    int32_t x = ToInt();
    memcpy(p, &x, 4);
  }
  VEC64_INLINE void Store64(void* p) const { memcpy(p, &m, 8); }

  // Wrapping add and subtract.
  VEC64_INLINE Vec64& paddw(Vec64 s) { m = _mm_add_pi16(m, s.m); return *this; }
  VEC64_INLINE Vec64& paddd(Vec64 s) { m = _mm_add_pi32(m, s.m); return *this; }
  VEC64_INLINE Vec64& psubb(Vec64 s) { m = _mm_sub_pi8(m, s.m); return *this; }
  VEC64_INLINE Vec64& psubw(Vec64 s) { m = _mm_sub_pi16(m, s.m); return *this; }
  VEC64_INLINE Vec64& psubd(Vec64 s) { m = _mm_sub_pi32(m, s.m); return *this; }
  // Saturating forms.
  VEC64_INLINE Vec64& paddsw(Vec64 s) { m = _mm_adds_pi16(m, s.m); return *this; }
  VEC64_INLINE Vec64& psubsw(Vec64 s) { m = _mm_subs_pi16(m, s.m); return *this; }
  VEC64_INLINE Vec64& psubusb(Vec64 s) { m = _mm_subs_pu8(m, s.m); return *this; }

  VEC64_INLINE Vec64& pand(Vec64 s) { m = _mm_and_si64(m, s.m); return *this; }
  VEC64_INLINE Vec64& por(Vec64 s) { m = _mm_or_si64(m, s.m); return *this; }
  VEC64_INLINE Vec64& pxor(Vec64 s) { m = _mm_xor_si64(m, s.m); return *this; }

  // Signed word products: low 16 bits, or summed in pairs into two dwords.
  VEC64_INLINE Vec64& pmullw(Vec64 s) { m = _mm_mullo_pi16(m, s.m); return *this; }
  VEC64_INLINE Vec64& pmaddwd(Vec64 s) { m = _mm_madd_pi16(m, s.m); return *this; }

  // Packs: this value's lanes go low, the source's high.
  VEC64_INLINE Vec64& packssdw(Vec64 s) { m = _mm_packs_pi32(m, s.m); return *this; }
  VEC64_INLINE Vec64& packuswb(Vec64 s) { m = _mm_packs_pu16(m, s.m); return *this; }

  // Unpacks: interleave halves of this value and the source, this value first.
  VEC64_INLINE Vec64& punpcklbw(Vec64 s) { m = _mm_unpacklo_pi8(m, s.m); return *this; }
  VEC64_INLINE Vec64& punpcklwd(Vec64 s) { m = _mm_unpacklo_pi16(m, s.m); return *this; }
  VEC64_INLINE Vec64& punpckldq(Vec64 s) { m = _mm_unpacklo_pi32(m, s.m); return *this; }
  VEC64_INLINE Vec64& punpckhbw(Vec64 s) { m = _mm_unpackhi_pi8(m, s.m); return *this; }
  VEC64_INLINE Vec64& punpckhwd(Vec64 s) { m = _mm_unpackhi_pi16(m, s.m); return *this; }
  VEC64_INLINE Vec64& punpckhdq(Vec64 s) { m = _mm_unpackhi_pi32(m, s.m); return *this; }

  // Shifts; a count at or above the lane width gives 0 (psra*: the sign in every bit).
  VEC64_INLINE Vec64& psllw(int n) { m = _mm_slli_pi16(m, n); return *this; }
  VEC64_INLINE Vec64& pslld(int n) { m = _mm_slli_pi32(m, n); return *this; }
  VEC64_INLINE Vec64& psllq(int n) { m = _mm_slli_si64(m, n); return *this; }
  VEC64_INLINE Vec64& psrlw(int n) { m = _mm_srli_pi16(m, n); return *this; }
  VEC64_INLINE Vec64& psrld(int n) { m = _mm_srli_pi32(m, n); return *this; }
  VEC64_INLINE Vec64& psrlq(int n) { m = _mm_srli_si64(m, n); return *this; }
  VEC64_INLINE Vec64& psraw(int n) { m = _mm_srai_pi16(m, n); return *this; }
  VEC64_INLINE Vec64& psrad(int n) { m = _mm_srai_pi32(m, n); return *this; }

  // Rounding byte average (a + b + 1) >> 1, in two forms with the same results. Plain MMX:
  // (a OR b) minus ((a XOR b) with each byte's low bit cleared, shifted right across the
  // whole word); the cleared bit keeps one byte from spilling into the byte below.
  VEC64_INLINE Vec64& AvgBytesMmx(Vec64 s) {
    __m64 diff = _mm_and_si64(_mm_xor_si64(m, s.m), _mm_set1_pi8(char(0xFE)));
    m = _mm_sub_pi8(_mm_or_si64(m, s.m), _mm_srli_si64(diff, 1));
    return *this;
  }

  // The MMX-extension instructions (ImgCpuFlags bit 1). They are written as instructions on
  // MMX registers rather than through the SSE intrinsics, which would let the compiler use
  // SSE registers: a processor may have the MMX extensions without SSE.
  VEC64_INLINE Vec64& pavgb(Vec64 s) {
    __asm__("pavgb %1, %0" : "+y"(m) : "y"(s.m));
    return *this;
  }
  // A non-temporal 8-byte store; a run of them ends with Sfence().
  VEC64_INLINE void StoreNonTemporal(void* p) const {
    __asm__ volatile("movntq %1, %0" : "=m"(*static_cast<__m64*>(p)) : "y"(m));
  }
  // Prefetch with the non-temporal hint; never faults, whatever the address.
  static VEC64_INLINE void PrefetchNta(const void* p) {
    __asm__ volatile("prefetchnta %0" : : "m"(*static_cast<const char*>(p)));
  }
  // Orders the non-temporal stores before it.
  static VEC64_INLINE void Sfence() { __asm__ volatile("sfence" : : : "memory"); }
};
