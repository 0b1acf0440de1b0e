// The conversion engine: its mode choice, the plane set-up it runs, the fallback through a
// temporary frame, and the CLJR reader.
#include <gtest/gtest.h>

#include <string>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/CspConverter.h"
#include "imagefilter/convert/CspInfo.h"
#include "imagefilter/convert/CspKernels.h"
#include "imagefilter/convert/InterleaveKernels.h"
#include "imagefilter/tests/TestFrames.h"

using namespace WImageFilter;
using imgtest::GuardedBuffer;
using imgtest::GuardedPlane;
using imgtest::Rng;

namespace {

// One expected choice: an input id, an output id and the number Prepare must return for them. Mode
// 0 means the pair has no conversion.
struct ModeCase {
  uint32_t in, out;
  int32_t mode;
};

TEST(CspConverterMode, EveryPairPicksItsMode) {
  // I420 has no layout bit of its own. It is the YV12 bit plus flags, which is why copying it to
  // YV12 picks the same mode 2 as a plain YV12 copy.
  const uint32_t I420 = CSP_YV12 | CSP_FLAG_CONTIGUOUS | CSP_FLAG_UVSWAP;
  const ModeCase cases[] = {
      {I420, CSP_YV12 | CSP_FLAG_CONTIGUOUS, 2},
      {CSP_YV12, CSP_YUY2, 1},
      {CSP_YV12, CSP_YV12, 2},
      {CSP_YV12, CSP_UYVY, 2},
      {CSP_YV12 | CSP_FLAG_FLIP, CSP_RGB32 | CSP_FLAG_FLIP, 2},
      {CSP_YUY2, CSP_YV12, 3},
      {CSP_RGB32, CSP_YUY2, 4},
      {CSP_RGB24 | CSP_FLAG_FLIP, CSP_YUY2, 5},
      {CSP_YUY2, CSP_RGB32, 6},
      {CSP_YUY2, CSP_RGB24, 7},
      {CSP_UYVY, CSP_RGB32, 8},
      {CSP_UYVY, CSP_RGB24 | CSP_FLAG_FLIP, 9},
      {CSP_PAL8, CSP_RGB16, 10},
      {CSP_PAL8, CSP_BGR24, 10},
      {CSP_CLJR, CSP_YV12, 11},
      {CSP_RGB16, CSP_YV12, 12},
      {CSP_YVYU, I420, 12},
      {CSP_ABGR, CSP_RGB24, 15},
      {CSP_PAL8, CSP_YUY2, 15},
      {CSP_CLJR, CSP_RGB24, 15},
      {CSP_RGBA, CSP_YUY2, 15},
      // No conversion: two direct layouts no row names, and fallbacks that cannot work.
      {CSP_RGB24, CSP_RGB32, 0},
      {CSP_YUY2, CSP_UYVY, 0},
      {CSP_RGB32 | CSP_FLAG_FLIP, CSP_RGB32, 0},
      {CSP_RGB32, CSP_UYVY, 0},
      {CSP_PAL8, CSP_UYVY, 0},   // second leg RGB32 to UYVY has none
      {CSP_NV12, CSP_RGB32, 0},  // would nest without end
      {CSP_YV12, CSP_NV12, 0},
      {CSP_RGB32, CSP_PAL8, 0},
      {CSP_RGB32, CSP_CLJR, 0},
      {CSP_YV12, 0, 0},
      {CSP_FLAG_FLIP, CSP_YV12, 0},  // no layout, yet bottom-up
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out));
    // A fresh engine for each pair keeps the mode chosen for the previous row from influencing
    // this one.
    TcspConverter engine(64, 16);
    EXPECT_EQ(c.mode, engine.Prepare(c.in, c.out));
  }
}

// Modes with a fixed label are compared exactly. For 1, 2, 3, 12 and 14 the test only demands some
// label other than "unknown", so their wording may change freely. Numbers outside the known modes,
// negative ones included, must still give a printable string.
TEST(CspConverterMode, LabelsForDiagnostics) {
  const std::pair<int32_t, const char*> labels[] = {
      {0, "none"},
      {4, "mmx_ConvertRGB32toYUY2"},
      {5, "mmx_ConvertRGB24toYUY2"},
      {6, "mmx_ConvertYUY2toRGB32"},
      {7, "mmx_ConvertYUY2toRGB24"},
      {8, "mmx_ConvertUYVYtoRGB32"},
      {9, "mmx_ConvertUYVYtoRGB24"},
      {10, "palette8torgb"},
      {11, "CLJR"},
      {15, "fallback"},
      {13, "unknown"},
      {16, "unknown"},
      {-1, "unknown"},
  };
  for (auto& l : labels) EXPECT_STREQ(l.second, GetCspModeName(l.first)) << l.first;
  for (int32_t m : {1, 2, 3, 12, 14}) EXPECT_STRNE("unknown", GetCspModeName(m)) << m;
}

// A contiguous 4:2:0 frame of w x h whose planes hold distinct patterns.
std::vector<uint8_t> Planar(int w, int h, uint32_t seed) {
  // Luma takes w * h bytes and each chroma plane a quarter of that, so 16 x 4 gives 64 + 16 + 16 =
  // 96 bytes.
  std::vector<uint8_t> f(size_t(w) * h * 3 / 2);
  Rng rng(seed);
  rng.Fill(f.data(), f.size());
  return f;
}

// Passes only plane 0 and its stride. That is enough for packed layouts and for planar ones with
// CSP_FLAG_CONTIGUOUS, where the engine must work out the chroma planes itself. A planar id
// without that flag would leave it with null chroma pointers. The result is the number of rows
// converted, or 0 when the pair has no mode.
int32_t ConvertWhole(TcspConverter& e, uint32_t in, uint8_t* src, int32_t srcStride, uint32_t out,
                     uint8_t* dst, int32_t dstStride) {
  uint8_t* sp[4] = {src, nullptr, nullptr, nullptr};
  uint8_t* dp[4] = {dst, nullptr, nullptr, nullptr};
  const int32_t ss[4] = {srcStride, 0, 0, 0}, ds[4] = {dstStride, 0, 0, 0};
  return e.Convert(in, sp, ss, out, dp, ds);
}

TEST(CspConverterPlanar, I420ToYv12MovesUIntoTheSecondPlane) {
  // Here y is the luma size, 64 bytes, and c the size of one chroma plane, 16 bytes; both serve as
  // offsets into the frame.
  const int w = 16, h = 4, y = w * h, c = y / 4;
  std::vector<uint8_t> src = Planar(w, h, 1), dst(src.size(), 0);
  TcspConverter e(w, h);
  EXPECT_EQ(h, ConvertWhole(e, CSP_YV12 | CSP_FLAG_CONTIGUOUS | CSP_FLAG_UVSWAP, src.data(), w,
                   CSP_YV12 | CSP_FLAG_CONTIGUOUS, dst.data(), w));
  EXPECT_EQ(0, memcmp(src.data(), dst.data(), size_t(y)));
  EXPECT_EQ(0, memcmp(&src[y], &dst[y + c], size_t(c)));  // U: first in I420, second in YV12
  EXPECT_EQ(0, memcmp(&src[y + c], &dst[y], size_t(c)));
}

TEST(CspConverterPlanar, AFlippedInputIsCopiedUpsideDown) {
  const int w = 16, h = 4, y = w * h, c = y / 4;
  std::vector<uint8_t> src = Planar(w, h, 2), dst(src.size(), 0);
  TcspConverter e(w, h);
  EXPECT_EQ(h, ConvertWhole(e, CSP_YV12 | CSP_FLAG_CONTIGUOUS | CSP_FLAG_FLIP, src.data(), w,
                   CSP_YV12 | CSP_FLAG_CONTIGUOUS, dst.data(), w));
  for (int r = 0; r < h; ++r) EXPECT_EQ(0, memcmp(&src[(h - 1 - r) * w], &dst[r * w], w)) << r;
  // Each chroma plane turns over within itself and keeps its place in the frame. For p = 0 and r =
  // 0 the output at 64 must equal the source at 64 + 1 * 8 = 72, the last row of the first chroma
  // plane.
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < h / 2; ++r)
      EXPECT_EQ(0, memcmp(&src[y + p * c + (h / 2 - 1 - r) * (w / 2)],
                          &dst[y + p * c + r * (w / 2)], w / 2))
          << p << " " << r;
}

// A kernel is a plain function pointer with no context argument, so the spy has to count in a
// global. The test resets it before use.
int g_spyCalls = 0;
// Has the signature of CspPlanarCopyKernel so that it can sit in the table. It writes no pixels,
// so the tests that use it look at the count and not at the output.
void SpyPlanarCopy(uint8_t*, uint8_t*, uint8_t*, int, int, const uint8_t*, const uint8_t*,
                   const uint8_t*, int, int, int, int) {
  ++g_spyCalls;
}

// The kernel table is filled when a pair is chosen, not per frame nor for a flip alone.
TEST(CspConverterPlanar, TheKernelTableIsFilledOncePerPair) {
  const int w = 16, h = 4;
  std::vector<uint8_t> src = Planar(w, h, 3), dst(src.size(), 0), rgb(size_t(w) * h * 4);
  const uint32_t yv12 = CSP_YV12 | CSP_FLAG_CONTIGUOUS;
  TcspConverter e(w, h);
  // The first conversion makes the engine choose the pair and fill the table. The spy has to go in
  // after this, or the fill would overwrite it.
  ASSERT_EQ(h, ConvertWhole(e, yv12, src.data(), w, yv12, dst.data(), w));
  const CspPlanarCopyKernel real = CspKernels.Yv12ToYv12;
  // CspKernels is shared by the whole process, so the spy is visible to any engine until the real
  // kernel is put back.
  CspKernels.Yv12ToYv12 = SpyPlanarCopy;
  g_spyCalls = 0;
  ConvertWhole(e, yv12, src.data(), w, yv12, dst.data(), w);
  // Only the flip flag differs from the call before. The spy must be hit again, which shows that
  // the flag did not count as a new pair.
  ConvertWhole(e, yv12 | CSP_FLAG_FLIP, src.data(), w, yv12, dst.data(), w);
  EXPECT_EQ(2, g_spyCalls);
  // A new pair fills the table again.
  ConvertWhole(e, yv12, src.data(), w, CSP_RGB32, rgb.data(), w * 4);
  // Going to RGB32 and back makes this a new choice of pair. The count staying at 2 proves that
  // the spy was replaced by the refill.
  ConvertWhole(e, yv12, src.data(), w, yv12, dst.data(), w);
  EXPECT_EQ(2, g_spyCalls);
  // Needed even though the refill should already have removed the spy: the checks above do not
  // stop the test on failure, and a spy left behind would break later planar copies.
  CspKernels.Yv12ToYv12 = real;
}

// A refused pair must return 0 and leave the destination as it was, so a caller can tell from the
// result alone that nothing was drawn.
TEST(CspConverterNone, PairsWithoutAModeWriteNothing) {
  const ModeCase cases[] = {{CSP_RGB24, CSP_RGB32, 0},
                            {CSP_YUY2, CSP_UYVY, 0},
                            {CSP_RGB32 | CSP_FLAG_FLIP, CSP_RGB32, 0},
                            {CSP_PAL8, CSP_UYVY, 0}};
  const int w = 16, h = 4;
  for (const ModeCase& c : cases) {
    // The palette travels as plane 3 of the source and holds 256 entries of 4 bytes. Only the PAL8
    // case is an indexed layout, but passing it for all keeps the set-up uniform.
    std::vector<uint8_t> src(size_t(w) * h * 4, 0x11), pal(1024, 0x22);
    GuardedBuffer dst(size_t(w) * h * 4);
    memset(dst.Data(), 0xEE, dst.Size());
    TcspConverter e(w, h);
    uint8_t* sp[4] = {src.data(), nullptr, nullptr, pal.data()};
    uint8_t* dp[4] = {dst.Data(), nullptr, nullptr, nullptr};
    const int32_t ss[4] = {w * 4, 0, 0, 0}, ds[4] = {w * 4, 0, 0, 0};
    EXPECT_EQ(0, e.Convert(c.in, sp, ss, c.out, dp, ds)) << c.in << " " << c.out;
    for (size_t i = 0; i < dst.Size(); ++i) ASSERT_EQ(0xEE, dst.Data()[i]);
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

TEST(CspConverterInterleave, OnlyTheInputsInterlaceFlagPicksTheInterlacedKernel) {
  const int w = 32, h = 8;
  std::vector<uint8_t> yuy2(size_t(w) * 2 * h);
  Rng rng(3);
  rng.Fill(yuy2.data(), yuy2.size());
  // Produces the expected frame by calling the unpack kernel directly, without the engine.
  auto viaKernel = [&](bool interlaced) {
    std::vector<uint8_t> out(size_t(w) * h * 3 / 2, 0);
    // The U pointer comes before the V pointer in the call, but YV12 stores V first. For 32 x 8, V
    // starts at 256 and U at 256 + 64 = 320.
    SelectInterleaveKernels(ImgCpuFlags, interlaced)
        .unpack(yuy2.data(), w * 2, w * 2, out.data(), out.data() + w * h + w * h / 4,
                out.data() + w * h, w, w / 2, h);
    return out;
  };
  auto viaEngine = [&](uint32_t in, uint32_t out) {
    std::vector<uint8_t> dst(size_t(w) * h * 3 / 2, 0);
    TcspConverter e(w, h);
    EXPECT_EQ(h, ConvertWhole(e, in, yuy2.data(), w * 2, out, dst.data(), w));
    return dst;
  };
  const uint32_t yv12 = CSP_YV12 | CSP_FLAG_CONTIGUOUS;
  const std::vector<uint8_t> interlaced = viaKernel(true), progressive = viaKernel(false);
  // If both kernels gave the same picture, the two checks below would pass whichever one the
  // engine had picked.
  ASSERT_NE(interlaced, progressive);
  EXPECT_EQ(interlaced, viaEngine(CSP_YUY2 | CSP_FLAG_INTERLACED, yv12));
  EXPECT_EQ(progressive, viaEngine(CSP_YUY2, yv12 | CSP_FLAG_INTERLACED));
}

// Chroma rows cover two luma rows, so the engine rounds a height of 7 down to 6 and reports 6
// rows. The seventh row of the output must not be touched.
TEST(CspConverterSize, AnOddHeightConvertsTheEvenRows) {
  const int w = 16;
  TcspConverter e(w, 7);
  EXPECT_EQ(6u, e.Height());
  std::vector<uint8_t> yuy2(size_t(w) * 2 * 7, 0x80);
  GuardedPlane y(w, 7, w), u(w / 2, 3, w / 2), v(w / 2, 3, w / 2);
  uint8_t* sp[4] = {yuy2.data(), nullptr, nullptr, nullptr};
  uint8_t* dp[4] = {y.Top(), u.Top(), v.Top(), nullptr};
  const int32_t ss[4] = {w * 2, 0, 0, 0}, ds[4] = {w, w / 2, w / 2, 0};
  EXPECT_EQ(6, e.Convert(CSP_YUY2, sp, ss, CSP_YV12, dp, ds));
  for (int r = 0; r < 6; ++r)
    for (int x = 0; x < w; ++x) ASSERT_EQ(0x80, y.Row(r)[x]);
  // An unused plane of the same size supplies the fill pattern for comparison, so the test need
  // not know its value.
  GuardedPlane untouched(w, 7, w);
  EXPECT_EQ(0, memcmp(untouched.Row(6), y.Row(6), w));  // still the guard pattern
  EXPECT_TRUE(y.GuardsIntact() && u.GuardsIntact() && v.GuardsIntact());
}

// The fallback gives what its two legs give when run one after the other.
TEST(CspConverterFallback, RunsBothLegsThroughTheTemporary) {
  // Here mid is the layout expected for the temporary frame. It is YV12 for ABGR and RGBA but
  // RGB32 for PAL8. The two bpp fields are bytes per pixel.
  struct Case {
    uint32_t in, mid, out;
    int inBpp, outBpp;
  };
  const Case cases[] = {{CSP_ABGR, CSP_YV12, CSP_RGB24, 4, 3},
                        {CSP_RGBA, CSP_YV12, CSP_YUY2, 4, 2},
                        {CSP_PAL8, CSP_RGB32, CSP_YUY2, 1, 2}};
  const int w = 40, h = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out));
    std::vector<uint8_t> src(size_t(w) * h * c.inBpp), pal(1024);
    Rng rng(11);
    rng.Fill(src.data(), src.size());
    rng.Fill(pal.data(), pal.size());
    // Legs by hand through separate planes.
    std::vector<uint8_t> mid(size_t(w) * h * 4, 0);
    uint8_t* sp[4] = {src.data(), nullptr, nullptr, pal.data()};
    const int32_t ss[4] = {w * c.inBpp, 0, 0, 0};
    // For YV12 at 40 x 8 the chroma planes start at 320 and 320 * 5 / 4 = 400, and the frame ends
    // at 480. The buffer has 1280 bytes because RGB32 needs them all.
    uint8_t* mp[4] = {mid.data(), mid.data() + w * h, mid.data() + w * h * 5 / 4, nullptr};
    int32_t ms[4] = {w, w / 2, w / 2, 0};
    if (c.mid == CSP_RGB32) ms[0] = w * 4;
    // Separate engines keep the hand-run legs and the run under test from sharing a chosen pair or
    // a temporary frame.
    TcspConverter first(w, h), second(w, h), whole(w, h);
    ASSERT_GT(first.Convert(c.in, sp, ss, c.mid, mp, ms), 0);
    std::vector<uint8_t> want(size_t(w) * h * c.outBpp, 0), got(want.size(), 0);
    uint8_t* wp[4] = {want.data(), nullptr, nullptr, nullptr};
    uint8_t* gp[4] = {got.data(), nullptr, nullptr, nullptr};
    const int32_t ds[4] = {w * c.outBpp, 0, 0, 0};
    ASSERT_GT(second.Convert(c.mid, mp, ms, c.out, wp, ds), 0);
    // Without this check a direct conversion that happened to give the same pixels would pass
    // unnoticed.
    ASSERT_EQ(CSP_MODE_FALLBACK, whole.Prepare(c.in, c.out));
    EXPECT_EQ(h, whole.Convert(c.in, sp, ss, c.out, gp, ds));
    EXPECT_EQ(want, got);
    // A second frame reuses the temporary; released engines convert afresh.
    EXPECT_EQ(h, whole.Convert(c.in, sp, ss, c.out, gp, ds));
    whole.Release();
    // Clearing the output makes the last comparison depend on the conversion after Release and not
    // on pixels left from an earlier frame.
    std::fill(got.begin(), got.end(), 0);
    EXPECT_EQ(h, whole.Convert(c.in, sp, ss, c.out, gp, ds));
    EXPECT_EQ(want, got);
  }
}

// MSB-first bit stream of CLJR groups.
class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      // A new zero byte is added whenever the position reaches a multiple of 8, so only set bits
      // need writing. Put(3, 5) on an empty stream writes 00011 and leaves the byte 0x18.
      if (m_bit % 8 == 0) m_bytes.push_back(0);
      if ((value >> i) & 1) m_bytes.back() |= uint8_t(0x80 >> (m_bit % 8));
      ++m_bit;
    }
  }
  std::vector<uint8_t>& Bytes() { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
  int m_bit = 0;
};

TEST(CspConverterCljr, GroupsOfFourPixelsAndTheOddRowsChroma) {
  const int w = 8, h = 2;
  BitWriter bw;
  for (int row = 0; row < h; ++row)
    for (int g = 0; g < w / 4; ++g) {
      // A group stores its last pixel first: the first group holds the luma values 3, 2, 1, 0.
      // Four times 5 bits plus two times 6 bits make 32.
      for (int i = 3; i >= 0; --i) bw.Put(uint32_t(row * 8 + g * 4 + i), 5);  // pixel x + i
      bw.Put(uint32_t(10 + row * 4 + g), 6);                                    // U
      bw.Put(uint32_t(40 + row * 4 + g), 6);                                    // V
    }
  ASSERT_EQ(size_t(16), bw.Bytes().size());  // 32 bits per group
  GuardedPlane y(w, h, w), u(w / 2, 1, w / 2), v(w / 2, 1, w / 2);
  TcspConverter e(w, h);
  uint8_t* sp[4] = {bw.Bytes().data(), nullptr, nullptr, nullptr};
  uint8_t* dp[4] = {y.Top(), u.Top(), v.Top(), nullptr};
  const int32_t ss[4] = {8, 0, 0, 0}, ds[4] = {w, w / 2, w / 2, 0};
  ASSERT_EQ(h, e.Convert(CSP_CLJR, sp, ss, CSP_YV12, dp, ds));
  // Five-bit luma is widened by a shift that leaves the low bits zero. The last pixel of row 1 is
  // 15, so 120 is expected.
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) EXPECT_EQ((row * 8 + x) << 3, y.Row(row)[x]) << row << " " << x;
  for (int c = 0; c < w / 2; ++c) {
    // One group has a single U and V for four pixels, which fill two 4:2:0 columns, hence c / 2.
    // Column 3 gives (10 + 4 + 1) << 2 = 60.
    EXPECT_EQ((10 + 4 + c / 2) << 2, u.Row(0)[c]) << c;  // row 1's values
    EXPECT_EQ((40 + 4 + c / 2) << 2, v.Row(0)[c]) << c;
  }
  EXPECT_TRUE(y.GuardsIntact() && u.GuardsIntact() && v.GuardsIntact());
}

// Six pixels need one whole group and half of another. The reader must use the second group for
// pixels 4 and 5 only, and write no fourth chroma column.
TEST(CspConverterCljr, AWidthOffTheGroupsStaysInsideTheRows) {
  const int w = 6, h = 2;
  std::vector<uint8_t> src(size_t(8) * h, 0xFF);
  GuardedPlane y(w, h, w), u(w / 2, 1, w / 2), v(w / 2, 1, w / 2);
  TcspConverter e(w, h);
  uint8_t* sp[4] = {src.data(), nullptr, nullptr, nullptr};
  uint8_t* dp[4] = {y.Top(), u.Top(), v.Top(), nullptr};
  const int32_t ss[4] = {8, 0, 0, 0}, ds[4] = {w, w / 2, w / 2, 0};
  ASSERT_EQ(h, e.Convert(CSP_CLJR, sp, ss, CSP_YV12, dp, ds));
  EXPECT_TRUE(y.GuardsIntact() && u.GuardsIntact() && v.GuardsIntact());
  // Pixel 5 is the last in the row and comes from the partial group, so this shows that the tail
  // is converted and not dropped. All source bits are set: 31 << 3 = 0xF8, and for chroma 63 << 2
  // = 0xFC.
  EXPECT_EQ(0xF8, y.Row(1)[5]);
  EXPECT_EQ(0xFC, u.Row(0)[2]);
}

}  // namespace
