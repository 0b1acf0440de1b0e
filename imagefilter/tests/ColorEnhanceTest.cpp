// Colour enhancement: the table's given rows and properties, and the walk over the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "imagefilter/ColorEnhance.h"
#include "imagefilter/TImageFilters.h"
#include "imagefilter/tests/TImageFilterTestUtil.h"

using namespace WImageFilter;
using filtertest::Frame420;
using filtertest::Header420;

namespace {

int T(int a, int b) { return ColorEnhanceTable()[a * 256 + b]; }

TEST(ColorEnhance, TableHasTheGivenRows) {
  const int bs[9] = {64, 96, 112, 120, 128, 136, 144, 160, 192};
  const struct {
    int a;
    int row[9];
  } rows[] = {
      {64, {64, 64, 63, 62, 62, 62, 63, 64, 64}},
      {96, {96, 91, 89, 88, 88, 88, 89, 92, 96}},
      {120, {120, 118, 118, 119, 121, 119, 118, 118, 120}},
      {124, {124, 123, 123, 124, 126, 124, 123, 123, 124}},
      {128, {128, 128, 128, 128, 127, 128, 128, 128, 128}},
      {132, {132, 133, 133, 132, 130, 133, 134, 133, 132}},
      {150, {150, 154, 157, 157, 157, 157, 156, 154, 150}},
      {160, {160, 164, 167, 168, 168, 168, 167, 164, 160}},
      {192, {192, 192, 193, 193, 193, 193, 193, 192, 192}},
  };
  for (const auto& r : rows)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.row[i], T(r.a, bs[i])) << "a " << r.a << " b " << bs[i];
}

TEST(ColorEnhance, TableProperties) {
  int largest = 0;
  for (int b = 0; b < 256; ++b)
    for (int a = 0; a < 256; ++a) {
      const int d = T(a, b) - a;
      if (a < 58 || a > 196 || b < 67 || b > 187) {
        ASSERT_EQ(0, d) << a << "," << b;
      }
      if (a > 0) {
        ASSERT_GE(T(a, b), T(a - 1, b)) << "not monotone at " << a << "," << b;
      }
      largest = std::max(largest, std::abs(d));
    }
  EXPECT_EQ(8, largest);
  EXPECT_EQ(165 + 8, T(165, 127));
  EXPECT_EQ(127, T(128, 128));
  // Along b = 128: near-neutral values move toward 127 by 1 or 2, three values stay, the rest
  // moves away from 128 by 1 to 8.
  for (int a = 58; a <= 196; ++a) {
    SCOPED_TRACE(a);
    const int t = T(a, 128);
    if (a == 118 || a == 127 || a == 136) {
      EXPECT_EQ(a, t);
    } else if (a >= 119 && a <= 135) {
      const int toward = a < 127 ? t - a : a - t;
      EXPECT_TRUE(toward == 1 || toward == 2) << t;
    } else {
      const int away = a < 128 ? a - t : t - a;
      EXPECT_TRUE(away >= 1 && away <= 8) << t;
    }
  }
}

TEST(ColorEnhance, ProcessMapsEveryChromaPair) {
  struct Case {
    const char* fourcc;
    uint8_t c1, c2;         // first and second chroma plane in memory
    uint8_t want1, want2;
  };
  const Case cases[] = {
      {"I420", 128, 128, 127, 127},  // grey
      {"I420", 96, 128, 88, 128},    // U first
      {"IYUV", 64, 64, 64, 64},
      {"YV12", 128, 96, 128, 88},    // V first: the pair is still U = 96, V = 128
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fourcc);
    Frame420 f(10, 6);
    f.Fill(50, c.c1, c.c2);
    BITMAPINFOHEADER h = Header420(10, 6, c.fourcc);
    CColorEnhancement e;
    ASSERT_EQ(1, e.SetFormat(&h));
    e.Process(f.Data(), f.Size(), f.stride);
    EXPECT_EQ(50, f.Y(5)[9]);
    EXPECT_EQ(c.want1, f.C1(0)[0]);
    EXPECT_EQ(c.want1, f.C1(2)[4]);
    EXPECT_EQ(c.want2, f.C2(0)[0]);
    EXPECT_EQ(c.want2, f.C2(2)[4]);
    EXPECT_TRUE(f.GuardsIntact());
  }
}

TEST(ColorEnhance, RefusesOtherFormatsAndFramesTooSmall) {
  CColorEnhancement e;
  BITMAPINFOHEADER yuy2 = Header420(8, 4, "YUY2");
  EXPECT_EQ(0, e.SetFormat(&yuy2));
  Frame420 f(8, 4);
  f.Fill(1, 128, 128);
  const std::vector<uint8_t> before = f.Bytes();
  e.Process(f.Data(), f.Size(), f.stride);  // no format yet
  EXPECT_EQ(before, f.Bytes());
  BITMAPINFOHEADER h = Header420(8, 4);
  ASSERT_EQ(1, e.SetFormat(&h));
  // A stride wider than the frame puts the chroma runs past its end: nothing is touched.
  e.Process(f.Data(), f.Size(), 16);
  EXPECT_EQ(before, f.Bytes());
  EXPECT_TRUE(f.GuardsIntact());
}

}  // namespace
