/*
 * Runs the capture and encode stream on scripted drivers and a clock the test moves by hand. The
 * fixture passes MakeFake and TestClock to the stream, so a start builds a FakeDriver that records
 * its calls in the shared DriverWorld and takes its answers from there. Tests drive the stream
 * through its class and through the flat functions, then check the world, the log lines and the
 * processor. The world has to be in place before a driver is made and must outlast the last one.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "WVideo/VideoCapEncDS.h"
#include "WVideo/VideoLog.h"
#include "WVideo/tests/CaptureTestLog.h"
#include "WVideo/tests/TestBitmapFormat.h"

using WVideo::CVideoCapEnc;
using WVideo::CVideoProcessor;
using videotest::CapEncParam;
using videotest::Format;
using capturetest::LogLines;

namespace {

const DWORD kI420 = MAKEFOURCC('I', '4', '2', '0');

// Milliseconds as the stream sees them. SetUp puts it back to 1000, and time stands still until a
// test moves it.
uint32_t g_now = 1000;
uint32_t TestClock() { return g_now; }

// What the fake drivers were asked and what they answer; shared by every fake of a test.
struct DriverWorld {
  std::vector<int> startResults;  // consumed one per StartCapture; 1 once empty
  bool factoryFails = false;
  int made = 0;
  int deleted = 0;
  int stops = 0;
  std::vector<VideoCapParam> starts;
  std::vector<VideoCapParam> setParams;
  int setParamResult = 1;
  // What the driver says it delivers, whatever size was asked for. A test can start at 640 x 480
  // while this still holds the 1280 x 720 set in SetUp.
  BITMAPINFOHEADER format{};
  int inputCount = 0;
  int deinterlaceSupported = 0;
  int denoiseSupported = 0;
  int deinterlaceSet = 0;
  int denoiseSet = 0;
  // The -1 in this and inputType means the setter was never called, which shows which of the two a
  // request reached.
  int inputIndex = -1;
  int inputType = -1;
  std::vector<int> needCapture;
};
// The fakes use this without a null check, even in their destructor, so it may be cleared only
// once the stream and its drivers are gone.
DriverWorld* g_world = nullptr;

class FakeDriver : public WVideo::CVideoDriver {
 public:
  FakeDriver() { ++g_world->made; }
  ~FakeDriver() override { ++g_world->deleted; }
  int SetParam(const VideoCapParam* p) override {
    g_world->setParams.push_back(*p);
    return g_world->setParamResult;
  }
  // Records the request, keeps the callback for WriteVideoSample and takes the next scripted
  // result. With {0, 1} the first start fails and the second succeeds; later ones find the list
  // empty and succeed too.
  int StartCapture(const VideoCapParam* p, WVideo::CVideoDataCallback* cb) override {
    g_world->starts.push_back(*p);
    m_callback = cb;
    if (g_world->startResults.empty()) return 1;
    int r = g_world->startResults.front();
    g_world->startResults.erase(g_world->startResults.begin());
    return r;
  }
  void StopCapture() override { ++g_world->stops; }
  void GetVideoFormat(BITMAPINFOHEADER* f) override { *f = g_world->format; }
  int IsDeinterlaceSupported() override { return g_world->deinterlaceSupported; }
  void SetDeinterlace(int on) override { g_world->deinterlaceSet = on; }
  int IsDenoiseSupported() override { return g_world->denoiseSupported; }
  void SetDenoise(int on) override { g_world->denoiseSet = on; }
  void ShowCrossBar(HWND) override {}
  // The fixed answers differ from one method to the next (7, 8, 3, 4), so the forwarding test can
  // tell which one was reached.
  int ShowCapturePinDialog(HWND) override { return 7; }
  int ShowPropertyPage(HWND) override { return 8; }
  // Name and type both derive from the index: index 2 gives "C" and 102. The size checks keep the
  // letter and its terminator inside the caller's buffer.
  int GetInputName(int index, wchar_t* name, int size, int* type) override {
    if (size > 0) name[0] = L'A' + index;
    if (size > 1) name[1] = 0;
    *type = 100 + index;
    return 1;
  }
  int SetInputType(int type) override {
    g_world->inputType = type;
    return 1;
  }
  int SetInputIndex(int index) override {
    g_world->inputIndex = index;
    return 1;
  }
  int GetInputCount() override { return g_world->inputCount; }
  int GetInputIndex() override { return 3; }
  int GetInputType() override { return 4; }
  int SetVideoColor(int, int value) override { return value; }
  int GetVideoColor(int, int* value) override {
    *value = 55;
    return 1;
  }
  int SetVideoStandard(int standard) override { return standard; }
  int GetVideoStandard(int* standard) override {
    *standard = 16;
    return 1;
  }
  // Sends the sample back through the callback received in StartCapture, so a start must come
  // first.
  void WriteVideoSample(double time, BYTE* data, int length) override {
    m_callback->OnVideoData(time, data, length);
  }
  void SetNeedCapture(int need) override { g_world->needCapture.push_back(need); }

 private:
  WVideo::CVideoDataCallback* m_callback = nullptr;
};

// A null result plays the case where no driver object can be made at all.
WVideo::CVideoDriver* MakeFake(int) { return g_world->factoryFails ? nullptr : new FakeDriver(); }

class CapEnc : public ::testing::Test {
 protected:
  void SetUp() override {
    LogLines::Install();
    g_world = &world;
    world.format = Format(kI420, 1280, 720, 12);
    g_now = 1000;
    stream = new CVideoCapEnc(9, nullptr, nullptr, &MakeFake, &TestClock);
    // The conversion to the interface comes before the type is lost in void*, because a base class
    // pointer can hold a different address from the object's own.
    handle = static_cast<WVideo::CVideoCapEncInterface*>(stream);
  }
  void TearDown() override {
    // Destroy nulls the handle, so a test that has already destroyed its stream is not torn down
    // twice. The log sink and the world go afterwards, since the stream's destructor logs and the
    // fake's destructor counts.
    if (handle) WVideo_CapEnc_Destroy(&handle);
    WVideo::SetLogSink(nullptr);
    g_world = nullptr;
  }
  CVideoProcessor* Proc() { return static_cast<CVideoProcessor*>(stream->Processor()); }

  DriverWorld world;
  CVideoCapEnc* stream;
  void* handle;
};

}  // namespace

// In these rows 1280 doubles the rate up to 60 (25 gives 50, 60 stays 60), 1920 raises 15 to 25
// and keeps 30, and 640 gives 30 for both 5 and 60. The function changes the parameter in place.
TEST(CapEncRates, DriverIsAskedForARateChosenByWidth) {
  struct {
    int width, rate, asked;
  } cases[] = {{1280, 25, 50}, {1280, 30, 60}, {1280, 60, 60}, {1920, 15, 25},
               {1920, 30, 30}, {640, 60, 30},  {640, 5, 30}};
  for (const auto& c : cases) {
    VideoCapEncParam p = CapEncParam(0, c.width, 480, c.rate, 2000000, 50);
    CVideoCapEnc::NormalizeFrameRate(&p);
    EXPECT_EQ(p.cap.frameRate, c.asked) << c.width << " at " << c.rate;
  }
}

TEST_F(CapEnc, StartAsksTheDriverForTheNormalisedRateAndKeepsTheCallersForProcessing) {
  VideoCapEncParam p = CapEncParam(0, 1280, 720, 25, 2000000, 50);
  ASSERT_EQ(stream->StartCapture(&p), 1);
  ASSERT_EQ(world.starts.size(), 1u);
  EXPECT_EQ(world.starts[0].frameRate, 50);
  VideoCapEncParam out{};
  ASSERT_EQ(WVideo_CapEnc_GetParam(handle, &out), 1);
  EXPECT_EQ(out.cap.frameRate, 25);
  EXPECT_EQ(out.enc.frameRate, 25);  // the processor paced at 25, not 50
  EXPECT_EQ(out.enc.bitrate, 1100000);
  // The log line shows the request as the caller made it: rate 25 rather than the driver's 50, and
  // 2000000 bps rather than the 1100000 reported by GetParam.
  EXPECT_EQ(LogLines::Count("INF:CVideoCapEnc::StartCapture,stmid[9] capparam:Dev[0] w[1280] h[720] fr[25] "
                       "inputidx[0] std[0] denoise[0] vflip[0] encparam:encid[3] quality[0 0] fr[25] "
                       "br[2000000 bps] mode[0] ikey[50].\n"),
            1);
}

TEST_F(CapEnc, FailedStartIsRetriedOnceWithAFreshDriver) {
  world.startResults = {0, 1};
  VideoCapEncParam p = CapEncParam(0, 640, 480, 15, 2000000, 50);
  ASSERT_EQ(stream->StartCapture(&p), 1);
  // The one stop and the one deletion belong to the driver whose start failed. The second driver
  // is still running when these counts are read.
  EXPECT_EQ(world.made, 2);
  EXPECT_EQ(world.deleted, 1);
  EXPECT_EQ(world.stops, 1);
  EXPECT_EQ(LogLines::Count("ERR:CVideoCapEnc::CreateCapture stmid[9] StartCapture Fail!\n"), 1);
  EXPECT_EQ(LogLines::Count("Use default dshow capture stmid[9].\n"), 1);
  EXPECT_TRUE(stream->HasDriver());
}

TEST_F(CapEnc, StartFailsWhenNoDriverWillRun) {
  VideoCapEncParam p = CapEncParam(0, 640, 480, 15, 2000000, 50);
  // Two failures are enough, because a start makes one retry and then gives up. Both drivers must
  // be deleted by then.
  world.startResults = {0, 0};
  EXPECT_EQ(stream->StartCapture(&p), 0);
  EXPECT_FALSE(stream->HasDriver());
  EXPECT_EQ(world.made, 2);
  EXPECT_EQ(world.deleted, 2);
  EXPECT_EQ(LogLines::Count("ERR:CVideoCapEnc::CreateCapture stmid[9] StartCapture again Fail!\n"), 1);
  EXPECT_EQ(LogLines::Count("ERR:CVideoCapEnc::StartCapture stmid[9] CreateCapture Fail!\n"), 1);

  // The scripted failures are used up, so a driver would now start. The failure can come only from
  // the factory, which is why its own log line is expected.
  world.factoryFails = true;
  EXPECT_EQ(stream->StartCapture(&p), 0);
  EXPECT_EQ(LogLines::Count("ERR:CVideoCapEnc::CreateCapture stmid[9] new capture Fail!\n"), 1);

  // Without a driver every driver operation answers 0.
  int value = 0;
  wchar_t name[8];
  EXPECT_EQ(WVideo_CapEnc_GetInputCount(handle), 0);
  EXPECT_EQ(WVideo_CapEnc_GetVideoColor(handle, 1, &value), 0);
  EXPECT_EQ(WVideo_CapEnc_GetInputName(handle, 0, name, 8, &value), 0);
  EXPECT_EQ(WVideo_CapEnc_SetInput(handle, 1, 2, 1), 0);
  EXPECT_EQ(stream->GetVideoStandard(&value), 0);
  EXPECT_EQ(stream->ShowPropertyPage(nullptr), 0);
  // This one answers 1 even with no driver; the empty record shows that the request reached
  // nobody.
  EXPECT_EQ(WVideo_CapEnc_SetNeedCapture(handle, 1), 1);
  EXPECT_TRUE(world.needCapture.empty());
}

TEST_F(CapEnc, ProcessorRefusingTheFormatFailsTheStartButKeepsTheDriver) {
  // The driver itself starts, since no failure is scripted. It is the 0 x 0 format that the
  // processor turns down, and the driver then stays until the stream is destroyed.
  world.format = Format(kI420, 0, 0, 12);
  VideoCapEncParam p = CapEncParam(0, 640, 480, 15, 2000000, 50);
  EXPECT_EQ(stream->StartCapture(&p), 0);
  EXPECT_TRUE(stream->HasDriver());
}

TEST_F(CapEnc, SetParamChangesInPlaceOrRestarts) {
  world.format = Format(kI420, 640, 480, 12);
  VideoCapEncParam p = CapEncParam(0, 640, 480, 15, 2000000, 50);
  ASSERT_EQ(stream->StartCapture(&p), 1);

  // Device and size are unchanged, so the running driver takes the new values. At width 640 the
  // rate of 10 reaches it as 30, as it would in a start, while the input index passes through
  // unchanged.
  VideoCapEncParam other = p;
  other.cap.frameRate = 10;
  other.cap.inputIndex = 2;
  ASSERT_EQ(WVideo_CapEnc_SetParam(handle, &other), 1);
  EXPECT_EQ(world.made, 1);  // the same driver, changed in place
  ASSERT_EQ(world.setParams.size(), 1u);
  EXPECT_EQ(world.setParams[0].frameRate, 30);  // normalised
  EXPECT_EQ(world.setParams[0].inputIndex, 2);

  // 3 has bit 0 set and gives 1; 2 has it clear and gives 0, although both are nonzero.
  world.setParamResult = 3;  // only the lowest bit counts
  EXPECT_EQ(WVideo_CapEnc_SetParam(handle, &other), 1);
  world.setParamResult = 2;
  EXPECT_EQ(WVideo_CapEnc_SetParam(handle, &other), 0);

  // A new size needs a restart. The driver would still answer 2 to SetParam, which counts as
  // failure, so the 1 expected here shows the result came from the new start.
  VideoCapEncParam wider = p;
  wider.cap.width = 800;
  wider.cap.height = 600;
  ASSERT_EQ(WVideo_CapEnc_SetParam(handle, &wider), 1);
  EXPECT_EQ(world.made, 2);  // stopped, then started afresh
  EXPECT_EQ(world.deleted, 1);
  EXPECT_EQ(world.starts.back().width, 800);
}

TEST_F(CapEnc, SetParamWithoutADriverStoresButFails) {
  world.startResults = {0, 0};
  VideoCapEncParam p = CapEncParam(0, 640, 480, 15, 2000000, 50);
  ASSERT_EQ(stream->StartCapture(&p), 0);
  VideoCapEncParam changed = p;
  changed.cap.videoStandard = 4;
  // The call fails for want of a driver, yet the new values are kept, as the video standard of 4
  // read back below shows.
  EXPECT_EQ(stream->SetParam(&changed), 0);
  EXPECT_EQ(world.made, 2);  // no start tried for the same device and size
  VideoCapEncParam out{};
  stream->GetParam(&out);
  EXPECT_EQ(out.cap.videoStandard, 4);

  // A changed width leads to a start even when no driver exists. The scripted failures are spent,
  // so the third driver runs at the first try.
  VideoCapEncParam wider = p;
  wider.cap.width = 800;
  EXPECT_EQ(stream->SetParam(&wider), 1);  // a full start, which now succeeds
  EXPECT_EQ(world.made, 3);
}

TEST_F(CapEnc, GetParamReportsTheScalersBitRate) {
  VideoCapEncParam p = CapEncParam(0, 1280, 720, 30, 2000000, 50);
  ASSERT_EQ(stream->StartCapture(&p), 1);

  // 5000000 is cut to 1400000 for this size and rate, while 400000 below is within the limit and
  // kept, but brings the encoder down from 30 to 10 frames per second and into mode 1. The capture
  // half must stay byte for byte as the caller gave it.
  EXPECT_EQ(WVideo_CapEnc_SetVideoBitRate(handle, 5000000), 1);
  VideoCapEncParam out{};
  ASSERT_EQ(stream->GetParam(&out), 1);
  EXPECT_EQ(out.enc.bitrate, 1400000);  // capped by the scaler; refreshed here

  EXPECT_EQ(WVideo_CapEnc_SetVideoBitRate(handle, 400000), 1);
  ASSERT_EQ(stream->GetParam(&out), 1);
  EXPECT_EQ(out.enc.bitrate, 400000);
  EXPECT_EQ(out.enc.frameRate, 10);
  EXPECT_EQ(out.enc.mode, 1);
  EXPECT_EQ(memcmp(&out.cap, &p.cap, sizeof p.cap), 0);
  EXPECT_EQ(stream->GetParam(nullptr), 0);
}

TEST_F(CapEnc, DeinterlaceAndDenoiseGoToTheDriverWhenItCan) {
  // With two inputs, deinterlacing is on at width 704 and off at 800; with no inputs it is off
  // even at 704. Denoising follows the caller's flag. In both cases the work goes to the driver if
  // it supports it and to the processor otherwise, never to both in these rows.
  struct {
    int width, inputs, deintSupported, denoise, denoiseSupported;
    int procDeint, driverDeint, procDenoise, driverDenoise;
  } cases[] = {
      {704, 2, 0, 0, 0, 1, 0, 0, 0},
      {800, 2, 0, 0, 0, 0, 0, 0, 0},
      {640, 1, 0, 0, 0, 1, 0, 0, 0},
      {704, 0, 0, 0, 0, 0, 0, 0, 0},
      {704, 2, 1, 0, 0, 0, 1, 0, 0},
      {320, 0, 0, 1, 0, 0, 0, 1, 0},
      {320, 0, 0, 1, 1, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    DriverWorld fresh;
    // Assigned in place because g_world points at this object. It also clears the driver settings
    // recorded for the row before, which would otherwise pass for this row's.
    world = fresh;
    world.format = Format(kI420, c.width, 480, 12);
    world.inputCount = c.inputs;
    world.deinterlaceSupported = c.deintSupported;
    world.denoiseSupported = c.denoiseSupported;
    VideoCapEncParam p = CapEncParam(0, c.width, 480, 15, 2000000, 50);
    p.cap.denoise = c.denoise;
    ASSERT_EQ(stream->StartCapture(&p), 1) << c.width << " inputs " << c.inputs;
    EXPECT_EQ(Proc()->IsDeinterlacing(), c.procDeint) << c.width << " inputs " << c.inputs;
    EXPECT_EQ(world.deinterlaceSet, c.driverDeint) << c.width;
    EXPECT_EQ(Proc()->IsDenoising(), c.procDenoise) << c.width;
    EXPECT_EQ(world.denoiseSet, c.driverDenoise) << c.width;
    stream->StopCapture();
  }
}

TEST_F(CapEnc, FramesAreCountedAndHandedToTheProcessor) {
  world.format = Format(kI420, 64, 48, 12);
  VideoCapEncParam p = CapEncParam(0, 64, 48, 15, 2000000, 50);
  // The index comes back as devid in the statistics line expected below.
  p.cap.deviceIndex = -1;
  ASSERT_EQ(stream->StartCapture(&p), 1);

  // The event only wakes the waiting loop. It resets itself and several frames may fall into one
  // signal, so the frames are counted separately.
  struct Seen {
    HANDLE event;
    volatile LONG count;
  } seen{CreateEventW(nullptr, FALSE, FALSE, nullptr), 0};
  // The lambda captures nothing, so that it converts to a plain function pointer; seen reaches it
  // through user.
  auto callback = [](void* user, const BITMAPINFOHEADER*, const uint8_t*, uint32_t) {
    Seen* s = static_cast<Seen*>(user);
    InterlockedIncrement(&s->count);
    SetEvent(s->event);
  };
  ASSERT_EQ(WVideo_CapEnc_SetDataCallback(handle, &seen, callback), 1);

  std::vector<BYTE> frame(world.format.biSizeImage, 90);
  // Ten frames 500 ms apart on the stream's clock; the 11th closes the first window.
  for (int i = 0; i <= 10; ++i) {
    g_now = 1000 + 500 * i;
    WVideo_CapEnc_WriteVideoSample(handle, 0.0, frame.data(), static_cast<int>(frame.size()));
    Sleep(80);  // the processor paces on the real clock at 15 frames per second
  }
  // The clock runs from 1000 to 6000, so ten frames in 5 seconds give a capfr of 2. The capcsp
  // number is kI420 in decimal, 0x30323449.
  EXPECT_EQ(LogLines::Count("{\"title\":\"vidcapencds\",\"stmid\":9,\"devid\":-1,\"capw\":64,\"caph\":48,"
                       "\"capcsp\":808596553,\"capfr\":2}"),
            1);
  // Frames may still be in the processor here, so this waits up to 50 x 100 ms. Only 5 of the 11
  // are required, since pacing depends on real time.
  for (int i = 0; i < 50 && seen.count < 5; ++i) WaitForSingleObject(seen.event, 100);
  EXPECT_GE(seen.count, 5);
  CloseHandle(seen.event);
}

TEST_F(CapEnc, DriverOperationsAreForwarded) {
  VideoCapEncParam p = CapEncParam(0, 640, 480, 15, 2000000, 50);
  ASSERT_EQ(stream->StartCapture(&p), 1);
  // The last argument selects what is sent: 1 passes the index 5 and leaves the type alone, 0
  // passes the type 9 and leaves the index at 5.
  EXPECT_EQ(WVideo_CapEnc_SetInput(handle, 5, 9, 1), 1);
  EXPECT_EQ(world.inputIndex, 5);
  EXPECT_EQ(world.inputType, -1);
  EXPECT_EQ(WVideo_CapEnc_SetInput(handle, 6, 9, 0), 1);
  EXPECT_EQ(world.inputIndex, 5);
  EXPECT_EQ(world.inputType, 9);

  wchar_t name[4] = {};
  int type = 0;
  EXPECT_EQ(WVideo_CapEnc_GetInputName(handle, 2, name, 4, &type), 1);
  EXPECT_EQ(name[0], L'C');
  EXPECT_EQ(type, 102);
  world.inputCount = 3;
  EXPECT_EQ(WVideo_CapEnc_GetInputCount(handle), 3);
  int value = 0;
  EXPECT_EQ(WVideo_CapEnc_SetVideoColor(handle, 1, 42), 42);
  EXPECT_EQ(WVideo_CapEnc_GetVideoColor(handle, 1, &value), 1);
  EXPECT_EQ(value, 55);
  EXPECT_EQ(stream->GetInputIndex(), 3);
  EXPECT_EQ(stream->GetInputType(), 4);
  EXPECT_EQ(stream->SetVideoStandard(16), 16);
  EXPECT_EQ(stream->ShowCapturePinDialog(nullptr), 7);
  EXPECT_EQ(WVideo_CapEnc_AdjustVideoParamByWndSize(handle, 320, 240), 1);
  EXPECT_EQ(WVideo_CapEnc_SetVideoMinBitRate(handle, 100000), 1);
  EXPECT_EQ(WVideo_CapEnc_SetBitRateNotify(handle, nullptr), 1);
  EXPECT_EQ(WVideo_CapEnc_SetNeedCapture(handle, 0), 1);
  EXPECT_EQ(WVideo_CapEnc_SetNeedCapture(handle, 1), 1);
  EXPECT_EQ(world.needCapture, (std::vector<int>{0, 1}));
  // SetText and SetTextSimple write the same caption, so three calls leave two: number 3 and the
  // shared one.
  WVideo_CapEnc_SetTextEx(handle, 3, L"three", 0xFFFFFF, 1, 1, 0, 0);
  WVideo_CapEnc_SetText(handle, L"zero", 0xFFFFFF, 1, 1, 0, 0);
  WVideo_CapEnc_SetTextSimple(handle, L"zero again");
  EXPECT_EQ(Proc()->Captions()->GetCount(), 2);

  // The driver must be stopped and deleted within this call, as the counts are read straight after
  // it.
  WVideo_CapEnc_Destroy(&handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(world.stops, 1);
  EXPECT_EQ(world.deleted, 1);
  EXPECT_EQ(LogLines::Count("INF:CVideoCapEnc::~CVideoCapEnc stmid[9]!\n"), 1);
}

// Functions with a result answer 0 and the others simply return. Destroy has to accept both a
// pointer to a null handle and a null pointer.
TEST(CapEncFlat, NullHandleDoesNothing) {
  VideoCapEncParam p{};
  int value = 0;
  wchar_t name[4];
  EXPECT_EQ(WVideo_CapEnc_SetDataCallback(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(WVideo_CapEnc_SetNeedCapture(nullptr, 1), 0);
  EXPECT_EQ(WVideo_CapEnc_SetVideoBitRate(nullptr, 1), 0);
  EXPECT_EQ(WVideo_CapEnc_SetVideoMinBitRate(nullptr, 1), 0);
  EXPECT_EQ(WVideo_CapEnc_SetBitRateNotify(nullptr, nullptr), 0);
  EXPECT_EQ(WVideo_CapEnc_SetParam(nullptr, &p), 0);
  EXPECT_EQ(WVideo_CapEnc_GetParam(nullptr, &p), 0);
  EXPECT_EQ(WVideo_CapEnc_GetInputName(nullptr, 0, name, 4, &value), 0);
  EXPECT_EQ(WVideo_CapEnc_SetInput(nullptr, 0, 0, 1), 0);
  EXPECT_EQ(WVideo_CapEnc_GetInputCount(nullptr), 0);
  EXPECT_EQ(WVideo_CapEnc_SetVideoColor(nullptr, 0, 0), 0);
  EXPECT_EQ(WVideo_CapEnc_GetVideoColor(nullptr, 0, &value), 0);
  EXPECT_EQ(WVideo_CapEnc_AdjustVideoParamByWndSize(nullptr, 1, 1), 0);
  WVideo_CapEnc_SetTextEx(nullptr, 0, L"x", 0, 1, 1, 0, 0);
  WVideo_CapEnc_SetText(nullptr, L"x", 0, 1, 1, 0, 0);
  WVideo_CapEnc_SetTextSimple(nullptr, L"x");
  WVideo_CapEnc_SetEncodeEnable(nullptr, 1);
  WVideo_CapEnc_ShowCrossBar(nullptr, nullptr);
  WVideo_CapEnc_ShowCapturePinDialog(nullptr, nullptr);
  WVideo_CapEnc_ShowPropertyPage(nullptr, nullptr);
  WVideo_CapEnc_WriteVideoSample(nullptr, 0.0, nullptr, 0);
  void* none = nullptr;
  WVideo_CapEnc_Destroy(&none);
  WVideo_CapEnc_Destroy(nullptr);
}

// The flat function takes no driver factory, so the fakes are not used here. The destructor's log
// line shows that a stream whose start failed is deleted before null is returned.
TEST(CapEncFlat, CreateWithoutACameraGivesNoStream) {
  LogLines::Install();
  VideoCapEncParam p = CapEncParam(0, 640, 480, 15, 2000000, 50);
  void* h = WVideo_CapEnc_Create(1, &p, nullptr, nullptr);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(LogLines::Count("ERR:CVideoCapEnc::StartCapture stmid[1] CreateCapture Fail!\n"), 1);
  EXPECT_EQ(LogLines::Count("INF:CVideoCapEnc::~CVideoCapEnc stmid[1]!\n"), 1);
  EXPECT_EQ(WVideo_CapEnc_Create(1, nullptr, nullptr, nullptr), nullptr);
  // No fixture does this here, so the test removes its own log sink.
  WVideo::SetLogSink(nullptr);
}
