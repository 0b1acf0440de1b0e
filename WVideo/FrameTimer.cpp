#include "WVideo/FrameTimer.h"

#include <windows.h>
#include <mmsystem.h>

#include <new>

namespace WVideo {

namespace {
const int kDefaultRate = 25;
const int kMaxRate = 30;

uint32_t MultimediaTime() { return timeGetTime(); }
}  // namespace

CFrameTimer::CFrameTimer(ClockFn clock)
    : m_startTime(0), m_frameCount(0), m_rate(kDefaultRate), m_clock(clock ? clock : &MultimediaTime) {
  timeBeginPeriod(1);
}

CFrameTimer::~CFrameTimer() { timeEndPeriod(1); }

int CFrameTimer::IsFrameDueEx(uint32_t* waitMs) {
  uint32_t now = m_clock();
  int due = 0;
  if (m_startTime == 0) {
    m_startTime = now;
  } else if (now != m_startTime) {
    uint32_t elapsed = now - m_startTime;  // modulo 2^32: a counter wrap is harmless
    uint64_t reached = (static_cast<uint64_t>(elapsed) * static_cast<uint32_t>(m_rate)) / 1000u;
    if (reached > m_frameCount) {
      ++m_frameCount;
      due = 1;
    }
  }
  // Taken as a signed 32-bit value, so the difference stays right across a counter wrap.
  int64_t next = static_cast<int64_t>(m_startTime) + 1 +
                 (static_cast<int64_t>(m_frameCount) + 1) * 1000 / m_rate - static_cast<int64_t>(now);
  int32_t wait = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(next)));
  if (wait < 0 || due) wait = 0;
  if (waitMs) *waitMs = static_cast<uint32_t>(wait);
  return due;
}

void CFrameTimer::SetFrameRate(int rate) {
  // Compared before the cap: 45 while at 30 restarts and keeps 30.
  if (rate <= 0 || rate == m_rate) return;
  m_startTime = 0;
  m_frameCount = 0;
  m_rate = rate < kMaxRate ? rate : kMaxRate;
}

}  // namespace WVideo

extern "C" {

void* WVideo_FrameTimer_Create() { return new (std::nothrow) WVideo::CFrameTimer(); }

void WVideo_FrameTimer_Destroy(void* handle) { delete static_cast<WVideo::CFrameTimer*>(handle); }

int WVideo_FrameTimer_IsFrameDueEx(void* handle, uint32_t* waitMs) {
  if (!handle) {
    if (waitMs) *waitMs = 100;  // a caller that sleeps on it does not spin
    return 0;
  }
  return static_cast<WVideo::CFrameTimer*>(handle)->IsFrameDueEx(waitMs);
}

int WVideo_FrameTimer_IsFrameDue(void* handle) {
  uint32_t ignored = 0;
  return WVideo_FrameTimer_IsFrameDueEx(handle, &ignored);
}

void WVideo_FrameTimer_SetFrameRate(void* handle, int rate) {
  if (handle) static_cast<WVideo::CFrameTimer*>(handle)->SetFrameRate(rate);
}

}  // extern "C"
