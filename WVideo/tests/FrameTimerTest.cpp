#include <gtest/gtest.h>

#include <cstdint>

#include "WVideo/FrameTimer.h"

using WVideo::CFrameTimer;

namespace {

uint32_t g_now = 0;
uint32_t TestClock() { return g_now; }

struct Answer {
  int due;
  uint32_t wait;
};

Answer AskAt(CFrameTimer& t, uint32_t now) {
  g_now = now;
  Answer a{0, 0xDEADBEEF};
  a.due = t.IsFrameDueEx(&a.wait);
  return a;
}

}  // namespace

TEST(FrameTimer, PacesAt25AndPointsTheWaitAtTheNextFrame) {
  CFrameTimer t(&TestClock);
  EXPECT_EQ(t.GetFrameRate(), 25);
  const uint32_t start = 5000;
  struct {
    uint32_t offset;
    int due;
    uint32_t wait;
  } cases[] = {
      {0, 0, 41},   // the first question starts the timer
      {39, 0, 2},
      {41, 1, 0},   // frame 1: 41 x 25 / 1000 reaches 1
      {42, 0, 39},  // next due at start + 1 + 80
      {81, 1, 0},
      {81, 0, 40},  // one frame per question, none twice at the same time
  };
  for (const auto& c : cases) {
    Answer a = AskAt(t, start + c.offset);
    EXPECT_EQ(a.due, c.due) << "at +" << c.offset;
    EXPECT_EQ(a.wait, c.wait) << "at +" << c.offset;
  }
}

TEST(FrameTimer, At30TheSecondFrameIsDueAt67) {
  CFrameTimer t(&TestClock);
  t.SetFrameRate(30);
  const uint32_t start = 100;
  AskAt(t, start);
  EXPECT_EQ(AskAt(t, start + 33).due, 0);
  EXPECT_EQ(AskAt(t, start + 34).due, 1);
  Answer a = AskAt(t, start + 66);
  EXPECT_EQ(a.due, 0);
  EXPECT_EQ(a.wait, 1u);
  EXPECT_EQ(AskAt(t, start + 67).due, 1);
}

TEST(FrameTimer, CatchesUpAfterAStallOneFramePerQuestion) {
  CFrameTimer t(&TestClock);
  AskAt(t, 1000);
  int dueCount = 0;
  for (int i = 0; i < 25; ++i) dueCount += AskAt(t, 2000).due;
  EXPECT_EQ(dueCount, 25);
  Answer a = AskAt(t, 2000);
  EXPECT_EQ(a.due, 0);
  EXPECT_EQ(a.wait, 41u);  // frame 26 at start + 1 + 1040
}

TEST(FrameTimer, ElapsedTimeSurvivesTheCounterWrap) {
  CFrameTimer t(&TestClock);
  const uint32_t start = 0xFFFFFFF0u;  // 16 ms before the wrap
  AskAt(t, start);
  Answer before = AskAt(t, start + 30);  // 14 ms after the wrap
  EXPECT_EQ(before.due, 0);
  EXPECT_EQ(before.wait, 11u);
  EXPECT_EQ(AskAt(t, start + 41).due, 1);
  Answer after = AskAt(t, start + 42);
  EXPECT_EQ(after.due, 0);
  EXPECT_EQ(after.wait, 39u);
}

TEST(FrameTimer, RateChangesRestartOnlyWhenTheRateDiffers) {
  CFrameTimer t(&TestClock);
  AskAt(t, 1000);
  EXPECT_EQ(AskAt(t, 1041).due, 1);

  t.SetFrameRate(25);  // the same rate: the count goes on
  EXPECT_EQ(AskAt(t, 1081).due, 1);

  for (int ignored : {0, -5}) {
    t.SetFrameRate(ignored);
    EXPECT_EQ(t.GetFrameRate(), 25);
  }
  EXPECT_EQ(AskAt(t, 1121).due, 1);

  t.SetFrameRate(45);  // capped, and restarted: the next question starts it again
  EXPECT_EQ(t.GetFrameRate(), 30);
  Answer a = AskAt(t, 5000);
  EXPECT_EQ(a.due, 0);
  EXPECT_EQ(a.wait, 34u);

  t.SetFrameRate(45);  // differs from 30 before the cap: restarts again
  EXPECT_EQ(AskAt(t, 5034).due, 0);  // started by this question, not at 5000
}

TEST(FrameTimer, FlatFunctionsAndNullHandle) {
  uint32_t wait = 0;
  EXPECT_EQ(WVideo_FrameTimer_IsFrameDueEx(nullptr, &wait), 0);
  EXPECT_EQ(wait, 100u);
  EXPECT_EQ(WVideo_FrameTimer_IsFrameDue(nullptr), 0);
  WVideo_FrameTimer_SetFrameRate(nullptr, 10);
  WVideo_FrameTimer_Destroy(nullptr);

  void* h = WVideo_FrameTimer_Create();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(static_cast<CFrameTimer*>(h)->GetFrameRate(), 25);
  WVideo_FrameTimer_SetFrameRate(h, 10);
  EXPECT_EQ(static_cast<CFrameTimer*>(h)->GetFrameRate(), 10);
  EXPECT_EQ(WVideo_FrameTimer_IsFrameDueEx(h, &wait), 0);  // starts on the real clock
  EXPECT_LE(wait, 101u);
  WVideo_FrameTimer_Destroy(h);
}
