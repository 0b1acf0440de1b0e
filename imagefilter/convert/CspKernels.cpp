// The kernel table, its filling by processor features, and the dispatchers.
#include "imagefilter/convert/CspKernels.h"

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/CspInfo.h"
#include "imagefilter/convert/InputKernels.h"
#include "imagefilter/convert/LookupTables.h"
#include "imagefilter/convert/OutputKernels.h"
#include "imagefilter/convert/SimdKernels.h"

CspKernelTable CspKernels;

namespace {

typedef CspPackedKernel CspKernelTable::*PackedSlot;

// Every slot's portable kernel; also what a slot is compared with to tell a replacement.
const CspKernelTable kPortable = {
    Rgb15ToYv12_C,
    Rgb16ToYv12_C,
    Rgb24ToYv12_C,
    Rgb32ToYv12_C,
    AbgrToYv12_C,
    RgbaToYv12_C,
    Yuy2ToYv12_C,
    UyvyToYv12_C,
    Rgb15ToYv12Interlaced_C,
    Rgb16ToYv12Interlaced_C,
    Rgb24ToYv12Interlaced_C,
    Rgb32ToYv12Interlaced_C,
    AbgrToYv12Interlaced_C,
    RgbaToYv12Interlaced_C,
    Yuy2ToYv12Interlaced_C,
    UyvyToYv12Interlaced_C,
    Yv12ToRgb15_C,
    Yv12ToRgb16_C,
    Yv12ToRgb24_C,
    Yv12ToRgb32_C,
    Yv12ToAbgr_C,
    Yv12ToRgba_C,
    Yv12ToYuy2_C,
    Yv12ToUyvy_C,
    Yv12ToRgb15Interlaced_C,
    Yv12ToRgb16Interlaced_C,
    Yv12ToRgb24Interlaced_C,
    Yv12ToRgb32Interlaced_C,
    Yv12ToAbgrInterlaced_C,
    Yv12ToRgbaInterlaced_C,
    Yv12ToYuy2Interlaced_C,
    Yv12ToUyvyInterlaced_C,
    Yv12ToYv12_C,
    Nv21ToYv12_C,
};

const PackedSlot kPackedSlots[] = {
    &CspKernelTable::Rgb15ToYv12,
    &CspKernelTable::Rgb16ToYv12,
    &CspKernelTable::Rgb24ToYv12,
    &CspKernelTable::Rgb32ToYv12,
    &CspKernelTable::AbgrToYv12,
    &CspKernelTable::RgbaToYv12,
    &CspKernelTable::Yuy2ToYv12,
    &CspKernelTable::UyvyToYv12,
    &CspKernelTable::Rgb15ToYv12Interlaced,
    &CspKernelTable::Rgb16ToYv12Interlaced,
    &CspKernelTable::Rgb24ToYv12Interlaced,
    &CspKernelTable::Rgb32ToYv12Interlaced,
    &CspKernelTable::AbgrToYv12Interlaced,
    &CspKernelTable::RgbaToYv12Interlaced,
    &CspKernelTable::Yuy2ToYv12Interlaced,
    &CspKernelTable::UyvyToYv12Interlaced,
    &CspKernelTable::Yv12ToRgb15,
    &CspKernelTable::Yv12ToRgb16,
    &CspKernelTable::Yv12ToRgb24,
    &CspKernelTable::Yv12ToRgb32,
    &CspKernelTable::Yv12ToAbgr,
    &CspKernelTable::Yv12ToRgba,
    &CspKernelTable::Yv12ToYuy2,
    &CspKernelTable::Yv12ToUyvy,
    &CspKernelTable::Yv12ToRgb15Interlaced,
    &CspKernelTable::Yv12ToRgb16Interlaced,
    &CspKernelTable::Yv12ToRgb24Interlaced,
    &CspKernelTable::Yv12ToRgb32Interlaced,
    &CspKernelTable::Yv12ToAbgrInterlaced,
    &CspKernelTable::Yv12ToRgbaInterlaced,
    &CspKernelTable::Yv12ToYuy2Interlaced,
    &CspKernelTable::Yv12ToUyvyInterlaced,
    &CspKernelTable::Nv21ToYv12,
};
static_assert(sizeof(kPackedSlots) / sizeof(kPackedSlots[0]) == 33, "every packed slot");

// The replacements, in the order they are installed; a later row wins in the same slot.
struct Replacement {
  uint32_t bit;
  PackedSlot slot;
  CspPackedKernel kernel;
};
const Replacement kReplacements[] = {
    {IMG_CPU_MMX, &CspKernelTable::Rgb24ToYv12, Rgb24ToYv12_Mmx},
    {IMG_CPU_MMX, &CspKernelTable::Rgb32ToYv12, Rgb32ToYv12_Mmx},
    {IMG_CPU_MMX, &CspKernelTable::Yuy2ToYv12, Yuy2ToYv12_Mmx},
    {IMG_CPU_MMX, &CspKernelTable::UyvyToYv12, UyvyToYv12_Mmx},
    {IMG_CPU_MMX, &CspKernelTable::Yv12ToRgb24, Yv12ToRgb24_Mmx},
    {IMG_CPU_MMX, &CspKernelTable::Yv12ToRgb32, Yv12ToRgb32_Mmx},
    {IMG_CPU_MMX, &CspKernelTable::Yv12ToYuy2, Yv12ToYuy2_Mmx},
    {IMG_CPU_MMX, &CspKernelTable::Yv12ToUyvy, Yv12ToUyvy_Mmx},
    {IMG_CPU_MMX, &CspKernelTable::Yv12ToYuy2Interlaced, Yv12ToYuy2Interlaced_Mmx},
    {IMG_CPU_MMX, &CspKernelTable::Yv12ToUyvyInterlaced, Yv12ToUyvyInterlaced_Mmx},
    {IMG_CPU_3DNOW, &CspKernelTable::Yuy2ToYv12, Yuy2ToYv12_3DNow},
    {IMG_CPU_3DNOW, &CspKernelTable::UyvyToYv12, UyvyToYv12_3DNow},
    {IMG_CPU_MMXEXT, &CspKernelTable::Yuy2ToYv12, Yuy2ToYv12_MmxExt},
    {IMG_CPU_MMXEXT, &CspKernelTable::UyvyToYv12, UyvyToYv12_MmxExt},
};
// The planar-copy slot has a signature of its own; its rows follow the same order.
const struct {
  uint32_t bit;
  CspPlanarCopyKernel kernel;
} kCopyReplacements[] = {
    {IMG_CPU_MMX, Yv12ToYv12_Mmx},
    {IMG_CPU_MMXEXT, Yv12ToYv12_MmxExt},
};

template <class T>
void StoreSlot(T& slot, T value) {
  __atomic_store_n(&slot, value, __ATOMIC_RELAXED);
}

template <class T>
T LoadSlot(T& slot) {
  T value = __atomic_load_n(&slot, __ATOMIC_RELAXED);
  if (!value) {
    // A dispatch before any fill: fill the table for this processor rather than call null.
    InitCspKernels(ImgCpuFlags);
    value = __atomic_load_n(&slot, __ATOMIC_RELAXED);
  }
  return value;
}

struct DispatchRow {
  uint32_t id;
  PackedSlot progressive, interlaced;
  int bytesPerPixel;
  bool swapUV;
};

const DispatchRow kInputRows[] = {
    {CSP_YUY2, &CspKernelTable::Yuy2ToYv12, &CspKernelTable::Yuy2ToYv12Interlaced, 2, false},
    {CSP_UYVY, &CspKernelTable::UyvyToYv12, &CspKernelTable::UyvyToYv12Interlaced, 2, false},
    {CSP_YVYU, &CspKernelTable::Yuy2ToYv12, &CspKernelTable::Yuy2ToYv12Interlaced, 2, true},
    {CSP_ABGR, &CspKernelTable::AbgrToYv12, &CspKernelTable::AbgrToYv12Interlaced, 4, false},
    {CSP_RGBA, &CspKernelTable::RgbaToYv12, &CspKernelTable::RgbaToYv12Interlaced, 4, false},
    {CSP_RGB32, &CspKernelTable::Rgb32ToYv12, &CspKernelTable::Rgb32ToYv12Interlaced, 4, false},
    {CSP_RGB24, &CspKernelTable::Rgb24ToYv12, &CspKernelTable::Rgb24ToYv12Interlaced, 3, false},
    {CSP_RGB15, &CspKernelTable::Rgb15ToYv12, &CspKernelTable::Rgb15ToYv12Interlaced, 2, false},
    {CSP_RGB16, &CspKernelTable::Rgb16ToYv12, &CspKernelTable::Rgb16ToYv12Interlaced, 2, false},
};

const DispatchRow kOutputRows[] = {
    {CSP_YUY2, &CspKernelTable::Yv12ToYuy2, &CspKernelTable::Yv12ToYuy2Interlaced, 2, false},
    {CSP_UYVY, &CspKernelTable::Yv12ToUyvy, &CspKernelTable::Yv12ToUyvyInterlaced, 2, false},
    {CSP_YVYU, &CspKernelTable::Yv12ToYuy2, &CspKernelTable::Yv12ToYuy2Interlaced, 2, true},
    {CSP_ABGR, &CspKernelTable::Yv12ToAbgr, &CspKernelTable::Yv12ToAbgrInterlaced, 4, false},
    {CSP_RGBA, &CspKernelTable::Yv12ToRgba, &CspKernelTable::Yv12ToRgbaInterlaced, 4, false},
    {CSP_RGB32, &CspKernelTable::Yv12ToRgb32, &CspKernelTable::Yv12ToRgb32Interlaced, 4, false},
    {CSP_RGB24, &CspKernelTable::Yv12ToRgb24, &CspKernelTable::Yv12ToRgb24Interlaced, 3, false},
    {CSP_RGB15, &CspKernelTable::Yv12ToRgb15, &CspKernelTable::Yv12ToRgb15Interlaced, 2, false},
    {CSP_RGB16, &CspKernelTable::Yv12ToRgb16, &CspKernelTable::Yv12ToRgb16Interlaced, 2, false},
};

template <size_t N>
const DispatchRow* FindRow(const DispatchRow (&rows)[N], uint32_t id) {
  for (const DispatchRow& row : rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// Runs the row's slot for the scan, with the planes' U and V in the layout's order.
void Dispatch(const DispatchRow& row, uint32_t interlaced, uint8_t* packed, int packedStride,
              uint8_t* y, uint8_t* u, uint8_t* v, int yStride, int uvStride, int width,
              int height) {
  const PackedSlot slot = interlaced ? row.interlaced : row.progressive;
  if (row.swapUV) {
    uint8_t* t = u;
    u = v;
    v = t;
  }
  RunPackedKernel(packed, packedStride, y, u, v, yStride, uvStride, width, height,
                  LoadSlot(CspKernels.*slot), kPortable.*slot, row.bytesPerPixel);
}

}  // namespace

CspKernelTable SelectCspKernels(uint32_t cpuFlags) {
  CspKernelTable table = kPortable;
  for (const Replacement& r : kReplacements) {
    if (cpuFlags & r.bit) table.*(r.slot) = r.kernel;
  }
  for (const auto& r : kCopyReplacements) {
    if (cpuFlags & r.bit) table.Yv12ToYv12 = r.kernel;
  }
  return table;
}

int InitCspKernels(uint32_t cpuFlags) {
  InitRgbYuvTables();
  // The groups are layered in a local table and each slot is then stored once: layering them
  // in place would show a converter in another thread a kernel of a group that a later one
  // overrides, e.g. the 3DNow kernels of a word that also has the MMX extensions.
  const CspKernelTable table = SelectCspKernels(cpuFlags & ImgProcessorFlags());
  for (PackedSlot slot : kPackedSlots) StoreSlot(CspKernels.*slot, table.*slot);
  StoreSlot(CspKernels.Yv12ToYv12, table.Yv12ToYv12);
  return 0;
}

int CspImageInput(uint8_t* const planes[3], int width, int height, int yStride, int uvStride,
                  const uint8_t* src, int srcStride, uint32_t csp, uint32_t interlaced) {
  const uint32_t id = csp & CSP_MASK_LAYOUT;
  if (id == 0) return 0;
  const DispatchRow* row = FindRow(kInputRows, id);
  if (!row) return -1;
  // Input kernels only read the packed side; the signature is shared with the output kernels.
  Dispatch(*row, interlaced, const_cast<uint8_t*>(src), srcStride, planes[0], planes[1], planes[2],
           yStride, uvStride, width, height);
  return 0;
}

int CspImageOutput(const uint8_t* const srcPlanes[3], int width, int height,
                   const int srcStrides[2], uint8_t* const dstPlanes[3], const int dstStrides[2],
                   uint32_t csp, uint32_t interlaced) {
  const uint32_t id = csp & CSP_MASK_LAYOUT;
  if (id == 0) return 0;
  if (id == CSP_YV12) {
    // Plane 2 goes in the kernel's U positions and plane 1 in its V positions on both sides,
    // so every plane still lands on the plane of the same index.
    LoadSlot(CspKernels.Yv12ToYv12)(dstPlanes[0], dstPlanes[2], dstPlanes[1], dstStrides[0],
                                    dstStrides[1], srcPlanes[0], srcPlanes[2], srcPlanes[1],
                                    srcStrides[0], srcStrides[1], width, height);
    return 0;
  }
  const DispatchRow* row = FindRow(kOutputRows, id);
  if (!row) return -1;
  // Output kernels only read the planes.
  Dispatch(*row, interlaced, dstPlanes[0], dstStrides[0], const_cast<uint8_t*>(srcPlanes[0]),
           const_cast<uint8_t*>(srcPlanes[1]), const_cast<uint8_t*>(srcPlanes[2]), srcStrides[0],
           srcStrides[1], width, height);
  return 0;
}

void RunPackedKernel(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height, CspPackedKernel kernel,
                     CspPackedKernel portableKernel, int bytesPerPixel) {
  if (width <= 0 || height <= 0) return;
  int main = width, rest = 0;
  // The hand-written kernels were built to run on to the next 16-pixel boundary; the
  // comparison is signed, so a bottom-up image (negative stride) is always split.
  const int64_t rounded = int64_t((width + int64_t(15)) / 16) * bytesPerPixel * 16;
  if (kernel != portableKernel && int64_t(packedStride) < rounded) {
    main = width & ~15;
    rest = width - main;
  }
  if (main != 0) kernel(packed, packedStride, y, u, v, yStride, uvStride, main, height);
  if (rest != 0) {
    portableKernel(packed + intptr_t(main) * bytesPerPixel, packedStride, y + main, u + main / 2,
                   v + main / 2, yStride, uvStride, rest, height);
  }
}
