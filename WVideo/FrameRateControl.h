// Thins a frame source to a target rate: asked once per arriving frame, it answers at once,
// from the multimedia-timer time, whether to pass the frame on. No queue, no delay.
#pragma once

#include <atomic>
#include <cstdint>

namespace WVideo {

class CFrameRateControl {
 public:
  // The clock gives milliseconds; the multimedia timer unless a test supplies its own.
  typedef uint32_t (*ClockFn)();

  explicit CFrameRateControl(ClockFn clock = nullptr);
  virtual ~CFrameRateControl();
  CFrameRateControl(const CFrameRateControl&) = delete;
  CFrameRateControl& operator=(const CFrameRateControl&) = delete;

  // 1 when the frame that has just arrived is to be taken, 0 when it is to be dropped.
  uint32_t IsFrameDue();
  // Logged always; a rate above 0 becomes the target, at most 30. The window is kept.
  void SetFrameRate(int rate);
  int GetFrameRate() const;

 private:
  uint32_t m_startTime;         // start of the counting window; 0: no frame seen yet
  uint32_t m_frameCount;        // frames taken in the window
  std::atomic<int32_t> m_rate;  // set from other threads, read once per decision
  ClockFn m_clock;
};

}  // namespace WVideo

// The library's flat interface to the control. A handle is a CFrameRateControl*.
extern "C" {
// A control at 15 frames per second, or null without memory.
void* WVideo_FrameRateControl_Create();
void WVideo_FrameRateControl_Destroy(void* handle);
// 0 for a null handle.
uint32_t WVideo_FrameRateControl_IsFrameDue(void* handle);
void WVideo_FrameRateControl_SetFrameRate(void* handle, int rate);
}
