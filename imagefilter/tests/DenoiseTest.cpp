// 3D denoise: strengths, coefficient tables, both engines against scalar statements of the
// filter over several frames, and the frames it must leave alone.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>

#include "imagefilter/Denoise.h"
#include "imagefilter/TImageFilters.h"
#include "imagefilter/TimgPicture.h"
#include "imagefilter/tests/TImageFilterTestUtil.h"

using namespace WImageFilter;
using filtertest::Frame420;
using filtertest::Header420;
using imgtest::Rng;

namespace {

// Rounds halves away from zero, because the cast drops the fraction: -2.5 becomes -3.0 and then
// -3. Positive and negative differences thus get mirrored coefficients.
int32_t Round(double c) { return int32_t(c < 0 ? c - 0.5 : c + 0.5); }

// The index i counts sixteenths of a grey level, so 4080 is 255 levels. Gamma is chosen so that a
// difference equal to the strength s keeps about a quarter of its size: for s = 4.5, i = 72 gives
// roughly 0.25 * 4.5 * 65536. The small constant keeps the divisor away from log(1) = 0 at
// strength 0.
double HqCoef(double s, int i) {
  const double gamma = log(0.25) / log(1.0 - s / 255.0 - 0.00001);
  return pow(1.0 - std::abs(i) / 4080.0, gamma) * 65536.0 * i * 0.0625;
}

// The high-quality filter written out once more, plane by plane, with its history.
class HqModel {
 public:
  HqModel(int w, int h, const int strengths[3]) : w_(w), h_(h) {
    const double sL = strengths[0] / 100.0, sC = strengths[1] / 100.0, sT = strengths[2] / 100.0;
    // The order is luma spatial, luma temporal, chroma spatial, chroma temporal. The last is
    // derived from the others: 450, 360 and 600 give 6.0 * 3.6 / 4.5 = 4.8. The luma strength must
    // not be 0.
    const double s[4] = {sL, sT, sC, sT * sC / sL};
    for (int t = 0; t < 4; ++t) {
      table_[t].assign(8192, 0);
      for (int i = -4080; i <= 4080; ++i) table_[t][4096 + i] = Round(HqCoef(s[t], i));
    }
  }
  void Run(Frame420& f) {
    for (int p = 0; p < 3; ++p) {
      const int wp = p ? w_ / 2 : w_, hp = p ? h_ / 2 : h_;
      const std::vector<int32_t>& H = table_[p ? 2 : 0];
      const std::vector<int32_t>& T = table_[p ? 3 : 1];
      auto at = [&](int y) { return p == 0 ? f.Y(y) : p == 1 ? f.C1(y) : f.C2(y); };
      std::vector<uint8_t> S;
      for (int y = 0; y < hp; ++y) S.insert(S.end(), at(y), at(y) + wp);
      // The first frame is its own history, held as 8.8 fixed point, so the temporal pass starts
      // without a pull towards black.
      if (state_[p].empty())
        for (uint8_t v : S) state_[p].push_back(uint16_t(v * 256));
      // Moves cur towards prev by the table entry for their difference. Values are 16.16, so one
      // grey level is 65536 and gives (65536 + 0x10007FF) >> 12 = 4112, which is 16 entries past
      // the centre at 4096.
      auto lp = [](int32_t prev, int32_t cur, const std::vector<int32_t>& t) {
        return cur + t[(prev - cur + 0x10007FF) >> 12];
      };
      std::vector<int32_t> line(wp);
      for (int y = 0; y < hp; ++y)
        for (int x = 0; x < wp; ++x) {
          const int32_t in = S[y * wp + x] * 65536;
          // The first pixel of a row is taken unfiltered, so nothing carries over from the end of
          // the row above; later pixels are filtered against their left neighbour.
          int32_t P = x == 0 ? in : lp(prevP_, in, H);
          prevP_ = P;
          // Before this line the entry still holds the filtered pixel of the row above, after it
          // that of the current row.
          line[x] = y == 0 ? P : lp(line[x], P, H);
          uint16_t& a = state_[p][y * wp + x];
          const int32_t d = lp(a * 256, line[x], T);
          // The history keeps eight fraction bits, more than the output byte below, so small
          // changes add up over frames. The large part of the constant keeps the sum positive and
          // drops out in the cast.
          a = uint16_t((uint32_t(d) + 0x1000007F) >> 8);
          at(y)[x] = uint8_t((uint32_t(d) + 0x10007FFF) >> 16);
        }
    }
  }

 private:
  int w_, h_;
  int32_t prevP_ = 0;
  std::vector<int32_t> table_[4];
  std::vector<uint16_t> state_[3];
};

// A picture around a base value with some noise: what a still camera picture looks like.
void NoisyPicture(Frame420& f, Rng& rng, int noise) {
  for (int i = 0; i < f.Size(); ++i) {
    const int base = 60 + (i * 7) % 120;
    f.Data()[i] = uint8_t(base + int(rng.Next() % (2 * noise + 1)) - noise);
  }
}

TEST(Denoise, StrengthsFromLevel) {
  CImgDenoiseFilter f;
  EXPECT_EQ(40, f.Level());
  // Level times 15, 12 and 20 gives luma, chroma and temporal strength. Before the first SetLevel
  // chroma is 450 and not 480, so setting the level 40 that is already in force must still
  // recompute it.
  EXPECT_EQ(600, f.LumaStrength());
  EXPECT_EQ(450, f.ChromaStrength());
  EXPECT_EQ(800, f.TemporalStrength());
  f.SetLevel(30);
  EXPECT_EQ(450, f.LumaStrength());
  EXPECT_EQ(360, f.ChromaStrength());
  EXPECT_EQ(600, f.TemporalStrength());
  f.SetLevel(40);
  EXPECT_EQ(480, f.ChromaStrength());
}

// Levels out of range are clamped to 0 .. 1274, where every strength stays below 255: a
// negative level filters nothing, a larger one filters as 1274 does (which the model over
// frames pins).
TEST(Denoise, OutOfRangeLevelsAreClamped) {
  struct Case {
    int level, clamped;
  };
  // Level 1274 gives a temporal strength of 254.8; 1275 would give 255, where the logarithm in the
  // coefficient formula has no valid argument. INT_MAX times 20 does not fit in an int, so
  // clamping has to come before multiplying.
  const Case cases[] = {{-1, 0},      {-100, 0},    {INT_MIN, 0},    {1274, 1274},
                        {1275, 1274}, {5000, 1274}, {1073742, 1274}, {INT_MAX, 1274}};
  const int w = 32, h = 16;
  const BITMAPINFOHEADER hdr = Header420(w, h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    CImgDenoiseFilter f, reference;
    ASSERT_EQ(1, f.SetFormat(&hdr));
    ASSERT_EQ(1, reference.SetFormat(&hdr));
    f.SetLevel(c.level);
    reference.SetLevel(c.clamped);
    EXPECT_EQ(c.clamped, f.Level());
    EXPECT_EQ(c.clamped * 15, f.LumaStrength());
    EXPECT_EQ(c.clamped * 12, f.ChromaStrength());
    EXPECT_EQ(c.clamped * 20, f.TemporalStrength());
    Rng rng(31);
    for (int n = 0; n < 3; ++n) {
      SCOPED_TRACE(n);
      Frame420 frame(w, h), want(w, h);
      NoisyPicture(frame, rng, 40);
      memcpy(want.Data(), frame.Data(), size_t(frame.Size()));
      reference.Process(want.Data(), want.Size(), w);  // at the clamped level
      f.Process(frame.Data(), frame.Size(), w);
      EXPECT_TRUE(imgtest::SameBytes(want.Bytes(), frame.Bytes()));
    }
  }
}

TEST(Denoise, HighQualityTablesForLevel30) {
  Frame420 frame(8, 4);
  frame.Fill(100, 128, 128);
  BITMAPINFOHEADER h = Header420(8, 4);
  CImgDenoiseFilter f;
  ASSERT_EQ(1, f.SetFormat(&h));
  f.SetLevel(30);
  f.Process(frame.Data(), frame.Size(), 8);
  auto* hq = dynamic_cast<TimgFilterDenoise3dHQ*>(f.Engine());
  ASSERT_NE(nullptr, hq);
  const double strengths[4] = {4.5, 6.0, 3.6, 4.8};
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    // Entry 0 lies below 16, the entry for the lowest difference of -4080, so its value does not
    // act as a coefficient. The model leaves it at 0.
    EXPECT_EQ(1, hq->Table(t)[0]);
    EXPECT_EQ(0, hq->Table(t)[4096]);
    for (int i : {-4080, -2000, -100, -1, 1, 7, 100, 2000, 4080})
      EXPECT_EQ(Round(HqCoef(strengths[t], i)), hq->Table(t)[4096 + i]) << i;
  }
}

TEST(Denoise, HighQualityMatchesTheModelOverFrames) {
  struct Case {
    int w, h, stride, level;
  };
  // Covers an odd width, a stride wider than the picture and the highest level. The header below
  // is given the real frame size, because Process leaves a frame alone when its size differs.
  const Case cases[] = {{16, 8, -1, 30},   {9, 6, -1, 30},    {10, 6, 16, 40},
                        {12, 4, -1, 100},  {32, 16, -1, 1274}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " level " << c.level);
    Rng rng(uint32_t(c.w * 100 + c.h));
    Frame420 frame(c.w, c.h, c.stride);
    BITMAPINFOHEADER h = Header420(c.w, c.h, "YV12", frame.Size());
    CImgDenoiseFilter f;
    ASSERT_EQ(1, f.SetFormat(&h));
    f.SetLevel(c.level);
    const int strengths[3] = {f.LumaStrength(), f.ChromaStrength(), f.TemporalStrength()};
    // Model and filter both live through all four frames, because each result depends on the
    // history left by the earlier ones.
    HqModel model(c.w, c.h, strengths);
    for (int n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      NoisyPicture(frame, rng, 20);
      Frame420 want(c.w, c.h, c.stride);
      memcpy(want.Data(), frame.Data(), size_t(frame.Size()));
      model.Run(want);
      f.Process(frame.Data(), frame.Size(), frame.stride);
      EXPECT_TRUE(imgtest::SameBytes(want.Bytes(), frame.Bytes()));
      EXPECT_TRUE(frame.GuardsIntact());
    }
  }
}

TEST(Denoise, StillPictureSettles) {
  Rng rng(21);
  Frame420 src(16, 8);
  NoisyPicture(src, rng, 30);
  BITMAPINFOHEADER h = Header420(16, 8);
  CImgDenoiseFilter f;
  ASSERT_EQ(1, f.SetFormat(&h));
  f.SetLevel(30);
  std::vector<uint8_t> prev;
  int firstChange = -1, lastChange = -1;
  for (int n = 0; n < 12; ++n) {
    Frame420 frame(16, 8);
    memcpy(frame.Data(), src.Data(), size_t(src.Size()));
    f.Process(frame.Data(), frame.Size(), 16);
    const std::vector<uint8_t> out = frame.Bytes();
    if (!prev.empty()) {
      int change = 0;
      for (size_t i = 0; i < out.size(); ++i) change += std::abs(out[i] - prev[i]);
      // Total change between the first two outputs. The same source is fed each time, so the
      // changes must shrink as the history approaches its final value.
      if (firstChange < 0) firstChange = change;
      lastChange = change;
    }
    prev = out;
  }
  EXPECT_GT(firstChange, 0);
  EXPECT_LT(lastChange, firstChange / 4 + 1);
  // Smoothed: the settled picture differs from the noisy source.
  EXPECT_NE(src.Bytes(), prev);
}

TEST(Denoise, FormatChangeDropsTheHistory) {
  Rng rng(4);
  Frame420 a(8, 6), b(8, 6), other(10, 6);
  NoisyPicture(a, rng, 25);
  NoisyPicture(b, rng, 25);
  const BITMAPINFOHEADER h = Header420(8, 6), h2 = Header420(10, 6);
  auto run = [](CImgDenoiseFilter& f, Frame420& fr) {
    Frame420 copy(fr.width, fr.height);
    memcpy(copy.Data(), fr.Data(), size_t(fr.Size()));
    f.Process(copy.Data(), copy.Size(), fr.width);
    return copy.Bytes();
  };
  CImgDenoiseFilter fresh, kept, reset;
  ASSERT_EQ(1, fresh.SetFormat(&h));
  ASSERT_EQ(1, kept.SetFormat(&h));
  ASSERT_EQ(1, reset.SetFormat(&h));
  // The result for b with no earlier frame, which the two filters below are compared with after
  // both have seen a.
  const std::vector<uint8_t> bAlone = run(fresh, b);
  run(kept, a);
  run(reset, a);
  ASSERT_EQ(1, kept.SetFormat(&h));  // the same header keeps the previous frame
  ASSERT_EQ(1, reset.SetFormat(&h2));
  // A frame of the other size is really processed, so the way back to the first format also starts
  // from a used history.
  run(reset, other);
  ASSERT_EQ(1, reset.SetFormat(&h));
  EXPECT_NE(bAlone, run(kept, b));
  EXPECT_EQ(bAlone, run(reset, b));
}

TEST(Denoise, LeavesTheFrameWhenItCannotRun) {
  Rng rng(8);
  Frame420 f(8, 6);
  NoisyPicture(f, rng, 40);
  const std::vector<uint8_t> before = f.Bytes();
  BITMAPINFOHEADER h = Header420(8, 6);
  CImgDenoiseFilter d;
  d.Process(f.Data(), 0, 8);  // no format
  EXPECT_EQ(before, f.Bytes());
  BITMAPINFOHEADER yuy2 = Header420(8, 6, "YUY2");
  EXPECT_EQ(0, d.SetFormat(&yuy2));
  ASSERT_EQ(1, d.SetFormat(&h));
  d.Process(f.Data(), f.Size() + 1, 8);  // another size
  EXPECT_EQ(before, f.Bytes());
  // Six luma rows at stride 12 already take the 72 bytes of the whole frame, leaving no room for
  // chroma.
  d.Process(f.Data(), f.Size(), 12);     // stride reaching past the frame
  EXPECT_EQ(before, f.Bytes());
  d.SetLevel(0);
  d.Process(f.Data(), f.Size(), 8);
  EXPECT_EQ(before, f.Bytes());
  EXPECT_EQ(nullptr, d.Engine());
  // A header whose image size is too small for its planes is refused before any copy.
  BITMAPINFOHEADER shortHeader = Header420(8, 6, "I420", 40);
  d.SetLevel(30);
  // The format is accepted, so the refusal has to come from Process. The length of 40 passed there
  // matches the header, and only the 72 bytes needed by the planes of an 8x6 picture show that it
  // is too short.
  ASSERT_EQ(1, d.SetFormat(&shortHeader));
  d.Process(f.Data(), 40, 8);
  EXPECT_EQ(before, f.Bytes());
  EXPECT_TRUE(f.GuardsIntact());
}

TEST(Denoise, NormalEngineMatchesItsModel) {
  // The byte engine, driven directly: spatial pass with table H, temporal pass against the
  // previous output with table T, all sums modulo 256.
  const int w = 10, h = 6;
  BITMAPINFOHEADER hdr = Header420(w, h);
  TimgPicture pic;
  ASSERT_EQ(1, pic.Init(&hdr));
  EXPECT_EQ(10, pic.strides[0]);
  EXPECT_EQ(5, pic.strides[1]);
  // Planes follow each other without gaps: 10 * 6 = 60 luma bytes, then 5 * 3 = 15 for each chroma
  // plane.
  EXPECT_EQ(pic.planes[0] + 60, pic.planes[1]);
  EXPECT_EQ(pic.planes[1] + 15, pic.planes[2]);
  TimgFilterDenoise3dNormal engine;
  const int strengths[3] = {450, 360, 600};
  const double s[4] = {4.5, 6.0, 3.6, 4.8};
  std::vector<int32_t> tables[4];
  for (int t = 0; t < 4; ++t)
    for (int i = -256; i <= 255; ++i) {
      // This engine works in whole grey levels, so the tables have one entry per level, centred at
      // 256, and no 65536 scale.
      const double gamma = log(0.25) / log(1.0 - s[t] / 255.0);
      tables[t].push_back(Round(pow(1.0 - std::abs(i) / 255.0, gamma) * i));
    }
  std::vector<uint8_t> history[3];
  Rng rng(77);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    Frame420 frame(w, h);
    NoisyPicture(frame, rng, 15);
    Frame420 want(w, h);
    memcpy(want.Data(), frame.Data(), size_t(frame.Size()));
    for (int p = 0; p < 3; ++p) {
      const int wp = p ? w / 2 : w, hp = p ? h / 2 : h;
      uint8_t* base = p == 0 ? want.Y() : p == 1 ? want.C1() : want.C2();
      const int stride = p ? w / 2 : w;
      const std::vector<int32_t>& H = tables[p ? 2 : 0];
      const std::vector<int32_t>& T = tables[p ? 3 : 1];
      auto lp = [](uint8_t prev, uint8_t cur, const std::vector<int32_t>& t) {
        // A negative coefficient wraps as a byte and the sum wraps back: prev 100 and cur 104 with
        // luma table H give -1, stored as 255, and 104 + 255 modulo 256 is 103.
        return uint8_t(cur + uint8_t(t[256 + prev - cur]));
      };
      std::vector<uint8_t> S(base, base + wp * hp);
      if (history[p].empty()) history[p] = S;
      std::vector<uint8_t> line(wp);
      for (int y = 0; y < hp; ++y) {
        uint8_t P = 0;
        for (int x = 0; x < wp; ++x) {
          P = x == 0 ? S[y * wp] : lp(P, S[y * wp + x], H);
          line[x] = y == 0 ? P : lp(line[x], P, H);
          base[y * stride + x] = lp(history[p][y * wp + x], line[x], T);
        }
      }
      // The history is the rounded output itself, without the extra fraction bits of the
      // high-quality engine.
      history[p].assign(base, base + wp * hp);
    }
    uint8_t* planes[3] = {frame.Y(), frame.C1(), frame.C2()};
    const int32_t strides[3] = {w, w / 2, w / 2};
    // The source has to be copied into pic before the engine runs, since the engine writes its
    // result over the same planes.
    pic.CopyPlanes(planes, strides);
    EXPECT_EQ(0, engine.Process(&pic, planes, strides, strengths));
    EXPECT_TRUE(imgtest::SameBytes(want.Bytes(), frame.Bytes()));
  }
}

}  // namespace
