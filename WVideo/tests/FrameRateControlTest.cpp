/*
 * Drives CFrameRateControl with a hand-set clock and checks which questions it answers with a
 * frame, how it treats odd rates and what it logs. The tests write g_now, TestClock hands it to
 * the control, and IsFrameDue decides from the time since its window opened and the frames counted
 * in it. Because that state carries over from question to question, the order and times of the
 * calls in a test matter. The last tests cover the flat handle functions and the log sink, which
 * is shared by the process and therefore reset after use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WVideo/FrameRateControl.h"
#include "WVideo/VideoLog.h"
#include "WVideo/tests/CaptureTestLog.h"

using WVideo::CFrameRateControl;
using capturetest::LogLines;

namespace {

uint32_t g_now = 0;
uint32_t TestClock() { return g_now; }

class FrameRateControl : public ::testing::Test {
 protected:
  // FlatFunctionsForwardAndIgnoreNull expects an empty capture right after this runs.
  void SetUp() override {
    LogLines::Install();
  }
  void TearDown() override { WVideo::SetLogSink(nullptr); }

  // Offers a frame every `step` ms from `start` up to `end` (both included) and returns the
  // offsets from `start` of the frames taken.
  static std::vector<uint32_t> Offer(CFrameRateControl& c, uint32_t start, uint32_t end,
                                     uint32_t step) {
    std::vector<uint32_t> taken;
    // Counting offsets rather than absolute times keeps the bound correct even where start + t
    // passes the 32-bit wrap.
    for (uint32_t t = 0; t <= end - start; t += step) {
      g_now = start + t;
      if (c.IsFrameDue()) taken.push_back(t);
    }
    return taken;
  }
};

}  // namespace

TEST_F(FrameRateControl, WorkedExampleEvery10ms) {
  CFrameRateControl c(&TestClock);
  EXPECT_EQ(c.GetFrameRate(), 15);
  // A frame is taken when (taken + 1) * 1000 / elapsed, in whole numbers, is at most 15: 2000 /
  // 120 = 16 is refused, 2000 / 130 = 15 is taken. At 1000 the sixteenth frame still gives 16;
  // 1010 is past the window, so it is taken and restarts the count, and 1080 is 70 ms after it.
  std::vector<uint32_t> expected = {70,  130, 190, 260, 320, 380, 440,  510,  570,  630,
                                    690, 760, 820, 880, 940, 1010, 1080, 1140, 1200, 1270};
  EXPECT_EQ(Offer(c, 5000, 5000 + 1270, 10), expected);
}

TEST_F(FrameRateControl, WorkedExampleEvery40ms) {
  CFrameRateControl c(&TestClock);
  std::vector<uint32_t> taken = Offer(c, 123456, 123456 + 1000, 40);
  ASSERT_GE(taken.size(), 6u);
  // At 120 the second frame gives 2000 / 120 = 16 and waits until 160; at 200 the third gives
  // exactly 15 and passes.
  EXPECT_EQ(std::vector<uint32_t>(taken.begin(), taken.begin() + 6),
            (std::vector<uint32_t>{80, 160, 200, 280, 320, 400}));
  // 15 in the first second: all taken before the 1000 ms mark.
  EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [](uint32_t t) { return t < 1000; }), 15);
}

TEST_F(FrameRateControl, WindowOpeningAndRestart) {
  CFrameRateControl c(&TestClock);
  g_now = 0;  // a reading of 0 opens no window
  EXPECT_EQ(c.IsFrameDue(), 0u);
  g_now = 1000;
  EXPECT_EQ(c.IsFrameDue(), 0u);  // so this is again the first question
  EXPECT_EQ(c.IsFrameDue(), 0u);  // same millisecond as the window's start: nothing counted
  g_now = 1060;
  EXPECT_EQ(c.IsFrameDue(), 0u);  // 1000 / 60 = 16 > 15
  g_now = 1070;
  EXPECT_EQ(c.IsFrameDue(), 1u);  // 1000 / 70 = 14
  g_now = 2070;
  EXPECT_EQ(c.IsFrameDue(), 1u);  // 1000 ms on: taken, and the window restarts here
  g_now = 2130;
  EXPECT_EQ(c.IsFrameDue(), 0u);  // 1000 / 60: the restarting frame was not counted
  g_now = 2140;
  EXPECT_EQ(c.IsFrameDue(), 1u);
}

TEST_F(FrameRateControl, ElapsedTimeSurvivesTheTimerWrap) {
  CFrameRateControl c(&TestClock);
  g_now = 0xFFFFFFF0u;
  EXPECT_EQ(c.IsFrameDue(), 0u);
  // The sum wraps to 44; unsigned subtraction of the window's start still yields 60, and 1000 / 60
  // = 16 is refused.
  g_now = 0xFFFFFFF0u + 60;  // wrapped: 60 ms later
  EXPECT_EQ(c.IsFrameDue(), 0u);
  g_now = 0xFFFFFFF0u + 70;
  EXPECT_EQ(c.IsFrameDue(), 1u);
}

TEST_F(FrameRateControl, RatesAreLoggedAndClamped) {
  struct Case {
    int rate;
    // Rates of 0 and below fall back to 15, and rates above 30 are cut to 30.
    int target;
  } cases[] = {{0, 15}, {-5, 15}, {45, 30}, {30, 30}, {1, 1}, {24, 24}};
  for (const Case& k : cases) {
    CFrameRateControl c(&TestClock);
    LogLines::Clear();
    c.SetFrameRate(k.rate);
    EXPECT_EQ(c.GetFrameRate(), k.target) << "rate " << k.rate;
    ASSERT_EQ(LogLines::Snapshot().size(), 1u);
    EXPECT_EQ(LogLines::Sources()[0], "..\\..\\..\\..\\Orlund\\WVideo\\FrameRateControl");
    // The line carries the rate as asked for, not the clamped one: 45 is logged although 30 is
    // used.
    EXPECT_EQ(LogLines::Snapshot()[0], "INF:CFrameRateControl::SetFrameRate " + std::to_string(k.rate) + "\n");
  }
}

TEST_F(FrameRateControl, NewRateTakesEffectWithinTheRunningWindow) {
  CFrameRateControl c(&TestClock);
  g_now = 10000;
  c.IsFrameDue();
  g_now = 10040;
  EXPECT_EQ(c.IsFrameDue(), 0u);  // 1000 / 40 = 25 > 15
  // The refused question at 10040 counted nothing and left the window open, so the same 1000 / 40
  // = 25 is simply compared with 30.
  c.SetFrameRate(30);
  EXPECT_EQ(c.IsFrameDue(), 1u);  // the same instant, now within 30
}

TEST_F(FrameRateControl, FlatFunctionsForwardAndIgnoreNull) {
  EXPECT_EQ(WVideo_FrameRateControl_IsFrameDue(nullptr), 0u);
  WVideo_FrameRateControl_SetFrameRate(nullptr, 10);
  WVideo_FrameRateControl_Destroy(nullptr);
  EXPECT_TRUE(LogLines::Snapshot().empty());

  void* h = WVideo_FrameRateControl_Create();
  ASSERT_NE(h, nullptr);
  // The handle is the object's own address, which is why the cast back works.
  EXPECT_EQ(static_cast<CFrameRateControl*>(h)->GetFrameRate(), 15);
  EXPECT_EQ(WVideo_FrameRateControl_IsFrameDue(h), 0u);  // the first question, on the real timer
  WVideo_FrameRateControl_SetFrameRate(h, 99);
  EXPECT_EQ(static_cast<CFrameRateControl*>(h)->GetFrameRate(), 30);
  EXPECT_EQ(LogLines::Snapshot().size(), 1u);
  WVideo_FrameRateControl_Destroy(h);
}

TEST(VideoLogSink, SilentWithoutSinkAndCalledOncePerMessageWithOne) {
  WVideo::SetLogSink(nullptr);
  LogLines::Clear();
  CFrameRateControl c(&TestClock);
  c.SetFrameRate(20);  // no sink: works all the same
  EXPECT_EQ(c.GetFrameRate(), 20);
  EXPECT_TRUE(LogLines::Snapshot().empty());

  WVideo::SetLogSink(&LogLines::Sink);
  WVIDEO_LOG(WVIDEO_CODEC_SOURCE_DIR "VideoCoder", "%s=%d\n", "codec", 3);
  // The sink is removed before the checks so that later tests start without one.
  WVideo::SetLogSink(nullptr);
  ASSERT_EQ(LogLines::Snapshot().size(), 1u);
  EXPECT_EQ(LogLines::Sources()[0], "..\\..\\..\\..\\Orlund\\WVideo\\VideoCode\\VideoCoder");
  EXPECT_EQ(LogLines::Snapshot()[0], "codec=3\n");
}
