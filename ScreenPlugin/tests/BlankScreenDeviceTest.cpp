#include "ScreenPlugin/BlankScreenDevice.h"

#include <mmsystem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace ScreenPlugin {
namespace {

struct SinkCall {
  char kind;  // 'c' connected, 'f' format, 'F' frame, 'e' end
  uint32_t sourceId;
  DWORD at;
  BITMAPINFOHEADER format;
  uint32_t rate;
  const uint8_t* data;
  uint32_t length;
};

class RecordingSink : public IScreenDataCallback {
 public:
  explicit RecordingSink(CBlankScreenDevice::Clock clock = &timeGetTime) : clock_(clock) {}
  void OnConnected(uint32_t id) override { Add({'c', id, clock_(), {}, 0, nullptr, 0}); }
  void OnFormat(uint32_t id, const BITMAPINFOHEADER* f, uint32_t rate) override {
    Add({'f', id, clock_(), *f, rate, nullptr, 0});
  }
  void OnFrame(uint32_t id, const uint8_t* data, uint32_t length) override {
    Add({'F', id, clock_(), {}, 0, data, length});
  }
  void OnEnd(uint32_t id) override { Add({'e', id, clock_(), {}, 0, nullptr, 0}); }

  std::vector<SinkCall> Calls() {
    std::lock_guard<std::mutex> lock(lock_);
    return calls_;
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> lock(lock_);
    size_t n = 0;
    for (const SinkCall& c : calls_) n += c.kind == 'F';
    return n;
  }

 private:
  void Add(const SinkCall& c) {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.push_back(c);
  }
  CBlankScreenDevice::Clock clock_;
  std::mutex lock_;
  std::vector<SinkCall> calls_;
};

// A clock that moves on by the device's 10-ms poll at each reading the device makes, so the
// schedule is what it would be on an idle machine, however the threads are scheduled. It
// starts just below the 32-bit wrap, which the schedule must ride through.
std::atomic<DWORD> fakeNow;
std::atomic<DWORD> fakeFirst;
std::atomic<bool> fakeRead;
DWORD WINAPI FakeClock() {
  const DWORD t = fakeNow += 10;
  if (!fakeRead.exchange(true)) fakeFirst = t;
  return t;
}
DWORD WINAPI PeekFakeClock() { return fakeNow.load(); }

TEST(BlankScreenDevice, StartRefusesWhatItCannotServe) {
  RecordingSink sink;
  struct Case {
    IScreenDataCallback* sink;
    uint32_t width, height, rate;
  } cases[] = {{nullptr, 320, 240, 5}, {&sink, 320, 240, 0}, {&sink, 0, 240, 5}};
  for (const Case& c : cases) {
    CBlankScreenDevice blank;
    EXPECT_FALSE(blank.Start(2, c.width, c.height, c.rate, c.sink));
    EXPECT_FALSE(blank.IsRunning());
    blank.Stop();  // safe when never started
  }
  EXPECT_TRUE(sink.Calls().empty());
}

TEST(BlankScreenDevice, OffersFivePerSecondBetweenFormatAndEnd) {
  RecordingSink sink;
  CBlankScreenDevice blank;
  const DWORD startedAt = timeGetTime();
  ASSERT_TRUE(blank.Start(2, 320, 240, 5, &sink));
  Sleep(2100);
  blank.Stop();
  const DWORD stoppedAt = timeGetTime();
  const size_t stopped = sink.Calls().size();
  Sleep(300);
  const std::vector<SinkCall> calls = sink.Calls();
  EXPECT_EQ(calls.size(), stopped) << "nothing after Stop";
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, 'c');
  EXPECT_EQ(calls[1].kind, 'f');
  EXPECT_EQ(calls.back().kind, 'e');
  const BITMAPINFOHEADER& f = calls[1].format;
  EXPECT_EQ(f.biSize, 40u);
  EXPECT_EQ(f.biWidth, 320);
  EXPECT_EQ(f.biHeight, 240);
  EXPECT_EQ(f.biPlanes, 1);
  EXPECT_EQ(f.biBitCount, 12);
  EXPECT_EQ(f.biCompression, 0x30323449u);
  EXPECT_EQ(f.biSizeImage, 115200u);
  EXPECT_EQ(calls[1].rate, 5u);

  std::vector<DWORD> frames;
  for (size_t i = 2; i + 1 < calls.size(); ++i) {
    ASSERT_EQ(calls[i].kind, 'F');
    EXPECT_EQ(calls[i].sourceId, 2u);
    EXPECT_EQ(calls[i].length, 115200u);
    EXPECT_EQ(calls[i].data, calls[2].data) << "the same block every time";
    frames.push_back(calls[i].at);
  }
  // Frames at 0, 200, ... 2000 ms: eleven in 2.1 s on an idle machine. A loaded one stretches
  // the sleep and delays the thread, so only the rough rate is checked on the real clock; the
  // exact schedule is checked on the test clock below.
  EXPECT_GE(frames.size(), 5u);
  EXPECT_LE(frames.size(), size_t(stoppedAt - startedAt) / 200 + 2);
}

TEST(BlankScreenDevice, OneFrameInEveryFifthOfASecondAcrossTheClockWrap) {
  fakeNow = 0xFFFFFFFFu - 1500;
  fakeRead = false;
  RecordingSink sink(&PeekFakeClock);
  CBlankScreenDevice blank;
  blank.SetClock(&FakeClock);
  ASSERT_TRUE(blank.Start(2, 320, 240, 5, &sink));
  constexpr size_t kFrames = 11;  // two test-clock seconds and one frame more
  for (int waited = 0; sink.FrameCount() < kFrames && waited < 30000; waited += 10) Sleep(10);
  blank.Stop();
  const std::vector<SinkCall> calls = sink.Calls();
  std::vector<DWORD> frames;
  for (const SinkCall& c : calls)
    if (c.kind == 'F') frames.push_back(c.at - fakeFirst.load());
  ASSERT_GE(frames.size(), kFrames);
  EXPECT_LT(frames[0], 200u);
  // Frame k falls in the k-th 200-ms slot: five a second, none skipped, never two in a slot,
  // the schedule restarting every second.
  for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(frames[k] / 200, k) << "frame " << k;
}

TEST(BlankScreenDevice, StartOnARunningSourceChangesNothing) {
  RecordingSink first, second;
  CBlankScreenDevice blank;
  ASSERT_TRUE(blank.Start(2, 320, 240, 5, &first));
  Sleep(50);
  EXPECT_TRUE(blank.Start(7, 64, 48, 30, &second));
  EXPECT_EQ(blank.Format().biWidth, 320);
  Sleep(500);
  blank.Stop();
  EXPECT_TRUE(second.Calls().empty());
  for (const SinkCall& c : first.Calls()) {
    EXPECT_EQ(c.sourceId, 2u);
    if (c.kind == 'F') {
      EXPECT_EQ(c.length, 115200u);
    }
  }
  // Stopped, it can start afresh with another size.
  ASSERT_TRUE(blank.Start(7, 64, 48, 10, &second));
  Sleep(300);
  blank.Stop();
  const std::vector<SinkCall> calls = second.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1].format.biWidth, 64);
  EXPECT_EQ(calls[1].rate, 10u);
}

}  // namespace
}  // namespace ScreenPlugin
