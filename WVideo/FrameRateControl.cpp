#include "WVideo/FrameRateControl.h"

#include <windows.h>
#include <mmsystem.h>

#include <new>

#include "WVideo/VideoLog.h"

namespace WVideo {

namespace {
const char kSource[] = WVIDEO_SOURCE_DIR "FrameRateControl";
const int32_t kDefaultRate = 15;
const int32_t kMaxRate = 30;

uint32_t MultimediaTime() { return timeGetTime(); }
}  // namespace

CFrameRateControl::CFrameRateControl(ClockFn clock)
    : m_startTime(0), m_frameCount(0), m_rate(kDefaultRate), m_clock(clock ? clock : &MultimediaTime) {}

CFrameRateControl::~CFrameRateControl() = default;

uint32_t CFrameRateControl::IsFrameDue() {
  uint32_t now = m_clock();
  if (m_startTime == 0) {
    // The first frame opens the window and is dropped. A reading of 0 opens nothing.
    m_startTime = now;
    return 0;
  }
  if (now == m_startTime) return 0;
  uint32_t elapsed = now - m_startTime;  // modulo 2^32: a timer wrap is harmless
  uint32_t rate = ((m_frameCount + 1) * 1000u) / elapsed;
  if (rate > static_cast<uint32_t>(m_rate.load(std::memory_order_relaxed))) return 0;
  ++m_frameCount;
  if (elapsed >= 1000) {
    // The frame that restarts the window is not counted in the new one.
    m_frameCount = 0;
    m_startTime = now;
  }
  return 1;
}

void CFrameRateControl::SetFrameRate(int rate) {
  WVIDEO_LOG(kSource, "INF:CFrameRateControl::SetFrameRate %d\n", rate);
  if (rate > 0) m_rate.store(rate < kMaxRate ? rate : kMaxRate, std::memory_order_relaxed);
}

int CFrameRateControl::GetFrameRate() const { return m_rate.load(std::memory_order_relaxed); }

}  // namespace WVideo

extern "C" {

void* WVideo_FrameRateControl_Create() { return new (std::nothrow) WVideo::CFrameRateControl(); }

void WVideo_FrameRateControl_Destroy(void* handle) {
  delete static_cast<WVideo::CFrameRateControl*>(handle);
}

uint32_t WVideo_FrameRateControl_IsFrameDue(void* handle) {
  return handle ? static_cast<WVideo::CFrameRateControl*>(handle)->IsFrameDue() : 0;
}

void WVideo_FrameRateControl_SetFrameRate(void* handle, int rate) {
  if (handle) static_cast<WVideo::CFrameRateControl*>(handle)->SetFrameRate(rate);
}

}  // extern "C"
