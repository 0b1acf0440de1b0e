/*
 * Totals frames and bytes per window and turns them into rates by integer division.
 */
#include "WVideo/StatsWindow.h"

#include <windows.h>
#include <mmsystem.h>

namespace WVideo {

namespace {
uint32_t MultimediaTime() { return timeGetTime(); }
}  // namespace

uint32_t CStatsWindow::Summary::FrameRate() const {
  // Widened to 64 bits first, so the product cannot overflow.
  return static_cast<uint32_t>(static_cast<uint64_t>(frames) * 1000u / elapsedMs);
}

uint32_t CStatsWindow::Summary::KiloBitRate() const {
  // For example, 625000 bytes in 5000 ms give 5000000 / 5000 = 1000.
  return static_cast<uint32_t>(bytes * 8u / elapsedMs);
}

CStatsWindow::CStatsWindow(ClockFn clock)
    : m_clock(clock ? clock : &MultimediaTime), m_start(0), m_frames(0), m_bytes(0) {}

bool CStatsWindow::Count(uint32_t bytes, Summary* out) {
  if (m_start == 0) m_start = m_clock();
  ++m_frames;
  m_bytes += bytes;
  const uint32_t now = m_clock();
  const uint32_t elapsed = now - m_start;  // unsigned: a wrap of the timer is harmless
  if (elapsed < kIntervalMs) return false;
  // A null out loses the figures, but the window still closes.
  if (out) *out = Summary{m_frames, m_bytes, elapsed};
  m_start = now;
  m_frames = 0;
  m_bytes = 0;
  return true;
}

}  // namespace WVideo
