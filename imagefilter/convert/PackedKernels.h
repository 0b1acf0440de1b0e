// Direct conversions between the Windows RGB layouts and packed 4:2:2 YUV, without planar YV12.
//
// Every conversion has a portable form (_C) and an MMX form (_Mmx) that give the same bytes.
// The kernels know nothing of bottom-up storage: they take the first row to process and
// signed strides. A matrix index (YuvMatrix) picks one of four fixed-point coefficient sets;
// an index outside 0..3 is taken as 0.
//
// Widths: RGB to YUY2 converts pixel pairs; a last odd pixel is paired with itself and gives
// only its two bytes (Y, U). YUY2 or UYVY to RGB converts groups of two pixels; a last lone
// pixel (an odd width) takes the chroma of the group before it, or neutral chroma when there
// is none. Nothing beyond a row's pixels, nor beyond its rows, is read or written.
#pragma once

#include <stdint.h>

// Index into the coefficient tables.
enum YuvMatrix : int32_t {
  YUV_MATRIX_BT601 = 0,       // studio range: Y 16..235, chroma centred on 128
  YUV_MATRIX_BT709 = 1,       // studio range
  YUV_MATRIX_BT601_FULL = 2,  // 0..255
  YUV_MATRIX_BT709_FULL = 3,
};
constexpr int YUV_MATRIX_COUNT = 4;

// RGB to YUY2. Y = (wB B + wG G + wR R + K) >> 15 per pixel; per pair S = (Y0 + Y1 + P) * D,
// dB = ((B0 + B1) * 16384 - S) >> 14, dR likewise; U = clamp((dB * cU + 0x808000) >> 16),
// V = clamp((dR * cV + 0x808000) >> 16).
struct RgbToYuvCoefficients {
  int32_t wB, wG, wR;  // 1/32768
  int32_t K;           // rounding and offset, 1/32768
  int32_t P;           // pair offset
  int32_t D;           // luma scale, 1/16384
  int32_t cU, cV;      // 1/65536
};

// YUY2 or UYVY to RGB: Yc = (Y - yOffset) * lumaScale + 8192; R = (Yc + dV vToR) >> 14,
// G = (Yc + dU uToG + dV vToG) >> 14, B = (Yc + dU uToB) >> 14, each clamped to 0..255, with
// dU, dV the doubled chroma differences from 128.
struct YuvToRgbCoefficients {
  int32_t yOffset;
  int32_t lumaScale;               // 1/16384
  int32_t vToR, uToG, vToG, uToB;  // 1/8192 (applied to doubled differences)
};

extern const RgbToYuvCoefficients RgbToYuvTable[YUV_MATRIX_COUNT];
extern const YuvToRgbCoefficients YuvToRgbTable[YUV_MATRIX_COUNT];

// RGB32 (B, G, R, x; x ignored) or RGB24 (B, G, R) to YUY2 (Y0, U, Y1, V). width in pixels;
// a height of 0 or below does nothing.
typedef void (*RgbToYuy2Fn)(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                            int32_t width, int32_t height, int32_t matrix);
// YUY2 (Y0, U, Y1, V) or UYVY (U, Y0, V, Y1) to RGB32 (B, G, R, 255) or RGB24. rowBytes is the
// packed row length (width * 2); rows are converted until the row pointer reaches srcEnd
// (src + height * srcStride), so src equal to srcEnd does nothing.
typedef void (*PackedToRgbFn)(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd,
                              int32_t srcStride, int32_t dstStride, int32_t rowBytes,
                              int32_t matrix);

void Rgb32ToYuy2_C(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                   int32_t width, int32_t height, int32_t matrix);
void Rgb24ToYuy2_C(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                   int32_t width, int32_t height, int32_t matrix);
void Yuy2ToRgb32_C(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                   int32_t dstStride, int32_t rowBytes, int32_t matrix);
void Yuy2ToRgb24_C(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                   int32_t dstStride, int32_t rowBytes, int32_t matrix);
void UyvyToRgb32_C(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                   int32_t dstStride, int32_t rowBytes, int32_t matrix);
void UyvyToRgb24_C(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                   int32_t dstStride, int32_t rowBytes, int32_t matrix);

// The MMX forms. The RGB-to-YUY2 kernels stage each source row in a row buffer on the stack
// (a row longer than the buffer goes through it in pieces) and read it eight bytes at a time.
void Rgb32ToYuy2_Mmx(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                     int32_t width, int32_t height, int32_t matrix);
void Rgb24ToYuy2_Mmx(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                     int32_t width, int32_t height, int32_t matrix);
void Yuy2ToRgb32_Mmx(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                     int32_t dstStride, int32_t rowBytes, int32_t matrix);
void Yuy2ToRgb24_Mmx(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                     int32_t dstStride, int32_t rowBytes, int32_t matrix);
void UyvyToRgb32_Mmx(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                     int32_t dstStride, int32_t rowBytes, int32_t matrix);
void UyvyToRgb24_Mmx(const uint8_t* src, uint8_t* dst, const uint8_t* srcEnd, int32_t srcStride,
                     int32_t dstStride, int32_t rowBytes, int32_t matrix);

// The six conversions that a processor flag word selects: the MMX forms with bit 0, else the
// portable forms.
struct PackedKernels {
  RgbToYuy2Fn rgb32ToYuy2, rgb24ToYuy2;
  PackedToRgbFn yuy2ToRgb32, yuy2ToRgb24, uyvyToRgb32, uyvyToRgb24;
};
const PackedKernels& SelectPackedKernels(uint32_t cpuFlags);
