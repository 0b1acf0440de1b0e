// Times the hand-written kernels against the portable forms they stand in for, on full-HD
// frames: the kernel table's vector kernels, the packed YUV/RGB kernels and the interleave
// kernels. Every vector form's output is checked against its portable form's on the same input
// (exact, or within the tolerance the kernel tests allow); prints median times and exits 1 when
// an output disagrees.
//
//   simd_kernels_bench [--brief] [repeats]     --brief: 3 repeats (for CI)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "imagefilter/ImgCpu.h"
#include "testsupport/BenchClock.h"
#include "imagefilter/convert/InputKernels.h"
#include "imagefilter/convert/InterleaveKernels.h"
#include "imagefilter/convert/LookupTables.h"
#include "imagefilter/convert/OutputKernels.h"
#include "imagefilter/convert/PackedKernels.h"
#include "imagefilter/convert/SimdKernels.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr size_t kPlanarBytes = size_t(kWidth) * kHeight * 3 / 2;
constexpr size_t kPackedBytes = size_t(kWidth) * kHeight * 4;

// One form of a kernel, writing its whole output into dst.
struct Form {
  std::string name;
  uint32_t needs;  // ImgCpuFlags bits the processor must report
  std::function<void(uint8_t* dst)> run;
};

// A kernel's portable form and the vector forms held to it. A vector byte may differ from the
// portable byte by portable - vector in [lo, hi]; with alphaEvery 4 every fourth byte is the
// unused byte of RGB32 and must be 0.
struct Kernel {
  size_t outBytes;
  int lo, hi;
  int alphaEvery;
  std::vector<Form> forms;  // the portable form first
};

// "exact", "-1..2" or, on disagreement, where.
bool Check(const Kernel& k, const uint8_t* ref, const uint8_t* out, std::string* verdict) {
  for (size_t i = 0; i < k.outBytes; ++i) {
    const int diff = int(ref[i]) - int(out[i]);
    const bool alpha = k.alphaEvery && i % size_t(k.alphaEvery) == size_t(k.alphaEvery - 1);
    if (alpha ? out[i] != 0 : (diff < k.lo || diff > k.hi)) {
      *verdict = "DIFFERS at byte " + std::to_string(i) + " (portable " + std::to_string(ref[i]) +
                 ", vector " + std::to_string(out[i]) + ")";
      return false;
    }
  }
  *verdict = "within " + std::to_string(k.lo) + ".." + std::to_string(k.hi);
  if (k.lo == 0 && k.hi == 0) *verdict = "exact";
  return true;
}

template <class T>
T* Aligned(size_t bytes) {
  return static_cast<T*>(ImgAlignedMalloc(int(bytes), 0));
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 30;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--brief") == 0) {
      repeats = 3;
    } else if (atoi(argv[i]) > 0) {
      repeats = atoi(argv[i]);
    } else {
      fprintf(stderr, "usage: simd_kernels_bench [--brief] [repeats]\n");
      return 2;
    }
  }
  const int w = kWidth, h = kHeight;
  uint8_t* packed = Aligned<uint8_t>(kPackedBytes);
  uint8_t* planes = Aligned<uint8_t>(kPlanarBytes);
  uint8_t* ref = Aligned<uint8_t>(kPackedBytes);
  uint8_t* out = Aligned<uint8_t>(kPackedBytes);
  if (!packed || !planes || !ref || !out) return 1;
  for (size_t i = 0; i < kPackedBytes; ++i) packed[i] = uint8_t(i * 29 + (i >> 9));
  for (size_t i = 0; i < kPlanarBytes; ++i) planes[i] = uint8_t(i * 17 + (i >> 11));
  InitRgbYuvTables();
  const uint32_t flags = DetectCpuFlags();
  uint8_t *y = planes, *u = planes + w * h, *v = u + w * h / 4;

  // Packed to planar (the output's three planes one after the other) and back.
  auto toPlanar = [&](const char* name, CspPackedKernel fn, int bpp, uint32_t needs) {
    return Form{name, needs, [=](uint8_t* d) {
                  fn(packed, w * bpp, d, d + w * h, d + w * h + w * h / 4, w, w / 2, w, h);
                }};
  };
  auto toPacked = [&](const char* name, CspPackedKernel fn, int bpp, uint32_t needs) {
    return Form{name, needs, [=](uint8_t* d) { fn(d, w * bpp, y, u, v, w, w / 2, w, h); }};
  };
  auto copy = [&](const char* name, CspPlanarCopyKernel fn, uint32_t needs) {
    return Form{name, needs, [=](uint8_t* d) {
                  fn(d, d + w * h, d + w * h + w * h / 4, w, w / 2, y, u, v, w, w / 2, w, h);
                }};
  };
  std::vector<Kernel> kernels = {
      {kPlanarBytes, 0, 0, 0,
       {toPlanar("Yuy2ToYv12_C", Yuy2ToYv12_C, 2, 0),
        toPlanar("Yuy2ToYv12_Mmx", Yuy2ToYv12_Mmx, 2, IMG_CPU_MMX),
        toPlanar("Yuy2ToYv12_MmxExt", Yuy2ToYv12_MmxExt, 2, IMG_CPU_MMXEXT)}},
      {kPlanarBytes, 0, 0, 0,
       {toPlanar("Rgb32ToYv12_C", Rgb32ToYv12_C, 4, 0),
        toPlanar("Rgb32ToYv12_Mmx", Rgb32ToYv12_Mmx, 4, IMG_CPU_MMX)}},
      {kPlanarBytes, 0, 0, 0,
       {toPlanar("Rgb24ToYv12_C", Rgb24ToYv12_C, 3, 0),
        toPlanar("Rgb24ToYv12_Mmx", Rgb24ToYv12_Mmx, 3, IMG_CPU_MMX)}},
      {size_t(w) * h * 4, -1, 2, 4,
       {toPacked("Yv12ToRgb32_C", Yv12ToRgb32_C, 4, 0),
        toPacked("Yv12ToRgb32_Mmx", Yv12ToRgb32_Mmx, 4, IMG_CPU_MMX)}},
      {size_t(w) * h * 3, -1, 2, 0,
       {toPacked("Yv12ToRgb24_C", Yv12ToRgb24_C, 3, 0),
        toPacked("Yv12ToRgb24_Mmx", Yv12ToRgb24_Mmx, 3, IMG_CPU_MMX)}},
      {size_t(w) * h * 2, 0, 0, 0,
       {toPacked("Yv12ToYuy2_C", Yv12ToYuy2_C, 2, 0),
        toPacked("Yv12ToYuy2_Mmx", Yv12ToYuy2_Mmx, 2, IMG_CPU_MMX)}},
      {kPlanarBytes, 0, 0, 0,
       {copy("Yv12ToYv12_C", Yv12ToYv12_C, 0), copy("Yv12ToYv12_Mmx", Yv12ToYv12_Mmx, IMG_CPU_MMX),
        copy("Yv12ToYv12_MmxExt", Yv12ToYv12_MmxExt, IMG_CPU_MMXEXT)}},
  };

  // The packed kernel sets: the portable set and the one the processor selects.
  const PackedKernels sets[] = {SelectPackedKernels(0), SelectPackedKernels(flags)};
  Kernel rgb32ToYuy2{size_t(w) * h * 2, 0, 0, 0, {}}, yuy2ToRgb32{size_t(w) * h * 4, 0, 0, 0, {}},
      uyvyToRgb24{size_t(w) * h * 3, 0, 0, 0, {}};
  for (int s = 0; s < 2; ++s) {
    const PackedKernels k = sets[s];
    const std::string suffix = s == 0 ? "_C" : "_Mmx";
    const uint32_t needs = s == 0 ? 0 : IMG_CPU_MMX;
    rgb32ToYuy2.forms.push_back(Form{"Rgb32ToYuy2" + suffix, needs, [=](uint8_t* d) {
                                       k.rgb32ToYuy2(packed, d, w * 4, w * 2, w, h, 0);
                                     }});
    yuy2ToRgb32.forms.push_back(Form{"Yuy2ToRgb32" + suffix, needs, [=](uint8_t* d) {
                                       k.yuy2ToRgb32(packed, d, packed + w * 2 * h, w * 2, w * 4,
                                                     w * 2, 0);
                                     }});
    uyvyToRgb24.forms.push_back(Form{"UyvyToRgb24" + suffix, needs, [=](uint8_t* d) {
                                       k.uyvyToRgb24(packed, d, packed + w * 2 * h, w * 2, w * 3,
                                                     w * 2, 0);
                                     }});
  }
  kernels.push_back(rgb32ToYuy2);
  kernels.push_back(yuy2ToRgb32);
  kernels.push_back(uyvyToRgb24);

  const struct {
    const char* suffix;
    uint32_t flags;
  } interleave[] = {{"_C", 0}, {"_Mmx", IMG_CPU_MMX}, {"_MmxExt", IMG_CPU_MMX | IMG_CPU_MMXEXT}};
  Kernel blendPack{size_t(w) * h * 2, 0, 0, 0, {}}, blendUnpack{kPlanarBytes, 0, 0, 0, {}};
  for (const auto& f : interleave) {
    const InterleaveKernels k = SelectInterleaveKernels(f.flags, false);
    blendPack.forms.push_back(Form{std::string("Yv12ToYuy2Blend") + f.suffix, f.flags,
                                   [=](uint8_t* d) { k.pack(y, u, v, w, w, w / 2, d, w * 2, h); }});
    blendUnpack.forms.push_back(Form{std::string("Yuy2ToYv12Blend") + f.suffix, f.flags,
                                     [=](uint8_t* d) {
                                       k.unpack(packed, w * 2, w * 2, d, d + w * h,
                                                d + w * h + w * h / 4, w, w / 2, h);
                                     }});
  }
  kernels.push_back(blendPack);
  kernels.push_back(blendUnpack);

  printf("flags 0x%02x, %d repeats, %dx%d; median times\n", unsigned(flags), repeats, w, h);
  printf("%-24s %9s %9s  %s\n", "kernel", "ms", "portable", "output");
  bool allAgree = true;
  for (const Kernel& k : kernels) {
    double portableMs = 0;
    for (size_t i = 0; i < k.forms.size(); ++i) {
      const Form& f = k.forms[i];
      if ((flags & f.needs) != f.needs) continue;
      uint8_t* dst = i == 0 ? ref : out;
      memset(dst, 0xA5, k.outBytes);  // bytes a form leaves unwritten do not pass unseen
      const double ms = MedianMs(repeats, [&] { f.run(dst); });
      std::string verdict = "portable form";
      if (i == 0) {
        portableMs = ms;
      } else {
        allAgree = Check(k, ref, out, &verdict) && allAgree;
      }
      printf("%-24s %9.3f %8.2fx  %s\n", f.name.c_str(), ms, portableMs > 0 ? ms / portableMs : 0.0,
             verdict.c_str());
    }
  }
  ImgAlignedFree(packed);
  ImgAlignedFree(planes);
  ImgAlignedFree(ref);
  ImgAlignedFree(out);
  return allAgree ? 0 : 1;
}
