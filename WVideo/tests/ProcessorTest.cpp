/*
 * Sends synthetic frames through CVideoProcessor and compares what reaches a recording stage in
 * place of the encoder. A test sets the format with SetParam, starts the worker, offers frames as
 * a capture thread would and waits for the stage to receive them. Frames arrive on the worker, so
 * the stage guards its records with a mutex and tests wait before reading them. The first accepted
 * offer only opens the rate window, which is why most tests offer one frame more than they expect.
 * Expected pictures come from running the same converter, filter or scaler directly.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "WVideo/VideoLog.h"
#include "WVideo/VideoProcessor.h"
#include "WVideo/tests/CaptureTestLog.h"
#include "WVideo/tests/TestBitmapFormat.h"
#include "imagefilter/TImage.h"
#include "imagefilter/TImageFilters.h"
#include "libyuv/scale.h"

using WVideo::CVideoProcessor;
using videotest::EncParam;
using videotest::Format;
using capturetest::LogLines;

namespace {

const DWORD kI420 = MAKEFOURCC('I', '4', '2', '0');

// Starts above 0, because the rate control opens no window on a reading of 0.
uint32_t g_now = 1000;
uint32_t TestClock() { return g_now; }

// Records what the processor hands on; frames arrive on the worker.
class RecordingStage : public WVideo::IVideoEncodeStage {
 public:
  struct Params {
    BITMAPINFOHEADER format;
    VideoEncParam enc;
  };
  // The event resets itself and starts unset. Several frames can collapse into one signal, so
  // waiting has to go by the number of frames.
  RecordingStage() : m_frameEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~RecordingStage() override { CloseHandle(m_frameEvent); }
  // A test sets m_startResult to 0 beforehand to make the processor's start fail.
  int Start() override { return m_startResult; }
  void Stop() override { ++m_stops; }
  int SetParam(const BITMAPINFOHEADER* format, const VideoEncParam* params) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    // Both structs are copied, so the record does not depend on the caller's memory after the
    // call.
    m_params.push_back({*format, *params});
    return 1;
  }
  void SetEncodeEnable(int on) override { m_enable = on; }
  void WriteVideoSample(const uint8_t* frame, uint32_t length) override {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      // The bytes are copied because the processor uses its buffers again for later frames.
      m_frames.emplace_back(frame, frame + length);
    }
    // Signalled after the frame is stored, so a thread woken by it finds the frame in the list.
    SetEvent(m_frameEvent);
  }

  // Waits (generously) until `n` frames have arrived.
  bool WaitFrames(size_t n, int tries = 100) {
    // The default of 100 tries at up to 100 ms each gives about 10 seconds. Looking at the count
    // before each wait also catches frames that came before this call.
    for (int i = 0; i < tries; ++i) {
      {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_frames.size() >= n) return true;
      }
      WaitForSingleObject(m_frameEvent, 100);
    }
    return false;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_frames.size();
  }
  std::vector<uint8_t> Frame(size_t i) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // Returns a copy made under the lock, since the worker may add frames and move the list
    // meanwhile. An index not reached yet throws, so wait for the frame first.
    return m_frames.at(i);
  }
  std::vector<Params> ParamCalls() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_params;
  }

  int m_startResult = 1;
  int m_stops = 0;
  // -1 means that SetEncodeEnable has not been called.
  int m_enable = -1;

 private:
  std::mutex m_mutex;
  std::vector<std::vector<uint8_t>> m_frames;
  std::vector<Params> m_params;
  HANDLE m_frameEvent;
};

// Deterministic busy content: every byte differs from its neighbours.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the lowest bits of such a generator repeat after a few steps. The
    // same seed gives the same bytes, so a picture can be rebuilt for comparison.
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// Turns each of the three planes upside down by itself; flipping the buffer as one block would mix
// luma and chroma. For 64 x 48 the planes are 64 x 48 and twice 32 x 24. Width and height must be
// even.
std::vector<uint8_t> FlipI420(const std::vector<uint8_t>& in, int w, int h) {
  std::vector<uint8_t> out(in.size());
  const uint8_t* src = in.data();
  uint8_t* dst = out.data();
  int pw[3] = {w, w / 2, w / 2}, ph[3] = {h, h / 2, h / 2};
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < ph[p]; ++y) memcpy(dst + y * pw[p], src + (ph[p] - 1 - y) * pw[p], pw[p]);
    src += pw[p] * ph[p];
    dst += pw[p] * ph[p];
  }
  return out;
}

// The converter as the processor would run it, straight on one frame.
std::vector<uint8_t> ConvertDirect(const BITMAPINFOHEADER& in, const std::vector<uint8_t>& frame,
                                   int flip = 0) {
  // The output takes the height as it stands, so a caller with a top-down header passes one with a
  // positive height instead.
  BITMAPINFOHEADER out = Format(kI420, in.biWidth, in.biHeight, 12);
  void* conv = TImage_Convert_Create();
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(TImage_Convert_SetFormat(conv, &in, &out, flip), 1);
  std::vector<uint8_t> converted(out.biSizeImage);
  TImage_Convert_Process(conv, frame.data(), static_cast<int>(frame.size()),
                         (in.biBitCount / 8) * in.biWidth, converted.data(), in.biWidth);
  TImage_Convert_Destroy(&conv);
  return converted;
}

std::vector<uint8_t> ScaleI420(const std::vector<uint8_t>& in, int w, int h, int ew, int eh) {
  // One and a half bytes per pixel: 800 x 448 needs 537600. The U plane starts after ew * eh bytes
  // and the V plane a quarter of that further on.
  std::vector<uint8_t> out(ew * eh * 3 / 2);
  const uint8_t* s = in.data();
  uint8_t* d = out.data();
  libyuv::I420Scale(s, w, s + w * h, w / 2, s + w * h + w * h / 4, w / 2, w, h, d, ew,
                    d + ew * eh, ew / 2, d + ew * eh + ew * eh / 4, ew / 2, ew, eh,
                    libyuv::kFilterBox);
  return out;
}

class Processor : public ::testing::Test {
 protected:
  void SetUp() override {
    LogLines::Install();
    g_now = 1000;
    stage = new RecordingStage();
    // The 4 is the stream id that the expected log lines carry as stmid[4]; the clock pointer
    // replaces the real timer.
    proc = new CVideoProcessor(4, stage, &TestClock);
  }
  void TearDown() override {
    // Takes the stage with it, and runs while the sink is still set for anything logged on the way
    // out.
    delete proc;
    WVideo::SetLogSink(nullptr);
  }

  // Offers a frame as the capture thread would; the clock steps so the rate control lets it
  // through (its first frame only opens the window).
  void Offer(const std::vector<uint8_t>& frame) {
    // 100 ms a frame is 10 frames per second, below the 15 and 30 the tests set, so once the
    // window is open the rate control refuses none of these.
    g_now += 100;
    proc->WriteVideoSample(0.0, frame.data(), static_cast<int>(frame.size()));
  }
  // Offers a frame until the pool takes it (the worker may still hold the buffer of the frame
  // it has just handed on).
  void OfferTaken(const std::vector<uint8_t>& frame) {
    // The deadline uses the real clock, because the test clock moves only when a frame is offered.
    const DWORD start = GetTickCount();
    do {
      // Acceptance is told by the pool's failure line not growing. A frame refused for its size or
      // by the rate control would pass as taken, so the format must be set and the rate window
      // already open.
      int full = LogLines::Count("GetFreeBuffer Fail.");
      Offer(frame);
      if (LogLines::Count("GetFreeBuffer Fail.") == full) return;
      Sleep(5);
    } while (GetTickCount() - start < 10000);  // generously: the machine is shared
    ADD_FAILURE() << "the pool never took the frame";
  }
  void Prime() {
    std::vector<uint8_t> none(1, 0);
    proc->WriteVideoSample(0.0, none.data(), 1);  // refused: no format yet, nothing opened
  }

  RecordingStage* stage;  // owned by proc
  CVideoProcessor* proc;
};

}  // namespace

TEST_F(Processor, PlanarInputWithoutFlipPassesUnconverted) {
  BITMAPINFOHEADER fmt = Format(kI420, 640, 480, 12);
  VideoEncParam enc = EncParam(15, 500000, 50);
  // The three flags after the frame rate switch denoising, deinterlacing and the flip; here they
  // are all off.
  ASSERT_EQ(proc->SetParam(1, &fmt, 15, 0, 0, 0, &enc), 1);
  EXPECT_EQ(proc->IsConverting(), 0);
  ASSERT_EQ(stage->ParamCalls().size(), 1u);
  RecordingStage::Params p = stage->ParamCalls()[0];
  EXPECT_EQ(p.format.biWidth, 640);
  EXPECT_EQ(p.format.biHeight, 480);
  EXPECT_EQ(p.enc.bitrate, 360000);  // the scaler's cap for 640 x 480 at 15
  EXPECT_EQ(p.enc.frameRate, 15);
  EXPECT_EQ(p.enc.codecId, 3);

  ASSERT_EQ(proc->Start(), 1);
  std::vector<uint8_t> frame = Pattern(fmt.biSizeImage, 1);
  Offer(frame);  // opens the rate window, dropped
  Offer(frame);
  ASSERT_TRUE(stage->WaitFrames(1));
  // Byte for byte the same: no conversion, filter or scaling touched the picture.
  EXPECT_EQ(stage->Frame(0), frame);
}

TEST_F(Processor, FlipsAreConvertedOnlyWhenTheyDoNotCancel) {
  const int w = 64, h = 48;
  std::vector<uint8_t> frame = Pattern(w * h * 3 / 2, 2);

  // Top-down I420 with a flip asked for: converted, upside down.
  BITMAPINFOHEADER fmt = Format(kI420, w, h, 12);
  VideoEncParam enc = EncParam(15, 500000, 50);
  ASSERT_EQ(proc->SetParam(0, &fmt, 15, 0, 0, 1, &enc), 1);
  EXPECT_EQ(proc->IsConverting(), 1);
  ASSERT_EQ(proc->Start(), 1);
  Offer(frame);
  Offer(frame);
  ASSERT_TRUE(stage->WaitFrames(1));
  EXPECT_EQ(stage->Frame(0), FlipI420(frame, w, h));

  // A negative height with a flip asked for: the two cancel, nothing to convert.
  BITMAPINFOHEADER negative = Format(kI420, w, -h, 12);
  ASSERT_EQ(proc->SetParam(0, &negative, 15, 0, 0, 1, &enc), 1);
  EXPECT_EQ(proc->IsConverting(), 0);
  // One offer is enough: the rate window opened in the first half is still running, and so is the
  // worker.
  Offer(frame);
  ASSERT_TRUE(stage->WaitFrames(2));
  EXPECT_EQ(stage->Frame(1), frame);
}

TEST_F(Processor, PackedInputIsConvertedAsTheConverterWould) {
  const int w = 64, h = 48;
  BITMAPINFOHEADER rgb = Format(BI_RGB, w, -h, 24);  // negative height and flip 1: no flip
  std::vector<uint8_t> frame = Pattern(rgb.biSizeImage, 3);
  VideoEncParam enc = EncParam(15, 500000, 50);
  ASSERT_EQ(proc->SetParam(0, &rgb, 15, 0, 0, 1, &enc), 1);
  EXPECT_EQ(proc->IsConverting(), 1);
  BITMAPINFOHEADER processing{};
  // Outputs that are not wanted may be null.
  proc->GetFormats(nullptr, &processing, nullptr);
  EXPECT_EQ(processing.biCompression, kI420);
  // The working format has a positive height, whatever sign the input had.
  EXPECT_EQ(processing.biHeight, h);

  BITMAPINFOHEADER absRgb = Format(BI_RGB, w, h, 24);

  ASSERT_EQ(proc->Start(), 1);
  Offer(frame);
  Offer(frame);
  ASSERT_TRUE(stage->WaitFrames(1));
  EXPECT_EQ(stage->Frame(0), ConvertDirect(absRgb, frame));
  // Proves that the pattern can tell the two directions apart; otherwise the check above would say
  // nothing about the flip.
  EXPECT_NE(stage->Frame(0), ConvertDirect(absRgb, frame, 1));
}

TEST_F(Processor, SemiPlanarInputIsConverted) {
  BITMAPINFOHEADER nv12 = Format(MAKEFOURCC('N', 'V', '1', '2'), 64, 48, 12);
  std::vector<uint8_t> frame = Pattern(nv12.biSizeImage, 10);
  VideoEncParam enc = EncParam(15, 500000, 50);
  ASSERT_EQ(proc->SetParam(0, &nv12, 15, 0, 0, 0, &enc), 1);
  // NV12 has 12 bits per pixel like I420 but interleaves its chroma, so it needs converting
  // although the frame size is the same.
  EXPECT_EQ(proc->IsConverting(), 1);
  ASSERT_EQ(proc->Start(), 1);
  Offer(frame);
  Offer(frame);
  ASSERT_TRUE(stage->WaitFrames(1));
  EXPECT_EQ(stage->Frame(0), ConvertDirect(nv12, frame));
}

// Alternates good formats with ones whose frames cannot be converted and checks that a failed
// frame never makes the stage receive an older picture left in the working buffer. The worker runs
// throughout, so a queued frame may meet a format set after it was offered; much of the test
// separates such late frames from wrong ones.
TEST_F(Processor, AFrameTheConverterDidNotConvertGoesNowhere) {
  const DWORD kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
  const BITMAPINFOHEADER good = Format(kYUY2, 64, 48, 16);
  VideoEncParam enc = EncParam(15, 500000, 50);
  ASSERT_EQ(proc->SetParam(0, &good, 15, 0, 0, 0, &enc), 1);
  ASSERT_EQ(proc->Start(), 1);
  Offer(std::vector<uint8_t>(good.biSizeImage));  // opens the rate window
  // Each good frame is filled with a single value of its own, so its conversion identifies it.
  auto goodFrame = [&](uint8_t value) { return std::vector<uint8_t>(good.biSizeImage, value); };

  // A good frame through: working buffer A then holds its conversion. Fresh frames a slow
  // worker took only after the good format was back come out before it.
  auto passGood = [&](uint8_t value) {
    ASSERT_EQ(proc->SetParam(0, &good, 15, 0, 0, 0, &enc), 1);
    const std::vector<uint8_t> want = ConvertDirect(good, goodFrame(value));
    size_t seen = stage->Count();
    OfferTaken(goodFrame(value));
    bool out = false;
    // Walks over the frames that arrive after the offer until the expected one turns up, since
    // late frames may come before it.
    for (; !out && stage->WaitFrames(seen + 1); ++seen) out = stage->Frame(seen) == want;
    ASSERT_TRUE(out) << "good frame " << int(value);
  };

  struct {
    const char* what;
    DWORD compression;
    DWORD imageSize;
    const char* logged;  // once, however many frames fail
  } cases[] = {
      {"a format the converter refuses", MAKEFOURCC('A', 'B', 'C', 'D'), good.biSizeImage,
       "ERR:CVideoProcessor::CreateImgConverter stmid[4] TImage_Convert_SetFormat,input "
       "compression = 1145258561.\n"},
      {"frames shorter than the format", kYUY2, 100,
       "ERR:CVideoProcessor::ProcessData stmid[4] TImage_Convert_Process failed, input "
       "compression = 844715353.\n"},
  };
  // The pool's buffers come free in the order they were filled, so a frame the pool takes
  // proves every frame offered kPoolBuffers or more before it processed. Of the fresh frames
  // only the last kPoolBuffers may still wait when the good format comes back.
  const int kFreshFrames = CVideoProcessor::kPoolBuffers + 2;
  std::vector<std::vector<uint8_t>> mayBeLate;  // converted as good frames, by a slow worker
  uint8_t value = 0x11;
  uint8_t freshValue = 0xE0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    passGood(value++);
    const size_t before = stage->Count();
    BITMAPINFOHEADER bad = good;
    bad.biCompression = c.compression;
    bad.biSizeImage = c.imageSize;
    // Succeeds even for the compression the converter refuses; that failure shows up in the log
    // and in the frames that do not come out.
    ASSERT_EQ(proc->SetParam(0, &bad, 15, 0, 0, 0, &enc), 1);
    for (int i = 0; i < kFreshFrames; ++i, ++freshValue) {
      std::vector<uint8_t> fresh(c.imageSize, freshValue);
      OfferTaken(fresh);
      // With five frames and three buffers these are the frames 2, 3 and 4. The 100-byte frames
      // are left out, because they are too short to convert under the good format either.
      if (i >= kFreshFrames - static_cast<int>(CVideoProcessor::kPoolBuffers) &&
          c.imageSize == good.biSizeImage)
        mayBeLate.push_back(ConvertDirect(good, fresh));
    }
    // The first fresh frames have been processed: they made the line and nothing else.
    EXPECT_EQ(stage->Count(), before);
    EXPECT_EQ(LogLines::Count(c.logged), 1);
  }
  passGood(value++);
  // Once, for the refused compression; in the other case the format itself is accepted and the
  // single frames fail.
  EXPECT_EQ(LogLines::Count("ERR:CVideoProcessor::SetParam stmid[4] CreateImgConverter failed\n"), 1);

  // Each good frame came out once, in order; besides them only fresh frames that may have
  // waited for the good format, each at most once and in the order sent.
  size_t next = 0x11, late = 0;
  for (size_t i = 0; i < stage->Count(); ++i) {
    const std::vector<uint8_t> frame = stage->Frame(i);
    if (next < value &&
        frame == ConvertDirect(good, goodFrame(static_cast<uint8_t>(next)))) {
      ++next;
      continue;
    }
    while (late < mayBeLate.size() && frame != mayBeLate[late]) ++late;
    ASSERT_LT(late, mayBeLate.size()) << "frame " << i << " is neither a good frame nor a late one";
    ++late;
  }
  // `value` is one past the last good frame, so equality means that none is missing.
  EXPECT_EQ(next, value);
}

TEST_F(Processor, ScalesToTheScalersSizeWithTheBoxFilter) {
  const int w = 1280, h = 720;
  BITMAPINFOHEADER fmt = Format(kI420, w, h, 12);
  VideoEncParam enc = EncParam(30, 2000000, 50);
  ASSERT_EQ(proc->SetParam(1, &fmt, 30, 0, 0, 0, &enc), 1);
  // The window puts the scaler in size class 2, which gives 800 x 448 at 720000.
  ASSERT_EQ(proc->AdjustVideoParamByWndSize(640, 360), 1);
  std::vector<RecordingStage::Params> calls = stage->ParamCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].format.biWidth, 800);
  EXPECT_EQ(calls[1].format.biHeight, 448);
  // The image size is worked out anew for the scaled format: 537600 bytes.
  EXPECT_EQ(calls[1].format.biSizeImage, 800u * 448u * 12u / 8u);
  EXPECT_EQ(calls[1].enc.bitrate, 720000);
  EXPECT_EQ(calls[1].enc.mode, 0);  // a window change keeps the mode
  EXPECT_EQ(LogLines::Count("AdjustVideoParamByWndSize stmid[4] input w[1280] h[720],resize w[800] h[448]"), 1);

  ASSERT_EQ(proc->AdjustVideoParamByWndSize(640, 360), 1);  // nothing new: nothing sent
  EXPECT_EQ(stage->ParamCalls().size(), 2u);

  ASSERT_EQ(proc->Start(), 1);
  std::vector<uint8_t> frame = Pattern(fmt.biSizeImage, 4);
  Offer(frame);
  Offer(frame);
  ASSERT_TRUE(stage->WaitFrames(1));
  // The input stays at 1280 x 720; the picture is scaled on its way to the encoder.
  EXPECT_EQ(stage->Frame(0), ScaleI420(frame, w, h, 800, 448));
}

TEST_F(Processor, BitRateChangesReachTheEncoderWithMode1) {
  BITMAPINFOHEADER fmt = Format(kI420, 1280, 720, 12);
  VideoEncParam enc = EncParam(30, 2000000, 50);
  ASSERT_EQ(proc->SetParam(1, &fmt, 30, 0, 0, 0, &enc), 1);
  ASSERT_EQ(stage->ParamCalls().size(), 1u);

  ASSERT_EQ(proc->SetVideoBitRate(5000000), 1);  // capped at 1400000: what the encoder has
  EXPECT_EQ(stage->ParamCalls().size(), 1u);

  ASSERT_EQ(proc->SetVideoBitRate(400000), 1);
  std::vector<RecordingStage::Params> calls = stage->ParamCalls();
  ASSERT_EQ(calls.size(), 2u);
  // 400000 is too little for the full size, so the encoder gets a smaller format and 10 frames per
  // second along with the bitrate.
  EXPECT_EQ(calls[1].format.biWidth, 960);
  EXPECT_EQ(calls[1].format.biHeight, 536);
  EXPECT_EQ(calls[1].enc.bitrate, 400000);
  EXPECT_EQ(calls[1].enc.frameRate, 10);
  EXPECT_EQ(calls[1].enc.mode, 1);

  ASSERT_EQ(proc->SetVideoBitRate(380000), 1);  // same size, lower bitrate: sent too
  calls = stage->ParamCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].format.biWidth, 960);
  EXPECT_EQ(calls[2].enc.bitrate, 380000);

  VideoEncParam out{};
  EXPECT_EQ(proc->GetEncoderParam(&out), 1);
  // Reports the values last worked out by the scaler, not the 2000000 the caller asked for.
  EXPECT_EQ(out.bitrate, 380000);
  EXPECT_EQ(proc->GetEncoderParam(nullptr), 0);
}

TEST_F(Processor, RefusedParametersChangeNothing) {
  BITMAPINFOHEADER good = Format(kI420, 320, 240, 12);
  VideoEncParam enc = EncParam(15, 500000, 50);
  ASSERT_EQ(proc->SetParam(1, &good, 15, 0, 0, 0, &enc), 1);
  size_t lines = LogLines::Snapshot().size();

  struct {
    int w, h, fps;
  } cases[] = {{0, 240, 15}, {320, 0, 15}, {320, 240, 0}, {320, 240, -3}, {100000, 240, 15},
               {320, -100000, 15}};
  for (const auto& c : cases) {
    BITMAPINFOHEADER bad = Format(kI420, 320, 240, 12);
    bad.biWidth = c.w;
    bad.biHeight = c.h;
    EXPECT_EQ(proc->SetParam(1, &bad, c.fps, 0, 0, 0, &enc), 0) << c.w << "x" << c.h << "@" << c.fps;
  }
  EXPECT_EQ(proc->SetParam(1, nullptr, 15, 0, 0, 0, &enc), 0);
  EXPECT_EQ(proc->SetParam(1, &good, 15, 0, 0, 0, nullptr), 0);
  // The refusals are silent, so the return value is the caller's sole sign of them.
  EXPECT_EQ(LogLines::Snapshot().size(), lines);
  EXPECT_EQ(stage->ParamCalls().size(), 1u);
  BITMAPINFOHEADER input{};
  proc->GetFormats(&input, nullptr, nullptr);
  // The good format set first is still in force.
  EXPECT_EQ(input.biWidth, 320);
}

TEST_F(Processor, SamplesOfTheWrongSizeOrBeyondThePoolAreDropped) {
  Prime();
  // Without a format the correct size is 0, so no sample fits.
  EXPECT_EQ(LogLines::Count("Invalid video sample size 1,correct size = 0."), 1);

  BITMAPINFOHEADER fmt = Format(kI420, 320, 240, 12);
  VideoEncParam enc = EncParam(15, 500000, 50);
  ASSERT_EQ(proc->SetParam(1, &fmt, 15, 0, 0, 0, &enc), 1);
  std::vector<uint8_t> shortFrame(fmt.biSizeImage - 1);
  Offer(shortFrame);
  // 320 x 240 x 12 / 8 = 115200. The size is checked before the rate control is asked: had this
  // frame opened the window, the five offers below would leave two without a buffer and not one.
  EXPECT_EQ(LogLines::Count("stmid[4] Invalid video sample size 115199,correct size = 115200."), 1);

  // The worker is not running: three frames fill the pool, the fourth finds none free.
  std::vector<uint8_t> frame = Pattern(fmt.biSizeImage, 5);
  for (int i = 0; i < 5; ++i) Offer(frame);  // the first only opens the rate window
  EXPECT_EQ(LogLines::Count("ERR:CVideoProcessor::WriteVideoSample stmid[4] GetFreeBuffer Fail.\n"), 1);

  // Frames taken before the start stay queued and are processed once the worker runs.
  ASSERT_EQ(proc->Start(), 1);  // the queued three are processed
  ASSERT_TRUE(stage->WaitFrames(3));
}

TEST_F(Processor, AnImageSizeBelowAWhole420FrameIsNeverReadPast) {
  BITMAPINFOHEADER fmt = Format(kI420, 64, 48, 12);
  fmt.biSizeImage = 100;  // a device that understates its frames
  VideoEncParam enc = EncParam(15, 500000, 50);
  ASSERT_EQ(proc->SetParam(0, &fmt, 15, 1, 1, 0, &enc), 1);
  ASSERT_EQ(proc->Start(), 1);
  // The frame matches the declared 100 bytes and so passes the size check, but a 64 x 48 picture
  // needs 4608. Filters are switched on as well, since they too would work on a whole picture.
  std::vector<uint8_t> frame(100, 7);
  Offer(frame);
  Offer(frame);
  // Ten tries of 100 ms bound the wait to about a second, because here the full time always
  // passes.
  EXPECT_FALSE(stage->WaitFrames(1, 10));  // a frame taken would arrive within milliseconds
}

TEST_F(Processor, CallbackSeesCaptionsButNotDenoiseOrScaling) {
  struct Seen {
    std::mutex m;
    std::vector<std::vector<uint8_t>> frames;
    BITMAPINFOHEADER format{};
  } seen;
  auto callback = [](void* user, const BITMAPINFOHEADER* format, const uint8_t* frame,
                     uint32_t length) {
    // A lambda without captures converts to a plain function pointer, so its state comes in
    // through the user pointer. It runs on the worker, hence the lock.
    Seen* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> hold(s->m);
    s->format = *format;
    s->frames.emplace_back(frame, frame + length);
  };
  const int w = 1280, h = 720;
  BITMAPINFOHEADER fmt = Format(kI420, w, h, 12);
  VideoEncParam enc = EncParam(30, 2000000, 50);
  ASSERT_EQ(proc->SetParam(1, &fmt, 30, 1, 0, 0, &enc), 1);
  proc->SetDataCallback(&seen, callback);
  proc->SetTextSimple(L"CAPTION");
  ASSERT_EQ(proc->AdjustVideoParamByWndSize(640, 360), 1);  // encode at 800 x 448

  ASSERT_EQ(proc->Start(), 1);
  std::vector<uint8_t> frame = Pattern(fmt.biSizeImage, 6);
  Offer(frame);
  Offer(frame);
  ASSERT_TRUE(stage->WaitFrames(1));
  std::lock_guard<std::mutex> hold(seen.m);
  // One frame, as the first offer was dropped by the rate control and never reached the callback.
  ASSERT_EQ(seen.frames.size(), 1u);
  // The callback gets the picture at the input size although the encoder's is 800 x 448.
  EXPECT_EQ(seen.format.biWidth, w);
  ASSERT_EQ(seen.frames[0].size(), frame.size());
  EXPECT_NE(seen.frames[0], frame);  // the caption is drawn
  // What the encoder got is the callback's frame denoised, then scaled.
  EXPECT_NE(stage->Frame(0), ScaleI420(seen.frames[0], w, h, 800, 448));
  EXPECT_EQ(stage->Frame(0).size(), 800u * 448u * 3u / 2u);
}

TEST_F(Processor, NoDenoiseFrom1920PixelsWide) {
  struct Seen {
    std::mutex m;
    std::vector<uint8_t> frame;
  } seen;
  auto callback = [](void* user, const BITMAPINFOHEADER*, const uint8_t* frame, uint32_t length) {
    Seen* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> hold(s->m);
    s->frame.assign(frame, frame + length);
  };
  BITMAPINFOHEADER fmt = Format(kI420, 1920, 1080, 12);
  VideoEncParam enc = EncParam(30, 3000000, 50);
  ASSERT_EQ(proc->SetParam(1, &fmt, 30, 1, 0, 0, &enc), 1);
  // The switch stays on: it is the width that keeps the filter from running, frame by frame.
  EXPECT_EQ(proc->IsDenoising(), 1);
  proc->SetDataCallback(&seen, callback);
  ASSERT_EQ(proc->Start(), 1);
  std::vector<uint8_t> frame = Pattern(fmt.biSizeImage, 7);  // grows a pool buffer
  Offer(frame);
  Offer(frame);
  ASSERT_TRUE(stage->WaitFrames(1));
  std::lock_guard<std::mutex> hold(seen.m);
  EXPECT_EQ(stage->Frame(0), seen.frame);
  // No window is set, so nothing is scaled and the picture must come through untouched.
  EXPECT_EQ(stage->Frame(0), frame);
}

TEST_F(Processor, DeinterlaceRunsTheLineFilter) {
  const int w = 64, h = 48;
  BITMAPINFOHEADER fmt = Format(kI420, w, h, 12);
  VideoEncParam enc = EncParam(15, 500000, 50);
  ASSERT_EQ(proc->SetParam(0, &fmt, 15, 0, 1, 0, &enc), 1);
  ASSERT_EQ(proc->Start(), 1);
  std::vector<uint8_t> frame = Pattern(fmt.biSizeImage, 8);
  std::vector<uint8_t> expected = frame;
  // The filter works in place, so it runs on a copy and `frame` stays as it will be offered.
  TImage_LineFilter_ProcessYUV420(expected.data(), w, h);
  // If the filter left this pattern unchanged, the comparison below would pass even with
  // deinterlacing skipped.
  ASSERT_NE(expected, frame);
  Offer(frame);
  Offer(frame);
  ASSERT_TRUE(stage->WaitFrames(1));
  EXPECT_EQ(stage->Frame(0), expected);
}

TEST_F(Processor, StatisticsLineEveryFiveSeconds) {
  BITMAPINFOHEADER fmt = Format(kI420, 64, 48, 12);
  VideoEncParam enc = EncParam(15, 500000, 50);
  ASSERT_EQ(proc->SetParam(0, &fmt, 15, 0, 0, 0, &enc), 1);
  ASSERT_EQ(proc->Start(), 1);
  std::vector<uint8_t> frame = Pattern(fmt.biSizeImage, 9);
  Offer(frame);
  // One frame per 100 ms; wait for each so the worker reads the clock the test set.
  for (size_t i = 1; i <= 51; ++i) {
    Offer(frame);
    ASSERT_TRUE(stage->WaitFrames(i));
  }
  // 15 is the rate set and 10 the rate measured; 808596553 is the I420 code as a decimal number.
  EXPECT_EQ(LogLines::Count("{\"title\":\"vidproc\",\"stmid\":4,\"encw\":64,\"ench\":48,\"enccsp\":808596553,"
                       "\"bctlencfr\":15,\"actlencfr\":10}"),
            1);
}

TEST_F(Processor, StopClearsEverythingAndStopsTheStage) {
  BITMAPINFOHEADER fmt = Format(MAKEFOURCC('Y', 'U', 'Y', '2'), 64, 48, 16);
  VideoEncParam enc = EncParam(15, 500000, 50);
  // Denoising, deinterlacing and conversion are all switched on, so the checks after Stop can see
  // each of them cleared.
  ASSERT_EQ(proc->SetParam(0, &fmt, 15, 1, 1, 0, &enc), 1);
  proc->SetTextSimple(L"x");
  ASSERT_EQ(proc->Start(), 1);
  proc->Stop();
  EXPECT_EQ(LogLines::Count("Enter Video Process stmid[4]"), 1);
  EXPECT_EQ(LogLines::Count("Leave Video Process stmid[4]"), 1);
  EXPECT_EQ(stage->m_stops, 1);
  EXPECT_EQ(proc->IsConverting(), 0);
  EXPECT_EQ(proc->IsDenoising(), 0);
  EXPECT_EQ(proc->IsDeinterlacing(), 0);
  EXPECT_EQ(proc->Captions()->GetCount(), 0);
  VideoEncParam out{};
  proc->GetEncoderParam(&out);
  EXPECT_EQ(out.bitrate, 0);
  std::vector<uint8_t> frame(fmt.biSizeImage);
  Offer(frame);
  // 64 x 48 x 2 = 6144 bytes were right before; with the format cleared the correct size is 0 and
  // the frame is refused.
  EXPECT_EQ(LogLines::Count("Invalid video sample size 6144,correct size = 0."), 1);
}

TEST_F(Processor, EncoderStageThatCannotStartFailsTheStart) {
  // A stage that fails to start must make Start itself report 0, not leave a worker running
  // without an encoder.
  stage->m_startResult = 0;
  EXPECT_EQ(proc->Start(), 0);
  EXPECT_EQ(LogLines::Count("ERR:CVideoProcessor::Start stmid[4] Start encode thread failed.\n"), 1);
}

// Runs without the fixture, on the flat functions alone. With a null handle those that return a
// result give 0 and the others simply return.
TEST(ProcessorFlat, NullHandleAndLifecycle) {
  VideoEncParam enc = EncParam(15, 500000, 50);
  BITMAPINFOHEADER fmt = Format(kI420, 64, 48, 12);
  EXPECT_EQ(WVideo_Processor_SetParam(nullptr, 1, &fmt, 15, 0, 0, 0, &enc), 0);
  EXPECT_EQ(WVideo_Processor_GetEncoderParam(nullptr, &enc), 0);
  EXPECT_EQ(WVideo_Processor_SetVideoBitRate(nullptr, 1), 0);
  EXPECT_EQ(WVideo_Processor_SetVideoMinBitRate(nullptr, 1), 0);
  EXPECT_EQ(WVideo_Processor_SetBitRateNotify(nullptr, nullptr), 0);
  EXPECT_EQ(WVideo_Processor_AdjustVideoParamByWndSize(nullptr, 640, 480), 0);
  WVideo_Processor_WriteVideoSample(nullptr, 0.0, nullptr, 0);
  WVideo_Processor_SetEncodeEnable(nullptr, 1);
  WVideo_Processor_SetDataCallback(nullptr, nullptr, nullptr);
  WVideo_Processor_SetTextEx(nullptr, 1, L"x", 0, 1, 1, 0, 0);
  WVideo_Processor_SetText(nullptr, L"x", 0, 1, 1, 0, 0);
  WVideo_Processor_SetTextSimple(nullptr, L"x");
  void* none = nullptr;
  // Both a pointer to a null handle and a null pointer are accepted.
  WVideo_Processor_Destroy(&none);
  WVideo_Processor_Destroy(nullptr);

  // The library's own encoder thread behind it: starts, takes parameters, stops.
  void* h = WVideo_Processor_Create(2, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WVideo_Processor_SetParam(h, 1, &fmt, 15, 0, 0, 0, &enc), 1);
  VideoEncParam out{};
  EXPECT_EQ(WVideo_Processor_GetEncoderParam(h, &out), 1);
  EXPECT_EQ(out.frameRate, 15);
  WVideo_Processor_SetTextEx(h, 1, L"x", 0xFFFFFF, 1, 2, 0, 0);
  EXPECT_EQ(static_cast<CVideoProcessor*>(h)->Captions()->GetCount(), 1);
  EXPECT_EQ(WVideo_Processor_SetVideoMinBitRate(h, 100000), 1);
  std::vector<uint8_t> frame(fmt.biSizeImage);
  // The first frame on this processor, so it just has to be accepted without trouble; no output is
  // checked.
  WVideo_Processor_WriteVideoSample(h, 0.0, frame.data(), static_cast<int>(frame.size()));
  WVideo_Processor_Destroy(&h);
  // Destroy takes the handle's address so that it can clear it, which keeps the caller from using
  // it again.
  EXPECT_EQ(h, nullptr);
}
