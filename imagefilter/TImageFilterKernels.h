// Row kernels of the picture filters and the caption blend: a portable form of each beside its
// MMX form, and the one table that picks between them from the processor flags. The MMX forms
// leave the MMX state empty when they return.
#pragma once

#include <stdint.h>

namespace WImageFilter {

// Unsharp mask over count pixels: box = above + cur + below (horizontal 3-sums of three rows),
// blur = box * 7281 >> 16, dst = clamp(blur + ((src - blur) * factor >> 5), 0, 255) in 16-bit
// signed arithmetic.
typedef void (*UnsharpRowFn)(const uint16_t* above, const uint16_t* cur, const uint16_t* below,
                             const uint8_t* src, uint8_t* dst, int count, int factor);
// dst = (a + b) / 2 rounding down, byte by byte.
typedef void (*AverageRowFn)(const uint8_t* a, const uint8_t* b, uint8_t* dst, int count);
// Luma caption blend: p = min(255, max(0, p - outline) + text).
typedef void (*BlendLumaRowFn)(uint8_t* p, const uint8_t* text, const uint8_t* outline,
                               int count);
// Chroma caption blend around 128, see BlendChromaRowPlain.
typedef void (*BlendChromaRowFn)(uint8_t* p, const uint8_t* text, const uint8_t* outline,
                                 int count);

struct FilterKernels {
  UnsharpRowFn unsharpRow;
  AverageRowFn averageRow;
  BlendLumaRowFn blendLumaRow;
  BlendChromaRowFn blendChromaRow;
};

void UnsharpRowPlain(const uint16_t* above, const uint16_t* cur, const uint16_t* below,
                     const uint8_t* src, uint8_t* dst, int count, int factor);
void UnsharpRowMmx(const uint16_t* above, const uint16_t* cur, const uint16_t* below,
                   const uint8_t* src, uint8_t* dst, int count, int factor);
void AverageRowPlain(const uint8_t* a, const uint8_t* b, uint8_t* dst, int count);
void AverageRowMmx(const uint8_t* a, const uint8_t* b, uint8_t* dst, int count);
void BlendLumaRowPlain(uint8_t* p, const uint8_t* text, const uint8_t* outline, int count);
void BlendLumaRowMmx(uint8_t* p, const uint8_t* text, const uint8_t* outline, int count);
// With c = p - 128: c' = max(c - outline, 0) for c >= 0; for c < 0, min(c + outline, -1) in the
// columns covered by whole groups of 8 from the row start (where the vector form works with
// saturating bytes) and min(c + outline, 0) after them; p = (text + 128 + c') mod 256, text
// being a signed offset.
void BlendChromaRowPlain(uint8_t* p, const uint8_t* text, const uint8_t* outline, int count);
void BlendChromaRowMmx(uint8_t* p, const uint8_t* text, const uint8_t* outline, int count);

extern const FilterKernels kFilterKernelsPlain;
extern const FilterKernels kFilterKernelsMmx;

// The table for a flag word (ImgCpuFlags): MMX when bit 0 is set, else portable.
const FilterKernels& SelectFilterKernels(uint32_t cpuFlags);

}  // namespace WImageFilter
