// Portable row kernels; the MMX forms live in TImageFilterKernelsMmx.cpp.
#include "imagefilter/TImageFilterKernels.h"

#include "imagefilter/ImgCpu.h"

namespace WImageFilter {

void UnsharpRowPlain(const uint16_t* above, const uint16_t* cur, const uint16_t* below,
                     const uint8_t* src, uint8_t* dst, int count, int factor) {
  for (int i = 0; i < count; ++i) {
    // The mask drops carries as the 16-bit vector lanes do. 7281 / 65536 is just under 1/9, so
    // nine pixels of 255 (box 2295) give a blur of 254.
    int box = (above[i] + cur[i] + below[i]) & 0xFFFF;
    int blur = (box * 7281) >> 16;
    // The product wraps to 16 bits before the shift, matching the vector form. Factor 32 gives src
    // back; src 200, blur 99 and factor 48 give 4848 >> 5 = 151, so v is 250.
    int16_t t = int16_t(int16_t((src[i] - blur) * factor) >> 5);
    int v = blur + t;
    dst[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

void AverageRowPlain(const uint8_t* a, const uint8_t* b, uint8_t* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = uint8_t((a[i] + b[i]) >> 1);
}

void BlendLumaRowPlain(uint8_t* p, const uint8_t* text, const uint8_t* outline, int count) {
  for (int i = 0; i < count; ++i) {
    int v = p[i] - outline[i];
    v = (v < 0 ? 0 : v) + text[i];
    p[i] = uint8_t(v > 255 ? 255 : v);
  }
}

void BlendChromaRowPlain(uint8_t* p, const uint8_t* text, const uint8_t* outline, int count) {
  const int grouped = count & ~7;
  for (int i = 0; i < count; ++i) {
    const int c = p[i] - 128;
    const int o = outline[i];
    int c2;
    if (c >= 0) {
      c2 = c - o < 0 ? 0 : c - o;
    } else {
      // For p 120, outline 20 and text 0 this yields 127 inside a whole group and 128 in the tail.
      const int ceiling = i < grouped ? -1 : 0;
      c2 = c + o > ceiling ? ceiling : c + o;
    }
    p[i] = uint8_t(int8_t(text[i]) + 128 + c2);
  }
}

// Entries are positional: the two blend kernels share a signature, so swapping them would still
// compile.
const FilterKernels kFilterKernelsPlain = {UnsharpRowPlain, AverageRowPlain, BlendLumaRowPlain,
                                           BlendChromaRowPlain};
const FilterKernels kFilterKernelsMmx = {UnsharpRowMmx, AverageRowMmx, BlendLumaRowMmx,
                                         BlendChromaRowMmx};

const FilterKernels& SelectFilterKernels(uint32_t cpuFlags) {
  return (cpuFlags & IMG_CPU_MMX) ? kFilterKernelsMmx : kFilterKernelsPlain;
}

}  // namespace WImageFilter
