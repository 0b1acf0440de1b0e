// The source the instance follows while no sender streams: one rendered "NO SIGNAL"
// picture in I420, offered at a fixed rate from a thread of its own.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ScreenPlugin/IScreenDataCallback.h"
#include "base/WThread.h"

namespace ScreenPlugin {

class CBlankScreenDevice : public WBASELIB::WThread {
 public:
  CBlankScreenDevice();
  ~CBlankScreenDevice() override;
  CBlankScreenDevice(const CBlankScreenDevice&) = delete;
  CBlankScreenDevice& operator=(const CBlankScreenDevice&) = delete;

  // False for a null sink, a frame rate of 0, an empty size or no memory. On a source
  // that already runs it changes nothing and returns true.
  bool Start(uint32_t sourceId, uint32_t width, uint32_t height, uint32_t frameRate,
             IScreenDataCallback* sink);
  // Ends the thread (its last sink call is OnEnd); safe when not started.
  void Stop();

  // Renders the picture into `frame` (format's size); exposed for tests. 1 done, 0 not.
  int RenderNoSignal();
  const BITMAPINFOHEADER& Format() const { return m_format; }
  const uint8_t* Frame() const { return m_frame; }

  // The millisecond clock the frame schedule runs on; timeGetTime unless a test sets its
  // own before Start, so the schedule can be checked without depending on the scheduler.
  using Clock = DWORD(WINAPI*)();
  void SetClock(Clock clock);

 protected:
  uint32_t ThreadProcEx() override;

 private:
  void FreeFrame();

  IScreenDataCallback* m_sink = nullptr;
  uint32_t m_sourceId = 0;
  BITMAPINFOHEADER m_format = {};
  uint32_t m_frameRate = 5;
  HANDLE m_stopEvent = nullptr;
  uint8_t* m_frame = nullptr;
  Clock m_clock;
};

}  // namespace ScreenPlugin
