// Coefficient tables and portable forms of the packed YUV / RGB conversions.
#include "imagefilter/convert/PackedKernels.h"

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/PackedKernelsRows.h"

// The header's extern declaration gives these const tables external linkage, which the MMX kernels
// need to read them too. Rows follow the YuvMatrix order. K is half a unit for rounding plus, for
// studio range, the offset 16: 16.5 * 32768 = 0x84000. P takes that offset off again for both
// pixels of a pair.
const RgbToYuvCoefficients RgbToYuvTable[YUV_MATRIX_COUNT] = {
    {3208, 16519, 8414, 0x84000, -32, 19077, 16244, 20531},  // BT.601 studio
    {2029, 20133, 5980, 0x84000, -32, 19077, 15511, 18276},  // BT.709 studio
    {3735, 19235, 9798, 0x4000, 0, 16384, 18420, 23281},     // BT.601 full
    {2363, 23442, 6963, 0x4000, 0, 16384, 17588, 20723},     // BT.709 full
};

// Same row order as the table above. The MMX forms narrow these values to 16-bit words, so a new
// value has to fit int16_t.
const YuvToRgbCoefficients YuvToRgbTable[YUV_MATRIX_COUNT] = {
    {16, 19077, 13075, -3209, -6660, 16525},
    {16, 19077, 14688, -1744, -4363, 17307},
    {0, 16384, 11531, -2830, -5873, 14573},
    {0, 16384, 12953, -1538, -3848, 15263},
};

namespace {

inline uint8_t Clamp255(int32_t x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); }

// One pixel pair (B, G, R each) to Y0, U, Y1, V.
void PairToYuy2(const uint8_t* p0, const uint8_t* p1, uint8_t* out, const RgbToYuvCoefficients& c) {
  const int32_t b0 = p0[0], g0 = p0[1], r0 = p0[2], b1 = p1[0], g1 = p1[1], r1 = p1[2];
  // The luma weights are positive and K is too, so the sum is never negative and the result needs
  // no clamp: studio white gives (28141 * 255 + 0x84000) >> 15 = 235.
  const int32_t y0 = int32_t(uint32_t(c.wB * b0 + c.wG * g0 + c.wR * r0 + c.K) >> 15);
  const int32_t y1 = int32_t(uint32_t(c.wB * b1 + c.wG * g1 + c.wR * r1 + c.K) >> 15);
  // Chroma comes from the already rounded luma, scaled back to the RGB range. For two red pixels
  // (R 255) in BT.601 studio, y0 = y1 = 81, s = 130 * 19077, dB = -152 and dR = 358, which end as
  // U 90 and V 240.
  const int32_t s = (y0 + y1 + c.P) * c.D;
  const int32_t dB = ((b0 + b1) * 16384 - s) >> 14;
  const int32_t dR = ((r0 + r1) * 16384 - s) >> 14;
  out[0] = uint8_t(y0);
  out[1] = Clamp255((dB * c.cU + 0x808000) >> 16);
  out[2] = uint8_t(y1);
  out[3] = Clamp255((dR * c.cV + 0x808000) >> 16);
}

// dU and dV are the doubled chroma differences from 128.
void PixelToRgb(int32_t y, int32_t dU, int32_t dV, uint8_t* out, int outBytesPerPixel,
                const YuvToRgbCoefficients& c) {
  // 8192 is half of 1 << 14, so each channel is rounded once, after its chroma term is added.
  const int32_t yc = (y - c.yOffset) * c.lumaScale + 8192;
  // The clamps matter for ordinary input: Y 235 with V 240 in BT.601 studio gives R = 434 before
  // clamping.
  out[0] = Clamp255((yc + dU * c.uToB) >> 14);
  out[1] = Clamp255((yc + dU * c.uToG + dV * c.vToG) >> 14);
  out[2] = Clamp255((yc + dV * c.vToR) >> 14);
  if (outBytesPerPixel == 4) out[3] = 255;
}

void RgbToYuy2Frame(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                    int32_t width, int32_t height, int32_t matrix, int bytesPerPixel) {
  // A negative odd width would still pass the width & 1 test of the row function and write a
  // pixel, so it has to stop here.
  if (width <= 0) return;
  const RgbToYuvCoefficients& c = RgbToYuvTable[PackedMatrixIndex(matrix)];
  for (int32_t r = 0; r < height; ++r) {
    RgbRowToYuy2_C(src, dst, width, bytesPerPixel, c);
    src += srcStride;
    dst += dstStride;
  }
}

void PackedToRgbFrame(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                      int32_t dstStride, int32_t rowBytes, int32_t matrix, bool uyvy,
                      int outBytesPerPixel) {
  if (rowBytes <= 0) return;
  const YuvToRgbCoefficients& c = YuvToRgbTable[PackedMatrixIndex(matrix)];
  // With a negative stride srcEnd lies below src: a stride of -640 and an end 480 * 640 bytes
  // lower count as 480 rows.
  for (int32_t r = PackedRowCount(src, srcEnd, srcStride); r > 0; --r) {
    PackedRowToRgb_C(src, dst, rowBytes, uyvy, outBytesPerPixel, c);
    src += srcStride;
    dst += dstStride;
  }
}

}  // namespace

void RgbRowToYuy2_C(const uint8_t* src, uint8_t* dst, int width, int bytesPerPixel,
                    const RgbToYuvCoefficients& c) {
  const int pairs = width / 2;
  for (int j = 0; j < pairs; ++j) {
    const uint8_t* p = src + 2 * j * bytesPerPixel;
    PairToYuy2(p, p + bytesPerPixel, dst + 4 * j, c);
  }
  // For width 5 this writes dst[8] and dst[9] only. PairToYuy2 stores four bytes, so its result
  // goes through a local buffer to keep Y1 and V out of the caller's memory.
  if (width & 1) {
    const uint8_t* p = src + 2 * pairs * bytesPerPixel;
    uint8_t out[4];
    PairToYuy2(p, p, out, c);
    dst[4 * pairs] = out[0];
    dst[4 * pairs + 1] = out[1];
  }
}

void PackedRowToRgb_C(const uint8_t* src, uint8_t* dst, int rowBytes, bool uyvy,
                      int outBytesPerPixel, const YuvToRgbCoefficients& c) {
  // Byte offsets within a group of four: Y0, U, Y1, V.
  const int oY0 = uyvy ? 1 : 0, oU = uyvy ? 0 : 1, oY1 = uyvy ? 3 : 2, oV = uyvy ? 2 : 3;
  const int groups = rowBytes / 4;
  for (int g = 0; g < groups; ++g) {
    const uint8_t* s = src + 4 * g;
    const int32_t u = s[oU], v = s[oV];
    // The second pixel sits between this group's chroma and the next one's.
    const int32_t un = g + 1 < groups ? s[4 + oU] : u;
    const int32_t vn = g + 1 < groups ? s[4 + oV] : v;
    uint8_t* d = dst + 2 * g * outBytesPerPixel;
    PixelToRgb(s[oY0], 2 * (u - 128), 2 * (v - 128), d, outBytesPerPixel, c);
    // The sum of two samples less 256 is already the doubled difference of their mean: U 100 and
    // 110 give -46, that is 2 * (105 - 128), with no half lost.
    PixelToRgb(s[oY1], u + un - 256, v + vn - 256, d + outBytesPerPixel, outBytesPerPixel, c);
  }
  if (rowBytes - 4 * groups >= 2) {
    // A lone last pixel has no chroma of its own.
    const uint8_t* s = src + 4 * groups;
    int32_t dU = 0, dV = 0;
    // Looking back is limited to this call's own bytes. A caller that splits a row must therefore
    // leave a whole group ahead of a lone pixel, as the MMX form does by giving up one step.
    if (groups > 0) {
      dU = 2 * (s[oU - 4] - 128);
      dV = 2 * (s[oV - 4] - 128);
    }
    PixelToRgb(s[uyvy ? 1 : 0], dU, dV, dst + 2 * groups * outBytesPerPixel, outBytesPerPixel, c);
  }
}

void Rgb32ToYuy2_C(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                   int32_t width, int32_t height, int32_t matrix) {
  RgbToYuy2Frame(src, dst, srcStride, dstStride, width, height, matrix, 4);
}

void Rgb24ToYuy2_C(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                   int32_t width, int32_t height, int32_t matrix) {
  RgbToYuy2Frame(src, dst, srcStride, dstStride, width, height, matrix, 3);
}

void Yuy2ToRgb32_C(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                   int32_t dstStride, int32_t rowBytes, int32_t matrix) {
  PackedToRgbFrame(src, dst, srcEnd, srcStride, dstStride, rowBytes, matrix, false, 4);
}

void Yuy2ToRgb24_C(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                   int32_t dstStride, int32_t rowBytes, int32_t matrix) {
  PackedToRgbFrame(src, dst, srcEnd, srcStride, dstStride, rowBytes, matrix, false, 3);
}

void UyvyToRgb32_C(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                   int32_t dstStride, int32_t rowBytes, int32_t matrix) {
  PackedToRgbFrame(src, dst, srcEnd, srcStride, dstStride, rowBytes, matrix, true, 4);
}

void UyvyToRgb24_C(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                   int32_t dstStride, int32_t rowBytes, int32_t matrix) {
  PackedToRgbFrame(src, dst, srcEnd, srcStride, dstStride, rowBytes, matrix, true, 3);
}

// Both tables are filled by position, and entries of one direction share a function type, so two
// swapped names would still compile. The returned reference stays valid until the program ends.
const PackedKernels& SelectPackedKernels(uint32_t cpuFlags) {
  static const PackedKernels kMmx = {Rgb32ToYuy2_Mmx, Rgb24ToYuy2_Mmx, Yuy2ToRgb32_Mmx,
                                     Yuy2ToRgb24_Mmx, UyvyToRgb32_Mmx, UyvyToRgb24_Mmx};
  static const PackedKernels kPortable = {Rgb32ToYuy2_C, Rgb24ToYuy2_C, Yuy2ToRgb32_C,
                                          Yuy2ToRgb24_C, UyvyToRgb32_C, UyvyToRgb24_C};
  return (cpuFlags & IMG_CPU_MMX) ? kMmx : kPortable;
}
