/*
 * Checks the kernels that turn planar YV12 frames into packed RGB or 4:2:2 rows, along with the
 * planar copy and the palette row converters. The main test sends random frames through RunKernel
 * and compares the bytes with Reference, a slow scalar model that takes its chroma row from
 * ChromaRowOf. Further tests pin fixed colours, the remainder carry of the 16-bit formats, the
 * chroma row order and the distance from libyuv. The fixture fills the lookup tables before each
 * test, and guarded planes reveal writes outside the picture.
 */
#include "imagefilter/convert/OutputKernels.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "imagefilter/convert/LookupTables.h"
#include "imagefilter/tests/PackedLayouts.h"
#include "imagefilter/tests/TestFrames.h"

using imgtest::GuardedPlane;
using imgtest::Rng;
using imgtest::Yv12Frame;
using namespace imgtest::packed;

namespace {

// The layout and the interlaced flag select the matching rules in Reference, so a new kernel needs
// both set correctly or it is compared with the wrong picture. KnownColours also finds its kernels
// here by layout.
const KernelCase kKernels[] = {
    {"Rgb24", Yv12ToRgb24_C, kRgb24, false},
    {"Rgb32", Yv12ToRgb32_C, kRgb32, false},
    {"Abgr", Yv12ToAbgr_C, kAbgr, false},
    {"Rgba", Yv12ToRgba_C, kRgba, false},
    {"Argb", Yv12ToArgb_C, kArgb, false},
    {"Rgb15", Yv12ToRgb15_C, kRgb15, false},
    {"Rgb16", Yv12ToRgb16_C, kRgb16, false},
    {"Yuy2", Yv12ToYuy2_C, kYuy2, false},
    {"Uyvy", Yv12ToUyvy_C, kUyvy, false},
    {"Rgb24I", Yv12ToRgb24Interlaced_C, kRgb24, true},
    {"Rgb32I", Yv12ToRgb32Interlaced_C, kRgb32, true},
    {"AbgrI", Yv12ToAbgrInterlaced_C, kAbgr, true},
    {"RgbaI", Yv12ToRgbaInterlaced_C, kRgba, true},
    {"ArgbI", Yv12ToArgbInterlaced_C, kArgb, true},
    {"Rgb15I", Yv12ToRgb15Interlaced_C, kRgb15, true},
    {"Rgb16I", Yv12ToRgb16Interlaced_C, kRgb16, true},
    {"Yuy2I", Yv12ToYuy2Interlaced_C, kYuy2, true},
    {"UyvyI", Yv12ToUyvyInterlaced_C, kUyvy, true},
};

// Rounds towards minus infinity, where plain division rounds towards zero: -1 gives -((1 + 8191) /
// 8192) = -1, not 0. After clamping both are 0, but the 16-bit layouts carry the low three bits of
// the unclamped value, and -1 & 7 is 7 while 0 & 7 is 0.
int FloorDiv8192(int x) { return x >= 0 ? x / 8192 : -((-x + 8191) / 8192); }
int Clamp(int x) { return std::min(255, std::max(0, x)); }

// The chroma row of luma row r: within whole interlaced passes the field's row, else r/2;
// past the chroma plane the last row (-1 when the plane is empty).
int ChromaRowOf(int r, int h, bool interlaced) {
  // Four luma rows share two chroma rows, one per field: with height 6, rows 0 to 3 use chroma
  // rows 0, 1, 0, 1. Rows 4 and 5 lie outside the whole pass and fall back to r / 2 = 2.
  int c = (interlaced && r < h / 4 * 4) ? (r / 4) * 2 + (r % 2) : r / 2;
  // An odd height has one luma row more than the chroma covers: at height 5, row 4 asks for chroma
  // row 2 and gets row 1. Height 1 gives -1, which Reference reads as no chroma.
  return std::min(c, h / 2 - 1);
}

// Scalar transcription of the output rules, straight from the factors.
std::vector<uint8_t> Reference(Yv12Frame& f, Layout l, bool interlaced) {
  const int w = f.width, h = f.height, bpp = BytesPerPixel(l);
  std::vector<uint8_t> out(size_t(w) * bpp * h);
  for (int r = 0; r < h; ++r) {
    const int c = ChromaRowOf(r, h, interlaced);
    // The remainders start from zero in each row, so a row's 16-bit pixels do not depend on the
    // row above.
    int cb = 0, cg = 0, cr = 0;
    for (int x = 0; x < w; ++x) {
      // The last pixel of an odd width reuses the final chroma column: at width 7, x = 6 asks for
      // column 3 and gets 2. Width 1 gives -1, and both chroma values become the neutral 128.
      const int j = std::min(x / 2, w / 2 - 1);
      const int Y = f.y.Row(r)[x];
      const int U = (c >= 0 && j >= 0) ? f.u.Row(c)[j] : 128;
      const int V = (c >= 0 && j >= 0) ? f.v.Row(c)[j] : 128;
      uint8_t* p = &out[(size_t(r) * w + x) * bpp];
      // The factors are scaled by 8192. White at Y = 235 gives 219 * 9535 = 2088165, which divides
      // down to 254 rather than 255.
      const int t = (Y - 16) * 9535;
      int B = FloorDiv8192(t + (U - 128) * 16531);
      int G = FloorDiv8192(t - (U - 128) * 3203 - (V - 128) * 6660);
      int R = FloorDiv8192(t + (V - 128) * 13074);
      switch (l) {
        case kRgb24: p[0] = Clamp(B), p[1] = Clamp(G), p[2] = Clamp(R); break;
        case kRgb32: p[0] = Clamp(B), p[1] = Clamp(G), p[2] = Clamp(R), p[3] = 0; break;
        case kAbgr: p[0] = 0, p[1] = Clamp(B), p[2] = Clamp(G), p[3] = Clamp(R); break;
        case kRgba: p[0] = Clamp(R), p[1] = Clamp(G), p[2] = Clamp(B), p[3] = 0; break;
        case kArgb: p[0] = 0, p[1] = Clamp(R), p[2] = Clamp(G), p[3] = Clamp(B); break;
        case kRgb15:
        case kRgb16: {
          // The low three bits of the previous pixel's sum are added before this pixel is cut to 5
          // or 6 bits. That sum already includes its own carry and is not clamped, so clamping
          // before the carry is saved would change the following pixels. Green carries three bits
          // in kRgb16 as well, although only two are cut off there.
          B += cb & 7, G += cg & 7, R += cr & 7;
          cb = B, cg = G, cr = R;
          unsigned word = l == kRgb15 ? (Clamp(R) >> 3) << 10 | (Clamp(G) >> 3) << 5 | Clamp(B) >> 3
                                      : (Clamp(R) >> 3) << 11 | (Clamp(G) >> 2) << 5 | Clamp(B) >> 3;
          // The word is stored low byte first, whatever the byte order of the host.
          p[0] = uint8_t(word), p[1] = uint8_t(word >> 8);
          break;
        }
        // Even pixels carry U and odd pixels V, so a row of odd width ends with Y and U and has no
        // V.
        case kYuy2: p[0] = uint8_t(Y), p[1] = uint8_t(x % 2 ? V : U); break;
        case kUyvy: p[0] = uint8_t(x % 2 ? V : U), p[1] = uint8_t(Y); break;
      }
    }
  }
  return out;
}

// A negative packedStride with a pointer to the last row writes the picture bottom-up. One chroma
// stride is passed for both planes, so f.u and f.v must share it.
void RunKernel(const KernelCase& k, Yv12Frame& f, uint8_t* packed, int packedStride) {
  k.fn(packed, packedStride, f.y.Top(), f.u.Top(), f.v.Top(), f.y.Stride(), f.u.Stride(),
       f.width, f.height);
}

// Filling the tables before each test lets the tests run alone or in any order.
class OutputKernelTest : public testing::Test {
 protected:
  void SetUp() override { InitRgbYuvTables(); }
};

// The entries are the products Reference computes: YuvTabY[0] is -16 * 9535 = -152560 and
// YuvTabBU[0] is -128 * 16531 = -2115968. The green tables hold the positive factors times the
// offset, so their values have to be subtracted.
TEST_F(OutputKernelTest, LookupTableEntries) {
  struct {
    const int32_t* table;
    int index;
    int32_t value;
  } cases[] = {
      {YuvTabY, 16, 0},           {YuvTabY, 235, 219 * 9535}, {YuvTabY, 0, -152560},
      {YuvTabY, 255, 239 * 9535}, {YuvTabBU, 0, -2115968},     {YuvTabBU, 255, 127 * 16531},
      {YuvTabGU, 128, 0},         {YuvTabGU, 0, -409984},      {YuvTabGV, 0, -852480},
      {YuvTabRV, 0, -1673472},    {YuvTabRV, 255, 127 * 13074},
  };
  for (int round = 0; round < 2; ++round) {  // a second call writes the same values
    for (const auto& c : cases) EXPECT_EQ(c.value, c.table[c.index]) << c.index;
    InitRgbYuvTables();
  }
}

// Geometries: even, 1366 wide, odd widths and heights, heights that end an interlaced pass
// early, and frames too small to hold any chroma.
struct Geometry {
  int width, height;
};
// With 10x6 and 22x12 beside each other, an interlaced pass is tested both cut short (6 = 4 + 2)
// and whole. In 1x1, 1x4 and 6x1 a chroma dimension halves to 0, which is where the neutral 128
// comes in.
const Geometry kGeometries[] = {{16, 8}, {1366, 8}, {22, 12}, {7, 6},  {5, 5},
                                {10, 6}, {3, 7},    {2, 2},   {1, 1},  {1, 4}, {6, 1}};

TEST_F(OutputKernelTest, EveryKernelMatchesTheScalarRulesWithGuards) {
  Rng rng(21);
  for (const Geometry& g : kGeometries) {
    Yv12Frame f(g.width, g.height);
    f.Random(rng);
    for (const KernelCase& k : kKernels) {
      SCOPED_TRACE(testing::Message() << k.name << " " << g.width << "x" << g.height);
      const int rowBytes = g.width * BytesPerPixel(k.layout);
      // The expected picture is built once, top-down, and serves for both write directions.
      std::vector<uint8_t> want = Reference(f, k.layout, k.interlaced);

      GuardedPlane down(rowBytes, g.height);
      RunKernel(k, f, down.Top(), down.Stride());
      EXPECT_TRUE(imgtest::SameBytes(want, down.Contents()));
      EXPECT_TRUE(down.GuardsIntact());

      // Bottom-up: the same pixels, rows in reverse memory order.
      GuardedPlane up(rowBytes, g.height);
      RunKernel(k, f, up.Bottom(), -up.Stride());
      std::vector<uint8_t> got;
      // Picture row 0 was written to the plane's last row, so collecting from the last row to the
      // first restores the top-down order of want.
      for (int r = g.height - 1; r >= 0; --r) got.insert(got.end(), up.Row(r), up.Row(r) + rowBytes);
      EXPECT_TRUE(imgtest::SameBytes(want, got));
      EXPECT_TRUE(up.GuardsIntact());
      // The source planes are checked as well, since a kernel has no reason to write there.
      EXPECT_TRUE(f.GuardsIntact());
    }
  }
}

// Flat 4x4 frames make the expected bytes easy to work out by hand. For Y 81, U 90, V 240, red is
// (65 * 9535 + 112 * 13074) / 8192 = 254, or 0xFE, while blue floors to -2 and green to -1 and
// both clamp to 0.
TEST_F(OutputKernelTest, KnownColours) {
  struct {
    uint8_t y, u, v;
    Layout layout;
    std::vector<uint8_t> pixel;
  } cases[] = {
      {235, 128, 128, kRgb24, {254, 254, 254}},
      {235, 128, 128, kRgb32, {254, 254, 254, 0}},
      {235, 128, 128, kAbgr, {0, 254, 254, 254}},
      {235, 128, 128, kRgba, {254, 254, 254, 0}},
      {16, 128, 128, kRgb32, {0, 0, 0, 0}},
      {255, 128, 128, kRgb24, {255, 255, 255}},  // 278 clamped
      {81, 90, 240, kRgb24, {0x00, 0x00, 0xFE}},
      {81, 90, 240, kRgba, {0xFE, 0x00, 0x00, 0}},
      {81, 90, 240, kArgb, {0, 0xFE, 0x00, 0x00}},
      {235, 128, 128, kRgb15, {0xFF, 0x7F}},
      {235, 128, 128, kRgb16, {0xFF, 0xFF}},
      {200, 50, 60, kYuy2, {200, 50, 200, 60}},
      {200, 50, 60, kUyvy, {50, 200, 60, 200}},
  };
  for (const auto& c : cases) {
    for (const KernelCase& k : kKernels) {
      // A colour runs through each kernel of its layout, so the interlaced form must give the same
      // bytes as the plain one on a flat frame.
      if (k.layout != c.layout) continue;
      SCOPED_TRACE(k.name);
      Yv12Frame f(4, 4);
      f.y.Fill(c.y), f.u.Fill(c.u), f.v.Fill(c.v);
      GuardedPlane out(4 * BytesPerPixel(c.layout), 4);
      RunKernel(k, f, out.Top(), out.Stride());
      // The expected bytes may span two pixels: the 4:2:2 cases list a whole group of 4 bytes, and
      // the loop below steps by that length.
      const size_t n = c.pixel.size();
      for (int r = 0; r < 4; ++r)
        for (int x = 0; x + int(n) <= out.RowBytes(); x += int(n))
          ASSERT_EQ(c.pixel, std::vector<uint8_t>(out.Row(r) + x, out.Row(r) + x + n))
              << "row " << r << " byte " << x;
    }
  }
}

// Y = 128 gives 112 * 9535 / 8192 = 130, whose remainder 2 makes the next pixel 132, then 134 and
// 136. 136 leaves no remainder, so the pattern repeats every four pixels. Green with 6 bits shows
// more steps: 130, 132, 134 and 136 shifted by two give 32, 33, 33 and 34.
TEST_F(OutputKernelTest, SixteenBitRowsCarryTheirRemainders) {
  // Every channel is 130 before the carry: 130, 132, 134, 136 -> top bits 16, 16, 16, 17.
  struct {
    CspPackedKernel fn;
    unsigned fields[4][3];  // R, G, B of pixels 0..3
    bool k565;
  } cases[] = {
      {Yv12ToRgb15_C, {{16, 16, 16}, {16, 16, 16}, {16, 16, 16}, {17, 17, 17}}, false},
      {Yv12ToRgb16_C, {{16, 32, 16}, {16, 33, 16}, {16, 33, 16}, {17, 34, 17}}, true},
      {Yv12ToRgb15Interlaced_C, {{16, 16, 16}, {16, 16, 16}, {16, 16, 16}, {17, 17, 17}}, false},
  };
  for (const auto& c : cases) {
    Yv12Frame f(12, 4);
    f.y.Fill(128), f.u.Fill(128), f.v.Fill(128);
    GuardedPlane out(24, 4);
    c.fn(out.Top(), out.Stride(), f.y.Top(), f.u.Top(), f.v.Top(), f.y.Stride(), f.u.Stride(),
         12, 4);
    for (int r = 0; r < 4; ++r) {
      for (int x = 0; x < 12; ++x) {
        unsigned w = out.Row(r)[2 * x] | out.Row(r)[2 * x + 1] << 8;
        unsigned R = c.k565 ? w >> 11 : (w >> 10) & 31, G = c.k565 ? (w >> 5) & 63 : (w >> 5) & 31;
        const unsigned* e = c.fields[x % 4];
        EXPECT_EQ(e[0], R) << "row " << r << " x " << x;
        EXPECT_EQ(e[1], G) << "row " << r << " x " << x;
        EXPECT_EQ(e[2], w & 31) << "row " << r << " x " << x;
        if (!c.k565) {
          // Fifteen-bit pixels leave the top bit clear.
          EXPECT_EQ(0u, w >> 15);
        }
      }
    }
  }
}

TEST_F(OutputKernelTest, ChromaRowsByScan) {
  Yv12Frame f(2, 8);
  f.y.Fill(100), f.v.Fill(128);
  // Each chroma row has its own U value, 10 to 40, so the output byte names the chroma row that
  // was read. Interlaced row 5 must show 40, as (5 / 4) * 2 + 1 = 3, where the plain kernels show
  // 30 from 5 / 2 = 2.
  for (int c = 0; c < 4; ++c) f.u.Row(c)[0] = uint8_t(10 * (c + 1));
  struct {
    CspPackedKernel fn;
    // U is the second byte of a YUY2 group and the first of a UYVY group.
    int offsetOfU;
    uint8_t rows[8];
  } cases[] = {
      {Yv12ToYuy2Interlaced_C, 1, {10, 20, 10, 20, 30, 40, 30, 40}},
      {Yv12ToUyvyInterlaced_C, 0, {10, 20, 10, 20, 30, 40, 30, 40}},
      {Yv12ToYuy2_C, 1, {10, 10, 20, 20, 30, 30, 40, 40}},
      {Yv12ToUyvy_C, 0, {10, 10, 20, 20, 30, 30, 40, 40}},
  };
  for (const auto& c : cases) {
    GuardedPlane out(4, 8);
    c.fn(out.Top(), out.Stride(), f.y.Top(), f.u.Top(), f.v.Top(), f.y.Stride(), f.u.Stride(),
         2, 8);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(c.rows[r], out.Row(r)[c.offsetOfU]) << "row " << r;
  }
}

TEST_F(OutputKernelTest, PlanarCopyTouchesExactlyThePlanes) {
  Rng rng(5);
  for (uint32_t flags : {0u, 0x01u, 0x03u}) {  // each process-wide copy routine
    imgtest::ScopedCpuFlags forced(flags);
    for (const Geometry& g : {Geometry{7, 5}, Geometry{1366, 4}, Geometry{2, 2}, Geometry{1, 3}}) {
      SCOPED_TRACE(testing::Message() << flags << " " << g.width << "x" << g.height);
      // The destination strides are chosen apart from the source's, so a copy that steps both
      // sides by one stride, or copies everything as a single block, puts rows in the wrong place.
      Yv12Frame src(g.width, g.height), dst(g.width, g.height, g.width + 40, g.width / 2 + 24);
      src.Random(rng);
      Yv12ToYv12_C(dst.y.Top(), dst.u.Top(), dst.v.Top(), dst.y.Stride(), dst.u.Stride(),
                   src.y.Top(), src.u.Top(), src.v.Top(), src.y.Stride(), src.u.Stride(),
                   g.width, g.height);
      EXPECT_TRUE(imgtest::SameBytes(src.y.Contents(), dst.y.Contents()));
      EXPECT_TRUE(imgtest::SameBytes(src.u.Contents(), dst.u.Contents()));
      EXPECT_TRUE(imgtest::SameBytes(src.v.Contents(), dst.v.Contents()));
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
  Yv12Frame src(8, 4), dst(8, 4);
  src.Random(rng);
  std::vector<uint8_t> before = dst.y.Contents();
  // Height 0 must copy nothing, although the pointers and strides are valid.
  Yv12ToYv12_C(dst.y.Top(), dst.u.Top(), dst.v.Top(), dst.y.Stride(), dst.u.Stride(), src.y.Top(),
               src.u.Top(), src.v.Top(), src.y.Stride(), src.u.Stride(), 8, 0);
  EXPECT_EQ(before, dst.y.Contents());
  EXPECT_TRUE(dst.GuardsIntact());
}

TEST_F(OutputKernelTest, PaletteRows) {
  uint8_t palette[1024];
  for (int i = 0; i < 1024; ++i) palette[i] = uint8_t(i * 7 + 3);
  // The 16-bit converters index the palette in steps of 2 bytes and the others in steps of 4, so
  // entry 5 sits at bytes 10 and 11 and entry 9 at 36 to 39. The two do not overlap.
  palette[2 * 5] = 0x12, palette[2 * 5 + 1] = 0x34;                 // 16-bit entry 5
  palette[4 * 9] = 10, palette[4 * 9 + 1] = 20, palette[4 * 9 + 2] = 30, palette[4 * 9 + 3] = 0;
  const uint8_t idx5[] = {5, 5}, idx9[] = {9, 9};
  // Byte order runs opposite ways in the two groups: the 16-bit Rgb forms swap the stored bytes
  // and the Bgr forms keep them, while at 24 and 32 bits the Rgb forms keep the order and the Bgr
  // forms reverse it.
  struct {
    const char* name;
    CspPaletteRow fn;
    const uint8_t* indices;
    std::vector<uint8_t> pixel;  // 0xEE: left as it was
  } cases[] = {
      {"Rgb15", Pal8RowToRgb15, idx5, {0x34, 0x12}}, {"Rgb16", Pal8RowToRgb16, idx5, {0x34, 0x12}},
      {"Bgr15", Pal8RowToBgr15, idx5, {0x12, 0x34}}, {"Bgr16", Pal8RowToBgr16, idx5, {0x12, 0x34}},
      {"Rgb24", Pal8RowToRgb24, idx9, {10, 20, 30}}, {"Bgr24", Pal8RowToBgr24, idx9, {30, 20, 10}},
      {"Rgb32", Pal8RowToRgb32, idx9, {10, 20, 30, 0xEE}},
      {"Bgr32", Pal8RowToBgr32, idx9, {30, 20, 10, 0xEE}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> dst(16, 0xEE);
    c.fn(c.indices, dst.data(), 2, palette);
    const size_t n = c.pixel.size();
    std::vector<uint8_t> want(c.pixel);
    want.insert(want.end(), c.pixel.begin(), c.pixel.end());
    // Two pixels are converted into 16 bytes, so the 0xEE tail shows a converter that writes past
    // its count. The 32-bit forms must also leave the fourth byte of each pixel alone.
    want.resize(16, 0xEE);
    EXPECT_EQ(want, dst) << c.name << " (" << n << " bytes a pixel)";
    std::vector<uint8_t> untouched(16, 0xEE);
    // A count of 0 must write nothing, not even one pixel.
    c.fn(c.indices, untouched.data(), 0, palette);
    EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), untouched) << c.name;
  }

  // Every index reads its own entry.
  uint8_t all[256];
  // The indices run downwards, so output pixel i must come from entry 255 - i; using the position
  // in place of the index would read entry i.
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(255 - i);
  std::vector<uint8_t> out(256 * 3);
  Pal8RowToBgr24(all, out.data(), 256, palette);
  for (int i = 0; i < 256; ++i) {
    const uint8_t* e = palette + 4 * (255 - i);
    ASSERT_EQ(e[2], out[3 * i]) << i;
    ASSERT_EQ(e[1], out[3 * i + 1]) << i;
    ASSERT_EQ(e[0], out[3 * i + 2]) << i;
  }
}

// libyuv as an outside reference on random frames: the RGB kernels within -3..+2 per channel,
// the packed 4:2:2 ones exact.
TEST_F(OutputKernelTest, AgreesWithLibyuv) {
  struct {
    const char* name;
    CspPackedKernel fn;
    uint32_t csp;
    int bpp;
    // These bound the kernel's byte minus libyuv's, and 0, 0 demands equality.
    int lo, hi;
    int alphaByte;  // -1: none; where libyuv writes 255 and the kernel 0
  } cases[] = {
      {"Rgb32", Yv12ToRgb32_C, CSP_RGB32, 4, -3, 2, 3},
      {"Rgb24", Yv12ToRgb24_C, CSP_RGB24, 3, -3, 2, -1},
      {"Abgr", Yv12ToAbgr_C, CSP_ABGR, 4, -3, 2, 0},
      {"Rgba", Yv12ToRgba_C, CSP_RGBA, 4, -3, 2, 3},
      {"Yuy2", Yv12ToYuy2_C, CSP_YUY2, 2, 0, 0, -1},
      {"Uyvy", Yv12ToUyvy_C, CSP_UYVY, 2, 0, 0, -1},
  };
  Rng rng(99);
  // The sizes are all even, so no chroma sample has to be repeated at the edge and only the
  // arithmetic is compared.
  for (const Geometry& g : {Geometry{1366, 16}, Geometry{64, 32}, Geometry{18, 6}}) {
    Yv12Frame f(g.width, g.height);
    f.Random(rng);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " " << g.width << "x" << g.height);
      GuardedPlane ours(g.width * c.bpp, g.height), ref(g.width * c.bpp, g.height);
      c.fn(ours.Top(), ours.Stride(), f.y.Top(), f.u.Top(), f.v.Top(), f.y.Stride(),
           f.u.Stride(), g.width, g.height);
      ASSERT_TRUE(imgtest::LibyuvI420ToPacked(c.csp, f.y.Top(), f.y.Stride(), f.u.Top(),
                                              f.v.Top(), f.u.Stride(), ref.Top(), ref.Stride(),
                                              g.width, g.height));
      int worstLo = 0, worstHi = 0;
      for (int r = 0; r < g.height; ++r) {
        for (int i = 0; i < ours.RowBytes(); ++i) {
          if (c.alphaByte >= 0 && i % c.bpp == c.alphaByte) {
            // This byte is left out of the difference, since 0 against libyuv's 255 would swamp
            // the colour bounds, but it is still held to 0.
            ASSERT_EQ(0, ours.Row(r)[i]);
            continue;
          }
          int d = int(ours.Row(r)[i]) - int(ref.Row(r)[i]);
          worstLo = std::min(worstLo, d), worstHi = std::max(worstHi, d);
        }
      }
      EXPECT_GE(worstLo, c.lo);
      EXPECT_LE(worstHi, c.hi);
    }
  }
}

}  // namespace
