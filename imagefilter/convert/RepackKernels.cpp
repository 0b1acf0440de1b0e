/*
 * Repacks pixels between RGB and BGR layouts, between planar and packed YUV, and from RGB24 or
 * YUY2 to 4:2:0 planes, and doubles the size of a plane. The RGB repacks take one run of source
 * bytes and pass each pixel through a decode and encode template pair. The YUV conversions walk
 * rows by stride, and those that read subsampled chroma planes share helpers that repeat the last
 * row or column. The functions keep no state between calls. InitRepackKernels stores many of them
 * in the global RepackKernels table, so calls through the table reach them only after it has run.
 */
#include "imagefilter/convert/RepackKernels.h"

#include <stddef.h>

RepackKernelTable RepackKernels;

namespace {

// Every RGB repack goes through 8-bit channels: a narrow field is widened by a plain shift
// (low bits 0) and narrowed by keeping its top bits, which is each conversion's rule.
struct Rgb8 {
  // Channels are held as 0..255 in int and filled by position, red first.
  int r, g, b;
};

// The R layouts keep blue in the low bits or first byte and red in the high ones, and the B
// layouts swap the two. R24 is therefore B, G, R in memory.
enum Layout { R15, R16, R24, R32, B15, B16, B24, B32 };

constexpr int BytesOf(Layout l) {
  return (l == R15 || l == R16 || l == B15 || l == B16) ? 2 : (l == R24 || l == B24) ? 3 : 4;
}

// Only the R layouts are decoded. A B layout given here would fall through to the three-byte case,
// whatever its pixel size, so BGR input would need its own branch.
template <Layout L>
inline Rgb8 Decode(const uint8_t* p) {
  if (L == R15 || L == R16) {
    // Building the word from single bytes makes it little-endian on any host and asks no alignment
    // of p.
    const int w = p[0] | (p[1] << 8);
    // Bit 15 is masked away. Full white, 0x7FFF, decodes to 248 in each channel, not 255.
    if (L == R15) return {((w >> 10) & 31) << 3, ((w >> 5) & 31) << 3, (w & 31) << 3};
    return {((w >> 11) & 31) << 3, ((w >> 5) & 63) << 2, (w & 31) << 3};
  }
  return {p[2], p[1], p[0]};
}

// Writes exactly one pixel of layout L. Red and blue are first sorted into lo and hi, so that one
// packing expression serves both channel orders.
template <Layout L>
inline void Encode(uint8_t* p, Rgb8 c) {
  const bool bgr = L == B15 || L == B16 || L == B24 || L == B32;
  const int lo = bgr ? c.r : c.b, hi = bgr ? c.b : c.r;
  if (L == R15 || L == B15 || L == R16 || L == B16) {
    const bool w15 = L == R15 || L == B15;
    // A 5-bit green of 31 decodes to 248 and is stored as 62 in a 6-bit field, since the missing
    // low bit stays 0. In the 15-bit layouts bit 15 is written as 0.
    const int w = w15 ? ((lo >> 3) | ((c.g >> 3) << 5) | ((hi >> 3) << 10))
                      : ((lo >> 3) | ((c.g >> 2) << 5) | ((hi >> 3) << 11));
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    return;
  }
  p[0] = uint8_t(lo);
  p[1] = uint8_t(c.g);
  p[2] = uint8_t(hi);
  // The fourth byte is set to 0 and never carried over from a 32-bit source.
  if (L == R32 || L == B32) p[3] = 0;
}

// srcBytes is the source length, and an incomplete last pixel is dropped: 10 bytes of RGB24 give 3
// pixels. Each pixel is read whole before it is written, so src may equal dst when the target
// pixel is no larger than the source pixel. A widening repack in place would overwrite pixels not
// yet read.
template <Layout From, Layout To>
void Repack(const uint8_t* src, uint8_t* dst, int srcBytes) {
  const int n = srcBytes > 0 ? srcBytes / BytesOf(From) : 0;
  for (int i = 0; i < n; ++i)
    Encode<To>(dst + (size_t)i * BytesOf(To), Decode<From>(src + (size_t)i * BytesOf(From)));
}

// The four byte orders of packed 4:2:2 as positions of Y0, U, Y1, V within a group.
struct PackOrder {
  int y0, u, y1, v;
};
// The values are offsets in the field order y0, u, y1, v, not the bytes in memory order. kYvyu =
// {0, 3, 2, 1} puts U at byte 3 and V at byte 1.
constexpr PackOrder kYuy2 = {0, 1, 2, 3}, kYvyu = {0, 3, 2, 1}, kUyvy = {1, 0, 3, 2},
                    kVyuy = {1, 2, 3, 0};

// Row r of a chroma plane of rows rows; past the last row the last one serves again, and an
// empty plane has none (null).
const uint8_t* ChromaRow(const uint8_t* plane, int stride, int r, int rows) {
  // The null goes on to ChromaAt, which turns it into neutral chroma, so frames too small to own a
  // chroma row still get valid output.
  if (rows <= 0) return nullptr;
  return plane + (ptrdiff_t)(r < rows ? r : rows - 1) * stride;
}

// Sample x of a chroma row of cols samples, the last one past the end; neutral without a row.
inline uint8_t ChromaAt(const uint8_t* row, int x, int cols) {
  if (!row || cols <= 0) return 128;
  return row[x < cols ? x : cols - 1];
}

// The chroma planes hold height / rowsPerChroma rows (rounded down): a last odd luma row of a
// 4:2:0 frame reuses the last chroma row, as the output kernels do.
void PlanarToPacked(const PackOrder& o, const uint8_t* srcY, const uint8_t* srcU,
                    const uint8_t* srcV, uint8_t* dst, int width, int height, int lumaStride,
                    int chromaStride, int dstStride, int rowsPerChroma) {
  if (rowsPerChroma < 1) rowsPerChroma = 1;  // 1 or 2; a count below 1 is taken as 1
  // With height 5 and two rows per chroma row there are 2 chroma rows, and luma row 4 asks for row
  // 2 and gets row 1. With height 1 there are none and the chroma is 128.
  const int chromaRows = height / rowsPerChroma;
  for (int y = 0; y < height; ++y) {
    const uint8_t* Y = srcY + (ptrdiff_t)y * lumaStride;
    const uint8_t* u = ChromaRow(srcU, chromaStride, y / rowsPerChroma, chromaRows);
    const uint8_t* v = ChromaRow(srcV, chromaStride, y / rowsPerChroma, chromaRows);
    uint8_t* d = dst + (ptrdiff_t)y * dstStride;
    // A last odd column is not written: width 5 fills 8 bytes per row. Since x stays below width /
    // 2, only the missing-row case of ChromaAt can apply here.
    for (int x = 0; x < width / 2; ++x, d += 4) {
      d[o.y0] = Y[2 * x];
      d[o.y1] = Y[2 * x + 1];
      d[o.u] = ChromaAt(u, x, width / 2);
      d[o.v] = ChromaAt(v, x, width / 2);
    }
  }
}

}  // namespace

// In this family n counts source bytes, not pixels, and the caller sizes the destination to match:
// 30 bytes of RGB24 are 10 pixels and need 40 bytes as RGB32.
void Rgb15ToRgb16(const uint8_t* s, uint8_t* d, int n) { Repack<R15, R16>(s, d, n); }
void Rgb15ToRgb24(const uint8_t* s, uint8_t* d, int n) { Repack<R15, R24>(s, d, n); }
void Rgb15ToRgb32(const uint8_t* s, uint8_t* d, int n) { Repack<R15, R32>(s, d, n); }
void Rgb15ToBgr15(const uint8_t* s, uint8_t* d, int n) { Repack<R15, B15>(s, d, n); }
void Rgb15ToBgr16(const uint8_t* s, uint8_t* d, int n) { Repack<R15, B16>(s, d, n); }
void Rgb15ToBgr24(const uint8_t* s, uint8_t* d, int n) { Repack<R15, B24>(s, d, n); }
void Rgb15ToBgr32(const uint8_t* s, uint8_t* d, int n) { Repack<R15, B32>(s, d, n); }
void Rgb16ToRgb15(const uint8_t* s, uint8_t* d, int n) { Repack<R16, R15>(s, d, n); }
void Rgb16ToRgb24(const uint8_t* s, uint8_t* d, int n) { Repack<R16, R24>(s, d, n); }
void Rgb16ToRgb32(const uint8_t* s, uint8_t* d, int n) { Repack<R16, R32>(s, d, n); }
void Rgb16ToBgr15(const uint8_t* s, uint8_t* d, int n) { Repack<R16, B15>(s, d, n); }
void Rgb16ToBgr16(const uint8_t* s, uint8_t* d, int n) { Repack<R16, B16>(s, d, n); }
void Rgb16ToBgr24(const uint8_t* s, uint8_t* d, int n) { Repack<R16, B24>(s, d, n); }
void Rgb16ToBgr32(const uint8_t* s, uint8_t* d, int n) { Repack<R16, B32>(s, d, n); }
// Narrowing truncates: 255 becomes 31 in a 5-bit field, and widening that again gives 248.
void Rgb24ToRgb15(const uint8_t* s, uint8_t* d, int n) { Repack<R24, R15>(s, d, n); }
void Rgb24ToRgb16(const uint8_t* s, uint8_t* d, int n) { Repack<R24, R16>(s, d, n); }
void Rgb24ToRgb32(const uint8_t* s, uint8_t* d, int n) { Repack<R24, R32>(s, d, n); }
void Rgb24ToBgr15(const uint8_t* s, uint8_t* d, int n) { Repack<R24, B15>(s, d, n); }
void Rgb24ToBgr16(const uint8_t* s, uint8_t* d, int n) { Repack<R24, B16>(s, d, n); }
void Rgb24ToBgr24(const uint8_t* s, uint8_t* d, int n) { Repack<R24, B24>(s, d, n); }
void Rgb24ToBgr32(const uint8_t* s, uint8_t* d, int n) { Repack<R24, B32>(s, d, n); }
void Rgb32ToRgb15(const uint8_t* s, uint8_t* d, int n) { Repack<R32, R15>(s, d, n); }
void Rgb32ToRgb16(const uint8_t* s, uint8_t* d, int n) { Repack<R32, R16>(s, d, n); }
void Rgb32ToRgb24(const uint8_t* s, uint8_t* d, int n) { Repack<R32, R24>(s, d, n); }
void Rgb32ToBgr15(const uint8_t* s, uint8_t* d, int n) { Repack<R32, B15>(s, d, n); }
void Rgb32ToBgr16(const uint8_t* s, uint8_t* d, int n) { Repack<R32, B16>(s, d, n); }
void Rgb32ToBgr24(const uint8_t* s, uint8_t* d, int n) { Repack<R32, B24>(s, d, n); }

// Unlike the template, which would store 0, this leaves the fourth destination byte as it was.
// Blue is saved before the first store, so src may equal dst.
void Rgb32ToBgr32(const uint8_t* src, uint8_t* dst, int srcBytes) {
  const int n = srcBytes > 0 ? srcBytes / 4 : 0;
  for (int i = 0; i < n; ++i, src += 4, dst += 4) {
    const uint8_t b = src[0];
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = b;
  }
}

void Rgb8ToBgr8(const uint8_t* src, uint8_t* dst, int srcBytes) {
  for (int i = 0; i < srcBytes; ++i) {
    const int x = src[i];
    // Bits 7..6 move to 2..1, bits 5..3 stay and bits 1..0 move to 7..6: 0xC1 becomes 0x46. Bit 2
    // is not carried over and bit 0 of the result is 0, so a second pass does not restore the
    // input.
    dst[i] = uint8_t((((x >> 6) & 3) << 1) | (x & 0x38) | ((x & 3) << 6));
  }
}

// Each destination row takes 2 * width bytes. The destination must not start on a source row,
// because byte 1 would be overwritten before it is read.
void InterleaveBytes(const uint8_t* src1, const uint8_t* src2, uint8_t* dst, int width,
                     int height, int src1Stride, int src2Stride, int dstStride) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = src1 + (ptrdiff_t)y * src1Stride;
    const uint8_t* b = src2 + (ptrdiff_t)y * src2Stride;
    uint8_t* d = dst + (ptrdiff_t)y * dstStride;
    for (int x = 0; x < width; ++x) {
      d[2 * x] = a[x];
      d[2 * x + 1] = b[x];
    }
  }
}

void PlanarDouble(const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight, int srcStride,
                  int dstStride) {
  // With a width of 0, last would be -1 and the right edge would be written in front of the row.
  if (srcWidth <= 0 || srcHeight <= 0) return;
  const int last = srcWidth - 1;
  // Fills the outermost output rows, which have a source row on one side only, by blending across
  // the row: samples 0 and 100 become 0, 25, 75, 100.
  auto edgeRow = [&](const uint8_t* s, uint8_t* d) {
    d[0] = s[0];
    for (int x = 0; x < last; ++x) {
      d[2 * x + 1] = uint8_t((3 * s[x] + s[x + 1]) >> 2);
      d[2 * x + 2] = uint8_t((s[x] + 3 * s[x + 1]) >> 2);
    }
    d[2 * last + 1] = s[last];
  };
  edgeRow(src, dst);
  // Source rows y - 1 and y produce output rows 2y - 1 and 2y. With the two edge rows this covers
  // all 2 * srcHeight rows; a single source row skips the loop and serves both edges.
  for (int y = 1; y < srcHeight; ++y) {
    const uint8_t* a = src + (ptrdiff_t)(y - 1) * srcStride;
    const uint8_t* b = src + (ptrdiff_t)y * srcStride;
    uint8_t* up = dst + (ptrdiff_t)(2 * y - 1) * dstStride;
    uint8_t* lo = dst + (ptrdiff_t)(2 * y) * dstStride;
    // The first and last columns have no neighbour on the outer side, so they blend vertically
    // only.
    up[0] = uint8_t((3 * a[0] + b[0]) >> 2);
    lo[0] = uint8_t((a[0] + 3 * b[0]) >> 2);
    for (int x = 0; x < last; ++x) {
      // Each sample mixes its nearest source sample, weight 3, with the one diagonally across,
      // weight 1. For a = {0, 100} and b = {100, 200} this gives up[1] = 50, up[2] = 100, lo[1] =
      // 100 and lo[2] = 150.
      up[2 * x + 1] = uint8_t((3 * a[x] + b[x + 1]) >> 2);
      up[2 * x + 2] = uint8_t((3 * a[x + 1] + b[x]) >> 2);
      lo[2 * x + 1] = uint8_t((a[x + 1] + 3 * b[x]) >> 2);
      lo[2 * x + 2] = uint8_t((a[x] + 3 * b[x + 1]) >> 2);
    }
    up[2 * last + 1] = uint8_t((3 * a[last] + b[last]) >> 2);
    lo[2 * last + 1] = uint8_t((a[last] + 3 * b[last]) >> 2);
  }
  edgeRow(src + (ptrdiff_t)(srcHeight - 1) * srcStride,
          dst + (ptrdiff_t)(2 * srcHeight - 1) * dstStride);
}

// Luma is computed for all four pixels of a 2x2 block, but chroma comes from the top left one
// alone, with no averaging. Only whole blocks are converted: height 5 writes luma rows 0 to 3 and
// chroma rows 0 and 1.
void Rgb24ToYv12TopLeft(const uint8_t* src, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                        int width, int height, int lumaStride, int chromaStride, int srcStride) {
  // The weights add up to 220, so black gives 16 and white (220 * 255 >> 8) + 16 = 235, and no
  // clamp is needed.
  auto luma = [](const uint8_t* p) { return uint8_t(((25 * p[0] + 129 * p[1] + 66 * p[2]) >> 8) + 16); };
  for (int pair = 0; pair < height / 2; ++pair) {
    const uint8_t* s0 = src + (ptrdiff_t)(2 * pair) * srcStride;
    const uint8_t* s1 = s0 + srcStride;
    uint8_t* y0 = dstY + (ptrdiff_t)(2 * pair) * lumaStride;
    uint8_t* y1 = y0 + lumaStride;
    uint8_t* u = dstU + (ptrdiff_t)pair * chromaStride;
    uint8_t* v = dstV + (ptrdiff_t)pair * chromaStride;
    for (int i = 0; i < width / 2; ++i) {
      const uint8_t* p = s0 + 6 * i;
      const int B = p[0], G = p[1], R = p[2];
      // The shift is applied to a signed sum and rounds down, and 128 is added afterwards. Over
      // all inputs U and V stay within 18..239, so the cast loses nothing.
      u[i] = uint8_t(((112 * B - 73 * G - 37 * R) >> 8) + 128);
      v[i] = uint8_t(((-17 * B - 93 * G + 112 * R) >> 8) + 128);
      y0[2 * i] = luma(p);
      y0[2 * i + 1] = luma(p + 3);
      y1[2 * i] = luma(s1 + 6 * i);
      y1[2 * i + 1] = luma(s1 + 6 * i + 3);
    }
  }
}

// Splits YUY2 into 4:2:0 planes by whole row pairs and column pairs; an odd last row or column is
// left out.
void Yuy2ToYv12TopLine(const uint8_t* src, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                       int width, int height, int lumaStride, int chromaStride, int srcStride) {
  for (int pair = 0; pair < height / 2; ++pair) {
    const uint8_t* s0 = src + (ptrdiff_t)(2 * pair) * srcStride;
    const uint8_t* s1 = s0 + srcStride;
    uint8_t* y0 = dstY + (ptrdiff_t)(2 * pair) * lumaStride;
    uint8_t* y1 = y0 + lumaStride;
    uint8_t* u = dstU + (ptrdiff_t)pair * chromaStride;
    uint8_t* v = dstV + (ptrdiff_t)pair * chromaStride;
    for (int i = 0; i < width / 2; ++i) {
      y0[2 * i] = s0[4 * i];
      y0[2 * i + 1] = s0[4 * i + 2];
      // Chroma is taken from the upper row of the pair, and the chroma bytes of the lower row are
      // not used.
      u[i] = s0[4 * i + 1];
      v[i] = s0[4 * i + 3];
      y1[2 * i] = s1[4 * i];
      y1[2 * i + 1] = s1[4 * i + 2];
    }
  }
}

// The last argument is the number of luma rows that share a chroma row: the Yuv420 wrappers below
// pass 2 and Yuv422ToYuy2 passes 1. U and V share one stride here, while the Yvu9 functions take
// one for each.
void PlanarToYuy2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int w, int h,
                  int ls, int cs, int ds, int rows) {
  PlanarToPacked(kYuy2, y, u, v, d, w, h, ls, cs, ds, rows);
}
void PlanarToYvyu(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int w, int h,
                  int ls, int cs, int ds, int rows) {
  PlanarToPacked(kYvyu, y, u, v, d, w, h, ls, cs, ds, rows);
}
void PlanarToUyvy(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int w, int h,
                  int ls, int cs, int ds, int rows) {
  PlanarToPacked(kUyvy, y, u, v, d, w, h, ls, cs, ds, rows);
}
void PlanarToVyuy(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int w, int h,
                  int ls, int cs, int ds, int rows) {
  PlanarToPacked(kVyuy, y, u, v, d, w, h, ls, cs, ds, rows);
}
void Yuv420ToYuy2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int w, int h,
                  int ls, int cs, int ds) {
  PlanarToYuy2(y, u, v, d, w, h, ls, cs, ds, 2);
}
void Yuv420ToYvyu(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int w, int h,
                  int ls, int cs, int ds) {
  PlanarToYvyu(y, u, v, d, w, h, ls, cs, ds, 2);
}
void Yuv420ToUyvy(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int w, int h,
                  int ls, int cs, int ds) {
  PlanarToUyvy(y, u, v, d, w, h, ls, cs, ds, 2);
}
void Yuv420ToVyuy(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int w, int h,
                  int ls, int cs, int ds) {
  PlanarToVyuy(y, u, v, d, w, h, ls, cs, ds, 2);
}
void Yuv422ToYuy2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int w, int h,
                  int ls, int cs, int ds) {
  PlanarToYuy2(y, u, v, d, w, h, ls, cs, ds, 1);
}

// Handles the two chroma planes only, turning each sample into a 2x2 block; luma is left to the
// caller.
void Yvu9ChromaToYv12(const uint8_t* src1, const uint8_t* src2, uint8_t* dst1, uint8_t* dst2,
                      int width, int height, int src1Stride, int src2Stride, int dst1Stride,
                      int dst2Stride) {
  const uint8_t* srcs[2] = {src1, src2};
  uint8_t* dsts[2] = {dst1, dst2};
  const int srcStrides[2] = {src1Stride, src2Stride}, dstStrides[2] = {dst1Stride, dst2Stride};
  // Rounding down can leave fewer samples than the output asks for. Width 18 has 4 source columns
  // but 9 output columns, and the last one asks for sample 4 and gets sample 3. A width or height
  // below 4 has no samples and yields 128.
  const int srcCols = width / 4, srcRows = height / 4;
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < height / 2; ++y) {
      const uint8_t* s = ChromaRow(srcs[p], srcStrides[p], y / 2, srcRows);
      uint8_t* d = dsts[p] + (ptrdiff_t)y * dstStrides[p];
      for (int x = 0; x < width / 2; ++x) d[x] = ChromaAt(s, x / 2, srcCols);
    }
}

void Yvu9ToYuy2(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, uint8_t* dst,
                int width, int height, int strideY, int strideU, int strideV, int dstStride) {
  // Width 6 has one chroma column for three pixel pairs, so the third pair repeats it; rows 4 and
  // 5 of a height of 6 repeat chroma row 0 in the same way.
  const int chromaCols = width / 4, chromaRows = height / 4;
  for (int y = 0; y < height; ++y) {
    const uint8_t* Y = srcY + (ptrdiff_t)y * strideY;
    const uint8_t* U = ChromaRow(srcU, strideU, y / 4, chromaRows);
    const uint8_t* V = ChromaRow(srcV, strideV, y / 4, chromaRows);
    uint8_t* d = dst + (ptrdiff_t)y * dstStride;
    // Pixel pairs; pairs 2c and 2c + 1 share chroma sample c.
    for (int x = 0; x < width / 2; ++x, d += 4) {
      d[0] = Y[2 * x];
      d[1] = ChromaAt(U, x / 2, chromaCols);
      d[2] = Y[2 * x + 1];
      d[3] = ChromaAt(V, x / 2, chromaCols);
    }
  }
}

// Running this again stores the same pointers. Some functions get no entry, among them the 15- and
// 16-bit to BGR repacks, Rgb8ToBgr8 and the general PlanarTo forms, so they are called by name.
void InitRepackKernels() {
  RepackKernelTable& t = RepackKernels;
  t.Rgb15ToRgb16 = Rgb15ToRgb16;
  t.Rgb15ToRgb24 = Rgb15ToRgb24;
  t.Rgb15ToRgb32 = Rgb15ToRgb32;
  t.Rgb16ToRgb15 = Rgb16ToRgb15;
  t.Rgb16ToRgb24 = Rgb16ToRgb24;
  t.Rgb16ToRgb32 = Rgb16ToRgb32;
  t.Rgb24ToRgb15 = Rgb24ToRgb15;
  t.Rgb24ToRgb16 = Rgb24ToRgb16;
  t.Rgb24ToRgb32 = Rgb24ToRgb32;
  t.Rgb24ToBgr15 = Rgb24ToBgr15;
  t.Rgb24ToBgr16 = Rgb24ToBgr16;
  t.Rgb24ToBgr24 = Rgb24ToBgr24;
  t.Rgb32ToRgb15 = Rgb32ToRgb15;
  t.Rgb32ToRgb16 = Rgb32ToRgb16;
  t.Rgb32ToRgb24 = Rgb32ToRgb24;
  t.Rgb32ToBgr15 = Rgb32ToBgr15;
  t.Rgb32ToBgr16 = Rgb32ToBgr16;
  t.Rgb32ToBgr32 = Rgb32ToBgr32;
  t.InterleaveBytes = InterleaveBytes;
  t.PlanarDouble = PlanarDouble;
  t.Rgb24ToYv12TopLeft = Rgb24ToYv12TopLeft;
  t.Yuy2ToYv12TopLine = Yuy2ToYv12TopLine;
  t.Yuv420ToYuy2 = Yuv420ToYuy2;
  t.Yuv420ToYvyu = Yuv420ToYvyu;
  t.Yuv420ToUyvy = Yuv420ToUyvy;
  t.Yuv420ToVyuy = Yuv420ToVyuy;
  t.Yuv422ToYuy2 = Yuv422ToYuy2;
  t.Yvu9ChromaToYv12 = Yvu9ChromaToYv12;
  t.Yvu9ToYuy2 = Yvu9ToYuy2;
}
