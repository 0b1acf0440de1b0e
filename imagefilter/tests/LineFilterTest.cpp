// Line filter: which rows are rebuilt, what they become, and what stays.
#include <gtest/gtest.h>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/LineFilter.h"
#include "imagefilter/TImageFilters.h"
#include "imagefilter/tests/TImageFilterTestUtil.h"

using namespace WImageFilter;
using imgtest::GuardedBuffer;
using imgtest::Rng;

namespace {

// Independent statement of the rule: odd rows 1 .. 2 * (height / 2 - 3) + 1 averaged.
std::vector<uint8_t> Expected(std::vector<uint8_t> v, int width, int height) {
  // Frames under 4 bytes wide or 6 rows high come back unchanged. At height 5 the loop's own
  // limit, 5 / 2 - 3 = -1, would admit no row either.
  if (width < 4 || height < 6) return v;
  // The rows read are even and the rows written are odd, so one average never feeds another and
  // working in place is sound. Height 10 gives 10 / 2 - 3 = 2, hence rows 1, 3 and 5, while 7 and
  // 9 stay.
  for (int r = 1; r + 1 < height && (r - 1) / 2 <= height / 2 - 3; r += 2)
    for (int x = 0; x < width; ++x)
      v[size_t(r) * width + x] =
          uint8_t((v[size_t(r - 1) * width + x] + v[size_t(r + 1) * width + x]) / 2);
  return v;
}

// Reports a row when at least one byte differs, so a row rebuilt to identical bytes would not be
// listed. b must be at least as long as a.
std::vector<int> ChangedRows(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             int width) {
  std::vector<int> rows;
  for (size_t r = 0; r * width < a.size(); ++r)
    if (memcmp(&a[r * width], &b[r * width], size_t(width))) rows.push_back(int(r));
  return rows;
}

TEST(LineFilter, RebuildsOddRowsExceptTheLastTwo) {
  struct Case {
    int width, height;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {8, 6, {1}}, {8, 8, {1, 3}}, {12, 7, {1}}, {16, 10, {1, 3, 5}}, {8, 5, {}}, {3, 12, {}},
  };
  // The mask drops MMX where the processor lacks it; the second pass then repeats the first with
  // flags 0.
  for (uint32_t flags : {0u, uint32_t(IMG_CPU_MMX)}) {
    imgtest::ScopedCpuFlags cpu(flags & DetectCpuFlags());
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " flags " << flags);
      // Neighbouring rows differ everywhere, so every rebuilt row shows.
      std::vector<uint8_t> src(size_t(c.width) * c.height);
      // Even rows hold 200 to 249 and odd rows 0, so an average is at least 200 and cannot equal
      // the 0 it replaces.
      for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i / c.width) % 2 ? 0 : 200 + i % 50);
      GuardedBuffer plane(src.size());
      memcpy(plane.Data(), src.data(), src.size());
      LineFilterPlane(plane.Data(), c.width, c.height);
      std::vector<uint8_t> got(plane.Data(), plane.Data() + src.size());
      EXPECT_EQ(c.rows, ChangedRows(src, got, c.width));
      EXPECT_TRUE(imgtest::SameBytes(Expected(src, c.width, c.height), got));
      EXPECT_TRUE(plane.GuardsIntact());
    }
  }
}

TEST(LineFilter, AveragesRoundingDownOverTheWholeRow) {
  // 6 rows of width 10: two bytes past the last group of 4 are averaged as well.
  const int w = 10, h = 6;
  std::vector<uint8_t> v(w * h, 0);
  for (int x = 0; x < w; ++x) {
    // The neighbours sum to 50x + 1, which is odd, so rounding up would show: x = 9 gives (225 +
    // 226) / 2 = 225. Results are multiples of 25, so a 77 left in row 1 fails too.
    v[x] = uint8_t(x * 25);
    v[2 * w + x] = uint8_t(x * 25 + 1);
    v[w + x] = 77;
  }
  LineFilterPlane(v.data(), w, h);
  for (int x = 0; x < w; ++x) EXPECT_EQ((x * 50 + 1) / 2, v[w + x]) << x;
}

TEST(LineFilter, YUV420FilterEveryPlaneAndPackedUsesTheByteRow) {
  const int w = 16, h = 12;
  Rng rng(3);
  const size_t size = size_t(w) * h * 3 / 2;
  std::vector<uint8_t> src(size);
  rng.Fill(src.data(), size);
  GuardedBuffer frame(size);
  memcpy(frame.Data(), src.data(), size);
  TImage_LineFilter_ProcessYUV420(frame.Data(), w, h);
  std::vector<uint8_t> want = src;
  std::vector<uint8_t> y(src.begin(), src.begin() + w * h);
  // The planes follow one another: 192 bytes of Y, then 48 of U and 48 of V. The chroma planes are
  // 8 by 6, the lowest height that is filtered, so only their row 1 changes.
  std::vector<uint8_t> u(src.begin() + w * h, src.begin() + w * h * 5 / 4);
  std::vector<uint8_t> v(src.begin() + w * h * 5 / 4, src.end());
  y = Expected(y, w, h);
  u = Expected(u, w / 2, h / 2);
  v = Expected(v, w / 2, h / 2);
  want.assign(y.begin(), y.end());
  want.insert(want.end(), u.begin(), u.end());
  want.insert(want.end(), v.begin(), v.end());
  EXPECT_TRUE(imgtest::SameBytes(want, std::vector<uint8_t>(frame.Data(), frame.Data() + size)));
  EXPECT_TRUE(frame.GuardsIntact());

  // RGB24 at width 5: rows of 15 bytes.
  std::vector<uint8_t> packed(15 * 8);
  rng.Fill(packed.data(), packed.size());
  GuardedBuffer pb(packed.size());
  memcpy(pb.Data(), packed.data(), packed.size());
  TImage_LineFilter_Process(pb.Data(), 5, 8, 24);
  // Expected takes the row length in bytes, 15 rather than 5, so a byte is averaged with the same
  // colour channel above and below.
  EXPECT_TRUE(imgtest::SameBytes(Expected(packed, 15, 8),
                                 std::vector<uint8_t>(pb.Data(), pb.Data() + packed.size())));
  EXPECT_TRUE(pb.GuardsIntact());
}

}  // namespace
