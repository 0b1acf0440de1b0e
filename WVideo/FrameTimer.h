// Paces a producer that makes its own frames at a fixed rate: asked whether the next frame is
// due, it answers and says how long until the next one will be, so the caller can sleep just
// that long. Counts frames since its start, so it catches up after a stall (one per question).
#pragma once

#include <cstdint>

namespace WVideo {

class CFrameTimer {
 public:
  // Milliseconds; the multimedia timer unless a test supplies its own.
  typedef uint32_t (*ClockFn)();

  // Holds a 1 ms multimedia-timer resolution request for the timer's lifetime.
  explicit CFrameTimer(ClockFn clock = nullptr);
  ~CFrameTimer();
  CFrameTimer(const CFrameTimer&) = delete;
  CFrameTimer& operator=(const CFrameTimer&) = delete;

  // 1 when a frame is due now. *waitMs (when given) receives the milliseconds until the next
  // frame will be due, 0 when one is due now or overdue.
  int IsFrameDueEx(uint32_t* waitMs);
  // A rate above 0 that differs from the current one restarts the count; kept at most 30.
  void SetFrameRate(int rate);
  int GetFrameRate() const { return m_rate; }

 private:
  uint32_t m_startTime;   // first question after construction or a rate change; 0: not started
  uint32_t m_frameCount;  // frames found due since the start
  int m_rate;             // 1 to 30
  ClockFn m_clock;
};

}  // namespace WVideo

// Flat interface; a handle is a CFrameTimer*.
extern "C" {
// A timer at 25 frames per second, or null without memory.
void* WVideo_FrameTimer_Create();
void WVideo_FrameTimer_Destroy(void* handle);
// A null handle writes 100 into *waitMs and answers 0.
int WVideo_FrameTimer_IsFrameDueEx(void* handle, uint32_t* waitMs);
int WVideo_FrameTimer_IsFrameDue(void* handle);
void WVideo_FrameTimer_SetFrameRate(void* handle, int rate);
}
