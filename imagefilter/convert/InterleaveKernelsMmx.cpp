// MMX forms of the interleave conversions.
#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include "imagefilter/convert/InterleaveKernels.h"
#include "imagefilter/convert/InterleaveKernelsRows.h"

#pragma GCC push_options
#pragma GCC target("mmx")

#include "imagefilter/convert/InterleaveKernelsBody.h"
#include "imagefilter/convert/SimdKernelsVec64.h"

namespace {

// Passed as a template argument, so the choice of average is made at compile time. It has to round
// halves up like the portable average, or the forms would differ in their bytes; plain MMX has no
// byte-average instruction of its own.
struct AvgMmx {
  static VEC64_INLINE Vec64 Bytes(Vec64 a, Vec64 b) { return a.AvgBytesMmx(b); }
};

// The frame walks call these through pointers, once per output line when packing and once per line
// pair when unpacking.
const InterleaveRowOps kRows = {interleave_body::PackRow<AvgMmx>,
                                interleave_body::PackRowBlend<AvgMmx>,
                                interleave_body::UnpackRows<AvgMmx>};

}  // namespace

void Yv12ToYuy2Blend_Mmx(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int width,
                         int strideY, int strideUV, uint8_t* dst, int dstStride, int height) {
  Yv12ToYuy2BlendFrame(kRows, srcY, srcU, srcV, width, strideY, strideUV, dst, dstStride, height,
                       false);
  // MMX registers share storage with the x87 stack, and later x87 arithmetic could fail if they
  // stayed marked as in use. Clearing once after the whole frame is enough, as the walk does only
  // integer work.
  _mm_empty();
}

void Yv12ToYuy2BlendInterlaced_Mmx(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                                   int width, int strideY, int strideUV, uint8_t* dst,
                                   int dstStride, int height) {
  Yv12ToYuy2BlendFrame(kRows, srcY, srcU, srcV, width, strideY, strideUV, dst, dstStride, height,
                       true);
  _mm_empty();
}

void Yuy2ToYv12Blend_Mmx(const uint8_t* src, int rowBytes, int srcStride, uint8_t* dstY,
                         uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideUV,
                         int height) {
  Yuy2ToYv12BlendFrame(kRows, src, rowBytes, srcStride, dstY, dstU, dstV, dstStrideY, dstStrideUV,
                       height, false);
  // The walk's early return for undersized input also comes back here.
  _mm_empty();
}

void Yuy2ToYv12BlendInterlaced_Mmx(const uint8_t* src, int rowBytes, int srcStride, uint8_t* dstY,
                                   uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideUV,
                                   int height) {
  Yuy2ToYv12BlendFrame(kRows, src, rowBytes, srcStride, dstY, dstU, dstV, dstStrideY, dstStrideUV,
                       height, true);
  _mm_empty();
}

#pragma GCC pop_options
