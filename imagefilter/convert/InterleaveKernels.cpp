// Portable forms of the interleave conversions, the frame walks every form shares, and the
// choice between the forms.
#include "imagefilter/convert/InterleaveKernels.h"

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/InterleaveKernelsRows.h"

namespace {

// The operands widen to int, so a sum of up to 511 does not wrap before the shift. Halves round
// up: Avg(1, 2) is 2.
inline uint8_t Avg(uint8_t a, uint8_t b) { return uint8_t((a + b + 1) >> 1); }

// The decrement offsets the upward rounding of the two averages. For 100 and 101 the first average
// is 101, lowered to 100, and the result is 100; without it the result would be 101. Equal inputs
// come back unchanged. The floor at 0 keeps two black samples from wrapping to 255, and matches
// the saturating subtraction of the vector form.
inline uint8_t Blend(uint8_t nearer, uint8_t farther) {
  int t = Avg(nearer, farther);
  return Avg(uint8_t(t > 0 ? t - 1 : 0), nearer);
}

}  // namespace

void PackYuy2Row_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
  int pairs = width / 2;
  for (int j = 0; j < pairs; ++j) {
    dst[4 * j] = y[2 * j];
    dst[4 * j + 1] = u[j];
    dst[4 * j + 2] = y[2 * j + 1];
    dst[4 * j + 3] = v[j];
  }
  // The lone pixel writes two bytes, luma and U, so the row ends at width * 2. Width 5 gives pairs
  // 2: bytes 8 and 9 are written, the latter from u[1], because u[2] lies past the width / 2
  // samples of the row.
  if (width & 1) {
    dst[4 * pairs] = y[2 * pairs];
    dst[4 * pairs + 1] = pairs > 0 ? u[pairs - 1] : 128;
  }
}

void PackYuy2RowBlend_C(const uint8_t* y, const uint8_t* uNear, const uint8_t* uFar,
                        const uint8_t* vNear, const uint8_t* vFar, uint8_t* dst, int width) {
  int pairs = width / 2;
  for (int j = 0; j < pairs; ++j) {
    dst[4 * j] = y[2 * j];
    dst[4 * j + 1] = Blend(uNear[j], uFar[j]);
    dst[4 * j + 2] = y[2 * j + 1];
    dst[4 * j + 3] = Blend(vNear[j], vFar[j]);
  }
  // The U byte repeats the blended value of the last pair, already stored at 4 * pairs - 3.
  if (width & 1) {
    dst[4 * pairs] = y[2 * pairs];
    dst[4 * pairs + 1] = pairs > 0 ? Blend(uNear[pairs - 1], uFar[pairs - 1]) : 128;
  }
}

// With blend set the order of the lines matters: a is the nearer line and gets about three
// quarters of the weight. The plain average is symmetric.
void UnpackYuy2Rows_C(const uint8_t* a, const uint8_t* b, uint8_t* yA, uint8_t* yB, uint8_t* u,
                      uint8_t* v, int rowBytes, bool blend) {
  int pixels = rowBytes / 2;
  int pairs = pixels / 2;
  for (int j = 0; j < pairs; ++j) {
    yA[2 * j] = a[4 * j];
    yA[2 * j + 1] = a[4 * j + 2];
    yB[2 * j] = b[4 * j];
    yB[2 * j + 1] = b[4 * j + 2];
    u[j] = blend ? Blend(a[4 * j + 1], b[4 * j + 1]) : Avg(a[4 * j + 1], b[4 * j + 1]);
    v[j] = blend ? Blend(a[4 * j + 3], b[4 * j + 3]) : Avg(a[4 * j + 3], b[4 * j + 3]);
  }
  // For rowBytes 10 this reads byte 8 of each line into luma sample 4. The chroma byte beside it
  // is dropped, as the chroma rows hold only pixels / 2 samples.
  if (pixels & 1) {
    yA[pixels - 1] = a[2 * (pixels - 1)];
    yB[pixels - 1] = b[2 * (pixels - 1)];
  }
}

// The extern declaration in the included header gives this const external linkage; without it the
// table would be local to this unit.
const InterleaveRowOps InterleaveRowsC = {PackYuy2Row_C, PackYuy2RowBlend_C, UnpackYuy2Rows_C};

void Yv12ToYuy2BlendFrame(const InterleaveRowOps& ops, const uint8_t* srcY, const uint8_t* srcU,
                          const uint8_t* srcV, int width, int strideY, int strideUV, uint8_t* dst,
                          int dstStride, int height, bool interlaced) {
  // With fewer than two lines there is no chroma row, and the clamp at the end would yield row -1.
  if (width <= 0 || height < 2) return;
  const int chromaRows = height / 2;
  // Widening before the multiplication keeps large offsets from overflowing int and lets negative
  // strides step backwards.
  auto line = [&](int i) { return dst + intptr_t(i) * dstStride; };
  auto luma = [&](int i) { return srcY + intptr_t(i) * strideY; };
  auto u = [&](int k) { return srcU + intptr_t(k) * strideUV; };
  auto v = [&](int k) { return srcV + intptr_t(k) * strideUV; };
  auto copy = [&](int i, int k) { ops.pack(luma(i), u(k), v(k), line(i), width); };
  auto blend = [&](int i, int k, int far) {
    ops.packBlend(luma(i), u(k), u(far), v(k), v(far), line(i), width);
  };

  // The lines that the interpolating rule covers; the edges around them take their chroma
  // row unchanged.
  int covered;
  if (interlaced) {
    covered = height & ~3;
    // Heights 2 and 3 leave covered at 0, so all their lines fall to the last loop.
    if (covered >= 4) {
      const int rows = covered / 2;
      for (int i = 0; i < 4; ++i) copy(i, i & 1);
      for (int i = 0; i < 4; ++i) copy(covered - 4 + i, rows - 2 + (i & 1));
      for (int m = 1; 4 * m + 3 < covered - 4; ++m) {
        blend(4 * m, 2 * m, 2 * m - 2);
        blend(4 * m + 1, 2 * m + 1, 2 * m - 1);
        blend(4 * m + 2, 2 * m, 2 * m + 2);
        blend(4 * m + 3, 2 * m + 1, 2 * m + 3);
      }
    }
  } else {
    covered = height & ~1;
    const int rows = covered / 2;
    // At height 2 both pairs of copies write the same two lines from row 0.
    copy(0, 0);
    copy(1, 0);
    copy(covered - 2, rows - 1);
    copy(covered - 1, rows - 1);
    for (int i = 2; i < covered - 2; ++i) {
      int k = i / 2;
      blend(i, k, (i & 1) ? k + 1 : k - 1);
    }
  }
  for (int i = covered; i < height; ++i) {
    int k = i / 2;
    copy(i, k < chromaRows ? k : chromaRows - 1);
  }
}

void Yuy2ToYv12BlendFrame(const InterleaveRowOps& ops, const uint8_t* src, int rowBytes,
                          int srcStride, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                          int dstStrideY, int dstStrideUV, int height, bool interlaced) {
  if (rowBytes < 2 || height < 2) return;
  auto line = [&](int i) { return src + intptr_t(i) * srcStride; };
  auto luma = [&](int i) { return dstY + intptr_t(i) * dstStrideY; };
  auto u = [&](int k) { return dstU + intptr_t(k) * dstStrideUV; };
  auto v = [&](int k) { return dstV + intptr_t(k) * dstStrideUV; };

  // Progressive input leaves covered at 0, so the pair loop below takes the whole frame.
  int covered = 0;
  if (interlaced) {
    covered = height & ~3;
    for (int m = 0; 4 * m < covered; ++m) {
      ops.unpack(line(4 * m), line(4 * m + 2), luma(4 * m), luma(4 * m + 2), u(2 * m), v(2 * m),
                 rowBytes, true);
      ops.unpack(line(4 * m + 3), line(4 * m + 1), luma(4 * m + 3), luma(4 * m + 1), u(2 * m + 1),
                 v(2 * m + 1), rowBytes, true);
    }
  }
  int i = covered;
  for (; i + 1 < height; i += 2) {
    ops.unpack(line(i), line(i + 1), luma(i), luma(i + 1), u(i / 2), v(i / 2), rowBytes, false);
  }
  if (i < height) {
    // A last odd line has no partner: its luma only.
    const uint8_t* s = line(i);
    uint8_t* d = luma(i);
    for (int p = 0; p < rowBytes / 2; ++p) d[p] = s[2 * p];
  }
}

void Yv12ToYuy2Blend_C(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int width,
                       int strideY, int strideUV, uint8_t* dst, int dstStride, int height) {
  Yv12ToYuy2BlendFrame(InterleaveRowsC, srcY, srcU, srcV, width, strideY, strideUV, dst, dstStride,
                       height, false);
}

void Yv12ToYuy2BlendInterlaced_C(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                                 int width, int strideY, int strideUV, uint8_t* dst, int dstStride,
                                 int height) {
  Yv12ToYuy2BlendFrame(InterleaveRowsC, srcY, srcU, srcV, width, strideY, strideUV, dst, dstStride,
                       height, true);
}

void Yuy2ToYv12Blend_C(const uint8_t* src, int rowBytes, int srcStride, uint8_t* dstY,
                       uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideUV, int height) {
  Yuy2ToYv12BlendFrame(InterleaveRowsC, src, rowBytes, srcStride, dstY, dstU, dstV, dstStrideY,
                       dstStrideUV, height, false);
}

void Yuy2ToYv12BlendInterlaced_C(const uint8_t* src, int rowBytes, int srcStride, uint8_t* dstY,
                                 uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideUV,
                                 int height) {
  Yuy2ToYv12BlendFrame(InterleaveRowsC, src, rowBytes, srcStride, dstY, dstU, dstV, dstStrideY,
                       dstStrideUV, height, true);
}

InterleaveKernels SelectInterleaveKernels(uint32_t cpuFlags, bool interlaced) {
  struct Choice {
    uint32_t bit;
    InterleaveKernels progressive, interlaced;
  };
  // The first matching row wins, so the extension forms must precede the plain MMX ones and the
  // zero bit, which matches any flag word, must come last. The fallback index 2 depends on this
  // order too.
  static const Choice kChoices[] = {
      {IMG_CPU_MMXEXT,
       {Yv12ToYuy2Blend_MmxExt, Yuy2ToYv12Blend_MmxExt},
       {Yv12ToYuy2BlendInterlaced_MmxExt, Yuy2ToYv12BlendInterlaced_MmxExt}},
      {IMG_CPU_MMX,
       {Yv12ToYuy2Blend_Mmx, Yuy2ToYv12Blend_Mmx},
       {Yv12ToYuy2BlendInterlaced_Mmx, Yuy2ToYv12BlendInterlaced_Mmx}},
      {0,
       {Yv12ToYuy2Blend_C, Yuy2ToYv12Blend_C},
       {Yv12ToYuy2BlendInterlaced_C, Yuy2ToYv12BlendInterlaced_C}},
  };
  for (const Choice& c : kChoices) {
    if ((cpuFlags & c.bit) == c.bit) return interlaced ? c.interlaced : c.progressive;
  }
  return kChoices[2].progressive;  // not reached: the last row always matches
}
