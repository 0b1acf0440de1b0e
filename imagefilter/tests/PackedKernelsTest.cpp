/*
 * Checks the conversions between packed RGB and packed 4:2:2 in both directions, in portable and
 * MMX forms. The helpers lay pixels out in guarded planes, call one kernel and hand back the
 * result for comparison with fixed values. A further test runs the two forms against each other on
 * random frames, with the source walked bottom-up for the MMX form. The directions differ in how a
 * frame ends: RGB to YUY2 takes a width and a row count, while the other way takes a row length in
 * bytes and a pointer to where the source stops.
 */
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <array>
#include <vector>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/PackedKernels.h"
#include "imagefilter/tests/TestFrames.h"

using imgtest::GuardedPlane;
using imgtest::Rng;

namespace {

struct RgbToYuy2Kernel {
  const char* name;
  RgbToYuy2Fn fn;
  int bytesPerPixel;
};
// Portable and MMX forms alternate, and the random-frame test relies on it by taking entries pair
// and pair + 1. A new entry needs its partner beside it, and the loop limit there has to grow.
const RgbToYuy2Kernel kRgbToYuy2[] = {
    {"Rgb32ToYuy2_C", Rgb32ToYuy2_C, 4},
    {"Rgb32ToYuy2_Mmx", Rgb32ToYuy2_Mmx, 4},
    {"Rgb24ToYuy2_C", Rgb24ToYuy2_C, 3},
    {"Rgb24ToYuy2_Mmx", Rgb24ToYuy2_Mmx, 3},
};

struct ToRgbKernel {
  const char* name;
  PackedToRgbFn fn;
  bool uyvy;
  int outBytes;
};
// The same alternating order holds here, and both forms of a pair must agree on uyvy and outBytes,
// because the random-frame test sizes both outputs from the MMX entry.
const ToRgbKernel kToRgb[] = {
    {"Yuy2ToRgb32_C", Yuy2ToRgb32_C, false, 4}, {"Yuy2ToRgb32_Mmx", Yuy2ToRgb32_Mmx, false, 4},
    {"Yuy2ToRgb24_C", Yuy2ToRgb24_C, false, 3}, {"Yuy2ToRgb24_Mmx", Yuy2ToRgb24_Mmx, false, 3},
    {"UyvyToRgb32_C", UyvyToRgb32_C, true, 4},  {"UyvyToRgb32_Mmx", UyvyToRgb32_Mmx, true, 4},
    {"UyvyToRgb24_C", UyvyToRgb24_C, true, 3},  {"UyvyToRgb24_Mmx", UyvyToRgb24_Mmx, true, 3},
};

// Channels are in memory order, so pure red is {0, 0, 255}.
typedef std::array<uint8_t, 3> Bgr;

// One row of the given pixels through an RGB-to-YUY2 kernel; the row's YUY2 bytes.
std::vector<uint8_t> RgbRowToYuy2(const RgbToYuy2Kernel& k, const std::vector<Bgr>& pixels,
                                  int matrix) {
  const int w = int(pixels.size());
  // The output has 2 bytes for each pixel even when w is odd, so a kernel that completes the last
  // group with a V would hit the guard.
  GuardedPlane src(w * k.bytesPerPixel, 1), dst(w * 2, 1);
  for (int i = 0; i < w; ++i) {
    for (int c = 0; c < 3; ++c) src.Row(0)[i * k.bytesPerPixel + c] = pixels[i][c];
    // The fourth byte varies from pixel to pixel, so a kernel that mixes it into the result misses
    // the expected values.
    if (k.bytesPerPixel == 4) src.Row(0)[i * 4 + 3] = uint8_t(i * 37);
  }
  k.fn(src.Top(), dst.Top(), src.Stride(), dst.Stride(), w, 1, matrix);
  EXPECT_TRUE(dst.GuardsIntact()) << k.name;
  return dst.Contents();
}

// YUY2 groups (Y0, U, Y1, V) in the kernel's layout.
std::vector<uint8_t> InLayout(const std::vector<uint8_t>& yuy2, bool uyvy) {
  std::vector<uint8_t> out(yuy2);
  if (uyvy) {
    // Swapping within each byte pair turns Y0, U, Y1, V into U, Y0, V, Y1. Testing g + 3 < size,
    // not g < size - 3, keeps the unsigned arithmetic from wrapping on rows shorter than 3 bytes.
    // Bytes after the last whole group stay unswapped.
    for (size_t g = 0; g + 3 < out.size(); g += 4) {
      out[g] = yuy2[g + 1];
      out[g + 1] = yuy2[g];
      out[g + 2] = yuy2[g + 3];
      out[g + 3] = yuy2[g + 2];
    }
  }
  return out;
}

// Rows of YUY2 groups through a packed-to-RGB kernel; B, G, R of every pixel, row by row.
std::vector<Bgr> PackedRowsToRgb(const ToRgbKernel& k,
                                 const std::vector<std::vector<uint8_t>>& rows, int matrix,
                                 std::vector<uint8_t>* alphas = nullptr) {
  // The first row sets the length for the whole frame, so rows must not be empty and its members
  // must have equal lengths.
  const int rowBytes = int(rows[0].size()), w = rowBytes / 2, h = int(rows.size());
  GuardedPlane src(rowBytes, h), dst(w * k.outBytes, h);
  for (int r = 0; r < h; ++r) {
    std::vector<uint8_t> bytes = InLayout(rows[r], k.uyvy);
    std::copy(bytes.begin(), bytes.end(), src.Row(r));
  }
  // The end argument points one stride past the last row; the kernel gets no row count.
  k.fn(src.Top(), dst.Top(), src.Top() + h * src.Stride(), src.Stride(), dst.Stride(), rowBytes,
       matrix);
  EXPECT_TRUE(dst.GuardsIntact()) << k.name;
  std::vector<Bgr> out;
  for (int r = 0; r < h; ++r) {
    for (int i = 0; i < w; ++i) {
      const uint8_t* p = dst.Row(r) + i * k.outBytes;
      out.push_back(Bgr{p[0], p[1], p[2]});
      // Alphas are collected from the 4-byte outputs only, so the list stays empty for RGB24.
      if (alphas && k.outBytes == 4) alphas->push_back(p[3]);
    }
  }
  return out;
}

struct PairCase {
  Bgr first, second;
  int matrix;
  std::array<uint8_t, 4> yuy2;
};

// In the mixed pair red and blue keep their own Y, 81 and 41, while U is (90 + 240) / 2 = 165 and
// V is (240 + 110) / 2 = 175. Matrix 9 must give the same bytes as matrix 0.
TEST(PackedKernels, RgbPairsGiveTheirYuy2Values) {
  const Bgr white{255, 255, 255}, black{0, 0, 0}, red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0},
      grey{128, 128, 128};
  const PairCase cases[] = {
      {white, white, 0, {235, 128, 235, 128}},
      {black, black, 0, {16, 128, 16, 128}},
      {red, red, 0, {81, 90, 81, 240}},
      {green, green, 0, {145, 53, 145, 34}},
      {blue, blue, 0, {41, 240, 41, 110}},
      {grey, grey, 0, {126, 128, 126, 128}},
      // The chroma comes from the pair's sums, not from one pixel.
      {red, blue, 0, {81, 165, 41, 175}},
      {white, white, 2, {255, 128, 255, 128}},
      {red, red, 2, {76, 85, 76, 255}},
      // An index outside the table is taken as BT.601 studio range.
      {red, red, 9, {81, 90, 81, 240}},
  };
  for (const RgbToYuy2Kernel& k : kRgbToYuy2) {
    for (const PairCase& c : cases) {
      // Enough pairs for the vector steps, and a last odd pixel that gives only Y and U.
      std::vector<Bgr> row;
      for (int i = 0; i < 9; ++i) {
        row.push_back(c.first);
        row.push_back(c.second);
      }
      row.push_back(c.first);
      std::vector<uint8_t> out = RgbRowToYuy2(k, row, c.matrix);
      // Nine pairs and one more pixel make 19 pixels, or 38 bytes; the last pixel's Y and U are
      // bytes 36 and 37.
      ASSERT_EQ(out.size(), 38u);
      for (int pair = 0; pair < 9; ++pair) {
        for (int b = 0; b < 4; ++b) {
          EXPECT_EQ(out[pair * 4 + b], c.yuy2[b])
              << k.name << " matrix " << c.matrix << " pair " << pair << " byte " << b;
        }
      }
      // The odd last pixel must be treated as if it were paired with itself, so a two-pixel row of
      // that colour supplies the expected Y and U.
      const std::vector<uint8_t> alone = RgbRowToYuy2(k, {c.first, c.first}, c.matrix);
      EXPECT_EQ(out[36], alone[0]) << k.name;
      EXPECT_EQ(out[37], alone[1]) << k.name;
    }
  }
}

struct YuvCase {
  uint8_t y, u, v;
  int matrix;
  Bgr bgr;
};

// Neighbouring groups are equal here, so mixing their chroma changes nothing and the values depend
// on the matrix alone. Y = 128 becomes 130 with matrix 0, as 112 * 255 / 219 is 130.4, and stays
// 128 with matrix 2.
TEST(PackedKernels, UniformYuvGivesItsRgbValues) {
  const YuvCase cases[] = {
      {16, 128, 128, 0, {0, 0, 0}},        {235, 128, 128, 0, {255, 255, 255}},
      {81, 90, 240, 0, {0, 0, 254}},       {128, 128, 128, 0, {130, 130, 130}},
      {128, 128, 128, 2, {128, 128, 128}},
  };
  for (const ToRgbKernel& k : kToRgb) {
    for (const YuvCase& c : cases) {
      std::vector<uint8_t> row;
      for (int g = 0; g < 4; ++g) row.insert(row.end(), {c.y, c.u, c.y, c.v});
      std::vector<uint8_t> alphas;
      for (const Bgr& p : PackedRowsToRgb(k, {row}, c.matrix, &alphas)) {
        EXPECT_EQ(p, c.bgr) << k.name << " Y " << int(c.y) << " matrix " << c.matrix;
      }
      // The packed kernels write 255 to the fourth byte, unlike the planar output kernels, which
      // write 0.
      for (uint8_t a : alphas) EXPECT_EQ(a, 255) << k.name;
    }
  }
}

// A group's second pixel takes the midpoint towards the next group; the last group of a
// row takes its own chroma, also with another row below it.
TEST(PackedKernels, SecondPixelOfAGroupMixesTheNextGroupsChroma) {
  const std::vector<uint8_t> white{235, 128, 235, 128}, red{81, 90, 81, 240};
  std::vector<uint8_t> row0;
  for (const auto* g : {&white, &white, &red, &red}) row0.insert(row0.end(), g->begin(), g->end());
  std::vector<uint8_t> row1;
  for (int g = 0; g < 4; ++g) row1.insert(row1.end(), white.begin(), white.end());
  // kMid has the Y of white, 235, with the chroma halfway to red: U = (128 + 90) / 2 = 109 and V =
  // (128 + 240) / 2 = 184. Red then exceeds 255 and is clamped, while green and blue fall to 217.
  const Bgr kWhite{255, 255, 255}, kRed{0, 0, 254}, kMid{217, 217, 255};
  // Only pixel 3 is mixed, being the second of the last white group before a red one. Pixel 7 ends
  // the row and must stay red; reading on into the white row below would change it.
  const std::vector<Bgr> expected0{kWhite, kWhite, kWhite, kMid, kRed, kRed, kRed, kRed};
  for (const ToRgbKernel& k : kToRgb) {
    std::vector<Bgr> out = PackedRowsToRgb(k, {row0, row1}, 0);
    ASSERT_EQ(out.size(), 16u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected0[i]) << k.name << " pixel " << i;
    for (int i = 8; i < 16; ++i) EXPECT_EQ(out[i], kWhite) << k.name << " pixel " << i;
  }
}

// The MMX forms against the portable forms on random rows of every width class, the source
// walked bottom-up; every output also equals the top-down conversion with its rows reversed.
TEST(PackedKernels, MmxFormsMatchPortableFormsOnRandomFrames) {
  Rng rng(1234);
  // The short widths leave a kernel little or nothing for its vector steps, and the odd ones add
  // an unpaired last pixel.
  const int widths[] = {1, 2, 3, 5, 7, 16, 20, 100, 1366, 1920, 2500};
  const int h = 3;
  for (int pair = 0; pair < 4; pair += 2) {
    const RgbToYuy2Kernel& portable = kRgbToYuy2[pair];
    const RgbToYuy2Kernel& mmx = kRgbToYuy2[pair + 1];
    for (int w : widths) {
      GuardedPlane src(w * portable.bytesPerPixel, h);
      src.Random(rng);
      for (int matrix : {0, 1, 2, 3, 7}) {
        GuardedPlane ref(w * 2, h), out(w * 2, h);
        portable.fn(src.Top(), ref.Top(), src.Stride(), ref.Stride(), w, h, matrix);
        // Starting at the bottom row with a negative source stride while writing top-down flips
        // the picture, hence the comparison with row h - 1 - r.
        mmx.fn(src.Bottom(), out.Top(), -src.Stride(), out.Stride(), w, h, matrix);
        ASSERT_TRUE(out.GuardsIntact()) << mmx.name << " width " << w;
        for (int r = 0; r < h; ++r) {
          ASSERT_TRUE(std::equal(out.Row(r), out.Row(r) + w * 2, ref.Row(h - 1 - r)))
              << mmx.name << " width " << w << " matrix " << matrix << " row " << r;
        }
      }
    }
  }
  for (int pair = 0; pair < 8; pair += 2) {
    const ToRgbKernel& portable = kToRgb[pair];
    const ToRgbKernel& mmx = kToRgb[pair + 1];
    // With an odd width the row ends in half a group, 2 bytes that hold a Y and only one chroma
    // sample. Width 1 consists of nothing else.
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 20, 100, 1366, 1920}) {
      GuardedPlane src(w * 2, h);
      src.Random(rng);
      for (int matrix : {0, 1, 2, 3, -1}) {
        GuardedPlane ref(w * mmx.outBytes, h), out(w * mmx.outBytes, h);
        portable.fn(src.Top(), ref.Top(), src.Top() + h * src.Stride(), src.Stride(), ref.Stride(),
                    w * 2, matrix);
        // Walking upwards, the end lies one stride above the top row, which is again h strides
        // from the start. The sign of the stride and the side the end lies on must agree.
        mmx.fn(src.Bottom(), out.Top(), src.Bottom() - h * src.Stride(), -src.Stride(),
               out.Stride(), w * 2, matrix);
        ASSERT_TRUE(out.GuardsIntact()) << mmx.name << " width " << w;
        for (int r = 0; r < h; ++r) {
          ASSERT_TRUE(std::equal(out.Row(r), out.Row(r) + w * mmx.outBytes, ref.Row(h - 1 - r)))
              << mmx.name << " width " << w << " matrix " << matrix << " row " << r;
        }
      }
    }
  }
}

TEST(PackedKernels, FourthByteOfRgb32NeverChangesTheResult) {
  Rng rng(77);
  const int w = 40, h = 2;
  GuardedPlane src(w * 4, h), plain(w * 4, h);
  src.Random(rng);
  for (int r = 0; r < h; ++r) {
    std::copy(src.Row(r), src.Row(r) + w * 4, plain.Row(r));
    // The two sources differ only in the fourth byte of each pixel, so a difference between a and
    // b can come from nothing else.
    for (int i = 0; i < w; ++i) plain.Row(r)[i * 4 + 3] = 0;
  }
  for (RgbToYuy2Fn fn : {Rgb32ToYuy2_C, Rgb32ToYuy2_Mmx}) {
    GuardedPlane a(w * 2, h), b(w * 2, h);
    fn(src.Top(), a.Top(), src.Stride(), a.Stride(), w, h, 0);
    fn(plain.Top(), b.Top(), plain.Stride(), b.Stride(), w, h, 0);
    EXPECT_EQ(a.Contents(), b.Contents());
  }
}

// Nothing to do leaves the destination as it was: no rows, or an end that the stride can
// never reach (which must not walk off the frame).
TEST(PackedKernels, EmptyOrUnreachableFramesWriteNothing) {
  GuardedPlane src(32, 2), dst(64, 2);
  src.Fill(100);
  for (const ToRgbKernel& k : kToRgb) {
    // An end equal to the start means no rows.
    k.fn(src.Top(), dst.Top(), src.Top(), src.Stride(), dst.Stride(), 32, 0);
    // The end lies one byte past the second row's start, so stepping by the stride jumps over it;
    // a loop that waits for exact equality would run on.
    k.fn(src.Top(), dst.Top(), src.Top() + src.Stride() + 1, src.Stride(), dst.Stride(), 32, 0);
    // The end lies before the start while the stride is positive, so each step would lead further
    // away.
    k.fn(src.Top(), dst.Top(), src.Top() - src.Stride(), src.Stride(), dst.Stride(), 32, 0);
    // A newly built plane stands for the untouched state, which relies on planes of one size
    // starting with the same contents.
    EXPECT_TRUE(dst.GuardsIntact() && dst.Contents() == GuardedPlane(64, 2).Contents()) << k.name;
  }
  for (const RgbToYuy2Kernel& k : kRgbToYuy2) {
    k.fn(src.Top(), dst.Top(), src.Stride(), dst.Stride(), 8, 0, 0);
    // A negative row count must act like 0, not turn into a huge unsigned one.
    k.fn(src.Top(), dst.Top(), src.Stride(), dst.Stride(), 8, -3, 0);
    EXPECT_TRUE(dst.GuardsIntact() && dst.Contents() == GuardedPlane(64, 2).Contents()) << k.name;
  }
}

// The MMX bit decides alone: MMXEXT without it still selects the portable forms, and adding MMXEXT
// to it changes nothing here.
TEST(PackedKernels, SelectionFollowsTheMmxBit) {
  EXPECT_EQ(SelectPackedKernels(IMG_CPU_MMX).yuy2ToRgb32, Yuy2ToRgb32_Mmx);
  EXPECT_EQ(SelectPackedKernels(IMG_CPU_MMX | IMG_CPU_MMXEXT).rgb24ToYuy2, Rgb24ToYuy2_Mmx);
  EXPECT_EQ(SelectPackedKernels(IMG_CPU_MMXEXT).uyvyToRgb24, UyvyToRgb24_C);
  EXPECT_EQ(SelectPackedKernels(0).rgb32ToYuy2, Rgb32ToYuy2_C);
}

}  // namespace
