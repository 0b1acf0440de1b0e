#include <gtest/gtest.h>

#include <cstdint>

#include "WVideo/StatsWindow.h"

using WVideo::CStatsWindow;

namespace {

uint32_t g_now = 0;
uint32_t TestClock() { return g_now; }

}  // namespace

TEST(StatsWindow, ClosesWithTheFirstEventFiveSecondsAfterItsStart) {
  struct {
    uint32_t start, step, bytes;
    int events;             // counted before the one expected to close the window
    uint32_t frames, rate, kbps, elapsed;
  } cases[] = {
      // Both the opening and the closing event are counted.
      {1000, 40, 5000, 125, 126, 25, 1008, 5000},
      {1000, 100, 0, 50, 51, 10, 0, 5000},
      // The window ends only with an event: here 5100 ms; the rate truncates.
      {1000, 300, 0, 17, 18, 3, 0, 5100},
      // Across the wrap of the 32-bit millisecond counter.
      {0xFFFFF000u, 40, 1000, 125, 126, 25, 201, 5000},
  };
  for (const auto& c : cases) {
    CStatsWindow window(&TestClock);
    CStatsWindow::Summary s{};
    g_now = c.start;
    for (int i = 0; i < c.events; ++i) {
      ASSERT_FALSE(window.Count(c.bytes, &s)) << c.start << " event " << i;
      g_now += c.step;
    }
    ASSERT_TRUE(window.Count(c.bytes, &s)) << c.start;
    EXPECT_EQ(s.frames, c.frames) << c.start;
    EXPECT_EQ(s.elapsedMs, c.elapsed) << c.start;
    EXPECT_EQ(s.FrameRate(), c.rate) << c.start;
    EXPECT_EQ(s.KiloBitRate(), c.kbps) << c.start;
  }
}

TEST(StatsWindow, NextWindowStartsAtTheClosingEventWithoutCountingIt) {
  CStatsWindow window(&TestClock);
  CStatsWindow::Summary s{};
  g_now = 1000;
  EXPECT_FALSE(window.Count(10, &s));
  g_now = 6000;
  ASSERT_TRUE(window.Count(10, &s));
  EXPECT_EQ(s.frames, 2u);
  g_now = 10999;
  EXPECT_FALSE(window.Count(10, &s));  // 4999 ms after the closing event
  g_now = 11000;
  ASSERT_TRUE(window.Count(10, &s));
  EXPECT_EQ(s.frames, 2u);
  EXPECT_EQ(s.bytes, 20u);
}

TEST(StatsWindow, AClockReadingOfZeroOpensNoWindow) {
  CStatsWindow window(&TestClock);
  CStatsWindow::Summary s{};
  g_now = 0;
  EXPECT_FALSE(window.Count(0, &s));
  g_now = 4000;  // opens here; the event at 0 still counts
  EXPECT_FALSE(window.Count(0, &s));
  g_now = 8999;
  EXPECT_FALSE(window.Count(0, &s));
  g_now = 9000;
  ASSERT_TRUE(window.Count(0, &s));
  EXPECT_EQ(s.frames, 4u);
}
