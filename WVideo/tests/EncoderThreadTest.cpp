#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "WVideo/FrameRateControl.h"
#include "WVideo/VideoCode/HWAccController.h"
#include "WVideo/VideoCode/VideoCodecLoader.h"
#include "WVideo/VideoEncProcessor.h"
#include "WVideo/VideoEncoderThread.h"
#include "WVideo/tests/CodecTestSupport.h"
#include "testhost/ConfigCenter.h"

using codectest::FakeModule;
using codectest::TextsStartingWith;
using WVideo::CVideoEncoderThread;

namespace {

std::atomic<uint32_t> g_now{1000};
uint32_t TestClock() { return g_now.load(); }

// For the statistics: the encoder thread's reads give the time of the frame it has just
// delivered (set by the callback from the frame's number), so its counting never races the
// test thread moving on to the next frame.
std::atomic<DWORD> g_testThread{0};
std::atomic<uint32_t> g_deliveredAt{0};
uint32_t StatsClock() {
  return GetCurrentThreadId() == g_testThread.load() ? g_now.load() : g_deliveredAt.load();
}
uint32_t FrameTime(uint8_t n) { return 1000 + 40u * n; }

using codectest::Delivered;
using Sink = codectest::DeliverySink;

void OnEncoded(void* user, const uint8_t* data, uint32_t length, uint32_t key) {
  if (length > 8 + 6) g_deliveredAt = FrameTime(data[8 + 6]);
  static_cast<Sink*>(user)->Add(data, length, key);
}

// The statistics lines so far, once at least n are there (waiting generously).
std::vector<std::string> StatisticsLines(size_t n) {
  DWORD start = GetTickCount();
  std::vector<std::string> lines;
  for (;;) {
    lines = TextsStartingWith("{\"title\":\"videncthr\"");
    if (lines.size() >= n || GetTickCount() - start > 10000) return lines;
    Sleep(1);
  }
}

class EncoderThread : public ::testing::Test {
 protected:
  void SetUp() override {
    codectest::StartCapture();
    ASSERT_EQ(g_VideoCodecLoader.Init(GetModuleHandleW(nullptr)), 1);
    g_now = 1000;
    memset(&params, 0, sizeof params);
    params.codecId = 3;
    params.frameRate = 30;
    params.bitrate = 500999;
    params.keyInterval = 60;
    memset(&format, 0, sizeof format);
    format.biSize = sizeof format;
    format.biWidth = 320;
    format.biHeight = 240;
    format.biCompression = 0x30323449;
    format.biSizeImage = 320 * 240 * 3 / 2;
    frame.assign(format.biSizeImage, 0);
  }
  void TearDown() override {
    g_VideoCodecLoader.Unload();
    WVideo::SetLogSink(nullptr);
  }
  // Offers one frame at time t (its first byte n) and, when the thread takes it, waits until
  // it has come out encoded. Returns whether it was taken.
  bool Offer(CVideoEncoderThread& t, uint32_t at, uint8_t n, Sink& sink,
             WVideo::CFrameRateControl& ref) {
    g_now = at;
    bool due = ref.IsFrameDue() != 0;
    size_t before = sink.Count();
    frame[0] = n;
    t.WriteVideoSample(frame.data(), static_cast<uint32_t>(frame.size()));
    if (due) {
      EXPECT_TRUE(sink.WaitFor(before + 1));
    }
    return due;
  }

  VideoEncParam params;
  BITMAPINFOHEADER format;
  std::vector<uint8_t> frame;
};

}  // namespace

TEST_F(EncoderThread, ThinsToTheEncodingRateAndHeadsEachFrame) {
  Sink sink;
  CVideoEncoderThread t(7, &sink, &OnEncoded, &TestClock);
  ASSERT_EQ(t.Start(), 1);
  params.frameRate = 10;
  ASSERT_EQ(t.SetParam(&format, &params), 1);
  EXPECT_EQ(TextsStartingWith("INF:CVideoEncoderThread::SetParam stmid[7] w[320] h[240] fr[10] br[500999 bps] ikey[60].\n").size(), 1u);
  t.SetEncodeEnable(1);
  // A control of the same rate on the same clock says which frames are due.
  WVideo::CFrameRateControl ref(&TestClock);
  ref.SetFrameRate(10);
  size_t taken = 0;
  for (uint32_t i = 0; i < 200; ++i)
    if (Offer(t, 1000 + i * 10, static_cast<uint8_t>(i), sink, ref)) ++taken;
  t.Stop();
  ASSERT_EQ(sink.Count(), taken);
  EXPECT_GE(taken, 18u);  // about 10 a second over two seconds
  EXPECT_LE(taken, 21u);
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    const Delivered& d = sink.frames[i];
    ASSERT_EQ(d.data.size(), 8u + 16u);
    VideoFrameHeader h;
    memcpy(&h, d.data.data(), sizeof h);
    EXPECT_EQ(h.word0 & 0xF, 3u);
    EXPECT_EQ((h.word0 >> 4) & 1, i == 0 ? 1u : 0u);
    EXPECT_EQ(d.key, i == 0 ? 1u : 0u);
    EXPECT_EQ((h.word0 >> 8) & 0xFFF, 40u);
    EXPECT_EQ(h.word0 >> 20, 30u);
    EXPECT_EQ(memcmp(d.data.data() + 8, FAKE_PAYLOAD_MAGIC, 4), 0);
  }
}

TEST_F(EncoderThread, FrameOfAnotherLengthNeverReachesTheEncoder) {
  Sink sink;
  CVideoEncoderThread t(1, &sink, &OnEncoded, &TestClock);
  ASSERT_EQ(t.Start(), 1);
  ASSERT_EQ(t.SetParam(&format, &params), 1);
  t.SetEncodeEnable(1);
  WVideo::CFrameRateControl ref(&TestClock);
  ref.SetFrameRate(30);
  ASSERT_FALSE(Offer(t, 1000, 0, sink, ref));  // opens the window
  std::vector<uint8_t> shorter(frame.size() - 1, 0);
  g_now = 1100;
  ref.IsFrameDue();
  t.WriteVideoSample(shorter.data(), static_cast<uint32_t>(shorter.size()));
  ASSERT_TRUE(Offer(t, 1200, 9, sink, ref));
  t.Stop();
  ASSERT_EQ(sink.Count(), 1u);
  EXPECT_EQ(sink.frames[0].data[8 + 6], 9);
  EXPECT_TRUE(codectest::SawWhole(codectest::PayloadHead(sink.frames[0].data.data()), frame));
  EXPECT_TRUE(TextsStartingWith("ERR:CVideoEncProcessor::Process,Invalid").empty());
}

TEST_F(EncoderThread, SwitchOffTakesNothing) {
  Sink sink;
  FakeModule x264(L"Beltrove.dll");
  CVideoEncoderThread t(1, &sink, &OnEncoded, &TestClock);
  ASSERT_EQ(t.Start(), 1);
  ASSERT_EQ(t.SetParam(&format, &params), 1);
  for (uint32_t i = 0; i < 50; ++i) {
    g_now = 1000 + i * 40;
    t.WriteVideoSample(frame.data(), static_cast<uint32_t>(frame.size()));
  }
  t.SetEncodeEnable(1);
  WVideo::CFrameRateControl ref(&TestClock);
  ref.SetFrameRate(30);
  ASSERT_FALSE(Offer(t, 5000, 0, sink, ref));
  ASSERT_TRUE(Offer(t, 5040, 1, sink, ref));
  t.Stop();
  EXPECT_EQ(sink.Count(), 1u);
  EXPECT_EQ(x264.Get(3, FAKE_COMPRESSES), 1);
}

TEST_F(EncoderThread, StatisticsLineCoversFiveSeconds) {
  Sink sink;
  FakeModule x264(L"Beltrove.dll");
  x264.Set(3, FAKE_PAYLOAD, 5000 - 8);  // 5000 bytes delivered per frame, header included
  g_testThread = GetCurrentThreadId();
  CVideoEncoderThread t(7, &sink, &OnEncoded, &StatsClock);
  ASSERT_EQ(t.Start(), 1);
  ASSERT_EQ(t.SetParam(&format, &params), 1);
  t.SetEncodeEnable(1);
  WVideo::CFrameRateControl ref(&TestClock);
  ref.SetFrameRate(30);
  ASSERT_FALSE(Offer(t, 960, 0, sink, ref));
  // Every 40 ms from 1000 to 6000: 126 frames, the first and the one 5000 ms later both
  // counted.
  for (uint32_t i = 0; i <= 125; ++i)
    ASSERT_TRUE(Offer(t, FrameTime(static_cast<uint8_t>(i)), static_cast<uint8_t>(i), sink, ref));
  // The line is written after the callback has returned.
  std::vector<std::string> lines = StatisticsLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "{\"title\":\"videncthr\",\"stmid\":7,\"encid\":3,\"encmode\":0,\"uencbr\":500,"
            "\"aencbr\":1008,\"uencfr\":30,\"aencfr\":25}");
  // The next window starts at the frame that wrote the line, without counting it again.
  for (uint32_t i = 126; i <= 249; ++i)
    ASSERT_TRUE(Offer(t, FrameTime(static_cast<uint8_t>(i)), static_cast<uint8_t>(i), sink, ref));
  ASSERT_TRUE(Offer(t, FrameTime(250), 250, sink, ref));
  lines = StatisticsLines(2);
  t.Stop();
  lines = StatisticsLines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\"aencbr\":1000,\"uencfr\":30,\"aencfr\":25}"), std::string::npos);
}

TEST_F(EncoderThread, FallsBackFromAFailingHardwareEncoder) {
  testhost::ConfigCenter center;
  g_HWAccController.SetConfigCenter(&center);
  g_HWAccController.SetMaxHWAccEncoder(1);
  FakeModule intel(L"Dunmarsh.dll");
  intel.Set(3, FAKE_FAIL_COMPRESS, -1);
  Sink sink;
  CVideoEncoderThread t(2, &sink, &OnEncoded, &TestClock);
  ASSERT_EQ(t.Start(), 1);
  ASSERT_EQ(t.SetParam(&format, &params), 1);
  t.SetEncodeEnable(1);
  WVideo::CFrameRateControl ref(&TestClock);
  ref.SetFrameRate(30);
  ASSERT_FALSE(Offer(t, 1000, 0, sink, ref));
  for (int i = 1; i <= 5; ++i) {
    g_now = 1000 + i * 40;
    ASSERT_TRUE(ref.IsFrameDue());
    t.WriteVideoSample(frame.data(), static_cast<uint32_t>(frame.size()));
    // Each lost frame reaches the codec before the next is offered.
    DWORD start = GetTickCount();
    while (intel.Get(3, FAKE_COMPRESSES) < i && GetTickCount() - start < 10000) Sleep(1);
    ASSERT_EQ(intel.Get(3, FAKE_COMPRESSES), i);
  }
  ASSERT_TRUE(Offer(t, 1240, 6, sink, ref));  // the sixth is encoded by the software codec
  t.Stop();
  ASSERT_EQ(sink.Count(), 1u);
  EXPECT_EQ(sink.frames[0].data[8 + 4], FAKE_BELTROVE);
  EXPECT_EQ(sink.frames[0].data[8 + 6], 6);
  EXPECT_EQ(TextsStartingWith("ERR:CVideoEncProcessor::Process Compress failed").size(), 5u);
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 0);
  g_HWAccController.SetConfigCenter(nullptr);
}

TEST_F(EncoderThread, RestartsAndStopsCleanly) {
  Sink sink;
  CVideoEncoderThread t(1, &sink, &OnEncoded, &TestClock);
  t.Stop();  // never started: nothing happens
  EXPECT_EQ(t.SetParam(&format, &params), 0);  // no encoder before the start
  // The thread's control keeps its window across runs, so one reference serves them all.
  WVideo::CFrameRateControl ref(&TestClock);
  ref.SetFrameRate(30);
  uint32_t at = 1000;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(t.Start(), 1);
    ASSERT_EQ(t.SetParam(&format, &params), 1);
    t.SetEncodeEnable(1);
    size_t before = sink.Count();
    size_t taken = 0;
    for (int i = 0; i < 5; ++i, at += 40)
      if (Offer(t, at, static_cast<uint8_t>(run), sink, ref)) ++taken;
    t.Stop();
    EXPECT_EQ(sink.Count(), before + taken);
    EXPECT_GT(taken, 0u);
  }
}
