/*
 * Tests the portable converters from packed RGB, YUY2, UYVY and luma with interleaved chroma to
 * planar YV12. The expected planes come from Reference, a slow scalar version of the same rules,
 * and from hand-worked colours; libyuv serves as a second, looser check. Apart from the
 * interleaved chroma case, the tests go through RunKernel, which fills a guarded frame whose
 * planes are then compared. The packed kernels come in progressive and interlaced pairs, which
 * differ in the source rows that share a chroma sample.
 */
#include "imagefilter/convert/InputKernels.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "imagefilter/tests/PackedLayouts.h"
#include "imagefilter/tests/TestFrames.h"

using imgtest::GuardedPlane;
using imgtest::Rng;
using imgtest::SameBytes;
using imgtest::Yv12Frame;
using namespace imgtest::packed;

namespace {

// Nine layouts, each with a progressive and an interlaced kernel. The last field selects the row
// pairing in Reference, so it has to agree with the function beside it, or the expected chroma is
// wrong.
const KernelCase kKernels[] = {
    {"Rgb24", Rgb24ToYv12_C, kRgb24, false},
    {"Rgb32", Rgb32ToYv12_C, kRgb32, false},
    {"Abgr", AbgrToYv12_C, kAbgr, false},
    {"Rgba", RgbaToYv12_C, kRgba, false},
    {"Argb", ArgbToYv12_C, kArgb, false},
    {"Rgb15", Rgb15ToYv12_C, kRgb15, false},
    {"Rgb16", Rgb16ToYv12_C, kRgb16, false},
    {"Yuy2", Yuy2ToYv12_C, kYuy2, false},
    {"Uyvy", UyvyToYv12_C, kUyvy, false},
    {"Rgb24I", Rgb24ToYv12Interlaced_C, kRgb24, true},
    {"Rgb32I", Rgb32ToYv12Interlaced_C, kRgb32, true},
    {"AbgrI", AbgrToYv12Interlaced_C, kAbgr, true},
    {"RgbaI", RgbaToYv12Interlaced_C, kRgba, true},
    {"ArgbI", ArgbToYv12Interlaced_C, kArgb, true},
    {"Rgb15I", Rgb15ToYv12Interlaced_C, kRgb15, true},
    {"Rgb16I", Rgb16ToYv12Interlaced_C, kRgb16, true},
    {"Yuy2I", Yuy2ToYv12Interlaced_C, kYuy2, true},
    {"UyvyI", UyvyToYv12Interlaced_C, kUyvy, true},
};

// R, G, B of pixel x of a packed row, read as the layout tables describe it.
void Rgb(Layout l, const uint8_t* row, int x, int& r, int& g, int& b) {
  const uint8_t* p = row + x * BytesPerPixel(l);
  unsigned w = p[0] | p[1] << 8;
  switch (l) {
    case kRgb24: case kRgb32: b = p[0], g = p[1], r = p[2]; break;
    case kAbgr: b = p[1], g = p[2], r = p[3]; break;
    case kRgba: r = p[0], g = p[1], b = p[2]; break;
    case kArgb: r = p[1], g = p[2], b = p[3]; break;
    // Channels are scaled by 8 without filling the low bits, so full scale is 248, not 255. White
    // therefore gives luma 220 * 248 / 256 + 16 = 229. Masking red with 31 drops bit 15.
    case kRgb15: r = (w >> 10 & 31) * 8, g = (w >> 5 & 31) * 8, b = (w & 31) * 8; break;
    case kRgb16: r = (w >> 11) * 8, g = (w >> 5 & 63) * 4, b = (w & 31) * 8; break;
    default: r = g = b = 0;
  }
}

// Rounds towards minus infinity for positive d, where plain division rounds towards zero. RGB16
// white has a U sum of -1184: -((1184 + 1023) / 1024) is -2, giving 126, while -1184 / 1024 would
// be -1 and give 127.
int FloorDiv(int x, int d) { return x >= 0 ? x / d : -((-x + d - 1) / d); }

struct Planes {
  std::vector<uint8_t> y, u, v;
};

// Scalar transcription of the input rules: luma per pixel, chroma per block of the scan.
Planes Reference(const GuardedPlane& src, Layout l, bool interlaced, int w, int h) {
  Planes out;
  out.y.resize(size_t(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      int R, G, B;
      if (l == kYuy2 || l == kUyvy) {
        // YUY2 is Y0 U Y1 V and UYVY is U Y0 V Y1, so luma sits on even bytes in the first and on
        // odd bytes in the second.
        out.y[size_t(r) * w + x] = src.Row(r)[2 * x + (l == kUyvy)];
        continue;
      }
      Rgb(l, src.Row(r), x, R, G, B);
      // The division truncates. The weights add up to 220, so white reaches 56100 / 256 = 219,
      // plus 16 is 235, and the result stays within 16 to 235.
      out.y[size_t(r) * w + x] = uint8_t((66 * R + 129 * G + 25 * B) / 256 + 16);
    }
  }
  for (int c = 0; c < h / 2; ++c) {
    int a = 2 * c, b = 2 * c + 1;
    // Interlaced chroma pairs rows of one field inside groups of four: c = 0, 1, 2, 3 use rows
    // 0+2, 1+3, 4+6, 5+7. Rows after the last whole group pair up progressively; at height 6, h /
    // 4 * 2 is 2, so c = 2 keeps rows 4 and 5.
    if (interlaced && c < h / 4 * 2) a = 4 * (c / 2) + c % 2, b = a + 2;
    for (int j = 0; j < w / 2; ++j) {
      if (l == kYuy2 || l == kUyvy) {
        const int uo = l == kYuy2 ? 1 : 0;
        out.u.push_back(uint8_t((src.Row(a)[4 * j + uo] + src.Row(b)[4 * j + uo] + 1) / 2));
        out.v.push_back(uint8_t((src.Row(a)[4 * j + uo + 2] + src.Row(b)[4 * j + uo + 2] + 1) / 2));
        continue;
      }
      // Four pixels are summed first and divided once by 1024, which is 4 * 256, so there is a
      // single rounding. For red, sr is 1020: U is floor(-38760 / 1024) + 128 = 90, and V is
      // 114240 / 1024 = 111, plus 128 is 239. The weights of each formula cancel out, so greys
      // give exactly 128.
      int sr = 0, sg = 0, sb = 0;
      for (int row : {a, b}) {
        for (int x : {2 * j, 2 * j + 1}) {
          int R, G, B;
          Rgb(l, src.Row(row), x, R, G, B);
          sr += R, sg += G, sb += B;
        }
      }
      out.u.push_back(uint8_t(FloorDiv(112 * sb - 74 * sg - 38 * sr, 1024) + 128));
      out.v.push_back(uint8_t(FloorDiv(112 * sr - 94 * sg - 18 * sb, 1024) + 128));
    }
  }
  return out;
}

void RunKernel(CspPackedKernel fn, uint8_t* packed, int stride, Yv12Frame& f) {
  fn(packed, stride, f.y.Top(), f.u.Top(), f.v.Top(), f.y.Stride(), f.u.Stride(), f.width,
     f.height);
}

struct Geometry {
  int width, height;
};
// Odd sizes, a width or height of 1 and heights that are not a multiple of 4 reach the leftovers:
// no chroma at all, a last row that gives luma alone, and an interlaced picture that ends in a
// progressive pair.
const Geometry kGeometries[] = {{16, 8}, {1366, 8}, {22, 12}, {7, 6},  {5, 5},
                                {10, 6}, {3, 7},    {2, 2},   {1, 1},  {1, 4}, {6, 1}};

TEST(InputKernelTest, EveryKernelMatchesTheScalarRulesWithGuards) {
  Rng rng(31);
  for (const Geometry& g : kGeometries) {
    for (const KernelCase& k : kKernels) {
      SCOPED_TRACE(testing::Message() << k.name << " " << g.width << "x" << g.height);
      const int rowBytes = g.width * BytesPerPixel(k.layout);
      GuardedPlane src(rowBytes, g.height);
      src.Random(rng);
      Planes want = Reference(src, k.layout, k.interlaced, g.width, g.height);

      Yv12Frame down(g.width, g.height);
      RunKernel(k.fn, src.Top(), src.Stride(), down);
      EXPECT_TRUE(SameBytes(want.y, down.y.Contents()));
      EXPECT_TRUE(SameBytes(want.u, down.u.Contents()));
      EXPECT_TRUE(SameBytes(want.v, down.v.Contents()));
      EXPECT_TRUE(down.GuardsIntact());
      EXPECT_TRUE(src.GuardsIntact());

      // The same image stored bottom-up and walked with a negative stride.
      GuardedPlane flipped(rowBytes, g.height);
      for (int r = 0; r < g.height; ++r)
        memcpy(flipped.Row(g.height - 1 - r), src.Row(r), size_t(rowBytes));
      Yv12Frame up(g.width, g.height);
      // Starting at the last stored row with the negated stride reads the rows in picture order
      // again, so the same expected planes apply to both runs.
      RunKernel(k.fn, flipped.Bottom(), -flipped.Stride(), up);
      EXPECT_TRUE(SameBytes(want.y, up.y.Contents()));
      EXPECT_TRUE(SameBytes(want.u, up.u.Contents()));
      EXPECT_TRUE(SameBytes(want.v, up.v.Contents()));
      EXPECT_TRUE(up.GuardsIntact());
    }
  }
}

// One 4x4 frame of a single colour; the three values every pixel and block must give.
TEST(InputKernelTest, KnownColours) {
  struct {
    const char* what;
    Layout layout;
    std::vector<uint8_t> pixel;
    uint8_t y, u, v;
  } cases[] = {
      {"white", kRgb24, {255, 255, 255}, 235, 128, 128},
      {"black", kRgb32, {0, 0, 0, 0}, 16, 128, 128},
      {"red", kRgb24, {0, 0, 255}, 81, 90, 239},
      {"green", kRgb32, {0, 255, 0, 77}, 144, 54, 34},
      {"blue", kRgb24, {255, 0, 0}, 40, 239, 110},
      {"red ABGR", kAbgr, {9, 0, 0, 255}, 81, 90, 239},
      {"red RGBA", kRgba, {255, 0, 0, 9}, 81, 90, 239},
      {"red ARGB", kArgb, {9, 255, 0, 0}, 81, 90, 239},
      {"RGB15 white", kRgb15, {0xFF, 0x7F}, 229, 128, 128},
      {"RGB15 bit 15 ignored", kRgb15, {0xFF, 0xFF}, 229, 128, 128},
      {"RGB16 white", kRgb16, {0xFF, 0xFF}, 231, 126, 126},
      {"YUY2", kYuy2, {50, 60, 70, 80}, 50, 60, 80},
      {"UYVY", kUyvy, {60, 50, 80, 70}, 50, 60, 80},
  };
  for (const auto& c : cases) {
    for (const KernelCase& k : kKernels) {
      // A colour runs through both kernels of its layout. In a picture of one colour the row
      // pairing does not matter, so the same values hold for both scans.
      if (k.layout != c.layout) continue;
      SCOPED_TRACE(testing::Message() << c.what << " " << k.name);
      GuardedPlane src(4 * BytesPerPixel(c.layout), 4);
      // Steps by the size of the pattern, not of a pixel: for YUY2 and UYVY the four bytes cover
      // two pixels.
      for (int r = 0; r < 4; ++r)
        for (int x = 0; x < src.RowBytes(); x += int(c.pixel.size()))
          memcpy(src.Row(r) + x, c.pixel.data(), c.pixel.size());
      Yv12Frame f(4, 4);
      RunKernel(k.fn, src.Top(), src.Stride(), f);
      // YUY2 and UYVY luma alternate Y0, Y1 of each pair.
      std::vector<uint8_t> wantY(16, c.y);
      // 70 is the second luma of both YUV patterns above; the width is even, so odd indexes are
      // odd columns in each row.
      if (c.layout == kYuy2 || c.layout == kUyvy)
        for (int i = 1; i < 16; i += 2) wantY[i] = 70;
      EXPECT_TRUE(SameBytes(wantY, f.y.Contents()));
      EXPECT_TRUE(SameBytes(std::vector<uint8_t>(4, c.u), f.u.Contents()));
      EXPECT_TRUE(SameBytes(std::vector<uint8_t>(4, c.v), f.v.Contents()));
    }
  }
}

TEST(InputKernelTest, IgnoredBitsHaveNoEffect) {
  struct {
    CspPackedKernel fn;
    int bpp;
    int byte;
    uint8_t mask;  // the ignored bits of that byte
  } cases[] = {
      {Rgb32ToYv12_C, 4, 3, 0xFF}, {AbgrToYv12_C, 4, 0, 0xFF},
      {RgbaToYv12_C, 4, 3, 0xFF},  {ArgbToYv12_C, 4, 0, 0xFF},
      {Rgb15ToYv12_C, 2, 1, 0x80}, {Rgb32ToYv12Interlaced_C, 4, 3, 0xFF},
  };
  Rng rng(8);
  for (const auto& c : cases) {
    GuardedPlane a(8 * c.bpp, 4), b(8 * c.bpp, 4);
    a.Random(rng);
    for (int r = 0; r < 4; ++r) {
      memcpy(b.Row(r), a.Row(r), size_t(a.RowBytes()));
      for (int x = 0; x < 8; ++x) {
        // One picture gets the ignored bits cleared and the other gets them set, with the rest
        // identical, so a difference in the output can only come from those bits. For RGB15, byte
        // 1 with mask 0x80 is bit 15 of the word.
        a.Row(r)[x * c.bpp + c.byte] &= uint8_t(~c.mask);
        b.Row(r)[x * c.bpp + c.byte] |= c.mask;
      }
    }
    Yv12Frame fa(8, 4), fb(8, 4);
    RunKernel(c.fn, a.Top(), a.Stride(), fa);
    RunKernel(c.fn, b.Top(), b.Stride(), fb);
    EXPECT_TRUE(SameBytes(fa.y.Contents(), fb.y.Contents()));
    EXPECT_TRUE(SameBytes(fa.u.Contents(), fb.u.Contents()));
    EXPECT_TRUE(SameBytes(fa.v.Contents(), fb.v.Contents()));
  }
}

TEST(InputKernelTest, BlocksFollowTheScan) {
  // Chroma U per packed row 0..3, in a 2x4 YUY2 frame.
  auto yuy2 = [](const uint8_t (&us)[4]) {
    GuardedPlane p(4, 4);
    for (int r = 0; r < 4; ++r) {
      const uint8_t px[4] = {16, us[r], 16, 128};
      memcpy(p.Row(r), px, 4);
    }
    return p;
  };
  {
    GuardedPlane p = yuy2({10, 11, 10, 11});
    Yv12Frame f(2, 4);
    RunKernel(Yuy2ToYv12_C, p.Top(), p.Stride(), f);
    EXPECT_EQ(11, f.u.Row(0)[0]);  // the average rounds up
    EXPECT_EQ(11, f.u.Row(1)[0]);
  }
  {
    // Field pairs give (10 + 20 + 1) / 2 = 15 and (40 + 80 + 1) / 2 = 60; progressive pairing
    // would give 25 and 50, so the two scans cannot be confused.
    GuardedPlane p = yuy2({10, 40, 20, 80});
    Yv12Frame f(2, 4);
    RunKernel(Yuy2ToYv12Interlaced_C, p.Top(), p.Stride(), f);
    EXPECT_EQ(15, f.u.Row(0)[0]);  // rows 0 and 2
    EXPECT_EQ(60, f.u.Row(1)[0]);  // rows 1 and 3
  }
  {
    // RGB24 rows red, blue, red, blue: the interlaced blocks never mix the two.
    GuardedPlane p(6, 4);
    const uint8_t red[3] = {0, 0, 255}, blue[3] = {255, 0, 0};
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < 2; ++x) memcpy(p.Row(r) + 3 * x, r % 2 ? blue : red, 3);
    Yv12Frame f(2, 4);
    RunKernel(Rgb24ToYv12Interlaced_C, p.Top(), p.Stride(), f);
    EXPECT_EQ(90, f.u.Row(0)[0]);
    EXPECT_EQ(239, f.v.Row(0)[0]);
    EXPECT_EQ(239, f.u.Row(1)[0]);
    EXPECT_EQ(110, f.v.Row(1)[0]);
  }
  {
    // Two black and two white pixels in one block.
    GuardedPlane p(6, 2);
    const uint8_t px[2][6] = {{0, 0, 0, 255, 255, 255}, {255, 255, 255, 0, 0, 0}};
    memcpy(p.Row(0), px[0], 6);
    memcpy(p.Row(1), px[1], 6);
    Yv12Frame f(2, 2);
    RunKernel(Rgb24ToYv12_C, p.Top(), p.Stride(), f);
    EXPECT_TRUE(SameBytes({16, 235, 235, 16}, f.y.Contents()));
    EXPECT_EQ(128, f.u.Row(0)[0]);
    EXPECT_EQ(128, f.v.Row(0)[0]);
  }
}

TEST(InputKernelTest, LumaPlusInterleavedChromaSplitsVThenU) {
  Rng rng(12);
  for (const Geometry& g : {Geometry{7, 5}, Geometry{16, 4}, Geometry{1366, 2}, Geometry{1, 1}}) {
    SCOPED_TRACE(testing::Message() << g.width << "x" << g.height);
    // The stride pads luma rows only. For 7x5 that is 5 rows of 16 bytes, then 2 chroma rows of 6
    // bytes, 92 in all; a kernel that stepped chroma by the stride would read the wrong samples.
    const int stride = g.width + 9, hw = g.width / 2, hh = g.height / 2;
    // One buffer: height luma rows at the stride, then hh rows of 2*hw bytes back to back.
    imgtest::GuardedBuffer src(size_t(stride) * g.height + size_t(2 * hw) * hh);
    rng.Fill(src.Data(), src.Size());
    Yv12Frame f(g.width, g.height);
    Nv21ToYv12_C(src.Data(), stride, f.y.Top(), f.u.Top(), f.v.Top(), f.y.Stride(), f.u.Stride(),
                 g.width, g.height);
    std::vector<uint8_t> y, u, v;
    for (int r = 0; r < g.height; ++r)
      y.insert(y.end(), src.Data() + r * stride, src.Data() + r * stride + g.width);
    const uint8_t* vu = src.Data() + stride * g.height;
    for (int i = 0; i < hw * hh; ++i) v.push_back(vu[2 * i]), u.push_back(vu[2 * i + 1]);
    EXPECT_TRUE(SameBytes(y, f.y.Contents()));
    EXPECT_TRUE(SameBytes(u, f.u.Contents()));
    EXPECT_TRUE(SameBytes(v, f.v.Contents()));
    EXPECT_TRUE(f.GuardsIntact());
  }
}

// libyuv as an outside reference: the kernels truncate where libyuv rounds, so luma sits 0 or
// 1 below it; 5/6-bit channels are widened differently, hence the wider bounds.
TEST(InputKernelTest, AgreesWithLibyuv) {
  struct {
    const char* name;
    CspPackedKernel fn;
    uint32_t csp;
    Layout layout;
    // Allowed range of our value minus libyuv's. RGB16 is wide because white stays at 231 here,
    // against 235 for full-scale channels, a gap of 4. YUY2 and UYVY must match exactly.
    int yLo, yHi, uvLo, uvHi;
  } cases[] = {
      {"Rgb32", Rgb32ToYv12_C, CSP_RGB32, kRgb32, -1, 0, -1, 1},
      {"Rgb24", Rgb24ToYv12_C, CSP_RGB24, kRgb24, -1, 0, -1, 1},
      {"Abgr", AbgrToYv12_C, CSP_ABGR, kAbgr, -1, 0, -1, 1},
      {"Rgba", RgbaToYv12_C, CSP_RGBA, kRgba, -1, 0, -1, 1},
      {"Rgb16", Rgb16ToYv12_C, CSP_RGB16, kRgb16, -5, 0, -3, 3},
      {"Yuy2", Yuy2ToYv12_C, CSP_YUY2, kYuy2, 0, 0, 0, 0},
      {"Uyvy", UyvyToYv12_C, CSP_UYVY, kUyvy, 0, 0, 0, 0},
  };
  Rng rng(77);
  // Keep these sizes even: libyuv rounds chroma sizes up for odd ones, while the frames here hold
  // half the size rounded down.
  for (const Geometry& g : {Geometry{1366, 16}, Geometry{64, 32}, Geometry{18, 6}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " " << g.width << "x" << g.height);
      GuardedPlane src(g.width * BytesPerPixel(c.layout), g.height);
      src.Random(rng);
      Yv12Frame ours(g.width, g.height), ref(g.width, g.height);
      RunKernel(c.fn, src.Top(), src.Stride(), ours);
      ASSERT_TRUE(imgtest::LibyuvPackedToI420(c.csp, src.Top(), src.Stride(), ref.y.Top(),
                                              ref.y.Stride(), ref.u.Top(), ref.v.Top(),
                                              ref.u.Stride(), g.width, g.height));
      auto range = [](const GuardedPlane& a, const GuardedPlane& b, int& lo, int& hi) {
        // Both start at 0, so lo cannot end up positive nor hi negative, and the bounds in the
        // table have to include 0.
        lo = hi = 0;
        for (int r = 0; r < a.Rows(); ++r)
          for (int x = 0; x < a.RowBytes(); ++x) {
            int d = int(a.Row(r)[x]) - int(b.Row(r)[x]);
            lo = std::min(lo, d), hi = std::max(hi, d);
          }
      };
      int lo, hi;
      range(ours.y, ref.y, lo, hi);
      EXPECT_GE(lo, c.yLo);
      EXPECT_LE(hi, c.yHi);
      range(ours.u, ref.u, lo, hi);
      EXPECT_GE(lo, c.uvLo);
      EXPECT_LE(hi, c.uvHi);
      range(ours.v, ref.v, lo, hi);
      EXPECT_GE(lo, c.uvLo);
      EXPECT_LE(hi, c.uvHi);
    }
  }
}

}  // namespace
