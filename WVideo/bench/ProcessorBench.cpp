// Processing-thread benchmark: what one frame costs the capture thread (the copy into a warm
// pool buffer, measured while the worker is held at the encoder stage so it competes with
// nothing) and how long a frame takes from the capture thread's call to the encoder stage
// through an idle processor (conversion, filters, captions, scaling). Prints medians in ms.
//
//   processor_bench [--brief]     --brief: few frames (for CI); exits 1 when a frame is lost
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WVideo/VideoProcessor.h"
#include "testsupport/BenchClock.h"

using WVideo::CVideoProcessor;

namespace {

// Steps 100 ms a reading, so the rate control lets every frame through.
volatile LONG g_clock = 1000;
uint32_t StepClock() { return static_cast<uint32_t>(InterlockedExchangeAdd(&g_clock, 100)); }

class TimingStage : public WVideo::IVideoEncodeStage {
 public:
  TimingStage()
      : m_event(CreateSemaphoreW(nullptr, 0, 1 << 20, nullptr)),  // counts arrivals
        m_gate(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
  ~TimingStage() override {
    CloseHandle(m_event);
    CloseHandle(m_gate);
  }
  // Closed: the worker waits at the stage after each frame until it opens.
  void Hold(bool hold) { hold ? ResetEvent(m_gate) : SetEvent(m_gate); }
  int Start() override { return 1; }
  void Stop() override {}
  int SetParam(const BITMAPINFOHEADER* format, const VideoEncParam*) override {
    encodeWidth = format->biWidth;
    encodeHeight = format->biHeight;
    return 1;
  }
  void SetEncodeEnable(int) override {}
  void WriteVideoSample(const uint8_t*, uint32_t length) override {
    arrivedAt = NowMs();
    lastLength = length;
    ReleaseSemaphore(m_event, 1, nullptr);
    WaitForSingleObject(m_gate, INFINITE);
  }
  bool Wait() { return WaitForSingleObject(m_event, 10000) == WAIT_OBJECT_0; }

  volatile double arrivedAt = 0;
  volatile uint32_t lastLength = 0;
  LONG encodeWidth = 0, encodeHeight = 0;

 private:
  HANDLE m_event;
  HANDLE m_gate;
};

struct Case {
  const char* name;
  DWORD fourcc;
  WORD bits;
  int width, height;
  int windowW, windowH;  // 0: no window limit
  int denoise, deinterlace;
  bool caption;
};

BITMAPINFOHEADER FormatOf(const Case& c) {
  BITMAPINFOHEADER fmt{};
  fmt.biSize = sizeof fmt;
  fmt.biWidth = c.width;
  fmt.biHeight = c.height;
  fmt.biPlanes = 1;
  fmt.biBitCount = c.bits;
  fmt.biCompression = c.fourcc;
  fmt.biSizeImage = static_cast<DWORD>(c.width * c.height * c.bits / 8);
  return fmt;
}

bool Configure(CVideoProcessor& proc, const Case& c) {
  BITMAPINFOHEADER fmt = FormatOf(c);
  VideoEncParam enc{};
  enc.codecId = 3;
  enc.frameRate = 30;
  enc.bitrate = 3000000;
  if (!proc.SetParam(1, &fmt, 30, c.denoise, c.deinterlace, 0, &enc)) return false;
  if (c.windowW) proc.AdjustVideoParamByWndSize(c.windowW, c.windowH);
  if (c.caption) proc.SetTextSimple(L"Camera 1  12:00:00");
  return true;
}

std::vector<uint8_t> FrameOf(const Case& c) {
  std::vector<uint8_t> frame(FormatOf(c).biSizeImage);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  return frame;
}

bool RunCase(const Case& c, int frames, int rounds) {
  std::vector<uint8_t> frame = FrameOf(c);
  const int length = static_cast<int>(frame.size());
  TimingStage* stage = new TimingStage();
  CVideoProcessor proc(1, stage, &StepClock);
  if (!Configure(proc, c) || !proc.Start()) return false;
  proc.WriteVideoSample(0.0, frame.data(), length);  // opens the rate window

  std::vector<double> latency;
  int lost = 0;
  for (int i = 0; i < frames; ++i) {
    double t0 = NowMs();
    proc.WriteVideoSample(0.0, frame.data(), length);
    if (!stage->Wait()) {
      ++lost;
      continue;
    }
    latency.push_back(stage->arrivedAt - t0);
  }

  // The pool's buffers have grown by now. Each round the worker holds one buffer at the stage
  // while the other two are filled.
  // A round whose frame finds no free buffer (the worker was late giving its last one back on
  // a loaded machine) is dropped by design: it is counted apart, not as a lost frame.
  std::vector<double> capture;
  int skipped = 0;
  for (int r = 0; r < rounds && !lost; ++r) {
    Sleep(20);  // the worker gives its last buffer back just after the stage returns
    stage->Hold(true);
    proc.WriteVideoSample(0.0, frame.data(), length);
    if (!stage->Wait()) ++skipped;
    for (int i = 0; i < 2; ++i) {
      double t0 = NowMs();
      proc.WriteVideoSample(0.0, frame.data(), length);
      capture.push_back(NowMs() - t0);
    }
    stage->Hold(false);
    for (int i = 0; i < 2; ++i)
      if (!stage->Wait()) ++skipped;
  }
  stage->Hold(false);
  proc.Stop();
  printf("%-38s %4ldx%-4ld  capture %6.3f ms  to encoder %7.3f ms%s%s\n", c.name,
         stage->encodeWidth, stage->encodeHeight, Median(capture), Median(latency),
         lost ? "  FRAMES LOST" : "", skipped ? "  (a capture round found the pool busy)" : "");
  return lost == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool brief = argc > 1 && std::string(argv[1]) == "--brief";
  const int frames = brief ? 5 : 60;
  const DWORD kI420 = MAKEFOURCC('I', '4', '2', '0');
  const DWORD kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
  const Case cases[] = {
      {"I420 720p as is", kI420, 12, 1280, 720, 0, 0, 0, 0, false},
      {"I420 720p scaled to a 640x360 window", kI420, 12, 1280, 720, 640, 360, 0, 0, false},
      {"YUY2 720p converted", kYUY2, 16, 1280, 720, 0, 0, 0, 0, false},
      {"YUY2 720p converted, caption", kYUY2, 16, 1280, 720, 0, 0, 0, 0, true},
      {"YUY2 720p converted, denoised", kYUY2, 16, 1280, 720, 0, 0, 1, 0, false},
      {"YUY2 704x576 deinterlaced, denoised", kYUY2, 16, 704, 576, 0, 0, 1, 1, false},
      {"I420 1080p as is", kI420, 12, 1920, 1080, 0, 0, 0, 0, false},
      {"I420 1080p scaled to 1280x720", kI420, 12, 1920, 1080, 1280, 720, 0, 0, false},
  };
  bool ok = true;
  for (const Case& c : cases) {
    if (brief && c.width > 1280) continue;
    ok = RunCase(c, frames, brief ? 2 : 20) && ok;
  }
  return ok ? 0 : 1;
}
