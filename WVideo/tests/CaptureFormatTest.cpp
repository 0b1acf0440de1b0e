// Format negotiation against the fake camera's stream configuration: order of preference,
// nearest size, the record-size check, DV detection and resolutions, the forced format.
#include <gtest/gtest.h>

#include <memory>

#include "WVideo/DSCapture.h"
#include "WVideo/tests/CaptureTestLog.h"
#include "WVideo/tests/fakesource/FakeCaptureDevice.h"

using capturetest::LogLines;
using fakecap::Capability;
using WVideo::CVideoCaptureWin;

namespace {

// FOURCC codes with the first character in the lowest byte: 0x32595559 holds 59 55 59 32, which
// reads Y, U, Y, 2. CaptureFixture.h, included further down, defines three of the same names
// inside capturetest. They do not clash because only LogLines is imported from there; a using
// directive for the whole namespace would make kYUY2 ambiguous.
const DWORD kYUY2 = 0x32595559;
const DWORD kMJPG = 0x47504A4D;
const DWORD kI420 = 0x30323449;
const DWORD kUYVY = 0x59565955;

// Calls the negotiation functions directly on a fake camera's stream configuration, so no device
// table or running graph is involved. The fixture owns one reference each to filter and config.
class CaptureFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    LogLines::Install();
  }
  void TearDown() override {
    // Both references must go before CoUninitialize, and either may be null when a test fails
    // early or never calls Camera.
    if (config) config->Release();
    if (filter) filter->Release();
    CoUninitialize();
  }
  // Overwrites filter and config without releasing them, so a test that wants a second camera
  // releases both first. The returned pointer is the fixture's own reference; callers must not
  // release it.
  IAMStreamConfig* Camera(std::vector<Capability> caps) {
    cfg = std::make_shared<fakecap::DeviceConfig>();
    cfg->caps = std::move(caps);
    cfg->currentCap = 0;
    filter = fakecap::CreateFakeCaptureFilter(cfg);
    IPin* pin = nullptr;
    filter->FindPin(L"Capture", &pin);
    pin->QueryInterface(IID_IAMStreamConfig, (void**)&config);
    // FindPin handed out a reference of its own; config holds a separate one from QueryInterface,
    // so the pin's can go here.
    pin->Release();
    return config;
  }
  std::shared_ptr<fakecap::DeviceConfig> cfg;
  IBaseFilter* filter = nullptr;
  IAMStreamConfig* config = nullptr;
  // The 9 is what the expected log lines show as stmid[9].
  CVideoCaptureWin driver{9};
};

TEST_F(CaptureFormat, OrderOfPreference) {
  // The last rows but one are decided by pixel count. For 800x600 (480000), 1024x768 is 306432
  // away and 640x480 only 172800, so index 1 wins. For 500x500 (250000), 400x500 and 600x500 are
  // both 50000 away, and the lower index is kept.
  struct Case {
    const char* what;
    std::vector<Capability> caps;
    int w, h;
    int expectedCap;
    const char* line;
  } cases[] = {
      {"exact size in YUV beats MJPG before it",
       {{640, 480, kMJPG, 24, GUID_NULL}, {640, 480, kYUY2, 16, GUID_NULL}}, 640, 480, 1,
       "First setting format success, idx[1]!"},
      {"exact size in RGB when no YUV has it",
       {{320, 240, kYUY2, 16, GUID_NULL}, {640, 480, 0, 24, GUID_NULL}}, 640, 480, 1,
       "Third setting format success, idx[1]!"},
      {"nearest pixel count", {{1024, 768, kYUY2, 16, GUID_NULL}, {640, 480, kYUY2, 16, GUID_NULL}}, 800, 600, 1,
       "Fourth setting format success, idx[1]!"},
      {"equal distance: the lower index", {{400, 500, kYUY2, 16, GUID_NULL}, {600, 500, kYUY2, 16, GUID_NULL}}, 500,
       500, 0, "Fourth setting format success, idx[0]!"},
      {"a top-down capability matches", {{320, 240, kYUY2, 16, GUID_NULL}, {640, -480, kI420, 12, GUID_NULL}}, 640,
       480, 1, "First setting format success, idx[1]!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a success line from an earlier case could be counted for the current one.
    LogLines::Clear();
    // Nulling after the release keeps TearDown from releasing the same object twice.
    if (config) config->Release();
    if (filter) filter->Release();
    config = nullptr;
    filter = nullptr;
    IAMStreamConfig* sc = Camera(c.caps);
    EXPECT_EQ(1, driver.SetValidFormatCapa(c.w, c.h, 30, sc));
    // Must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(cfg->setFormatCalls.empty());
    EXPECT_EQ(c.expectedCap, cfg->setFormatCalls.back());
    EXPECT_EQ(1, LogLines::Count(c.line));
  }
}

TEST_F(CaptureFormat, RgbOnlyDeviceWalksThroughTheSecondAndThirdAttempts) {
  IAMStreamConfig* sc = Camera({{640, 480, 0, 24, GUID_NULL}});
  EXPECT_EQ(1, driver.SetValidFormatCapa(640, 480, 30, sc));
  auto lines = LogLines::Snapshot();
  // Keeps only the lines about attempts. Exactly two are expected, so the first attempt fails
  // without a line of its own, the second warns and the third succeeds.
  std::vector<std::string> tail;
  for (const std::string& l : lines)
    if (l.find("setting format") != std::string::npos) tail.push_back(l);
  ASSERT_EQ(2u, tail.size());
  EXPECT_EQ("WAR:CVideoCaptureWin::SetValidFormatCapa stmid[9] Second setting format failed!\n", tail[0]);
  EXPECT_EQ("INF:CVideoCaptureWin::SetValidFormatCapa stmid[9] Third setting format success, idx[0]!\n", tail[1]);
  EXPECT_EQ(1, LogLines::Count("idx[0] w[640] h[480] bitc[24] cmp[0] fr[30]."));
}

TEST_F(CaptureFormat, CapabilityRecordOfAnotherSizeEndsAtOnce) {
  IAMStreamConfig* sc = Camera({{640, 480, kYUY2, 16, GUID_NULL}});
  cfg->capsRecordSize = 64;
  EXPECT_EQ(0, driver.SetValidFormatCapa(640, 480, 30, sc));
  // The mismatch has to be noticed before any format is set on the device.
  EXPECT_TRUE(cfg->setFormatCalls.empty());
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::SetValidFormatCapa stmid[9] GetNumberOfCapabilities failed!\n"));
  EXPECT_EQ(0, driver.SetValidFormatCapa(640, 480, 30, nullptr));
}

// Both dimensions count. 640x240 is only half although 640x480 is full, 319x480 drops to quarter
// despite its height, and 176x143 misses quarter by a single row.
TEST_F(CaptureFormat, DVResolutions) {
  struct Case {
    int w, h, expected;
  } cases[] = {{720, 576, DVRESOLUTION_FULL}, {640, 480, DVRESOLUTION_FULL}, {352, 288, DVRESOLUTION_HALF},
               {640, 240, DVRESOLUTION_HALF}, {176, 144, DVRESOLUTION_QUARTER}, {319, 480, DVRESOLUTION_QUARTER},
               {160, 120, DVRESOLUTION_DC},  {176, 143, DVRESOLUTION_DC}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, CVideoCaptureWin::GetDVResolution(c.w, c.h)) << c.w << "x" << c.h;
}

TEST_F(CaptureFormat, DVCaptureIsToldByItsOutputTypes) {
  Camera({{720, 480, 0x64737664, 24, MEDIASUBTYPE_dvsd}});
  EXPECT_EQ(1, CVideoCaptureWin::IsDVCapture(filter));
  config->Release();
  filter->Release();
  config = nullptr;
  // Upper-case FOURCC subtype.
  Camera({{320, 240, kYUY2, 16, GUID_NULL}, {720, 480, 0x44535644, 24, GUID_NULL}});
  // The DV type comes second, behind YUY2, so looking at the first output type alone would answer
  // 0.
  EXPECT_EQ(1, CVideoCaptureWin::IsDVCapture(filter));
  config->Release();
  filter->Release();
  config = nullptr;
  Camera({{320, 240, kYUY2, 16, GUID_NULL}});
  EXPECT_EQ(0, CVideoCaptureWin::IsDVCapture(filter));
  EXPECT_EQ(0, CVideoCaptureWin::IsDVCapture(nullptr));
}

TEST_F(CaptureFormat, ForcedFormatTriesPlanarOnlyBelow640) {
  IAMStreamConfig* sc = Camera({{320, 240, kYUY2, 16, GUID_NULL}, {640, 480, kUYVY, 16, GUID_NULL}});
  EXPECT_EQ(1, driver.SetValidFormatForce(320, 240, 25, sc));
  // I420 and YV12 are logged as tried but leave no entry; the only recorded call is for capability
  // 0, the YUY2 one.
  EXPECT_EQ(std::vector<int>({0}), cfg->setFormatCalls);
  EXPECT_EQ(1, LogLines::Count("Set FOURCC_I420!"));
  EXPECT_EQ(1, LogLines::Count("Set FOURCC_YV12!"));
  EXPECT_EQ(1, LogLines::Count("Set FOURCC_YUY2!"));
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::SetValidFormatForce stmid[9] set video format succeed!\n"));
  LogLines::Clear();
  EXPECT_EQ(1, driver.SetValidFormatForce(640, 480, 25, sc));
  EXPECT_EQ(1, cfg->setFormatCalls.back());
  EXPECT_EQ(0, LogLines::Count("Set FOURCC_I420!"));
  EXPECT_EQ(1, LogLines::Count("Set FOURCC_UYVY!"));
  LogLines::Clear();
  // No capability has this size, so the attempts run on to RGB32 and the answer is 0.
  EXPECT_EQ(0, driver.SetValidFormatForce(800, 600, 25, sc));
  EXPECT_EQ(1, LogLines::Count("Set RGB32!"));
  EXPECT_EQ(1, LogLines::Count("set video format failed!"));
  // A rate of 0 is no division by zero; the device's interval stays.
  EXPECT_EQ(1, driver.SetValidFormatForce(320, 240, 0, sc));
}

// A device that throws from SetFormat: the guard ends the negotiation with 0 and its line.
TEST_F(CaptureFormat, ForcedFormatGuardsAgainstAThrowingDevice) {
  IAMStreamConfig* sc = Camera({{320, 240, kYUY2, 16, GUID_NULL}});
  cfg->throwInSetFormat = true;
  // Starts at a value the function is not expected to return, so the 0 below must come from the
  // call.
  int result = -1;
  EXPECT_NO_THROW(result = driver.SetValidFormatForce(320, 240, 25, sc));
  EXPECT_EQ(0, result);
  EXPECT_EQ(1, LogLines::Count(
                   "ERR:CVideoCaptureWin::SetValidFormatForce stmid[9] Occured exception when setting format!\n"));
  // This text is part of both the success and the failure line, so neither may appear after the
  // exception.
  EXPECT_EQ(0, LogLines::Count("set video format"));
}

}  // namespace

#include "WVideo/tests/CaptureFixture.h"
#include "WVideo/tests/fakesource/FakeDecoder.h"

namespace {

// A FOURCC subtype GUID: the code fills the first field and the remaining fields are the fixed
// media subtype base.
const GUID kMjpgSubtype = {0x47504A4D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

TEST_F(CaptureFormat, MjpegCapabilitiesWhenADecompressorExists) {
  fakecap::FakeDecoderClass mjpeg(CLSID_MjpegDec, kMjpgSubtype, false);
  ASSERT_TRUE(mjpeg.Registered());
  ASSERT_EQ(1, CVideoCaptureWin::IsMjpegDecoderAvailable());
  IAMStreamConfig* sc = Camera({{640, 480, kYUY2, 16, GUID_NULL},
                                {1280, 720, kMJPG, 24, GUID_NULL},
                                {640, 480, kMJPG, 24, GUID_NULL}});
  EXPECT_EQ(1, driver.SetValidFormatMjpgCapa(640, 480, 30, sc));
  // Index 0 has the same size but is YUY2, so it is passed over.
  EXPECT_EQ(2, cfg->setFormatCalls.back());
  EXPECT_EQ(1, LogLines::Count("First setting format success, idx[2]!"));
  // No exact size: the nearest MJPEG capability.
  EXPECT_EQ(1, driver.SetValidFormatMjpgCapa(800, 600, 30, sc));
  // 1280x720 is 441600 pixels from 800x600 and 640x480 is 172800. The YUY2 entry at index 0 is
  // equally near, so getting 2 shows that only MJPEG entries compete.
  EXPECT_EQ(2, cfg->setFormatCalls.back());
  EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::SetValidFormatMjpgCapa stmid[9] Third setting format success, idx[2]!\n"));
  // No MJPEG capability at all: 0 without a line.
  config->Release();
  filter->Release();
  config = nullptr;
  sc = Camera({{640, 480, kYUY2, 16, GUID_NULL}});
  // Drops the success lines logged above, which would otherwise spoil the count of 0.
  LogLines::Clear();
  EXPECT_EQ(0, driver.SetValidFormatMjpgCapa(640, 480, 30, sc));
  EXPECT_EQ(0, LogLines::Count("setting format"));
}

// InitDevice takes a device table number, so this test needs a registered and enumerated camera
// instead of a bare filter.
class CaptureVideoPort : public capturetest::CaptureDeviceTest {};

// The video-port graph needs a second capture output; without it the connections made so far
// are taken apart again.
TEST_F(CaptureVideoPort, MissingSecondOutputUndoesTheFirstConnection) {
  fakecap::FakeDecoderClass avi(CLSID_AVIDec, MEDIASUBTYPE_YUY2, false);
  ASSERT_TRUE(avi.Registered());
  auto cam = AddCamera(L"Port", {{320, 240, kYUY2, 16, GUID_NULL}});
  int index = Enumerate(L"Port");
  ASSERT_GE(index, 0);
  CVideoCaptureWin driver(14);
  // Supplies the capture filter and graph that the calls below work on.
  ASSERT_EQ(1, driver.InitDevice(index, 0));
  EXPECT_EQ(0, driver.SetNewWDMDriverForamt(0));
  EXPECT_EQ(0, driver.SetNewWDMDriverForamt(1));
  // One line after two calls: the call with 0 fails without writing it.
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::SetNewWDMDriverForamt stmid[14] Connect overlay mix error\n"));
  // Shows that the capture to decoder connection did succeed, so the unconnected pins found below
  // are the result of the undo and not of a link that was never made.
  EXPECT_EQ(0, LogLines::Count("connect pCap->AVI Decode error"));
  IPin* out = CVideoCaptureWin::GetPin(driver.CaptureFilter(), PINDIR_OUTPUT, 1);
  ASSERT_NE(nullptr, out);
  IPin* peer = nullptr;
  // A failed ConnectedTo hands out no pin, so peer needs no release.
  EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(&peer));
  out->Release();
  // The decoder's end is taken apart too.
  IBaseFilter* decoder = nullptr;
  // The undo removes connections only; the decoder itself is still in the graph and can be found
  // by name. The lookup adds a reference, released below.
  ASSERT_EQ(S_OK, driver.Graph()->FindFilterByName(L"AVI Video Decode", &decoder));
  IPin* in = CVideoCaptureWin::GetPin(decoder, PINDIR_INPUT, 1);
  ASSERT_NE(nullptr, in);
  EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(&peer));
  in->Release();
  decoder->Release();
  driver.StopCapture();
}

}  // namespace
