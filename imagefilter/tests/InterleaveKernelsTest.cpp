/*
 * Tests the converters between YV12 and YUY2, which exist in a portable, an MMX and an
 * MMX-extension form. Uniform chroma rows or lines are run through a kernel and reduced to one
 * number per row, which shows how neighbouring rows are blended. Random frames then hold the
 * vector forms to the portable one byte for byte, and libyuv confirms the progressive unpacking.
 * Forms the processor cannot run are skipped through Runs; the selection test needs no such check,
 * as it compares pointers without calling them.
 */
#include <gtest/gtest.h>
#include <libyuv.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/InterleaveKernels.h"
#include "imagefilter/tests/TestFrames.h"

using imgtest::GuardedPlane;
using imgtest::Rng;
using imgtest::Yv12Frame;

namespace {

struct Form {
  const char* name;
  Yv12ToYuy2BlendFn pack, packInterlaced;
  Yuy2ToYv12BlendFn unpack, unpackInterlaced;
  uint32_t needs;  // ImgCpuFlags bits the processor must report
};
// The portable form must stay first with needs 0: FormsAgreeOnRandomFrames takes kForms[0] as its
// reference and skips entries whose needs is 0.
const Form kForms[] = {
    {"C", Yv12ToYuy2Blend_C, Yv12ToYuy2BlendInterlaced_C, Yuy2ToYv12Blend_C,
     Yuy2ToYv12BlendInterlaced_C, 0},
    {"Mmx", Yv12ToYuy2Blend_Mmx, Yv12ToYuy2BlendInterlaced_Mmx, Yuy2ToYv12Blend_Mmx,
     Yuy2ToYv12BlendInterlaced_Mmx, IMG_CPU_MMX},
    {"MmxExt", Yv12ToYuy2Blend_MmxExt, Yv12ToYuy2BlendInterlaced_MmxExt, Yuy2ToYv12Blend_MmxExt,
     Yuy2ToYv12BlendInterlaced_MmxExt, IMG_CPU_MMX | IMG_CPU_MMXEXT},
};

// All bits in needs must be present, since an unsupported instruction would end the whole test
// run. The portable form needs none and passes on any processor.
bool Runs(const Form& f) { return (DetectCpuFlags() & f.needs) == f.needs; }

// YV12 to YUY2 with uniform chroma rows: chroma row k holds rows[k] in every U and V sample.
// Returns the U byte that each output line carries (every pair of the line must agree).
std::vector<int> LineChroma(Yv12ToYuy2BlendFn fn, const std::vector<uint8_t>& rows) {
  const int w = 24, h = int(rows.size()) * 2;
  Yv12Frame frame(w, h);
  frame.y.Fill(50);
  for (int k = 0; k < h / 2; ++k) {
    std::fill(frame.u.Row(k), frame.u.Row(k) + w / 2, rows[k]);
    std::fill(frame.v.Row(k), frame.v.Row(k) + w / 2, rows[k]);
  }
  GuardedPlane dst(w * 2, h);
  fn(frame.y.Top(), frame.u.Top(), frame.v.Top(), w, frame.y.Stride(), frame.u.Stride(), dst.Top(),
     dst.Stride(), h);
  EXPECT_TRUE(dst.GuardsIntact());
  std::vector<int> out;
  for (int i = 0; i < h; ++i) {
    const uint8_t* line = dst.Row(i);
    for (int x = 0; x < w / 2; ++x) {
      EXPECT_EQ(line[4 * x], 50);
      // The bytes of a pair are Y, U, Y, V. U and V were given the same value, so both must equal
      // the first U of the line, and one number can stand for the line.
      EXPECT_EQ(line[4 * x + 1], line[1]);
      EXPECT_EQ(line[4 * x + 3], line[1]);
    }
    out.push_back(line[1]);
  }
  return out;
}

// YUY2 to YV12 with uniform lines: line i holds U = V = lines[i]. The chroma rows.
std::vector<int> ChromaRows(Yuy2ToYv12BlendFn fn, const std::vector<uint8_t>& lines) {
  const int w = 24, h = int(lines.size());
  GuardedPlane src(w * 2, h);
  for (int i = 0; i < h; ++i) {
    for (int x = 0; x < w / 2; ++x) {
      uint8_t* g = src.Row(i) + 4 * x;
      // Luma is the line number, so a line written to the wrong place shows up in the check at the
      // end of the function.
      g[0] = g[2] = uint8_t(i);
      g[1] = g[3] = lines[i];
    }
  }
  Yv12Frame frame(w, h);
  // The second argument is the packed row in bytes, 48 here, whereas the pack functions take the
  // width in pixels, 24. Mixing them up would convert half a row or run past its end.
  fn(src.Top(), w * 2, src.Stride(), frame.y.Top(), frame.u.Top(), frame.v.Top(), frame.y.Stride(),
     frame.u.Stride(), h);
  EXPECT_TRUE(frame.GuardsIntact());
  std::vector<int> out;
  for (int k = 0; k < h / 2; ++k) {
    for (int x = 0; x < w / 2; ++x) {
      EXPECT_EQ(frame.u.Row(k)[x], frame.u.Row(k)[0]);
      EXPECT_EQ(frame.v.Row(k)[x], frame.u.Row(k)[0]);
    }
    out.push_back(frame.u.Row(k)[0]);
  }
  for (int i = 0; i < h; ++i) EXPECT_EQ(frame.y.Row(i)[w - 1], i);
  return out;
}

// blend(near, far) appears as chroma row 0 of interlaced YUY2 lines (near, -, far, -), and
// avg(a, b) as the chroma row of progressive lines (a, b).
TEST(InterleaveKernels, ByteAverageAndBlendValues) {
  struct Case {
    uint8_t a, b;
    int blend, avg;
  };
  // Each blend listed equals near averaged with one less than avg(near, far), both averages
  // rounding up and the subtraction stopping at 0. For 0 and 255: 128, less one is 127, and (0 +
  // 127 + 1) / 2 is 64, where (3 * 0 + 255) / 4 truncated would be 63. For 10 and 20: 15, 14, then
  // 12, where rounding 12.5 up would give 13. A new form has to reproduce these values exactly.
  const Case cases[] = {{10, 20, 12, 15},   {20, 10, 17, 15}, {0, 255, 64, 128},
                        {255, 0, 191, 128}, {0, 0, 0, 0},     {255, 255, 255, 255},
                        {10, 11, 10, 11},   {0, 1, 0, 1}};
  for (const Form& f : kForms) {
    if (!Runs(f)) continue;
    for (const Case& c : cases) {
      EXPECT_EQ(ChromaRows(f.unpackInterlaced, {c.a, 0, c.b, 0})[0], c.blend)
          << f.name << " blend(" << int(c.a) << ", " << int(c.b) << ")";
      EXPECT_EQ(ChromaRows(f.unpack, {c.a, c.b})[0], c.avg)
          << f.name << " avg(" << int(c.a) << ", " << int(c.b) << ")";
    }
    // Each field blends its own lines: the bottom field's line 3 is the near one.
    EXPECT_EQ(ChromaRows(f.unpackInterlaced, {10, 40, 20, 80}), (std::vector<int>{12, 70}))
        << f.name;
  }
}

TEST(InterleaveKernels, LinesTakeTheirChromaRows) {
  struct Case {
    bool interlaced;
    std::vector<uint8_t> rows;
    std::vector<int> lines;
  };
  const std::vector<uint8_t> six{10, 20, 30, 40, 50, 60};
  const Case cases[] = {
      {false, {10}, {10, 10}},
      {false, {10, 20}, {10, 10, 20, 20}},
      {false, {10, 20, 30}, {10, 10, 17, 22, 30, 30}},
      {true, {10, 20, 30, 40}, {10, 20, 10, 20, 30, 40, 30, 40}},
      // Height 12: lines 4..7 blend rows (2, 0), (3, 1), (2, 4), (3, 5): 25 = blend(30, 10),
      // where blending towards row 4 would give 35.
      {true, six, {10, 20, 10, 20, 25, 35, 35, 45, 50, 60, 50, 60}},
      // Height 10 = 4k + 2: eight lines as interlaced, the last two take the last row.
      {true, {10, 20, 30, 40, 50}, {10, 20, 10, 20, 30, 40, 30, 40, 50, 50}},
  };
  for (const Form& f : kForms) {
    if (!Runs(f)) continue;
    for (const Case& c : cases) {
      EXPECT_EQ(LineChroma(c.interlaced ? f.packInterlaced : f.pack, c.rows), c.lines)
          << f.name << (c.interlaced ? " interlaced" : " progressive") << " height "
          << c.rows.size() * 2;
    }
  }
}

// Every form against the portable one on random frames, top-down and bottom-up on either
// side, with every byte outside the planes untouched.
TEST(InterleaveKernels, FormsAgreeOnRandomFrames) {
  Rng rng(99);
  // The widths include sizes below and just above 16 and two odd ones, 9 and 17, so loops that
  // handle several pixels at once also run their tails.
  const int widths[] = {2, 6, 9, 14, 16, 17, 20, 100, 1366, 1920};
  const int heights[] = {2, 4, 6, 8, 10, 12};
  for (int w : widths) {
    for (int h : heights) {
      Yv12Frame yv12(w, h);
      yv12.Random(rng);
      GuardedPlane yuy2(w * 2, h);
      yuy2.Random(rng);
      for (bool interlaced : {false, true}) {
        for (bool bottomUp : {false, true}) {
          // The sign flips the planar side alone; the packed side stays top-down. The planar frame
          // is the source when packing and the destination when unpacking, so a negative stride is
          // tried for reading and for writing.
          const int sign = bottomUp ? -1 : 1;
          auto row = [&](GuardedPlane& p) { return bottomUp ? p.Bottom() : p.Top(); };
          GuardedPlane refPacked(w * 2, h);
          Yv12Frame refPlanar(w, h);
          const Form& c = kForms[0];
          (interlaced ? c.packInterlaced : c.pack)(row(yv12.y), row(yv12.u), row(yv12.v), w,
                                                   sign * yv12.y.Stride(), sign * yv12.u.Stride(),
                                                   refPacked.Top(), refPacked.Stride(), h);
          (interlaced ? c.unpackInterlaced : c.unpack)(
              yuy2.Top(), w * 2, yuy2.Stride(), row(refPlanar.y), row(refPlanar.u),
              row(refPlanar.v), sign * refPlanar.y.Stride(), sign * refPlanar.u.Stride(), h);
          for (const Form& f : kForms) {
            if (!Runs(f) || f.needs == 0) continue;
            GuardedPlane packed(w * 2, h);
            Yv12Frame planar(w, h);
            (interlaced ? f.packInterlaced : f.pack)(row(yv12.y), row(yv12.u), row(yv12.v), w,
                                                     sign * yv12.y.Stride(), sign * yv12.u.Stride(),
                                                     packed.Top(), packed.Stride(), h);
            (interlaced ? f.unpackInterlaced : f.unpack)(
                yuy2.Top(), w * 2, yuy2.Stride(), row(planar.y), row(planar.u), row(planar.v),
                sign * planar.y.Stride(), sign * planar.u.Stride(), h);
            const std::string what = std::string(f.name) + (interlaced ? " interlaced" : "") +
                                     (bottomUp ? " bottom-up" : "") + " " + std::to_string(w) +
                                     "x" + std::to_string(h);
            ASSERT_TRUE(packed.GuardsIntact() && planar.GuardsIntact()) << what;
            ASSERT_EQ(packed.Contents(), refPacked.Contents()) << what;
            ASSERT_EQ(planar.y.Contents(), refPlanar.y.Contents()) << what;
            ASSERT_EQ(planar.u.Contents(), refPlanar.u.Contents()) << what;
            ASSERT_EQ(planar.v.Contents(), refPlanar.v.Contents()) << what;
          }
        }
      }
    }
  }
}

// A bottom-up source converts like the same picture stored top-down.
TEST(InterleaveKernels, NegativeStrideWalksABottomUpPicture) {
  Rng rng(5);
  const int w = 40, h = 8;
  Yv12Frame top(w, h), bottom(w, h);
  top.Random(rng);
  for (int i = 0; i < h; ++i) std::copy(top.y.Row(i), top.y.Row(i) + w, bottom.y.Row(h - 1 - i));
  for (int k = 0; k < h / 2; ++k) {
    std::copy(top.u.Row(k), top.u.Row(k) + w / 2, bottom.u.Row(h / 2 - 1 - k));
    std::copy(top.v.Row(k), top.v.Row(k) + w / 2, bottom.v.Row(h / 2 - 1 - k));
  }
  for (const Form& f : kForms) {
    if (!Runs(f)) continue;
    GuardedPlane a(w * 2, h), b(w * 2, h);
    f.pack(top.y.Top(), top.u.Top(), top.v.Top(), w, top.y.Stride(), top.u.Stride(), a.Top(),
           a.Stride(), h);
    // Both strides are negated along with the start pointers; walking one plane the other way
    // would pair lines with the wrong chroma.
    f.pack(bottom.y.Bottom(), bottom.u.Bottom(), bottom.v.Bottom(), w, -bottom.y.Stride(),
           -bottom.u.Stride(), b.Top(), b.Stride(), h);
    EXPECT_EQ(a.Contents(), b.Contents()) << f.name;
  }
}

TEST(InterleaveKernels, ProgressiveYuy2ToYv12EqualsLibyuv) {
  Rng rng(2024);
  for (int w : {16, 100, 1366, 1920}) {
    const int h = 8;
    GuardedPlane src(w * 2, h);
    src.Random(rng);
    Yv12Frame ref(w, h);
    // libyuv also averages the chroma of two lines rounding up, so the match is exact and needs no
    // tolerance.
    ASSERT_EQ(libyuv::YUY2ToI420(src.Top(), src.Stride(), ref.y.Top(), ref.y.Stride(), ref.u.Top(),
                                 ref.u.Stride(), ref.v.Top(), ref.v.Stride(), w, h),
              0);
    for (const Form& f : kForms) {
      if (!Runs(f)) continue;
      Yv12Frame out(w, h);
      f.unpack(src.Top(), w * 2, src.Stride(), out.y.Top(), out.u.Top(), out.v.Top(),
               out.y.Stride(), out.u.Stride(), h);
      EXPECT_EQ(out.y.Contents(), ref.y.Contents()) << f.name << " width " << w;
      EXPECT_EQ(out.u.Contents(), ref.u.Contents()) << f.name << " width " << w;
      EXPECT_EQ(out.v.Contents(), ref.v.Contents()) << f.name << " width " << w;
    }
  }
}

TEST(InterleaveKernels, SelectionByFlagsAndScan) {
  struct Case {
    uint32_t flags;
    bool interlaced;
    Yv12ToYuy2BlendFn pack;
    Yuy2ToYv12BlendFn unpack;
  };
  // 0x11 carries one bit besides the MMX one and still selects the Mmx form, so a bit outside 0x03
  // must not disturb the choice.
  const Case cases[] = {
      {0x03, false, Yv12ToYuy2Blend_MmxExt, Yuy2ToYv12Blend_MmxExt},
      {0x03, true, Yv12ToYuy2BlendInterlaced_MmxExt, Yuy2ToYv12BlendInterlaced_MmxExt},
      {0x01, false, Yv12ToYuy2Blend_Mmx, Yuy2ToYv12Blend_Mmx},
      {0x11, true, Yv12ToYuy2BlendInterlaced_Mmx, Yuy2ToYv12BlendInterlaced_Mmx},
      {0x00, false, Yv12ToYuy2Blend_C, Yuy2ToYv12Blend_C},
      {0x00, true, Yv12ToYuy2BlendInterlaced_C, Yuy2ToYv12BlendInterlaced_C},
  };
  for (const Case& c : cases) {
    InterleaveKernels k = SelectInterleaveKernels(c.flags, c.interlaced);
    EXPECT_EQ(k.pack, c.pack) << c.flags << " " << c.interlaced;
    EXPECT_EQ(k.unpack, c.unpack) << c.flags << " " << c.interlaced;
  }
}

}  // namespace
