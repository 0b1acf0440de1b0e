/*
 * Checks how VideoParamScale turns the user's size, rate and bitrate into what the encoder should
 * use. Three inputs act together: the user parameters, the window size and the network bitrate,
 * and the profile decides how they count. Each test feeds some of them in a chosen order and reads
 * the outcome through GetEncParam; a Listener records what is told about the bitrate range and its
 * changes. The static helpers for areas and size classes are tested at their bounds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WVideo/VideoLog.h"
#include "WVideo/VideoParamScale.h"
#include "WVideo/tests/CaptureTestLog.h"

using WVideo::VideoParamScale;
using WVideo::VideoScaleParam;
using capturetest::LogLines;

namespace {

// Keeps the notices in order of arrival, so a test can check their number as well as their
// content.
struct Listener : CBitRateNotify {
  struct Range {
    uint32_t min, max;
    int adaptive;
  };
  std::vector<Range> ranges;
  std::vector<uint32_t> changes;
  void OnBitRateRange(uint32_t min, uint32_t max, int adaptive) override {
    ranges.push_back({min, max, adaptive});
  }
  void OnBitRateChanged(uint32_t bitRate) override { changes.push_back(bitRate); }
};

// Takes the bitrate in kbit/s, while the scaler works in bit/s: 500 becomes 500000.
VideoScaleParam Param(uint16_t w, uint16_t h, uint16_t fps, uint32_t kbps) {
  return VideoScaleParam{w, h, fps, 0, kbps * 1000};
}

struct Expect {
  uint16_t width, height, fps;
  uint32_t bitRate;
};

// `step` names the call under test, since one test runs this several times.
void ExpectResult(const VideoParamScale& s, Expect e, const char* step) {
  VideoScaleParam p{};
  s.GetEncParam(&p);
  EXPECT_EQ(p.width, e.width) << step;
  EXPECT_EQ(p.height, e.height) << step;
  EXPECT_EQ(p.frameRate, e.fps) << step;
  EXPECT_EQ(p.bitRate, e.bitRate) << step;
}

class ParamScale : public ::testing::Test {
 protected:
  void SetUp() override {
    LogLines::Install();
  }
  void TearDown() override { WVideo::SetLogSink(nullptr); }
};

}  // namespace

TEST_F(ParamScale, AdaptiveProfileFollowsBitRateAndWindow) {
  VideoParamScale s;
  // A new object already has parameters, before the user has set any.
  ExpectResult(s, {1920, 1080, 30, 3000000}, "construction");

  VideoScaleParam p = Param(640, 480, 15, 500);
  s.SetUserEncParam(&p);
  // The 500000 asked for is cut to 360000, the maximum for this size and rate.
  ExpectResult(s, {640, 480, 15, 360000}, "user 640x480@15");

  p = Param(1280, 720, 30, 2000);
  s.SetUserEncParam(&p);
  ExpectResult(s, {1280, 720, 30, 1400000}, "user 1280x720@30");

  struct {
    uint32_t kbps;
    Expect e;
  } steps[] = {
      {1000, {1280, 720, 20, 1000000}},
      {400, {960, 536, 10, 400000}},
      {200, {640, 360, 10, 200000}},
      {3000, {1280, 720, 30, 1400000}},  // capped at the maximum
  };
  for (const auto& step : steps) {
    s.SetBitRate(step.kbps * 1000);
    ExpectResult(s, step.e, ("SetBitRate " + std::to_string(step.kbps)).c_str());
  }
  // The class follows the area: 1280 x 720 = 921600, the upper bound of class 4.
  EXPECT_EQ(s.GetCurrentClass(), 4);

  s.SetWndSize(640, 360);
  // 640 x 360 = 230400 lies in class 2, which now limits the size although the bitrate would allow
  // more.
  ExpectResult(s, {800, 448, 30, 720000}, "window 640x360");
  EXPECT_EQ(s.GetLimitClass(), 2);
}

TEST_F(ParamScale, ProfilesCapTheFrameRate) {
  struct {
    int profile;
    Expect e;
  } cases[] = {
      {1, {1280, 720, 30, 1400000}},
      {2, {1280, 720, 20, 900000}},
      {3, {1280, 720, 15, 719000}},
  };
  for (const auto& c : cases) {
    VideoParamScale s;
    s.SetProfile(c.profile);
    VideoScaleParam p = Param(1280, 720, 30, 2000);
    s.SetUserEncParam(&p);
    ExpectResult(s, c.e, ("profile " + std::to_string(c.profile)).c_str());
  }
}

TEST_F(ParamScale, SmallerWindowScalesDownTheUserSize) {
  VideoParamScale s;
  VideoScaleParam p = Param(1920, 1080, 30, 3000);
  s.SetUserEncParam(&p);
  s.SetWndSize(1280, 720);
  // The size keeps the user's shape rather than the window's own size: 1440 wide would be 810
  // high, cut to 808.
  ExpectResult(s, {1440, 808, 30, 1400000}, "profile 1, window 1280x720");
}

TEST_F(ParamScale, FixedProfileFollowsTheWindowByPowerLaw) {
  VideoParamScale s;
  s.SetProfile(0);
  VideoScaleParam p = Param(1920, 1080, 30, 3000);
  s.SetUserEncParam(&p);
  ExpectResult(s, {1920, 1080, 30, 3000000}, "user");

  s.SetWndSize(640, 360);
  // The bitrate falls less steeply than the area: 720 x 400 is under 14 % of the user's pixels,
  // but 863385 is nearly 29 % of the bitrate.
  ExpectResult(s, {720, 400, 30, 863385}, "window 640x360");

  s.SetBitRate(500000);  // profile 0 ignores the network
  ExpectResult(s, {720, 400, 30, 863385}, "SetBitRate");

  s.SetWndSize(1920, 1080);  // exactly the user area: fitted, and the user values come back
  ExpectResult(s, {1920, 1080, 30, 3000000}, "window of the user area");

  // Shrinks first, so the user values expected next cannot be left over from the step before.
  s.SetWndSize(640, 360);
  s.SetWndSize(2560, 1440);  // larger than the user area: the user parameters
  ExpectResult(s, {1920, 1080, 30, 3000000}, "larger window");
}

TEST_F(ParamScale, FixedProfileUserSizeAboveTheWindowIsFitted) {
  VideoParamScale s;
  s.SetProfile(0);
  s.SetWndSize(640, 360);
  VideoScaleParam p = Param(1920, 1080, 30, 3000);
  s.SetUserEncParam(&p);
  // The same result as setting the window after the user size: the order of the two calls does not
  // matter.
  ExpectResult(s, {720, 400, 30, 863385}, "user above the window");
}

TEST_F(ParamScale, UserSizeIsRoundedDownToMultiplesOf8) {
  VideoParamScale s;
  s.SetProfile(0);
  VideoScaleParam p = Param(1366, 768, 25, 1000);
  s.SetUserEncParam(&p);
  // 1366 / 8 is 170 and a remainder, so the width becomes 170 x 8 = 1360; 768 already fits.
  ExpectResult(s, {1360, 768, 25, 1000000}, "1366x768");
  ASSERT_FALSE(LogLines::Snapshot().empty());
  // The line shows the size as it was passed in, before rounding; -1 is the stream id until one is
  // set.
  EXPECT_EQ(LogLines::Snapshot().back(), "userEncParam stmid[-1] w[1366] h[768] fsp[25]\n");
}

TEST_F(ParamScale, TinyWindowCountsAs320x240) {
  VideoParamScale s;
  s.SetStreamId(7);
  s.SetWndSize(100, 100);
  ASSERT_FALSE(LogLines::Snapshot().empty());
  EXPECT_EQ(LogLines::Snapshot().back(), "SetWndSize stmid[7] w[320] h[240]\n");
  // The raised window has 320 x 240 = 76800 pixels, the largest area of class 0.
  EXPECT_EQ(s.GetLimitClass(), 0);
  LogLines::Clear();
  s.SetWndSize(320, 240);  // the same window: nothing happens
  EXPECT_TRUE(LogLines::Snapshot().empty());
}

TEST_F(ParamScale, FitAreaStaysOnTheGridAndWithin2040) {
  struct {
    uint16_t aw, ah, sw, sh, w, h;
  } cases[] = {
      {640, 360, 1920, 1080, 720, 400},
      {1280, 720, 1920, 1080, 1440, 808},
      {1920, 1080, 1920, 1080, 1920, 1080},
      {4000, 4000, 2040, 2040, 2040, 2040},
      {4000, 1000, 4000, 1000, 2040, 1000},
      {640, 480, 0, 480, 0, 0},  // no shape: no size, no division by zero
      {0, 480, 640, 480, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting from 1 shows that the zeros for an empty shape are really written.
    uint16_t w = 1, h = 1;
    VideoParamScale::FitArea(c.aw, c.ah, c.sw, c.sh, &w, &h);
    EXPECT_EQ(w, c.w) << c.aw << "x" << c.ah << " shape " << c.sw << "x" << c.sh;
    EXPECT_EQ(h, c.h) << c.aw << "x" << c.ah << " shape " << c.sw << "x" << c.sh;
  }
}

TEST_F(ParamScale, ClassesAndStepsAtTheirBounds) {
  struct {
    uint32_t area;
    int cls;
  } classes[] = {{0, 0},      {76800, 0},   {76801, 1},   {172800, 1},  {307200, 2},
                 {480000, 3}, {921600, 4},  {1296000, 5}, {1296001, 6}, {0xFFFFFFFFu, 6}};
  for (const auto& c : classes) EXPECT_EQ(VideoParamScale::SizeClass(c.area), c.cls) << c.area;

  VideoParamScale s;
  s.SetStreamId(3);
  struct {
    uint16_t fps;
    int step;
  } steps[] = {{0, 0}, {5, 0}, {6, 1}, {15, 2}, {18, 3}, {20, 4}, {25, 5}, {30, 6}, {31, -1}};
  for (const auto& c : steps) EXPECT_EQ(s.FrameRateStep(c.fps), c.step) << c.fps;
  // A rate above 30 has no step: the answer is -1, with a log line.
  EXPECT_EQ(LogLines::Snapshot().back(), "unsupport fps ,stmid[3] wFps[31].");
}

TEST_F(ParamScale, BitRateCapsAndRepeats) {
  VideoParamScale s;
  VideoScaleParam p = Param(1280, 720, 30, 2000);
  s.SetUserEncParam(&p);
  Listener l;
  s.SetBitRateNotify(&l);
  ASSERT_EQ(l.ranges.size(), 1u);  // told at once
  EXPECT_EQ(l.ranges[0].min, 80000u);
  EXPECT_EQ(l.ranges[0].max, 1400000u);
  EXPECT_EQ(l.ranges[0].adaptive, 1);

  s.SetBitRate(5000000);
  ExpectResult(s, {1280, 720, 30, 1400000}, "above the maximum");
  s.SetBitRate(600000);
  VideoScaleParam first{};
  s.GetEncParam(&first);
  s.SetBitRate(600000);  // a repeat does nothing
  VideoScaleParam second{};
  s.GetEncParam(&second);
  // Comparing the bytes covers the whole struct, not just the fields checked elsewhere.
  EXPECT_EQ(memcmp(&first, &second, sizeof first), 0);
  EXPECT_EQ(l.ranges.size(), 1u);  // lowering the bitrate tells no one
  EXPECT_TRUE(l.changes.empty());
  s.GetEncParam(nullptr);
}

TEST_F(ParamScale, ListenerLearnsRangeAndChanges) {
  VideoParamScale s;
  Listener l;
  s.SetBitRateNotify(&l);
  ASSERT_EQ(l.ranges.size(), 1u);
  EXPECT_EQ(l.ranges[0].max, 3000000u);

  VideoScaleParam p = Param(1280, 720, 30, 2000);
  s.SetUserEncParam(&p);  // the maximum falls to 1400: a range, then the new bitrate
  ASSERT_EQ(l.ranges.size(), 2u);
  EXPECT_EQ(l.ranges[1].max, 1400000u);
  ASSERT_EQ(l.changes.size(), 1u);
  EXPECT_EQ(l.changes[0], 1400000u);

  s.SetVideoMinBitRate(100000);
  ASSERT_EQ(l.ranges.size(), 3u);
  // A new minimum is told as a range, with no separate notice of a bitrate change.
  EXPECT_EQ(l.ranges[2].min, 100000u);
  s.SetVideoMinBitRate(100000);  // unchanged: logged, nobody told
  EXPECT_EQ(l.ranges.size(), 3u);
  EXPECT_EQ(LogLines::Snapshot().back(), "SetVideoMinBitRate,dwVideMinBitRate = 100000");

  s.SetWndSize(640, 360);  // bitrate sat at the maximum: follows it down
  ASSERT_EQ(l.changes.size(), 2u);
  // It was at 1400000, the old maximum, so it moves to 720000, the new one.
  EXPECT_EQ(l.changes[1], 720000u);

  s.SetBitRate(500000);       // held down by the network
  s.SetWndSize(1920, 1080);   // a larger window does not raise a held-down bitrate
  EXPECT_EQ(l.changes.size(), 2u);
  VideoScaleParam cur{};
  s.GetEncParam(&cur);
  // At 500000 it was below the maximum of 720000, so raising the maximum leaves it alone and no
  // change is told.
  EXPECT_EQ(cur.bitRate, 500000u);
}

TEST_F(ParamScale, ProfileChangesAreLoggedAndOutOfRangeIgnored) {
  VideoParamScale s;
  Listener l;
  s.SetBitRateNotify(&l);
  l.ranges.clear();

  s.SetProfile(4);
  EXPECT_EQ(LogLines::Snapshot().back(), "set profile,stmid[-1] prfile[4].");
  // 4 is logged but not taken; the profile stays at its initial 1.
  EXPECT_EQ(s.GetProfile(), 1);
  s.SetProfile(1);  // the current profile
  EXPECT_TRUE(l.ranges.empty());

  s.SetProfile(3);  // the maximum changes: told by the update and once more
  EXPECT_EQ(s.GetProfile(), 3);
  ASSERT_EQ(l.ranges.size(), 2u);
  EXPECT_EQ(l.ranges[1].max, 1440000u);

  s.SetProfile(0);
  ASSERT_FALSE(l.ranges.empty());
  // Profile 0 does not adapt to the network, and the listener learns this from the flag.
  EXPECT_EQ(l.ranges.back().adaptive, 0);
}

TEST_F(ParamScale, RateAbove30IsPacedAs30) {
  VideoParamScale s;
  VideoScaleParam p = Param(1280, 720, 60, 2000);
  s.SetUserEncParam(&p);
  ExpectResult(s, {1280, 720, 30, 1400000}, "60 fps");
}
