// MMX-extension kernels of the kernel table: the processor's byte average, prefetch with a
// non-temporal hint and non-temporal stores, closed by a store fence.
#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include "imagefilter/convert/InputKernels.h"
#include "imagefilter/convert/SimdKernels.h"

#pragma GCC push_options
#pragma GCC target("mmx")

#include "imagefilter/convert/SimdKernelsBody.h"
#include "imagefilter/convert/SimdKernelsVec64.h"

namespace {

struct MmxExtOps {
  static VEC64_INLINE Vec64 AverageChroma(Vec64 a0, Vec64 a1, Vec64 b0, Vec64 b1) {
    // Packing first lets one pavgb average eight bytes at once, with the same rounding up as in
    // MmxOps: 10 and 13 give 12. The packs lose nothing while the lanes hold 0 to 255.
    a0.packuswb(a1);
    b0.packuswb(b1);
    return a0.pavgb(b0);
  }
  // These stores go around the cache and are weakly ordered, so Finish has to follow the last of
  // them.
  static VEC64_INLINE void Store(void* p, Vec64 v) { v.StoreNonTemporal(p); }
  static VEC64_INLINE void Prefetch(const void* p) { Vec64::PrefetchNta(p); }
  // The fence orders the stores but does not release the MMX registers; that takes _mm_empty.
  static VEC64_INLINE void Finish() { Vec64::Sfence(); }
};

// Binds MmxExtOps, leaving the parameter list in which RunWithEdges is given its core.
template <bool kUyvy>
void PackedYuvToYv12(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height) {
  simd_body::PackedToYv12<kUyvy, MmxExtOps>(packed, packedStride, y, u, v, yStride, uvStride, width,
                                            height);
}

}  // namespace

void Yuy2ToYv12_MmxExt(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                       int yStride, int uvStride, int width, int height) {
  // The portable kernel and the step are the same as for Yuy2ToYv12_Mmx; only the operations
  // inside the core differ.
  simd_body::RunWithEdges<PackedYuvToYv12<false>>(Yuy2ToYv12_C, 2, 8, 2, packed, packedStride, y, u,
                                                  v, yStride, uvStride, width, height);
}

void UyvyToYv12_MmxExt(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                       int yStride, int uvStride, int width, int height) {
  simd_body::RunWithEdges<PackedYuvToYv12<true>>(UyvyToYv12_C, 2, 8, 2, packed, packedStride, y, u,
                                                 v, yStride, uvStride, width, height);
}

void Yv12ToYv12_MmxExt(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstYStride, int dstUVStride,
                       const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                       int srcYStride, int srcUVStride, int width, int height) {
  simd_body::PlanarCopy<MmxExtOps>(dstY, dstU, dstV, dstYStride, dstUVStride, srcY, srcU, srcV,
                                   srcYStride, srcUVStride, width, height);
  // Has to stay after PlanarCopy, since further MMX instructions would mark the x87 registers as
  // occupied again.
  _mm_empty();
}

#pragma GCC pop_options
