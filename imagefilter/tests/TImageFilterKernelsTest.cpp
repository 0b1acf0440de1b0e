// The vector row kernels against their portable forms, and the blend rules on hand-picked bytes.
#include <gtest/gtest.h>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/TImageFilterKernels.h"
#include "imagefilter/tests/TestFrames.h"

using namespace WImageFilter;
using imgtest::GuardedBuffer;
using imgtest::Rng;

namespace {

// Feeds identical random rows to the plain and Mmx form of four row kernels and requires
// byte-equal output, then checks the plain blends against values worked out by hand. Both outputs
// live in guarded buffers, so a write outside the row is caught as well. The lengths fall on and
// around multiples of eight, where a vector loop hands over to its leftover columns, and 0 must
// write nothing.
const int kCounts[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 64, 77};

bool HaveMmx() { return (DetectCpuFlags() & IMG_CPU_MMX) != 0; }

TEST(TImageFilterKernels, TableFollowsMmxFlag) {
  EXPECT_EQ(&SelectFilterKernels(0), &kFilterKernelsPlain);
  EXPECT_EQ(&SelectFilterKernels(IMG_CPU_SSE2 | IMG_CPU_TSC), &kFilterKernelsPlain);
  EXPECT_EQ(&SelectFilterKernels(IMG_CPU_MMX), &kFilterKernelsMmx);
}

TEST(TImageFilterKernels, VectorFormsMatchPortableForms) {
  // The Mmx forms are called by name here, not through the selected table, so the processor itself
  // must be asked first.
  if (!HaveMmx()) GTEST_SKIP() << "no MMX";
  Rng rng(7);
  for (int n : kCounts) {
    SCOPED_TRACE(n);
    // The spare element keeps data() pointing at real storage when n is 0.
    std::vector<uint8_t> a(n + 1), b(n + 1), t(n + 1), o(n + 1), p(n + 1);
    std::vector<uint16_t> s0(n + 1), s1(n + 1), s2(n + 1);
    rng.Fill(a.data(), n);
    rng.Fill(b.data(), n);
    rng.Fill(t.data(), n);
    rng.Fill(o.data(), n);
    rng.Fill(p.data(), n);
    for (int i = 0; i < n; ++i) {
      // 765 is 3 x 255, the largest sum three bytes can give, so the values cover 0 to 765.
      s0[i] = uint16_t(rng.Next() % 766);
      s1[i] = uint16_t(rng.Next() % 766);
      s2[i] = uint16_t(rng.Next() % 766);
    }
    GuardedBuffer want(n), got(n);

    UnsharpRowPlain(s0.data(), s1.data(), s2.data(), a.data(), want.Data(), n, 62);
    UnsharpRowMmx(s0.data(), s1.data(), s2.data(), a.data(), got.Data(), n, 62);
    EXPECT_EQ(0, memcmp(want.Data(), got.Data(), n)) << "unsharp";

    AverageRowPlain(a.data(), b.data(), want.Data(), n);
    AverageRowMmx(a.data(), b.data(), got.Data(), n);
    EXPECT_EQ(0, memcmp(want.Data(), got.Data(), n)) << "average";

    // The blend kernels change their first argument in place, so both copies must start from the
    // same p.
    memcpy(want.Data(), p.data(), n);
    memcpy(got.Data(), p.data(), n);
    BlendLumaRowPlain(want.Data(), t.data(), o.data(), n);
    BlendLumaRowMmx(got.Data(), t.data(), o.data(), n);
    EXPECT_EQ(0, memcmp(want.Data(), got.Data(), n)) << "luma blend";

    // Chroma outlines are quarter sums over 8, so never above 127.
    for (int i = 0; i < n; ++i) o[i] &= 0x7F;
    memcpy(want.Data(), p.data(), n);
    memcpy(got.Data(), p.data(), n);
    BlendChromaRowPlain(want.Data(), t.data(), o.data(), n);
    BlendChromaRowMmx(got.Data(), t.data(), o.data(), n);
    EXPECT_EQ(0, memcmp(want.Data(), got.Data(), n)) << "chroma blend";

    EXPECT_TRUE(want.GuardsIntact());
    EXPECT_TRUE(got.GuardsIntact());
  }
}

TEST(TImageFilterKernels, BlendRules) {
  // The chroma result depends on whether a column falls in a group of eight or in the remainder,
  // hence two expected values.
  struct Case {
    uint8_t p, text, outline, luma, chromaGrouped, chromaTail;
  };
  const Case cases[] = {
      // luma: min(255, max(0, p - o) + t); chroma: c = p - 128 pulled toward 0 by o, plus t.
      {200, 50, 100, 150, 178, 178},   // c = 72 pulled down to 0
      {30, 10, 50, 10, 90, 90},        // c = -98 + 50 = -48
      {250, 100, 0, 255, 94, 94},      // chroma wraps: (100 + 250) mod 256
      {100, 0, 40, 60, 127, 128},      // c = -28 pulled past 0: grouped columns stop at -1
      {128, 0xF6, 0, 255, 118, 118},   // chroma text -10 around the centre
      {127, 0, 0, 127, 127, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << int(c.p) << " t " << int(c.text) << " o "
                                    << int(c.outline));
    uint8_t row[8], text[8], outline[8];
    memset(row, c.p, 8);
    memset(text, c.text, 8);
    memset(outline, c.outline, 8);
    BlendLumaRowPlain(row, text, outline, 1);
    EXPECT_EQ(c.luma, row[0]);
    // The luma blend has overwritten row[0], so the input is laid out again before each chroma
    // run.
    memset(row, c.p, 8);
    BlendChromaRowPlain(row, text, outline, 8);
    EXPECT_EQ(c.chromaGrouped, row[0]);
    EXPECT_EQ(c.chromaGrouped, row[7]);
    memset(row, c.p, 8);
    // Seven columns never complete a group of eight, so row[0] now follows the tail rule: p 100
    // with o 40 gives 128 here and 127 above.
    BlendChromaRowPlain(row, text, outline, 7);
    EXPECT_EQ(c.chromaTail, row[0]);
  }
}

}  // namespace
