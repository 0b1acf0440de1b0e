// The repacking converters: per-pixel rules of the RGB family, the planar/packed YUV members,
// and the table that InitRepackKernels fills.
#include <gtest/gtest.h>

#include "imagefilter/convert/OutputKernels.h"
#include "imagefilter/convert/RepackKernels.h"
#include "imagefilter/tests/PageGuard.h"
#include "imagefilter/tests/TestFrames.h"

using imgtest::GuardPageWatch;
using imgtest::GuardedBuffer;
using imgtest::PageGuardedBuffer;
using imgtest::Rng;

namespace {

std::vector<uint8_t> Repacked(RepackRgbFn fn, const std::vector<uint8_t>& in, size_t outBytes,
                         uint8_t fill = 0xEE) {
  GuardedBuffer out(outBytes);
  memset(out.Data(), fill, outBytes);
  fn(in.data(), out.Data(), int(in.size()));
  EXPECT_TRUE(out.GuardsIntact());
  return std::vector<uint8_t>(out.Data(), out.Data() + outBytes);
}

std::vector<uint8_t> Word(uint16_t w) { return {uint8_t(w), uint8_t(w >> 8)}; }

TEST(SecondKernelRepack, RgbPixelRules) {
  struct Case {
    const char* name;
    RepackRgbFn fn;
    std::vector<uint8_t> in, out;
  };
  const Case cases[] = {
      {"15->16 white", Rgb15ToRgb16, Word(0x7FFF), Word(31 | (62 << 5) | (31 << 11))},
      {"15->16 top bit", Rgb15ToRgb16, Word(0x8000), Word(0)},
      {"15->16 fields", Rgb15ToRgb16, Word((3 << 10) | (5 << 5) | 7), Word((3 << 11) | (10 << 5) | 7)},
      {"16->15 white", Rgb16ToRgb15, Word(0xFFFF), Word(0x7FFF)},
      {"16->15 green low bit", Rgb16ToRgb15, Word(3 << 5), Word(1 << 5)},
      {"16->24", Rgb16ToRgb24, Word(0xFFFF), {248, 252, 248}},
      {"16->32", Rgb16ToRgb32, Word(0xF800), {0, 0, 248, 0}},
      {"15->24", Rgb15ToRgb24, Word(1 << 10), {0, 0, 8}},
      {"15->32", Rgb15ToRgb32, Word(0x7FFF), {248, 248, 248, 0}},
      {"24->16 white", Rgb24ToRgb16, {255, 255, 255}, Word(0xFFFF)},
      {"24->16 low bits", Rgb24ToRgb16, {7, 3, 7}, Word(0)},
      {"24->15", Rgb24ToRgb15, {0x10, 0x20, 0x40}, Word(0x2082)},
      {"24->32", Rgb24ToRgb32, {1, 2, 3}, {1, 2, 3, 0}},
      {"24->bgr15", Rgb24ToBgr15, {0x10, 0x20, 0x40}, Word(8 | (4 << 5) | (2 << 10))},
      {"24->bgr16", Rgb24ToBgr16, {0xF8, 0, 0}, Word(0xF800)},
      {"24->bgr24", Rgb24ToBgr24, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {"24->bgr32", Rgb24ToBgr32, {1, 2, 3}, {3, 2, 1, 0}},
      {"32->15", Rgb32ToRgb15, {0x10, 0x20, 0x40, 0xFF}, Word(0x2082)},
      {"32->16", Rgb32ToRgb16, {0xFF, 0xFF, 0xFF, 0}, Word(0xFFFF)},
      {"32->24", Rgb32ToRgb24, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
      {"32->bgr15", Rgb32ToBgr15, {0x10, 0x20, 0x40, 9}, Word(8 | (4 << 5) | (2 << 10))},
      {"32->bgr16", Rgb32ToBgr16, {0, 0, 0xF8, 9}, Word(31)},
      {"32->bgr24", Rgb32ToBgr24, {1, 2, 3, 4}, {3, 2, 1}},
      {"32->bgr32 keeps byte 3", Rgb32ToBgr32, {1, 2, 3, 4}, {3, 2, 1, 0xEE}},
      {"15->bgr15", Rgb15ToBgr15, Word(0x8000 | (1 << 10) | 2), Word((2 << 10) | 1)},
      {"15->bgr16", Rgb15ToBgr16, Word((1 << 10) | (3 << 5) | 2), Word(1 | (6 << 5) | (2 << 11))},
      {"15->bgr24", Rgb15ToBgr24, Word(1 << 10), {8, 0, 0}},
      {"15->bgr32", Rgb15ToBgr32, Word(1), {0, 0, 8, 0}},
      {"16->bgr15", Rgb16ToBgr15, Word((1 << 11) | (6 << 5) | 2), Word(1 | (3 << 5) | (2 << 10))},
      {"16->bgr16", Rgb16ToBgr16, Word((1 << 11) | (6 << 5) | 2), Word(2 << 11 | (6 << 5) | 1)},
      {"16->bgr24", Rgb16ToBgr24, Word(1 << 11), {8, 0, 0}},
      {"16->bgr32", Rgb16ToBgr32, Word(1 << 5), {0, 4, 0, 0}},
      {"8->bgr8 white", Rgb8ToBgr8, {0xFF}, {0xFE}},
      {"8->bgr8 bit 2", Rgb8ToBgr8, {0x04}, {0x00}},
      {"8->bgr8 fields", Rgb8ToBgr8, {0x41, 0x80}, {0x42, 0x04}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, Repacked(c.fn, c.in, c.out.size())) << c.name;
}

TEST(SecondKernelRepack, TableHoldsThePortableFunctions) {
  InitRepackKernels();
  InitRepackKernels();
  const RepackKernelTable& t = RepackKernels;
  EXPECT_EQ(&Rgb15ToRgb16, t.Rgb15ToRgb16);
  EXPECT_EQ(&Rgb24ToBgr24, t.Rgb24ToBgr24);
  EXPECT_EQ(&Rgb32ToBgr32, t.Rgb32ToBgr32);
  EXPECT_EQ(&PlanarDouble, t.PlanarDouble);
  EXPECT_EQ(&Yuv420ToVyuy, t.Yuv420ToVyuy);
  EXPECT_EQ(&Yuv422ToYuy2, t.Yuv422ToYuy2);
  EXPECT_EQ(&Yvu9ToYuy2, t.Yvu9ToYuy2);
  const void* const* slots = reinterpret_cast<const void* const*>(&t);
  for (int i = 0; i < 29; ++i) EXPECT_NE(nullptr, slots[i]) << i;
}

TEST(SecondKernelRepack, PlanarDouble) {
  uint8_t one = 77, out1[4];
  PlanarDouble(&one, out1, 1, 1, 1, 2);
  for (uint8_t v : out1) EXPECT_EQ(77, v);

  const uint8_t two[2] = {0, 100};
  uint8_t out2[8];
  PlanarDouble(two, out2, 2, 1, 2, 4);
  const uint8_t want2[8] = {0, 25, 75, 100, 0, 25, 75, 100};
  EXPECT_EQ(0, memcmp(want2, out2, 8));

  // Inner rows mix each sample 3 : 1 with its diagonal neighbour in the other source row.
  const uint8_t src[2][2] = {{0, 40}, {80, 120}};
  uint8_t out[4][4];
  PlanarDouble(&src[0][0], &out[0][0], 2, 2, 2, 4);
  const uint8_t want[4][4] = {
      {0, 10, 30, 40},
      {(3 * 0 + 80) >> 2, (3 * 0 + 120) >> 2, (3 * 40 + 80) >> 2, (3 * 40 + 120) >> 2},
      {(0 + 3 * 80) >> 2, (40 + 3 * 80) >> 2, (0 + 3 * 120) >> 2, (40 + 3 * 120) >> 2},
      {80, 90, 110, 120},
  };
  EXPECT_EQ(0, memcmp(want, out, 16));
}

TEST(SecondKernelRepack, PackedFromPlanes) {
  // 4 x 4 luma, chroma 2 x 2: rows 0 and 1 share chroma row 0 for 4:2:0; 4:2:2 moves on each row.
  uint8_t Y[16], U[4] = {10, 11, 12, 13}, V[4] = {20, 21, 22, 23};
  for (int i = 0; i < 16; ++i) Y[i] = uint8_t(100 + i);
  uint8_t out[4][8];
  Yuv420ToYuy2(Y, U, V, &out[0][0], 4, 4, 4, 2, 8);
  const uint8_t row1[8] = {104, 10, 105, 20, 106, 11, 107, 21};
  const uint8_t row2[8] = {108, 12, 109, 22, 110, 13, 111, 23};
  EXPECT_EQ(0, memcmp(row1, out[1], 8));
  EXPECT_EQ(0, memcmp(row2, out[2], 8));
  Yuv420ToUyvy(Y, U, V, &out[0][0], 4, 4, 4, 2, 8);
  const uint8_t uyvy[8] = {10, 100, 20, 101, 11, 102, 21, 103};
  EXPECT_EQ(0, memcmp(uyvy, out[0], 8));
  Yuv420ToYvyu(Y, U, V, &out[0][0], 4, 4, 4, 2, 8);
  const uint8_t yvyu[8] = {100, 20, 101, 10, 102, 21, 103, 11};
  EXPECT_EQ(0, memcmp(yvyu, out[0], 8));
  Yuv420ToVyuy(Y, U, V, &out[0][0], 4, 4, 4, 2, 8);
  const uint8_t vyuy[8] = {20, 100, 10, 101, 21, 102, 11, 103};
  EXPECT_EQ(0, memcmp(vyuy, out[0], 8));
  Yuv422ToYuy2(Y, U, V, &out[0][0], 4, 2, 4, 2, 8);
  const uint8_t r422[8] = {104, 12, 105, 22, 106, 13, 107, 23};
  EXPECT_EQ(0, memcmp(r422, out[1], 8));
}

TEST(SecondKernelRepack, Yuv420ToYuy2MatchesTheEngineKernel) {
  const int w = 22, h = 10;
  Rng rng(12);
  std::vector<uint8_t> y(w * h), u(w / 2 * h / 2), v(w / 2 * h / 2);
  rng.Fill(y.data(), y.size());
  rng.Fill(u.data(), u.size());
  rng.Fill(v.data(), v.size());
  GuardedBuffer mine(w * 2 * h), engine(w * 2 * h);
  Yuv420ToYuy2(y.data(), u.data(), v.data(), mine.Data(), w, h, w, w / 2, w * 2);
  Yv12ToYuy2_C(engine.Data(), w * 2, y.data(), u.data(), v.data(), w, w / 2, w, h);
  EXPECT_EQ(0, memcmp(mine.Data(), engine.Data(), w * 2 * h));
  EXPECT_TRUE(mine.GuardsIntact());
}

TEST(SecondKernelRepack, ToYv12BySampling) {
  // RGB24 4 x 2: chroma from the left pixel of each pair in the top row only.
  const uint8_t red[3] = {0, 0, 255}, white[3] = {255, 255, 255};
  uint8_t rgb[2][12];
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 4; ++x) memcpy(&rgb[r][3 * x], x == 0 && r == 0 ? red : white, 3);
  uint8_t Y[2][4], U[2], V[2];
  Rgb24ToYv12TopLeft(&rgb[0][0], &Y[0][0], U, V, 4, 2, 4, 2, 12);
  EXPECT_EQ(81, Y[0][0]);
  EXPECT_EQ(91, U[0]);
  EXPECT_EQ(239, V[0]);
  EXPECT_EQ(235, Y[0][1]);  // white: 220 + 16 - 1 from the shifts
  EXPECT_EQ(235, Y[1][0]);
  EXPECT_EQ(((112 * 255 - 73 * 255 - 37 * 255) >> 8) + 128, U[1]);

  const uint8_t yuy2[2][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
  Yuy2ToYv12TopLine(&yuy2[0][0], &Y[0][0], U, V, 4, 2, 4, 2, 8);
  const uint8_t wantY[2][4] = {{1, 3, 5, 7}, {9, 11, 13, 15}};
  EXPECT_EQ(0, memcmp(wantY, Y, 8));
  EXPECT_EQ(2, U[0]);
  EXPECT_EQ(6, U[1]);
  EXPECT_EQ(4, V[0]);
  EXPECT_EQ(8, V[1]);
}

TEST(SecondKernelRepack, InterleaveAndYvu9) {
  const uint8_t a[2][3] = {{1, 2, 3}, {4, 5, 6}}, b[2][3] = {{11, 12, 13}, {14, 15, 16}};
  uint8_t out[2][8];
  memset(out, 0xEE, sizeof(out));
  InterleaveBytes(&a[0][0], &b[0][0], &out[0][0], 3, 2, 3, 3, 8);
  const uint8_t want[2][8] = {{1, 11, 2, 12, 3, 13, 0xEE, 0xEE}, {4, 14, 5, 15, 6, 16, 0xEE, 0xEE}};
  EXPECT_EQ(0, memcmp(want, out, sizeof(out)));

  // Chroma of YVU9 repeated: an 8 x 8 frame has 2 x 2 chroma, YV12 4 x 4; output rows from
  // source rows 0, 0, 1, 1, bytes doubled.
  const uint8_t c1[2][2] = {{1, 2}, {3, 4}}, c2[2][2] = {{5, 6}, {7, 8}};
  uint8_t d1[4][4], d2[4][4];
  Yvu9ChromaToYv12(&c1[0][0], &c2[0][0], &d1[0][0], &d2[0][0], 8, 8, 2, 2, 4, 4);
  const uint8_t w1[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  const uint8_t w2[4][4] = {{5, 5, 6, 6}, {5, 5, 6, 6}, {7, 7, 8, 8}, {7, 7, 8, 8}};
  EXPECT_EQ(0, memcmp(w1, d1, 16));
  EXPECT_EQ(0, memcmp(w2, d2, 16));

  // YVU9 to YUY2: a 4 x 8 frame, one chroma byte per row of chroma, chroma row y / 4.
  uint8_t Y[8][4], U[2] = {50, 51}, V[2] = {60, 61};
  for (int i = 0; i < 32; ++i) (&Y[0][0])[i] = uint8_t(i);
  uint8_t p[8][8];
  Yvu9ToYuy2(&Y[0][0], U, V, &p[0][0], 4, 8, 4, 1, 1, 8);
  const uint8_t row0[8] = {0, 50, 1, 60, 2, 50, 3, 60};
  const uint8_t row3[8] = {12, 50, 13, 60, 14, 50, 15, 60};
  const uint8_t row4[8] = {16, 51, 17, 61, 18, 51, 19, 61};
  EXPECT_EQ(0, memcmp(row0, p[0], 8));
  EXPECT_EQ(0, memcmp(row3, p[3], 8));
  EXPECT_EQ(0, memcmp(row4, p[4], 8));
}

// Frame sizes: odd heights, widths off the chroma groups, planes of one row or none.
struct FrameSize {
  int w, h;
};
const FrameSize kOddSizes[] = {{2, 3}, {16, 5}, {17, 7}, {16, 8}, {18, 10}, {6, 2}, {4, 1}};

// One plane of rowBytes x rows, its own allocation, rows packed at stride rowBytes.
struct Plane {
  Plane(int rowBytes, int rows, bool flushEnd)
      : stride(rowBytes), buf(size_t(rowBytes) * size_t(rows), flushEnd) {
    memset(buf.Data(), 0x55, buf.Size());
  }
  int stride;
  PageGuardedBuffer buf;
};

// The planar kernels at the real geometry of their formats, each plane flush against an
// inaccessible page after it (and in a second run before it): nothing is read or written
// outside a plane.
TEST(SecondKernelRepack, PlanarKernelsStayInsideTheirPlanes) {
  const PlanarToPackedFn to422[] = {Yuv420ToYuy2, Yuv420ToYvyu, Yuv420ToUyvy, Yuv420ToVyuy,
                                    Yuv422ToYuy2};
  for (const FrameSize& sz : kOddSizes)
    for (int flushEnd = 0; flushEnd < 2; ++flushEnd) {
      const int w = sz.w, h = sz.h;
      SCOPED_TRACE(testing::Message() << w << "x" << h << (flushEnd ? " end" : " start"));
      for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const int chromaRows = k == 4 ? h : h / 2;
        Plane y(w, h, flushEnd), u(w / 2, chromaRows, flushEnd), v(w / 2, chromaRows, flushEnd),
            d(w / 2 * 4, h, flushEnd);
        GuardPageWatch watch({&y.buf, &u.buf, &v.buf, &d.buf});
        to422[k](y.buf.Data(), u.buf.Data(), v.buf.Data(), d.buf.Data(), w, h, y.stride,
                 u.stride, d.stride);
        EXPECT_EQ(0, watch.Count());
      }
      {
        // YVU9: chroma a quarter of the width and of the height.
        Plane y(w, h, flushEnd), u(w / 4, h / 4, flushEnd), v(w / 4, h / 4, flushEnd),
            d(w / 2 * 4, h, flushEnd);
        GuardPageWatch watch({&y.buf, &u.buf, &v.buf, &d.buf});
        Yvu9ToYuy2(y.buf.Data(), u.buf.Data(), v.buf.Data(), d.buf.Data(), w, h, y.stride,
                   u.stride, v.stride, d.stride);
        EXPECT_EQ(0, watch.Count()) << "Yvu9ToYuy2";
      }
      {
        Plane s1(w / 4, h / 4, flushEnd), s2(w / 4, h / 4, flushEnd), d1(w / 2, h / 2, flushEnd),
            d2(w / 2, h / 2, flushEnd);
        GuardPageWatch watch({&s1.buf, &s2.buf, &d1.buf, &d2.buf});
        Yvu9ChromaToYv12(s1.buf.Data(), s2.buf.Data(), d1.buf.Data(), d2.buf.Data(), w, h,
                         s1.stride, s2.stride, d1.stride, d2.stride);
        EXPECT_EQ(0, watch.Count()) << "Yvu9ChromaToYv12";
      }
    }
}

// Rows and columns past the last whole chroma row or sample reuse the last one; a plane
// without any chroma gives neutral chroma.
TEST(SecondKernelRepack, LastChromaServesTheRowsAndColumnsPastIt) {
  // 4:2:0 at 4 x 3: the last luma row has no chroma row of its own and takes row 0.
  const uint8_t Y[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  const uint8_t U[2] = {20, 21}, V[2] = {30, 31};
  uint8_t out[3][8];
  Yuv420ToYuy2(&Y[0][0], U, V, &out[0][0], 4, 3, 4, 2, 8);
  const uint8_t last[8] = {9, 20, 10, 30, 11, 21, 12, 31};
  EXPECT_EQ(0, memcmp(last, out[2], 8));
  Yuv420ToYuy2(&Y[0][0], U, V, &out[0][0], 4, 1, 4, 2, 8);  // no chroma row at all
  const uint8_t neutral[8] = {1, 128, 2, 128, 3, 128, 4, 128};
  EXPECT_EQ(0, memcmp(neutral, out[0], 8));
  // A count of luma rows a chroma row below 1 is taken as 1.
  uint8_t none[8];
  PlanarToYuy2(&Y[0][0], U, V, none, 4, 1, 4, 2, 8, 0);
  const uint8_t first[8] = {1, 20, 2, 30, 3, 21, 4, 31};
  EXPECT_EQ(0, memcmp(first, none, 8));

  // YVU9 at 6 x 5: one chroma sample of one row serves every pixel, rows 4 and columns 4, 5
  // included.
  uint8_t y9[5][6];
  for (int i = 0; i < 30; ++i) (&y9[0][0])[i] = uint8_t(i);
  const uint8_t u9 = 70, v9 = 80;
  uint8_t p[5][12];
  memset(p, 0xEE, sizeof(p));
  Yvu9ToYuy2(&y9[0][0], &u9, &v9, &p[0][0], 6, 5, 6, 1, 1, 12);
  const uint8_t row4[12] = {24, 70, 25, 80, 26, 70, 27, 80, 28, 70, 29, 80};
  EXPECT_EQ(0, memcmp(row4, p[4], 12));

  uint8_t d1[2][3], d2[2][3];
  Yvu9ChromaToYv12(&u9, &v9, &d1[0][0], &d2[0][0], 6, 5, 1, 1, 3, 3);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(70, (&d1[0][0])[i]) << i;
    EXPECT_EQ(80, (&d2[0][0])[i]) << i;
  }
}

}  // namespace
