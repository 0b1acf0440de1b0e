#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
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
using WVideo::CVideoEncProcessor;

namespace {

uint32_t g_now = 1000;
uint32_t TestClock() { return g_now; }

uint32_t Word0(int codec, int key, int w8, int h8) {
  return static_cast<uint32_t>(codec) | (key << 4) | (1u << 5) | (static_cast<uint32_t>(w8) << 8) |
         (static_cast<uint32_t>(h8) << 20);
}

TEST(VideoFrameHeader, Fields) {
  struct Case {
    uint8_t codec;
    bool key;
    int32_t w8, h8;
    uint32_t now, previous;
    uint32_t word0, word1;
  };
  const Case cases[] = {
      {3, true, 160, 90, 1234, 0, Word0(3, 1, 160, 90), 1234},     // 1280 by 720 key frame
      {9, false, 240, 135, 5, 0, Word0(9, 0, 240, 135), 5},        // 1920 by 1080
      {3, false, 40, -90, 0, 0, Word0(3, 0, 40, 0xFA6), 0},        // negative height: low 12 bits
      {0x1F, false, 0x1234, 0, 0, 0, Word0(0xF, 0, 0x234, 0), 0},  // fields cut to their bits
      // Time keeps its low 27 bits; bits 27-28 stay as the block held them; 29-31 are 0.
      {3, false, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, Word0(3, 0, 0, 0), 0x1FFFFFFFu},
      {3, false, 0, 0, 0x08000001u, 0x08000000u, Word0(3, 0, 0, 0), 0x08000001u},
  };
  for (const Case& k : cases) {
    VideoFrameHeader h = CVideoEncProcessor::MakeHeader(k.codec, k.key, k.w8, k.h8, k.now, k.previous);
    EXPECT_EQ(h.word0, k.word0);
    EXPECT_EQ(h.word1, k.word1);
  }
}

class EncoderProcessor : public ::testing::Test {
 public:  // the helpers below drive the fixture too
  void SetUp() override {
    // The unsupported ids live as long as the process; ctest gives each test its own.
    if (g_HWAccController.IsUnSupportedEncCodecID(3) || g_HWAccController.IsUnSupportedEncCodecID(9))
      GTEST_SKIP() << "needs a process of its own";
    codectest::StartCapture();
    ASSERT_EQ(g_VideoCodecLoader.Init(GetModuleHandleW(nullptr)), 1);
    g_HWAccController.SetConfigCenter(&center);
    g_HWAccController.SetMaxHWAccEncoder(0);
    memset(&params, 0, sizeof params);
    params.codecId = 3;
    params.frameRate = 15;
    memset(&format, 0, sizeof format);
    format.biSize = sizeof format;
    format.biWidth = 1280;
    format.biHeight = 720;
    format.biCompression = 0x30323449;
    format.biSizeImage = 1280 * 720 * 3 / 2;
    input.assign(format.biSizeImage, 0x5A);
    output.assign(4096, 0);
  }
  void TearDown() override {
    g_HWAccController.SetConfigCenter(nullptr);
    g_VideoCodecLoader.Unload();
    WVideo::SetLogSink(nullptr);
  }
  // Encodes one frame; returns Process's result, the frame record as it came back in `last`.
  int Encode(CVideoEncProcessor& p) {
    memset(&last, 0, sizeof last);
    last.input = input.data();
    last.inputLength = static_cast<uint32_t>(input.size());
    last.output = output.data();
    last.outputLength = static_cast<uint32_t>(output.size());
    return p.Process(&last);
  }
  uint8_t PayloadModule() const { return output[8 + 4]; }

  testhost::ConfigCenter center;
  VideoEncParam params;
  BITMAPINFOHEADER format;
  std::vector<uint8_t> input, output;
  VideoCodecFrame last;
};

}  // namespace

TEST_F(EncoderProcessor, EncodesBehindTheHeader) {
  CVideoEncProcessor p(&TestClock);
  EXPECT_EQ(p.Init(), 1);
  ASSERT_EQ(p.Open(&format, &params), 1);
  g_now = 777;
  ASSERT_EQ(Encode(p), 1);
  VideoFrameHeader h;
  memcpy(&h, output.data(), sizeof h);
  EXPECT_EQ(h.word0, Word0(3, 1, 160, 90));
  EXPECT_EQ(h.word1, 777u);
  EXPECT_EQ(memcmp(output.data() + 8, FAKE_PAYLOAD_MAGIC, 4), 0);
  EXPECT_EQ(PayloadModule(), FAKE_BELTROVE);
  EXPECT_EQ(output[8 + 6], 0x5A);
  input.back() = 0x5B;  // the codec saw the whole frame, its last byte included
  EXPECT_FALSE(codectest::SawWhole(codectest::PayloadHead(output.data()), input));
  input.back() = 0x5A;
  EXPECT_TRUE(codectest::SawWhole(codectest::PayloadHead(output.data()), input));
  EXPECT_EQ(last.outputLength, 16u + 8u);
  EXPECT_EQ(last.keyFrame, 1);
  ASSERT_EQ(Encode(p), 1);
  EXPECT_EQ(last.keyFrame, 0);
  memcpy(&h, output.data(), sizeof h);
  EXPECT_EQ(h.word0, Word0(3, 0, 160, 90));
}

TEST_F(EncoderProcessor, RefusesWrongSizesAndMissingCodec) {
  CVideoEncProcessor p;
  EXPECT_EQ(Encode(p), 0);  // nothing open
  ASSERT_EQ(p.Open(&format, &params), 1);
  input.resize(input.size() - 1);
  EXPECT_EQ(Encode(p), 0);
  EXPECT_EQ(TextsStartingWith("ERR:CVideoEncProcessor::Process,Invalid frame size 1382399,correct size = 1382400.\n").size(), 1u);
  input.resize(format.biSizeImage);
  output.resize(7);  // no room for the header
  EXPECT_EQ(Encode(p), 0);
}

TEST_F(EncoderProcessor, FailedOpenKeepsWhatWasStored) {
  CVideoEncProcessor p(&TestClock);  // no retry falls due
  ASSERT_EQ(p.Open(&format, &params), 1);
  FakeModule x264(L"Beltrove.dll");
  x264.Set(3, FAKE_FAIL_OPEN, 1);
  BITMAPINFOHEADER other = format;
  other.biSizeImage = 100;
  EXPECT_EQ(p.Open(&other, &params), 0);
  x264.Set(3, FAKE_FAIL_OPEN, 0);
  // The close ends the retry, which would drop the frame before its size is checked, and
  // keeps the stored format.
  p.Close();
  // The old size still rules: a frame of it is checked as right (and finds no codec).
  EXPECT_EQ(Encode(p), 0);
  EXPECT_TRUE(TextsStartingWith("ERR:CVideoEncProcessor::Process,Invalid").empty());
}

TEST_F(EncoderProcessor, FailingHardwareCodecIsReplacedOnTheSixthFailure) {
  g_HWAccController.SetMaxHWAccEncoder(1);
  FakeModule intel(L"Dunmarsh.dll");
  intel.Set(3, FAKE_FAIL_COMPRESS, -1);
  CVideoEncProcessor p;
  ASSERT_EQ(p.Open(&format, &params), 1);
  ASSERT_TRUE(p.IsHardware());
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 1);
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Encode(p), 0);
    EXPECT_EQ(TextsStartingWith("ERR:CVideoEncProcessor::Process Compress failed").size(),
              static_cast<size_t>(i));
  }
  EXPECT_TRUE(TextsStartingWith("INF:CVideoEncProcessor::Process fall back").empty());
  EXPECT_EQ(Encode(p), 1);
  EXPECT_EQ(g_HWAccController.IsUnSupportedEncCodecID(3), 1);
  EXPECT_EQ(TextsStartingWith("INF:CVideoEncProcessor::Process fall back to codeID[3], isHWAccel[0] !\n").size(), 1u);
  EXPECT_EQ(PayloadModule(), FAKE_BELTROVE);  // this frame encoded by the replacement
  EXPECT_FALSE(p.IsHardware());
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 0);  // the hardware claim went back
  EXPECT_EQ(intel.Get(3, FAKE_CLOSES), 1);
}

TEST_F(EncoderProcessor, SuccessBetweenFailuresRestartsTheCount) {
  g_HWAccController.SetMaxHWAccEncoder(1);
  FakeModule intel(L"Dunmarsh.dll");
  CVideoEncProcessor p;
  ASSERT_EQ(p.Open(&format, &params), 1);
  intel.Set(3, FAKE_FAIL_COMPRESS, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Encode(p), 0);
  EXPECT_EQ(Encode(p), 1);
  intel.Set(3, FAKE_FAIL_COMPRESS, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Encode(p), 0);
  EXPECT_TRUE(p.IsHardware());  // five in a row only lose their frames
  EXPECT_EQ(g_HWAccController.IsUnSupportedEncCodecID(3), 0);
  intel.Set(3, FAKE_FAIL_COMPRESS, -1);
  EXPECT_EQ(Encode(p), 1);  // the sixth in a row: replaced
  EXPECT_FALSE(p.IsHardware());
}

TEST_F(EncoderProcessor, FailingHardwareReplacementIsReplacedAtOnce) {
  g_HWAccController.SetMaxHWAccEncoder(2);
  center.SetValue(CONFIG_KEY_H265, 1);
  params.codecId = 9;
  FakeModule intel(L"Dunmarsh.dll");
  intel.Set(9, FAKE_FAIL_COMPRESS, -1);
  intel.Set(3, FAKE_FAIL_COMPRESS, -1);
  CVideoEncProcessor p;
  ASSERT_EQ(p.Open(&format, &params), 1);
  EXPECT_EQ(p.GetCodecId(), 9);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Encode(p), 0);
  EXPECT_EQ(Encode(p), 1);  // 9 marked, hardware 3 fails too, marked, software 3 encodes
  EXPECT_EQ(PayloadModule(), FAKE_BELTROVE);
  EXPECT_EQ(g_HWAccController.IsUnSupportedEncCodecID(9), 1);
  EXPECT_EQ(g_HWAccController.IsUnSupportedEncCodecID(3), 1);
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 0);
}

TEST_F(EncoderProcessor, FailingSoftwareCodecNeverFallsBack) {
  FakeModule x264(L"Beltrove.dll");
  x264.Set(3, FAKE_FAIL_COMPRESS, -1);
  CVideoEncProcessor p;
  ASSERT_EQ(p.Open(&format, &params), 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Encode(p), 0);
  EXPECT_TRUE(TextsStartingWith("INF:CVideoEncProcessor::Process fall back").empty());
  EXPECT_EQ(g_HWAccController.IsUnSupportedEncCodecID(3), 0);
  EXPECT_EQ(x264.Get(3, FAKE_OPENS), 1);
}

namespace {

// A codec that keeps failing and whose fallback leads back to itself: each frame meets it
// once and is dropped with one line, and nothing loops. Without the bound the fallback would
// reopen it once for every failure it still has in store (here 1000) inside one frame; once
// it has found nothing left it rests, so later frames do not reopen (or log the marking)
// again until the codec encodes or the caller opens anew.
void ExpectNoFallbackRound(EncoderProcessor& t, CVideoEncProcessor& p, FakeModule& module,
                           int codecId) {
  const std::string marked = "INF:CHWAccController:SetUnSupportedEncCodecID codecId[";
  module.Set(codecId, FAKE_FAIL_COMPRESS, 1000);
  const int frames = 40;
  for (int i = 1; i <= frames; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.Encode(p), 0);
    EXPECT_EQ(module.Get(codecId, FAKE_COMPRESSES), i);  // one encode per frame
    EXPECT_EQ(TextsStartingWith("ERR:CVideoEncProcessor::Process Compress failed").size(),
              static_cast<size_t>(i));
  }
  EXPECT_TRUE(TextsStartingWith("INF:CVideoEncProcessor::Process fall back").empty());
  // Frame 6 reopened once and found the same codec; no frame after it reopened.
  EXPECT_EQ(module.Get(codecId, FAKE_OPENS), 1 + 1);
  EXPECT_EQ(TextsStartingWith(marked).size(), 1u);
  EXPECT_EQ(TextsStartingWith("ERR:CVideoEncProcessor").size(), static_cast<size_t>(frames));
  // The caller's open gives the fallback one more round, at once: the failure count stays.
  BITMAPINFOHEADER format = t.format;
  VideoEncParam params = t.params;
  ASSERT_EQ(p.Open(&format, &params), 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t.Encode(p), 0);
  EXPECT_EQ(module.Get(codecId, FAKE_OPENS), 2 + 1 + 1);
  EXPECT_EQ(TextsStartingWith(marked).size(), 2u);
  // The codec is open and encodes again once it can.
  module.Set(codecId, FAKE_FAIL_COMPRESS, 0);
  EXPECT_EQ(t.Encode(p), 1);
}

}  // namespace

TEST_F(EncoderProcessor, SoftwareCodecReportingHardwareEndsItsFallback) {
  FakeModule x264(L"Beltrove.dll");  // limit 0: only software opens
  x264.Set(3, FAKE_HW_FLAG, 1);
  CVideoEncProcessor p(&TestClock);
  ASSERT_EQ(p.Open(&format, &params), 1);
  ASSERT_TRUE(p.IsHardware());
  ExpectNoFallbackRound(*this, p, x264, 3);
}

TEST_F(EncoderProcessor, CodecReportingAnotherIdEndsItsFallback) {
  g_HWAccController.SetMaxHWAccEncoder(1);
  FakeModule intel(L"Dunmarsh.dll");
  intel.Set(3, FAKE_REPORTED_ID, 9);  // the H.265 switch is off: 9 starts as H.264 again
  CVideoEncProcessor p(&TestClock);
  ASSERT_EQ(p.Open(&format, &params), 1);
  ASSERT_TRUE(p.IsHardware());
  ExpectNoFallbackRound(*this, p, intel, 3);
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 1);
  p.Close();
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 0);
}

// The open that failed after the old codec was closed comes back by itself, tried at most
// once a second, and its failure is logged once.
TEST_F(EncoderProcessor, FailedReopenIsRetriedUntilEncodingResumes) {
  FakeModule x264(L"Beltrove.dll");
  CVideoEncProcessor p(&TestClock);
  g_now = 10000;
  ASSERT_EQ(p.Open(&format, &params), 1);
  ASSERT_EQ(Encode(p), 1);
  x264.Set(3, FAKE_FAIL_OPEN, 1);
  params.frameRate = 10;
  EXPECT_EQ(p.Open(&format, &params), 0);
  const int opensAfterFailure = x264.Get(3, FAKE_OPENS);
  int encoded = 0;
  for (int i = 1; i <= 20; ++i) {  // a frame every 100 ms
    g_now += 100;
    if (i == 5) x264.Set(3, FAKE_FAIL_OPEN, 0);  // the codec could open again
    encoded += Encode(p);
  }
  // Retries at 1000 ms after the failure: the one at frame 10 succeeds.
  EXPECT_EQ(x264.Get(3, FAKE_OPENS), opensAfterFailure + 1);
  EXPECT_EQ(encoded, 11);
  EXPECT_EQ(TextsStartingWith("ERR:CVideoEncProcessor::Open open codec failed").size(), 1u);
  EXPECT_EQ(TextsStartingWith("INF:CVideoEncProcessor::Process codec reopened, codeID[3], isHWAccel[0].\n").size(), 1u);
  EXPECT_EQ(TextsStartingWith("ERR:CVideoEncProcessor::Process Compress failed").size(), 0u);
}

TEST_F(EncoderProcessor, ReopenThatKeepsFailingIsTriedOnceASecond) {
  FakeModule x264(L"Beltrove.dll");
  CVideoEncProcessor p(&TestClock);
  g_now = 10000;
  x264.Set(3, FAKE_FAIL_OPEN, 1);
  EXPECT_EQ(p.Open(&format, &params), 0);
  for (int i = 1; i <= 50; ++i) {  // five seconds of frames
    g_now += 100;
    EXPECT_EQ(Encode(p), 0);
  }
  EXPECT_EQ(x264.Get(3, FAKE_OPENS), 1 + 5);
  EXPECT_EQ(TextsStartingWith("ERR:CVideoEncProcessor::Open open codec failed").size(), 1u);
  // The stored size is stale while the open is retried: the frames are not measured by it.
  EXPECT_TRUE(TextsStartingWith("ERR:CVideoEncProcessor::Process").empty());
  // A close on purpose ends the retries.
  p.Close();
  g_now += 5000;
  EXPECT_EQ(Encode(p), 0);
  EXPECT_EQ(x264.Get(3, FAKE_OPENS), 1 + 5);
}

namespace {

std::atomic<uint32_t> g_streamNow{1000};
uint32_t StreamClock() { return g_streamNow.load(); }

size_t FailedCount() {
  return TextsStartingWith("ERR:CVideoEncProcessor::Process Compress failed").size();
}

}  // namespace

// The whole stream's last stage with a hardware H.264 encoder that starts failing: five
// frames lost, then the software codec takes over on the sixth, and no claim is left.
TEST_F(EncoderProcessor, HardwareFallbackScenarioOnTheEncoderThread) {
  g_HWAccController.SetMaxHWAccEncoder(1);
  FakeModule intel(L"Dunmarsh.dll");
  ASSERT_TRUE(intel.Ok());
  codectest::DeliverySink sink;
  WVideo::CVideoEncoderThread t(5, &sink, &codectest::DeliverySink::OnEncoded, &StreamClock);
  ASSERT_EQ(t.Start(), 1);
  params.frameRate = 10;
  ASSERT_EQ(t.SetParam(&format, &params), 1);
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 1);
  t.SetEncodeEnable(1);
  // A control of the same rate on the same clock says which frames the thread takes; each
  // one taken ends either delivered or with its failure line.
  WVideo::CFrameRateControl ref(&StreamClock);
  ref.SetFrameRate(10);
  uint32_t at = 1000;
  auto offer = [&](uint8_t first) {
    for (;;) {
      at += 50;
      g_streamNow = at;
      bool due = ref.IsFrameDue() != 0;
      input[0] = first;
      size_t before = sink.Count() + FailedCount();
      t.WriteVideoSample(input.data(), static_cast<uint32_t>(input.size()));
      if (!due) continue;
      DWORD start = GetTickCount();
      while (sink.Count() + FailedCount() == before && GetTickCount() - start < 10000) Sleep(1);
      return sink.Count() + FailedCount() > before;
    }
  };
  ASSERT_TRUE(offer(1));  // the hardware codec's key frame
  intel.Set(3, FAKE_FAIL_COMPRESS, -1);
  for (uint8_t n = 2; n <= 7; ++n) ASSERT_TRUE(offer(n));
  t.Stop();
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 0);

  ASSERT_EQ(sink.frames.size(), 2u);
  const uint32_t kKey720 = 0x05A0A033u;  // H.264, key, 160 by 90 blocks of 8
  const uint8_t kModules[] = {FAKE_DUNMARSH, FAKE_BELTROVE};
  const uint8_t kFirstBytes[] = {1, 7};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const codectest::Delivered& d = sink.frames[i];
    ASSERT_GE(d.data.size(), 8u + kFakePayloadHead);
    VideoFrameHeader h;
    memcpy(&h, d.data.data(), sizeof h);
    EXPECT_EQ(h.word0, kKey720);
    EXPECT_EQ(d.key, 1u);
    FakePayloadHead head = codectest::PayloadHead(d.data.data());
    EXPECT_EQ(head.module, kModules[i]);
    EXPECT_EQ(head.firstInput, kFirstBytes[i]);
    input[0] = kFirstBytes[i];
    EXPECT_TRUE(codectest::SawWhole(head, input));
  }
  // The encoder's and the controller's fallback lines, in order; a failure line's record
  // fields (addresses) cut off.
  const std::string failed = "ERR:CVideoEncProcessor::Process Compress failed";
  std::vector<std::string> lines;
  for (const codectest::LogLine& l : codectest::Lines()) {
    if (l.text.compare(0, failed.size(), failed) == 0)
      lines.push_back(failed);
    else if (l.text.find("CVideoEncProcessor::Process") != std::string::npos ||
             l.text.find("SetUnSupportedEncCodecID") != std::string::npos)
      lines.push_back(l.text);
  }
  const std::vector<std::string> expected = {
      failed, failed, failed, failed, failed,
      "INF:CHWAccController:SetUnSupportedEncCodecID codecId[3].\n",
      "INF:CVideoEncProcessor::Process fall back to codeID[3], isHWAccel[0] !\n"};
  EXPECT_EQ(lines, expected);
}
