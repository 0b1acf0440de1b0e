// MMX and MMX-extension copy routines. Each function asks for its own target; nothing else in
// this file is vector code, and the byte tails go through the portable routine.
#include "imagefilter/ImgCpu.h"

#include <mmintrin.h>
#include <xmmintrin.h>

namespace {

// Bytes to copy singly until p is a multiple of a (a power of two).
inline int MisalignBytes(const void* p, uintptr_t a) {
  // The outer mask turns a full step into none. With a = 8, an address ending in 5 gives 3, and an
  // aligned one gives 8 & 7 = 0.
  return int((a - (reinterpret_cast<uintptr_t>(p) & (a - 1))) & (a - 1));
}

// 64 bytes with non-temporal stores; all eight loads go first.
__attribute__((target("mmx,sse"))) inline void Stream64(uint8_t* d, const uint8_t* s) {
  // The source may have any alignment, but the stores go through the aligned type, so callers
  // bring d to a multiple of 8 first.
  const __m64_u* sp = reinterpret_cast<const __m64_u*>(s);
  __m64* dp = reinterpret_cast<__m64*>(d);
  __m64 r0 = sp[0], r1 = sp[1], r2 = sp[2], r3 = sp[3];
  __m64 r4 = sp[4], r5 = sp[5], r6 = sp[6], r7 = sp[7];
  _mm_stream_pi(dp + 0, r0);
  _mm_stream_pi(dp + 1, r1);
  _mm_stream_pi(dp + 2, r2);
  _mm_stream_pi(dp + 3, r3);
  _mm_stream_pi(dp + 4, r4);
  _mm_stream_pi(dp + 5, r5);
  _mm_stream_pi(dp + 6, r6);
  _mm_stream_pi(dp + 7, r7);
}

}  // namespace

__attribute__((target("mmx"))) int ImgCopyMmx(void* dst, const void* src, int bytes) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  int left = bytes;
  if (left >= 64) {
    // This can take the count below 64, in which case the block loop does not run. For 100 bytes
    // and d 3 past a multiple of 8, 5 bytes go singly, one block takes 64 and ImgCopyPlain gets
    // the last 31.
    for (int n = MisalignBytes(d, 8); n > 0; --n, --left) *d++ = *s++;
    for (; left >= 64; left -= 64, d += 64, s += 64) {
      const __m64_u* sp = reinterpret_cast<const __m64_u*>(s);
      __m64* dp = reinterpret_cast<__m64*>(d);
      __m64 r0 = sp[0], r1 = sp[1], r2 = sp[2], r3 = sp[3];
      __m64 r4 = sp[4], r5 = sp[5], r6 = sp[6], r7 = sp[7];
      dp[0] = r0, dp[1] = r1, dp[2] = r2, dp[3] = r3;
      dp[4] = r4, dp[5] = r5, dp[6] = r6, dp[7] = r7;
    }
    // MMX registers share the x87 register file, so floating-point code run afterwards would fail
    // without this. Short copies never touch them and skip it.
    _mm_empty();
  }
  ImgCopyPlain(d, s, left);
  return bytes;
}

__attribute__((target("mmx,sse"))) int ImgCopyMmxExt(void* dst, const void* src, int bytes) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  // Prefetches never fault, so they are issued whatever the count.
  for (int off = 0; off <= 256; off += 64) _mm_prefetch(reinterpret_cast<const char*>(s) + off, _MM_HINT_NTA);
  int left = bytes;
  if (left >= 64) {
    for (int n = MisalignBytes(d, 8); n > 0; --n, --left) *d++ = *s++;
    for (; left >= 64; left -= 64, d += 64, s += 64) {
      // The prefetches before the loop reach offset 256, so looking 320 ahead continues that
      // sequence one block at a time.
      _mm_prefetch(reinterpret_cast<const char*>(s) + 320, _MM_HINT_NTA);
      Stream64(d, s);
    }
    // Non-temporal stores are weakly ordered; the fence makes them visible before any store that
    // follows, such as a flag telling another thread the data is there.
    _mm_sfence();
    _mm_empty();
  }
  ImgCopyPlain(d, s, left);
  return bytes;
}

__attribute__((target("mmx"))) void ImgPlaneCopyMmx(uint8_t* dst, int dstStride,
                                                     const uint8_t* src, int srcStride,
                                                     int rowBytes, int rows) {
  if (rows <= 0 || rowBytes <= 0) return;
  for (int i = rows - 1; i >= 0; --i) {
    uint8_t* d = dst + (ptrdiff_t)i * dstStride;
    const uint8_t* s = src + (ptrdiff_t)i * srcStride;
    int left = rowBytes;
    // Loads and stores both use the unaligned type, so no lead-in is needed. A 40-byte row takes
    // two steps of 16 and then 8 single bytes.
    for (; left >= 16; left -= 16, d += 16, s += 16) {
      __m64 a = reinterpret_cast<const __m64_u*>(s)[0];
      __m64 b = reinterpret_cast<const __m64_u*>(s)[1];
      reinterpret_cast<__m64_u*>(d)[0] = a;
      reinterpret_cast<__m64_u*>(d)[1] = b;
    }
    while (left-- > 0) *d++ = *s++;
  }
  // One reset after the last row is enough, because nothing in the loop uses floating point.
  _mm_empty();
}

namespace {

__attribute__((target("mmx,sse"))) inline void Stream8(uint8_t* d, const uint8_t* s) {
  _mm_stream_pi(reinterpret_cast<__m64*>(d), *reinterpret_cast<const __m64_u*>(s));
}

// One row of 64 or more bytes with non-temporal stores.
__attribute__((target("mmx,sse"))) void StreamRow(uint8_t* d, const uint8_t* s, int rowBytes,
                                                  bool aligned8) {
  int off = 0;
  // The row must have at least 64 bytes: up to 63 may be needed to reach the boundary, and the
  // 8-byte stores at both ends must stay inside the row.
  int to64 = MisalignBytes(d, 64);
  if (aligned8) {
    for (; off < to64; off += 8) Stream8(d + off, s + off);
  } else {
    // The first store covers the unaligned head, and work resumes at the next multiple of 8,
    // rewriting some bytes with the same values. If d is 5 past a 64-byte boundary, off starts at
    // 3 and seven stores reach 59, where the 64-byte blocks begin.
    Stream8(d, s);
    off = MisalignBytes(d, 8);
    for (; off < to64; off += 8) Stream8(d + off, s + off);
  }
  for (; off + 64 <= rowBytes; off += 64) {
    Stream64(d + off, s + off);
  }
  for (; off + 8 <= rowBytes; off += 8) Stream8(d + off, s + off);
  // The last store ends exactly at the row's end and may overlap the one before. With 70 bytes and
  // the blocks starting at 3, they stop at 67 and this writes bytes 62 to 69. An aligned row is a
  // multiple of 8 long and has no such tail.
  if (!aligned8) Stream8(d + rowBytes - 8, s + rowBytes - 8);
}

}  // namespace

__attribute__((target("mmx,sse"))) void ImgPlaneCopyMmxExt(uint8_t* dst, int dstStride,
                                                            const uint8_t* src, int srcStride,
                                                            int rowBytes, int rows) {
  if (rows <= 0 || rowBytes <= 0) return;
  // The OR has its low three bits clear only if all four values are multiples of 8. The source
  // address is left out because loads accept any alignment.
  bool aligned8 = ((reinterpret_cast<uintptr_t>(dst) | uintptr_t(rowBytes) | uintptr_t(srcStride) |
                    uintptr_t(dstStride)) & 7) == 0;
  for (int i = rows - 1; i >= 0; --i) {
    uint8_t* d = dst + (ptrdiff_t)i * dstStride;
    const uint8_t* s = src + (ptrdiff_t)i * srcStride;
    // StreamRow cannot take rows this short, so they are copied bytewise.
    if (rowBytes < 64) {
      for (int k = rowBytes - 1; k >= 0; --k) d[k] = s[k];
      continue;
    }
    // Warm-up: touch every 64-byte line that starts inside the row, from its end backwards.
    uintptr_t first = (reinterpret_cast<uintptr_t>(s) + 63) & ~uintptr_t(63);
    uintptr_t end = reinterpret_cast<uintptr_t>(s) + uintptr_t(rowBytes);
    if (first < end) {
      // The masked term finds the last line start in the row. With s at 10 and 200 bytes, first is
      // 64 and end 210, so the reads go to 192, 128 and 64.
      for (uintptr_t a = first + ((end - 1 - first) & ~uintptr_t(63));; a -= 64) {
        (void)*reinterpret_cast<const volatile uint8_t*>(a);
        if (a == first) break;
      }
    }
    StreamRow(d, s, rowBytes, aligned8);
  }
  _mm_sfence();
  _mm_empty();
}
