// Times the copy routines and the main portable kernels on full-HD frames.
// Usage: imgcpu_bench [repeats]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "imagefilter/ImgCpu.h"
#include "testsupport/BenchClock.h"
#include "imagefilter/convert/InputKernels.h"
#include "imagefilter/convert/LookupTables.h"
#include "imagefilter/convert/OutputKernels.h"

namespace {

// Runs fn the given number of times and prints the mean, so a single slow run shifts the result,
// unlike a median.
template <class Fn>
void Time(const char* what, int repeats, Fn fn) {
  printf("%-40s %8.3f ms\n", what, MeanMs(repeats, fn));
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so such an argument falls back to 50, as do zero
  // and negative counts.
  const int repeats = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 50;
  const int w = 1920, h = 1080, frame = w * h * 3 / 2;
  // Sized for RGB32, the largest layout used here: 1920 * 1080 * 4 = 8294400 bytes. An I420 frame
  // fills only 3110400 of them.
  uint8_t* a = static_cast<uint8_t*>(ImgAlignedMalloc(w * h * 4, 0));
  uint8_t* b = static_cast<uint8_t*>(ImgAlignedMalloc(w * h * 4, 0));
  if (!a || !b) return 1;
  for (int i = 0; i < w * h * 4; ++i) a[i] = uint8_t(i * 13);
  printf("flags 0x%02x, %d repeats, %dx%d\n", unsigned(ImgCpuFlags), repeats, w, h);

  const struct {
    const char* name;
    ImgCopyFn fn;
  } copies[] = {{"ImgCopyCrt (I420 frame)", ImgCopyCrt},
                {"ImgCopyPlain (I420 frame)", ImgCopyPlain},
                {"ImgCopyMmx (I420 frame)", ImgCopyMmx},
                {"ImgCopyMmxExt (I420 frame)", ImgCopyMmxExt}};
  for (const auto& c : copies) Time(c.name, repeats, [&] { c.fn(b, a, frame); });

  const struct {
    const char* name;
    ImgPlaneCopyFn fn;
  } planes[] = {{"ImgPlaneCopyPlain (1920x540, stride 2048)", ImgPlaneCopyPlain},
                {"ImgPlaneCopyMmx (1920x540, stride 2048)", ImgPlaneCopyMmx},
                {"ImgPlaneCopyMmxExt (1920x540, stride 2048)", ImgPlaneCopyMmxExt}};
  // The stride leaves 128 unused bytes after each 1920-byte row. 540 rows at 2048 span 1105920
  // bytes, well inside both buffers.
  for (const auto& c : planes) Time(c.name, repeats, [&] { c.fn(b, 2048, a, 2048, w, h / 2); });

  InitRgbYuvTables();
  // The planes lie in b and the packed pixels in a. The first two conversions fill b from a, and
  // the last two read those planes and overwrite a, so reordering the calls changes their input.
  uint8_t *y = b, *u = b + w * h, *v = u + w * h / 4;
  Time("Rgb32ToYv12_C", repeats, [&] { Rgb32ToYv12_C(a, w * 4, y, u, v, w, w / 2, w, h); });
  Time("Yuy2ToYv12_C", repeats, [&] { Yuy2ToYv12_C(a, w * 2, y, u, v, w, w / 2, w, h); });
  Time("Yv12ToRgb32_C", repeats, [&] { Yv12ToRgb32_C(a, w * 4, y, u, v, w, w / 2, w, h); });
  Time("Yv12ToYuy2_C", repeats, [&] { Yv12ToYuy2_C(a, w * 2, y, u, v, w, w / 2, w, h); });
  ImgAlignedFree(a);
  ImgAlignedFree(b);
  return 0;
}
