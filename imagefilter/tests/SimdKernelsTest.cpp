/*
 * Runs the vector colour conversion kernels and plane copies on small guarded frames and checks
 * the bytes they produce. A table pairs each vector kernel with the portable one of its slot; both
 * get the same random source, and the two results are compared exactly or within a small
 * tolerance. Two further tests use uniform colours with fixed expected values, so an error shared
 * by both kernels of a pair would still show. The copies have no portable partner and are compared
 * with their source. The fixture fills the RGB/YUV tables before any kernel is called.
 */
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/InputKernels.h"
#include "imagefilter/convert/LookupTables.h"
#include "imagefilter/convert/OutputKernels.h"
#include "imagefilter/convert/SimdKernels.h"
#include "imagefilter/tests/TestFrames.h"

using imgtest::GuardedPlane;
using imgtest::Rng;
using imgtest::Yv12Frame;

namespace {

// One signature serves both directions: the packed buffer and its stride come first, then the
// three planes, luma stride, chroma stride, width and height. The input flag therefore decides
// which side is the source and which the destination.
struct Kernel {
  const char* name;
  CspPackedKernel vector, portable;
  int bytesPerPixel;
  bool input;  // packed to YV12
  bool exact;  // the same bytes as the portable kernel
  bool interlaced;
  uint32_t needs;  // ImgCpuFlags bits the processor must report
};
const Kernel kKernels[] = {
    {"Rgb24ToYv12_Mmx", Rgb24ToYv12_Mmx, Rgb24ToYv12_C, 3, true, true, false, IMG_CPU_MMX},
    {"Rgb32ToYv12_Mmx", Rgb32ToYv12_Mmx, Rgb32ToYv12_C, 4, true, true, false, IMG_CPU_MMX},
    {"Yuy2ToYv12_Mmx", Yuy2ToYv12_Mmx, Yuy2ToYv12_C, 2, true, true, false, IMG_CPU_MMX},
    {"UyvyToYv12_Mmx", UyvyToYv12_Mmx, UyvyToYv12_C, 2, true, true, false, IMG_CPU_MMX},
    {"Yuy2ToYv12_MmxExt", Yuy2ToYv12_MmxExt, Yuy2ToYv12_C, 2, true, true, false, IMG_CPU_MMXEXT},
    {"UyvyToYv12_MmxExt", UyvyToYv12_MmxExt, UyvyToYv12_C, 2, true, true, false, IMG_CPU_MMXEXT},
    {"Yuy2ToYv12_3DNow", Yuy2ToYv12_3DNow, Yuy2ToYv12_C, 2, true, true, false, IMG_CPU_3DNOW},
    {"UyvyToYv12_3DNow", UyvyToYv12_3DNow, UyvyToYv12_C, 2, true, true, false, IMG_CPU_3DNOW},
    {"Yv12ToRgb24_Mmx", Yv12ToRgb24_Mmx, Yv12ToRgb24_C, 3, false, false, false, IMG_CPU_MMX},
    {"Yv12ToRgb32_Mmx", Yv12ToRgb32_Mmx, Yv12ToRgb32_C, 4, false, false, false, IMG_CPU_MMX},
    {"Yv12ToYuy2_Mmx", Yv12ToYuy2_Mmx, Yv12ToYuy2_C, 2, false, true, false, IMG_CPU_MMX},
    {"Yv12ToUyvy_Mmx", Yv12ToUyvy_Mmx, Yv12ToUyvy_C, 2, false, true, false, IMG_CPU_MMX},
    {"Yv12ToYuy2Interlaced_Mmx", Yv12ToYuy2Interlaced_Mmx, Yv12ToYuy2Interlaced_C, 2, false, true,
     true, IMG_CPU_MMX},
    {"Yv12ToUyvyInterlaced_Mmx", Yv12ToUyvyInterlaced_Mmx, Yv12ToUyvyInterlaced_C, 2, false, true,
     true, IMG_CPU_MMX},
};

// Every bit in needs has to be reported, not just one of them, so an entry that names two flags is
// skipped on a processor with only one.
bool Runs(uint32_t needs) { return (DetectCpuFlags() & needs) == needs; }

class SimdKernelsTest : public ::testing::Test {
 protected:
  // Runs before each test, so a test picked out with a filter finds the tables filled without
  // relying on an earlier one.
  void SetUp() override { InitRgbYuvTables(); }
};

// Every kernel on its own, at sizes that leave columns and rows outside whole steps, against
// the portable kernel of its slot; nothing outside the frame is touched.
TEST_F(SimdKernelsTest, KernelsMatchTheirSlotAtEverySize) {
  // One generator runs on through all the cases. A kernel skipped for its processor flags draws
  // nothing, so the data a given case sees depends on which entries ran before it.
  Rng rng(11);
  // The widths sit on and beside 8 and 16, and 33 leaves one column after two steps of 16 or four
  // of 8. The odd heights leave a last row without a partner to share chroma with.
  const int widths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 24, 33, 40};
  const int heights[] = {1, 2, 3, 4, 5, 6, 7, 9, 10};
  for (const Kernel& k : kKernels) {
    if (!Runs(k.needs)) continue;
    for (int w : widths) {
      for (int h : heights) {
        const std::string what =
            std::string(k.name) + " " + std::to_string(w) + "x" + std::to_string(h);
        // Both kinds of source are filled for every case, though a kernel reads only one of them:
        // the packed plane for input, the YV12 frame for output.
        Yv12Frame srcPlanes(w, h);
        srcPlanes.Random(rng);
        GuardedPlane srcPacked(w * k.bytesPerPixel, h);
        srcPacked.Random(rng);
        Yv12Frame ref(w, h), out(w, h);
        GuardedPlane refPacked(w * k.bytesPerPixel, h), outPacked(w * k.bytesPerPixel, h);
        if (k.input) {
          k.portable(srcPacked.Top(), srcPacked.Stride(), ref.y.Top(), ref.u.Top(), ref.v.Top(),
                     ref.y.Stride(), ref.u.Stride(), w, h);
          k.vector(srcPacked.Top(), srcPacked.Stride(), out.y.Top(), out.u.Top(), out.v.Top(),
                   out.y.Stride(), out.u.Stride(), w, h);
          // The guards are checked before the contents, so an overrun is reported as such and not
          // as a difference in pixels. A failed ASSERT leaves the whole test, and the remaining
          // sizes and kernels are then not run.
          ASSERT_TRUE(out.GuardsIntact()) << what;
          ASSERT_EQ(out.y.Contents(), ref.y.Contents()) << what;
          ASSERT_EQ(out.u.Contents(), ref.u.Contents()) << what;
          ASSERT_EQ(out.v.Contents(), ref.v.Contents()) << what;
          continue;
        }
        k.portable(refPacked.Top(), refPacked.Stride(), srcPlanes.y.Top(), srcPlanes.u.Top(),
                   srcPlanes.v.Top(), srcPlanes.y.Stride(), srcPlanes.u.Stride(), w, h);
        k.vector(outPacked.Top(), outPacked.Stride(), srcPlanes.y.Top(), srcPlanes.u.Top(),
                 srcPlanes.v.Top(), srcPlanes.y.Stride(), srcPlanes.u.Stride(), w, h);
        ASSERT_TRUE(outPacked.GuardsIntact()) << what;
        const std::vector<uint8_t> a = refPacked.Contents(), b = outPacked.Contents();
        if (k.exact) {
          ASSERT_EQ(b, a) << what;
          continue;
        }
        for (size_t i = 0; i < a.size(); ++i) {
          // Portable minus vector: the vector result may be up to 2 below the portable one or 1
          // above it. With 100 from the portable kernel, 98 to 101 pass and 102 fails with a
          // difference of -2.
          const int diff = int(a[i]) - int(b[i]);
          // The fourth byte of a 32-bit pixel (bytes 3, 7, 11 and so on) is not compared with the
          // portable kernel; the vector kernel has to write 0 there.
          if (k.bytesPerPixel == 4 && i % 4 == 3) {
            ASSERT_EQ(b[i], 0) << what << " byte " << i;
          } else {
            ASSERT_TRUE(diff >= -1 && diff <= 2) << what << " byte " << i << " diff " << diff;
          }
        }
      }
    }
  }
}

typedef std::array<uint8_t, 3> Triple;

// Triples are in memory order, blue first, so {0, 0, 255} is red and gives Y 81, U 90, V 239. Each
// frame has a single colour, so every sample of a plane must be equal wherever it lies.
TEST_F(SimdKernelsTest, RgbBlocksGiveTheirYuv) {
  struct Case {
    Triple bgr, yuv;
  };
  const Case cases[] = {{{0, 0, 0}, {16, 128, 128}},
                        {{255, 255, 255}, {235, 128, 128}},
                        {{0, 0, 255}, {81, 90, 239}},
                        {{255, 0, 0}, {40, 239, 110}},
                        {{0, 255, 0}, {144, 54, 34}}};
  const int w = 16, h = 2;
  for (CspPackedKernel fn : {Rgb24ToYv12_Mmx, Rgb32ToYv12_Mmx}) {
    const int bpp = fn == Rgb24ToYv12_Mmx ? 3 : 4;
    for (const Case& c : cases) {
      GuardedPlane src(w * bpp, h);
      for (int r = 0; r < h; ++r) {
        // Only three bytes of each pixel are set. At four bytes per pixel the last one keeps what
        // the plane held, and it must not affect the result.
        for (int x = 0; x < w; ++x) std::copy(c.bgr.begin(), c.bgr.end(), src.Row(r) + x * bpp);
      }
      Yv12Frame out(w, h);
      fn(src.Top(), src.Stride(), out.y.Top(), out.u.Top(), out.v.Top(), out.y.Stride(),
         out.u.Stride(), w, h);
      for (uint8_t y : out.y.Contents()) EXPECT_EQ(y, c.yuv[0]) << bpp;
      for (uint8_t u : out.u.Contents()) EXPECT_EQ(u, c.yuv[1]) << bpp;
      for (uint8_t v : out.v.Contents()) EXPECT_EQ(v, c.yuv[2]) << bpp;
    }
  }
}

// The expected values are those of the vector kernels, whose white falls short of full range: luma
// 235 gives 253, not 255. In the red case blue and green are held at 0.
TEST_F(SimdKernelsTest, UniformPlanesGiveTheVectorRgb) {
  struct Case {
    Triple yuv, bgr;
  };
  const Case cases[] = {{{235, 128, 128}, {253, 253, 253}},
                        {{16, 128, 128}, {0, 0, 0}},
                        {{128, 128, 128}, {129, 129, 129}},
                        {{81, 90, 240}, {0, 0, 253}}};
  const int w = 16, h = 2;
  for (CspPackedKernel fn : {Yv12ToRgb24_Mmx, Yv12ToRgb32_Mmx}) {
    const int bpp = fn == Yv12ToRgb24_Mmx ? 3 : 4;
    for (const Case& c : cases) {
      Yv12Frame in(w, h);
      in.y.Fill(c.yuv[0]);
      in.u.Fill(c.yuv[1]);
      in.v.Fill(c.yuv[2]);
      GuardedPlane out(w * bpp, h);
      // A nonzero fill shows up any byte the kernel leaves unwritten, the fourth byte of a 32-bit
      // pixel included, which has to turn from 0x77 to 0.
      out.Fill(0x77);
      fn(out.Top(), out.Stride(), in.y.Top(), in.u.Top(), in.v.Top(), in.y.Stride(), in.u.Stride(),
         w, h);
      for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = out.Row(r) + x * bpp;
          EXPECT_EQ((Triple{p[0], p[1], p[2]}), c.bgr) << bpp << " Y " << int(c.yuv[0]);
          if (bpp == 4) {
            EXPECT_EQ(p[3], 0);
          }
        }
      }
    }
  }
}

// The planar copies touch exactly width x height luma and width/2 x height/2 chroma bytes,
// over 64-byte blocks, 16-byte blocks and single bytes.
TEST_F(SimdKernelsTest, PlanarCopiesCopyExactlyThePlanes) {
  Rng rng(21);
  const std::pair<const char*, CspPlanarCopyKernel> copies[] = {{"Mmx", Yv12ToYv12_Mmx},
                                                                {"MmxExt", Yv12ToYv12_MmxExt}};
  for (const auto& copy : copies) {
    if (copy.second == Yv12ToYv12_MmxExt && !Runs(IMG_CPU_MMXEXT)) continue;
    // Chroma is half as wide, so a width exercises two block splits: 130 is two 64-byte blocks and
    // 2 bytes of luma, but one block and 1 byte of chroma. Width 1 or height 1 leaves no chroma to
    // copy.
    for (int w : {7, 1, 15, 16, 17, 63, 64, 65, 130, 1920}) {
      for (int h : {3, 1, 2, 5}) {
        Yv12Frame src(w, h), dst(w, h);
        src.Random(rng);
        copy.second(dst.y.Top(), dst.u.Top(), dst.v.Top(), dst.y.Stride(), dst.u.Stride(),
                    src.y.Top(), src.u.Top(), src.v.Top(), src.y.Stride(), src.u.Stride(), w, h);
        const std::string what =
            std::string(copy.first) + " " + std::to_string(w) + "x" + std::to_string(h);
        ASSERT_TRUE(dst.GuardsIntact()) << what;
        ASSERT_EQ(dst.y.Contents(), src.y.Contents()) << what;
        ASSERT_EQ(dst.u.Contents(), src.u.Contents()) << what;
        ASSERT_EQ(dst.v.Contents(), src.v.Contents()) << what;
      }
    }
  }
}

}  // namespace
