// 3DNow kernels of the kernel table: the same body as the MMX-extension kernels with the
// 3DNow rounding byte average and ordinary stores. Installed only when the processor
// reports 3DNow.
#include <mm3dnow.h>
#include <stdint.h>
#include <string.h>

#include "imagefilter/convert/InputKernels.h"
#include "imagefilter/convert/SimdKernels.h"

#pragma GCC push_options
#pragma GCC target("mmx,3dnow")

#include "imagefilter/convert/SimdKernelsBody.h"
#include "imagefilter/convert/SimdKernelsVec64.h"

namespace {

// Supplies the Ops operations that simd_body::PackedToYv12 calls. Stores are ordinary, so Finish
// has nothing to fence.
struct ThreeDNowOps {
  static VEC64_INLINE Vec64 AverageChroma(Vec64 a0, Vec64 a1, Vec64 b0, Vec64 b1) {
    // Each word holds one chroma byte, 0 to 255, so the saturating pack changes no value. The
    // average rounds up: 10 and 13 give 12.
    a0.packuswb(a1);
    b0.packuswb(b1);
    return Vec64{_m_pavgusb(a0.m, b0.m)};
  }
  static VEC64_INLINE void Store(void* p, Vec64 v) { v.Store64(p); }
  static VEC64_INLINE void Prefetch(const void*) {}
  static VEC64_INLINE void Finish() {}
};

// Binds ThreeDNowOps so that the result has the exact signature RunWithEdges takes as its template
// argument.
template <bool kUyvy>
void PackedYuvToYv12(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height) {
  simd_body::PackedToYv12<kUyvy, ThreeDNowOps>(packed, packedStride, y, u, v, yStride, uvStride,
                                               width, height);
}

}  // namespace

void Yuy2ToYv12_3DNow(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                      int yStride, int uvStride, int width, int height) {
  // The numbers are 2 bytes per pixel and steps of 8 x 2 pixels. For a 21 x 6 frame the vector
  // core converts columns 0 to 7, and Yuy2ToYv12_C converts columns 8 to 20.
  simd_body::RunWithEdges<PackedYuvToYv12<false>>(Yuy2ToYv12_C, 2, 8, 2, packed, packedStride, y, u,
                                                  v, yStride, uvStride, width, height);
}

void UyvyToYv12_3DNow(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                      int yStride, int uvStride, int width, int height) {
  // True takes luma from the high byte of each 16-bit word and chroma from the low byte.
  simd_body::RunWithEdges<PackedYuvToYv12<true>>(UyvyToYv12_C, 2, 8, 2, packed, packedStride, y, u,
                                                 v, yStride, uvStride, width, height);
}

#pragma GCC pop_options
