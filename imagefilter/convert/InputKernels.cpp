/*
 * Converts packed RGB, packed 4:2:2 and NV21 frames to planar YV12 in portable code.
 * ForEachChromaRowPair decides which two luma rows share a chroma row, and the frame templates do
 * the pixel work for each pair it hands them. A reader type or a pair of byte offsets supplies the
 * layout, so one template body serves several layouts and both scan modes. The macro near the end
 * stamps out the named kernels with the common signature; NV21 has its own loop because its chroma
 * is already subsampled. No state is kept between calls.
 */
#include "imagefilter/convert/InputKernels.h"

#include <stddef.h>

#include "imagefilter/ImgCpu.h"

namespace {

// Byte-per-channel RGB: offsets of R, G, B in an N-byte pixel.
template <int R, int G, int B, int N>
struct RgbReader {
  static const int kBytes = N;
  static void Get(const uint8_t* row, int x, int& r, int& g, int& b) {
    const uint8_t* p = row + ptrdiff_t(x) * N;
    r = p[R], g = p[G], b = p[B];
  }
};

// 16-bit words, widened by shifting left only.
template <bool k565>
struct Rgb16Reader {
  // The word is assembled from bytes, so neither host byte order nor the row's alignment matters.
  // The low bits stay zero after widening: a 5-bit 31 becomes 248, not 255, so RGB15 white gives
  // luma ((220 * 248) >> 8) + 16 = 229.
  static const int kBytes = 2;
  static void Get(const uint8_t* row, int x, int& r, int& g, int& b) {
    const uint8_t* p = row + ptrdiff_t(x) * 2;
    uint32_t w = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    if (k565) {
      r = (w >> 8) & 0xF8, g = (w >> 3) & 0xFC;
    } else {
      r = (w >> 7) & 0xF8, g = (w >> 2) & 0xF8;
    }
    b = (w & 31) << 3;
  }
};

// The weights add up to 220, so 8-bit input stays within 16 (black) to 235 (white: 56100 >> 8 =
// 219, plus 16) and the cast cannot wrap.
inline uint8_t Luma(int r, int g, int b) { return uint8_t(((66 * r + 129 * g + 25 * b) >> 8) + 16); }

template <class Rd>
void RgbInputFrame(const uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                   int yStride, int uvStride, int width, int height, bool interlaced) {
  if (width <= 0 || height <= 0) return;
  // With height 6 and interlaced set, the calls are (0, 2, 0), (1, 3, 1) and (4, 5, 2), so rows a
  // and b need not be neighbours.
  ForEachChromaRowPair(height, interlaced, [&](int a, int b, int c) {
    // Widening before the multiply keeps large offsets from overflowing int and lets a negative
    // stride step backwards.
    const uint8_t* pA = packed + ptrdiff_t(a) * packedStride;
    uint8_t* yA = y + ptrdiff_t(a) * yStride;
    if (b < 0) {  // an unpaired last row has no chroma row of its own
      for (int x = 0; x < width; ++x) {
        int r, g, bl;
        Rd::Get(pA, x, r, g, bl);
        yA[x] = Luma(r, g, bl);
      }
      return;
    }
    const uint8_t* pB = packed + ptrdiff_t(b) * packedStride;
    uint8_t* yB = y + ptrdiff_t(b) * yStride;
    uint8_t* uRow = u + ptrdiff_t(c) * uvStride;
    uint8_t* vRow = v + ptrdiff_t(c) * uvStride;
    int x = 0;
    for (; x + 2 <= width; x += 2) {
      int sr = 0, sg = 0, sb = 0;
      const uint8_t* rows[2] = {pA, pB};
      uint8_t* lumas[2] = {yA, yB};
      for (int k = 0; k < 2; ++k) {
        for (int dx = 0; dx < 2; ++dx) {
          int r, g, bl;
          Rd::Get(rows[k], x + dx, r, g, bl);
          lumas[k][x + dx] = Luma(r, g, bl);
          sr += r, sg += g, sb += bl;
        }
      }
      // The sums cover four pixels, so >> 10 divides by 256 and by 4 at once. Each row of weights
      // adds up to zero, which puts grey at exactly 128. A pure blue block has sb = 1020, and
      // 114240 >> 10 = 111 gives U = 239. Negative sums rely on an arithmetic right shift.
      uRow[x / 2] = uint8_t(((112 * sb - 74 * sg - 38 * sr) >> 10) + 128);
      vRow[x / 2] = uint8_t(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128);
    }
    if (x < width) {  // odd width: the last column has no chroma column of its own
      int r, g, bl;
      Rd::Get(pA, x, r, g, bl);
      yA[x] = Luma(r, g, bl);
      Rd::Get(pB, x, r, g, bl);
      yB[x] = Luma(r, g, bl);
    }
  });
}

// Packed 4:2:2 with the offsets of Y0 and U inside a pixel pair (Y1 at kY + 2, V at kU + 2).
template <int kY, int kU>
void Yuv422InputFrame(const uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u,
                      uint8_t* v, int yStride, int uvStride, int width, int height,
                      bool interlaced) {
  if (width <= 0 || height <= 0) return;
  // Covers the full width, odd last column included, while the chroma loop below stops at whole
  // pixel pairs: width 5 copies five lumas but writes two U and two V samples.
  auto copyLuma = [&](const uint8_t* p, uint8_t* yr) {
    for (int x = 0; x < width; ++x) yr[x] = p[2 * x + kY];
  };
  ForEachChromaRowPair(height, interlaced, [&](int a, int b, int c) {
    const uint8_t* pA = packed + ptrdiff_t(a) * packedStride;
    copyLuma(pA, y + ptrdiff_t(a) * yStride);
    if (b < 0) return;
    const uint8_t* pB = packed + ptrdiff_t(b) * packedStride;
    copyLuma(pB, y + ptrdiff_t(b) * yStride);
    uint8_t* uRow = u + ptrdiff_t(c) * uvStride;
    uint8_t* vRow = v + ptrdiff_t(c) * uvStride;
    // Chroma is already halved horizontally, so only the two rows are averaged; the + 1 rounds
    // halves up, 100 and 101 giving 101.
    for (int j = 0; j < width / 2; ++j) {
      const uint8_t* qa = pA + 4 * j;
      const uint8_t* qb = pB + 4 * j;
      uRow[j] = uint8_t((qa[kU] + qb[kU] + 1) >> 1);
      vRow[j] = uint8_t((qa[kU + 2] + qb[kU + 2] + 1) >> 1);
    }
  });
}

}  // namespace

// A frame argument with a comma in its template list must be parenthesised, or the preprocessor
// would split it into two macro arguments.
#define INPUT_KERNEL(name, frame, interlaced)                                                \
  void name(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,          \
            int yStride, int uvStride, int width, int height) {                             \
    frame(packed, packedStride, y, u, v, yStride, uvStride, width, height, interlaced);     \
  }

using Rgb24R = RgbReader<2, 1, 0, 3>;
using Rgb32R = RgbReader<2, 1, 0, 4>;
using AbgrR = RgbReader<3, 2, 1, 4>;
using RgbaR = RgbReader<0, 1, 2, 4>;
using ArgbR = RgbReader<1, 2, 3, 4>;
using Rgb15R = Rgb16Reader<false>;
using Rgb16R = Rgb16Reader<true>;

INPUT_KERNEL(Rgb15ToYv12_C, RgbInputFrame<Rgb15R>, false)
INPUT_KERNEL(Rgb16ToYv12_C, RgbInputFrame<Rgb16R>, false)
INPUT_KERNEL(Rgb24ToYv12_C, RgbInputFrame<Rgb24R>, false)
INPUT_KERNEL(Rgb32ToYv12_C, RgbInputFrame<Rgb32R>, false)
INPUT_KERNEL(AbgrToYv12_C, RgbInputFrame<AbgrR>, false)
INPUT_KERNEL(RgbaToYv12_C, RgbInputFrame<RgbaR>, false)
INPUT_KERNEL(ArgbToYv12_C, RgbInputFrame<ArgbR>, false)
INPUT_KERNEL(Yuy2ToYv12_C, (Yuv422InputFrame<0, 1>), false)
INPUT_KERNEL(UyvyToYv12_C, (Yuv422InputFrame<1, 0>), false)
INPUT_KERNEL(Rgb15ToYv12Interlaced_C, RgbInputFrame<Rgb15R>, true)
INPUT_KERNEL(Rgb16ToYv12Interlaced_C, RgbInputFrame<Rgb16R>, true)
INPUT_KERNEL(Rgb24ToYv12Interlaced_C, RgbInputFrame<Rgb24R>, true)
INPUT_KERNEL(Rgb32ToYv12Interlaced_C, RgbInputFrame<Rgb32R>, true)
INPUT_KERNEL(AbgrToYv12Interlaced_C, RgbInputFrame<AbgrR>, true)
INPUT_KERNEL(RgbaToYv12Interlaced_C, RgbInputFrame<RgbaR>, true)
INPUT_KERNEL(ArgbToYv12Interlaced_C, RgbInputFrame<ArgbR>, true)
INPUT_KERNEL(Yuy2ToYv12Interlaced_C, (Yuv422InputFrame<0, 1>), true)
INPUT_KERNEL(UyvyToYv12Interlaced_C, (Yuv422InputFrame<1, 0>), true)

#undef INPUT_KERNEL

void Nv21ToYv12_C(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int yStride, int uvStride, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // A separate cursor walks the luma rows because packed itself is needed afterwards to locate the
  // chroma plane.
  const uint8_t* src = packed;
  for (int i = 0; i < height; ++i, src += packedStride, y += yStride) ImgFastCopy(y, src, width);
  // The interleaved plane follows the luma plane and has rows of 2*(width/2) bytes.
  const uint8_t* vu = packed + ptrdiff_t(packedStride) * height;
  const int hw = width / 2, hh = height / 2;
  // The interleaved rows advance by 2 * hw, not packedStride: with width 6 and stride 8 they lie 6
  // bytes apart. V comes first in each byte pair.
  for (int i = 0; i < hh; ++i, vu += 2 * hw, u += uvStride, v += uvStride) {
    for (int j = 0; j < hw; ++j) {
      v[j] = vu[2 * j];
      u[j] = vu[2 * j + 1];
    }
  }
}
