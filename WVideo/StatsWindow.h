// The counting window behind the library's statistics lines: it opens at the first counted
// event and closes with the first event 5000 ms or more after its start, which then reports
// what the window saw (itself included) and opens the next window without counting itself again.
#pragma once

#include <cstdint>

namespace WVideo {

class CStatsWindow {
 public:
  // The clock gives milliseconds; the multimedia timer unless a test supplies its own.
  typedef uint32_t (*ClockFn)();

  enum : uint32_t { kIntervalMs = 5000 };

  struct Summary {
    uint32_t frames;
    uint64_t bytes;
    uint32_t elapsedMs;
    // Both truncate; elapsedMs is never 0 in a summary.
    uint32_t FrameRate() const;
    uint32_t KiloBitRate() const;  // bits per millisecond
  };

  explicit CStatsWindow(ClockFn clock = nullptr);

  // Counts one event of `bytes`. When it closes the window, *out gets the window's figures
  // and the result is true.
  bool Count(uint32_t bytes, Summary* out);

 private:
  ClockFn m_clock;
  uint32_t m_start;  // 0: no window open (a clock reading of 0 opens none either)
  uint32_t m_frames;
  uint64_t m_bytes;
};

}  // namespace WVideo
