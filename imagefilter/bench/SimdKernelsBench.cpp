// Times the hand-written kernels against the portable forms they stand in for, on full-HD
// frames: the kernel table's vector kernels, the packed YUV/RGB kernels and the interleave
// kernels. Usage: simd_kernels_bench [repeats]
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "imagefilter/ImgCpu.h"
#include "testsupport/BenchClock.h"
#include "imagefilter/convert/InputKernels.h"
#include "imagefilter/convert/InterleaveKernels.h"
#include "imagefilter/convert/LookupTables.h"
#include "imagefilter/convert/OutputKernels.h"
#include "imagefilter/convert/PackedKernels.h"
#include "imagefilter/convert/SimdKernels.h"

namespace {

template <class Fn>
void Time(const char* what, int repeats, Fn fn) {
  printf("%-36s %8.3f ms\n", what, MeanMs(repeats, fn));
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 30;
  const int w = 1920, h = 1080;
  uint8_t* packed = static_cast<uint8_t*>(ImgAlignedMalloc(w * h * 4, 0));
  uint8_t* out = static_cast<uint8_t*>(ImgAlignedMalloc(w * h * 4, 0));
  uint8_t* planes = static_cast<uint8_t*>(ImgAlignedMalloc(w * h * 3 / 2, 0));
  uint8_t* copy = static_cast<uint8_t*>(ImgAlignedMalloc(w * h * 3 / 2, 0));
  if (!packed || !out || !planes || !copy) return 1;
  for (int i = 0; i < w * h * 4; ++i) packed[i] = uint8_t(i * 29 + (i >> 9));
  for (int i = 0; i < w * h * 3 / 2; ++i) planes[i] = uint8_t(i * 17 + (i >> 11));
  InitRgbYuvTables();
  const uint32_t flags = DetectCpuFlags();
  printf("flags 0x%02x, %d repeats, %dx%d\n", unsigned(flags), repeats, w, h);
  uint8_t *y = planes, *u = planes + w * h, *v = u + w * h / 4;
  uint8_t *cy = copy, *cu = copy + w * h, *cv = cu + w * h / 4;

  const struct {
    const char* name;
    CspPackedKernel fn;
    int bytesPerPixel;
    bool input;
    uint32_t needs;
  } table[] = {
      {"Yuy2ToYv12_C", Yuy2ToYv12_C, 2, true, 0},
      {"Yuy2ToYv12_Mmx", Yuy2ToYv12_Mmx, 2, true, IMG_CPU_MMX},
      {"Yuy2ToYv12_MmxExt", Yuy2ToYv12_MmxExt, 2, true, IMG_CPU_MMXEXT},
      {"Rgb32ToYv12_C", Rgb32ToYv12_C, 4, true, 0},
      {"Rgb32ToYv12_Mmx", Rgb32ToYv12_Mmx, 4, true, IMG_CPU_MMX},
      {"Rgb24ToYv12_C", Rgb24ToYv12_C, 3, true, 0},
      {"Rgb24ToYv12_Mmx", Rgb24ToYv12_Mmx, 3, true, IMG_CPU_MMX},
      {"Yv12ToRgb32_C", Yv12ToRgb32_C, 4, false, 0},
      {"Yv12ToRgb32_Mmx", Yv12ToRgb32_Mmx, 4, false, IMG_CPU_MMX},
      {"Yv12ToRgb24_C", Yv12ToRgb24_C, 3, false, 0},
      {"Yv12ToRgb24_Mmx", Yv12ToRgb24_Mmx, 3, false, IMG_CPU_MMX},
      {"Yv12ToYuy2_C", Yv12ToYuy2_C, 2, false, 0},
      {"Yv12ToYuy2_Mmx", Yv12ToYuy2_Mmx, 2, false, IMG_CPU_MMX},
  };
  for (const auto& k : table) {
    if ((flags & k.needs) != k.needs) continue;
    Time(k.name, repeats, [&] {
      k.fn(k.input ? packed : out, w * k.bytesPerPixel, k.input ? cy : y, k.input ? cu : u,
           k.input ? cv : v, w, w / 2, w, h);
    });
  }
  if (flags & IMG_CPU_MMX) {
    Time("Yv12ToYv12_C", repeats,
         [&] { Yv12ToYv12_C(cy, cu, cv, w, w / 2, y, u, v, w, w / 2, w, h); });
    Time("Yv12ToYv12_Mmx", repeats,
         [&] { Yv12ToYv12_Mmx(cy, cu, cv, w, w / 2, y, u, v, w, w / 2, w, h); });
  }
  if (flags & IMG_CPU_MMXEXT) {
    Time("Yv12ToYv12_MmxExt", repeats,
         [&] { Yv12ToYv12_MmxExt(cy, cu, cv, w, w / 2, y, u, v, w, w / 2, w, h); });
  }

  const struct {
    const char* name;
    PackedKernels k;
  } packedSets[] = {{"_C", SelectPackedKernels(0)}, {"_Mmx", SelectPackedKernels(flags)}};
  for (const auto& s : packedSets) {
    char name[64];
    snprintf(name, sizeof name, "Rgb32ToYuy2%s", s.name);
    Time(name, repeats, [&] { s.k.rgb32ToYuy2(packed, out, w * 4, w * 2, w, h, 0); });
    snprintf(name, sizeof name, "Yuy2ToRgb32%s", s.name);
    Time(name, repeats,
         [&] { s.k.yuy2ToRgb32(packed, out, packed + w * 2 * h, w * 2, w * 4, w * 2, 0); });
    snprintf(name, sizeof name, "UyvyToRgb24%s", s.name);
    Time(name, repeats,
         [&] { s.k.uyvyToRgb24(packed, out, packed + w * 2 * h, w * 2, w * 3, w * 2, 0); });
  }

  const struct {
    const char* name;
    uint32_t flags;
  } interleave[] = {{"_C", 0}, {"_Mmx", IMG_CPU_MMX}, {"_MmxExt", IMG_CPU_MMX | IMG_CPU_MMXEXT}};
  for (const auto& f : interleave) {
    if ((flags & f.flags) != f.flags) continue;
    const InterleaveKernels k = SelectInterleaveKernels(f.flags, false);
    char name[64];
    snprintf(name, sizeof name, "Yv12ToYuy2Blend%s", f.name);
    Time(name, repeats, [&] { k.pack(y, u, v, w, w, w / 2, out, w * 2, h); });
    snprintf(name, sizeof name, "Yuy2ToYv12Blend%s", f.name);
    Time(name, repeats, [&] { k.unpack(packed, w * 2, w * 2, cy, cu, cv, w, w / 2, h); });
  }
  ImgAlignedFree(packed);
  ImgAlignedFree(out);
  ImgAlignedFree(planes);
  ImgAlignedFree(copy);
  return 0;
}
