// Whole paths through the library's flat interface on the real clock, with the fake codec
// modules beside the test program: a processor fed from this process, and a camera stream.
// Rates are measured with generous bounds: the machine is shared.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WVideo/WVideo.h"
#include "WVideo/tests/CaptureFixture.h"
#include "WVideo/tests/FakeHost.h"
#include "WVideo/tests/TestBitmapFormat.h"
#include "testhost/ConfigCenter.h"

using capturetest::LogLines;

namespace {

struct EncodedFrame {
  DWORD at;  // GetTickCount when it came out
  uint32_t word0;
  int firstInput;  // the first input byte, as the fake codec reports it
};

// Header fields of word 0.
uint32_t CodecOf(uint32_t w0) { return w0 & 0xF; }
uint32_t WidthOf(uint32_t w0) { return (w0 >> 8) & 0xFFF; }
uint32_t HeightOf(uint32_t w0) { return w0 >> 20; }

// What comes out of a stream: encoded frames on the encoder thread, processed frames on the
// processing thread.
struct Recorder {
  std::mutex m;
  std::vector<EncodedFrame> frames;
  std::atomic<int> processed{0};
  std::atomic<DWORD> processedFourcc{0};
  std::atomic<LONG> processedWidth{0};
  std::atomic<int> processedFirst{-1};
  std::atomic<int> captionPixels{0};  // luma bytes of the last processed frame off the fill
  uint8_t fill = 0;

  std::vector<EncodedFrame> Frames() {
    std::lock_guard<std::mutex> hold(m);
    return frames;
  }
  // Waits (generously) until n frames of width / 8 and height / 8 have come out.
  bool WaitForFrames(size_t n, uint32_t w8, uint32_t h8, DWORD timeoutMs = 30000) {
    DWORD start = GetTickCount();
    for (;;) {
      if (Of(Frames(), w8, h8).size() >= n) return true;
      if (GetTickCount() - start > timeoutMs) return false;
      Sleep(20);
    }
  }
  static std::vector<EncodedFrame> Of(const std::vector<EncodedFrame>& all, uint32_t w8,
                                      uint32_t h8) {
    std::vector<EncodedFrame> out;
    for (const EncodedFrame& f : all)
      if (WidthOf(f.word0) == w8 && HeightOf(f.word0) == h8) out.push_back(f);
    return out;
  }
};

void OnEncoded(void* user, const uint8_t* data, uint32_t length, uint32_t) {
  Recorder* r = static_cast<Recorder*>(user);
  EncodedFrame f{GetTickCount(), 0, -1};
  if (length >= sizeof(VideoFrameHeader)) memcpy(&f.word0, data, sizeof f.word0);
  if (length > 8 + 6) f.firstInput = data[8 + 6];
  std::lock_guard<std::mutex> hold(r->m);
  r->frames.push_back(f);
}

void OnProcessed(void* user, const BITMAPINFOHEADER* format, const uint8_t* frame,
                 uint32_t length) {
  Recorder* r = static_cast<Recorder*>(user);
  r->processedFourcc = format->biCompression;
  r->processedWidth = format->biWidth;
  r->processedFirst = length ? frame[0] : -1;
  const uint32_t luma = static_cast<uint32_t>(format->biWidth) * static_cast<uint32_t>(format->biHeight);
  int off = 0;
  for (uint32_t i = 0; i < luma && i < length; ++i) off += frame[i] != r->fill;
  r->captionPixels = off;
  ++r->processed;
}

// Frames a second over a run of frames, from their arrival times.
double RateOf(const std::vector<EncodedFrame>& run) {
  if (run.size() < 2 || run.back().at == run.front().at) return 0;
  return (run.size() - 1) * 1000.0 / (run.back().at - run.front().at);
}

// Waits (generously) until n log lines start with prefix; returns those there are.
std::vector<std::string> WaitForLines(const std::string& prefix, size_t n, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  std::vector<std::string> found;
  for (;;) {
    found.clear();
    for (const std::string& line : LogLines::Snapshot())
      if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    if (found.size() >= n || GetTickCount() - start > timeoutMs) return found;
    Sleep(50);
  }
}

// Threads of this process.
int ThreadCount() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 e;
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
    if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  CloseHandle(snap);
  return n;
}

const DWORD kYUY2 = capturetest::kYUY2;

}  // namespace

TEST(ProcessingScenario, Yuy2At30IsCaptionedThinnedEncodedAndFollowsTheBitRate) {
  LogLines::Install();
  ASSERT_EQ(WVideo_Initialize(GetModuleHandleW(nullptr), &LogLines::Sink, nullptr), 1);
  Recorder rec;
  rec.fill = 0x40;
  void* proc = WVideo_Processor_Create(1, &rec, &OnEncoded);
  ASSERT_NE(proc, nullptr);
  WVideo_Processor_SetDataCallback(proc, &rec, &OnProcessed);
  WVideo_Processor_SetTextSimple(proc, L"SCENARIO 12:00");
  WVideo_Processor_SetEncodeEnable(proc, 1);
  const BITMAPINFOHEADER yuy2 = videotest::Format(kYUY2, 640, 480, 16);
  VideoEncParam enc = videotest::EncParam(15, 500000, 30);
  ASSERT_EQ(WVideo_Processor_SetParam(proc, 1, &yuy2, 15, 0, 0, 0, &enc), 1);

  // Luma 0x40, chroma neutral, offered at 30 a second on an absolute schedule: after a stall
  // of this thread the late frames follow at twice the rate until it has caught up, so the
  // stall costs no frame of a window and the burst does not outrun the processor's buffers.
  std::vector<uint8_t> frame(yuy2.biSizeImage);
  for (size_t i = 0; i < frame.size(); i += 2) frame[i] = rec.fill, frame[i + 1] = 0x80;
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    const DWORD start = timeGetTime();
    DWORD last = start - 1000;
    for (uint32_t n = 0; feeding; ++n) {
      const DWORD due = start + n * 1000 / 30;
      while (feeding && (static_cast<LONG>(timeGetTime() - due) < 0 || timeGetTime() - last < 1000 / 60))
        Sleep(1);
      last = timeGetTime();
      WVideo_Processor_WriteVideoSample(proc, 0.0, frame.data(), static_cast<int>(frame.size()));
    }
  });

  // Two statistics windows of five seconds at the first size.
  const std::string kStats = "{\"title\":\"vidproc\"";
  std::vector<std::string> stats = WaitForLines(kStats, 2, 40000);
  std::vector<EncodedFrame> before = rec.Frames();
  ASSERT_EQ(WVideo_Processor_SetVideoBitRate(proc, 200000), 1);
  bool resized = rec.WaitForFrames(25, 60, 45);
  feeding = false;
  feeder.join();
  WVideo_Processor_Destroy(&proc);
  WVideo_Release();

  ASSERT_EQ(stats.size(), 2u);
  const std::string line =
      "{\"title\":\"vidproc\",\"stmid\":1,\"encw\":640,\"ench\":480,\"enccsp\":808596553,"
      "\"bctlencfr\":15,\"actlencfr\":";
  for (const std::string& s : stats)
    EXPECT_TRUE(s == line + "15}" || s == line + "16}") << s;

  EXPECT_GT(rec.processed.load(), 0);
  EXPECT_EQ(rec.processedFourcc.load(), capturetest::kI420);
  EXPECT_EQ(rec.processedWidth.load(), 640);
  EXPECT_GT(rec.captionPixels.load(), 0);

  ASSERT_GE(before.size(), 100u);
  for (const EncodedFrame& f : before) {
    ASSERT_EQ(CodecOf(f.word0), 3u);
    ASSERT_EQ((f.word0 >> 5) & 1, 1u);
    ASSERT_EQ(WidthOf(f.word0), 80u);
    ASSERT_EQ(HeightOf(f.word0), 60u);
    ASSERT_EQ(f.firstInput, rec.processedFirst.load());  // the codec got the captioned frame
  }
  double rate = RateOf(before);
  EXPECT_GE(rate, 10.0);
  EXPECT_LE(rate, 17.0);

  ASSERT_TRUE(resized);
  std::vector<EncodedFrame> after = Recorder::Of(rec.Frames(), 60, 45);
  rate = RateOf(after);
  EXPECT_GE(rate, 6.0);
  EXPECT_LE(rate, 12.5);
  EXPECT_EQ(LogLines::Count("INF:CVideoEncoderThread::SetParam stmid[1] w[480] h[360] fr[10] br[200000 bps]"), 1);
  WVideo::SetLogSink(nullptr);
}

namespace {

class StreamScenario : public capturetest::CaptureDeviceTest {};

}  // namespace

TEST_F(StreamScenario, CameraStreamEncodesRestartsAtANewSizeAndLeavesNothingBehind) {
  auto cam = AddCamera(L"Scenario Cam", {{640, 480, kYUY2, 16, GUID_NULL}, {320, 240, kYUY2, 16, GUID_NULL}});
  ASSERT_TRUE(cam);
  cam->frameIntervalMs = 33;
  int index = Enumerate(L"Scenario Cam");
  ASSERT_GE(index, 0);

  testhost::ConfigCenter center;
  videotest::FakeHost host(&center);
  ASSERT_EQ(WVideo_Initialize(GetModuleHandleW(nullptr), &LogLines::Sink, &host), 1);
  EXPECT_EQ(center.RefCount(), 2u);
  const int threads = ThreadCount();

  VideoCapEncParam p = videotest::CapEncParam(index, 640, 480, 15, 500000, 30);
  Recorder rec;
  void* h = WVideo_CapEnc_Create(7, &p, &rec, &OnEncoded);
  ASSERT_NE(h, nullptr);
  WVideo_CapEnc_SetEncodeEnable(h, 1);
  EXPECT_TRUE(rec.WaitForFrames(3, 80, 60));
  EXPECT_GE(ThreadCount(), threads + 3);  // at least the processing, encoder and camera threads
  const std::string kCapture = "{\"title\":\"vidcapencds\",\"stmid\":7,\"devid\":" +
                               std::to_string(index) +
                               ",\"capw\":640,\"caph\":480,\"capcsp\":844715353,\"capfr\":";
  EXPECT_EQ(WaitForLines(kCapture, 1, 30000).size(), 1u);

  VideoCapEncParam smaller = p;
  smaller.cap.width = 320;
  smaller.cap.height = 240;
  ASSERT_EQ(WVideo_CapEnc_SetParam(h, &smaller), 1);
  EXPECT_TRUE(rec.WaitForFrames(3, 40, 30));
  EXPECT_EQ(cam->runs, 2);  // the capture restarted

  WVideo_CapEnc_Destroy(&h);
  EXPECT_EQ(h, nullptr);
  WVideo_Release();
  EXPECT_EQ(center.RefCount(), 1u);
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 0);
  EXPECT_EQ(cam->filtersAlive, 0);
  // Threads end once they are told to; generously, as the machine is shared.
  int left = ThreadCount();
  for (DWORD start = GetTickCount(); left > threads && GetTickCount() - start < 30000;) {
    Sleep(50);
    left = ThreadCount();
  }
  EXPECT_EQ(left, threads);

  for (const EncodedFrame& f : rec.Frames()) {
    EXPECT_EQ(CodecOf(f.word0), 3u);
    EXPECT_EQ((f.word0 >> 5) & 1, 1u);
  }
}
