// The capture driver end to end against the fake camera: graph build, negotiated format,
// frames to the stream's sink, restarts and the sink-side checks.
#include <memory>

#include "WVideo/tests/CaptureFixture.h"

using namespace capturetest;
using WVideo::CVideoCaptureWin;

namespace {

class DSCapture : public CaptureDeviceTest {};

TEST_F(DSCapture, DeliversFramesAtTheNegotiatedFormat) {
  auto cam = AddCamera(L"Cam A", {{640, 480, kMJPG, 24, GUID_NULL}, {320, 240, kYUY2, 16, GUID_NULL},
                                  {320, 240, 0, 24, GUID_NULL}});
  ASSERT_TRUE(cam);
  int index = Enumerate(L"Cam A");
  ASSERT_GE(index, 0);
  FrameSink sink;
  {
    CVideoCaptureWin driver(7);
    VideoCapParam req = Request(index, 320, 240);
    ASSERT_EQ(1, driver.StartCapture(&req, &sink));
    BITMAPINFOHEADER bih = {};
    driver.GetVideoFormat(&bih);
    EXPECT_EQ(320, bih.biWidth);
    EXPECT_EQ(240, bih.biHeight);
    EXPECT_EQ(kYUY2, bih.biCompression);
    EXPECT_EQ(320u * 240 * 2, bih.biSizeImage);
    ASSERT_TRUE(sink.WaitFrames(3));
    EXPECT_EQ(320 * 240 * 2, sink.lastLength.load());
    EXPECT_GE(sink.lastTime, 0.0);
    EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::StartCapture success stmid[7] device["));
    EXPECT_EQ(1, LogLines::Count("First setting format success, idx[1]!"));
    driver.StopCapture();
    int after = sink.frames;
    // Stopped: the streaming thread has ended, so nothing more arrives in a wait that would
    // see dozens of frames from a running camera.
    EXPECT_FALSE(sink.WaitFrames(after + 1, 500));
    EXPECT_EQ(nullptr, driver.Graph());
  }
  EXPECT_EQ(0, cam->filtersAlive);
}

TEST_F(DSCapture, StartWithoutNeedBuildsNothingEvenWhenNeedReturns) {
  auto cam = AddCamera(L"Cam B", {{320, 240, kYUY2, 16, GUID_NULL}});
  int index = Enumerate(L"Cam B");
  ASSERT_GE(index, 0);
  FrameSink sink;
  CVideoCaptureWin driver(1);
  driver.SetNeedCapture(0);
  VideoCapParam req = Request(index, 320, 240);
  EXPECT_EQ(1, driver.StartCapture(&req, &sink));
  EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::StartCapture stmid[1] not need capture!\n"));
  EXPECT_EQ(nullptr, driver.Graph());
  driver.SetNeedCapture(1);
  EXPECT_EQ(nullptr, driver.Graph());
  EXPECT_EQ(0, cam->filtersAlive);
}

TEST_F(DSCapture, NeedCaptureStopsAndRunsTheBuiltGraph) {
  auto cam = AddCamera(L"Cam C", {{320, 240, kYUY2, 16, GUID_NULL}});
  int index = Enumerate(L"Cam C");
  ASSERT_GE(index, 0);
  FrameSink sink;
  CVideoCaptureWin driver(1);
  VideoCapParam req = Request(index, 320, 240, 0);
  ASSERT_EQ(1, driver.StartCapture(&req, &sink));
  EXPECT_EQ(15, driver.StoredParam().frameRate);
  ASSERT_TRUE(sink.WaitFrames(1));
  driver.SetNeedCapture(0);
  int stopped = sink.frames;
  EXPECT_FALSE(sink.WaitFrames(stopped + 1, 500));
  driver.SetNeedCapture(1);
  EXPECT_TRUE(sink.WaitFrames(stopped + 2));
  EXPECT_EQ(2, cam->runs);
}

TEST_F(DSCapture, SetParamRebuildsBehindTheCaptureFilterOrRestarts) {
  auto camA = AddCamera(L"Cam D", {{320, 240, kYUY2, 16, GUID_NULL}, {640, 480, kYUY2, 16, GUID_NULL}});
  auto camB = AddCamera(L"Cam E", {{176, 144, kYUY2, 16, GUID_NULL}});
  int a = Enumerate(L"Cam D");
  int b = Enumerate(L"Cam E");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  FrameSink sink;
  CVideoCaptureWin driver(3);
  VideoCapParam req = Request(a, 320, 240, 30);
  ASSERT_EQ(1, driver.StartCapture(&req, &sink));
  IBaseFilter* capture = driver.CaptureFilter();
  IGraphBuilder* graph = driver.Graph();

  // Same device, same size and rate: nothing is rebuilt.
  LogLines::Clear();
  req.videoStandard = 2;
  EXPECT_EQ(1, driver.SetParam(&req));
  EXPECT_EQ(0, LogLines::Count("BuildCaptureGraph"));
  EXPECT_EQ(2, driver.StoredParam().videoStandard);

  // Same device, new size: rebuilt behind the same capture filter, graph and builder.
  req = Request(a, 640, 480, 25);
  EXPECT_EQ(1, driver.SetParam(&req));
  EXPECT_EQ(capture, driver.CaptureFilter());
  EXPECT_EQ(graph, driver.Graph());
  BITMAPINFOHEADER bih = {};
  driver.GetVideoFormat(&bih);
  EXPECT_EQ(640, bih.biWidth);
  int before = sink.frames;
  EXPECT_TRUE(sink.WaitFrames(before + 2));
  EXPECT_EQ(640 * 480 * 2, sink.lastLength.load());

  // Another device: full restart with the sink already held.
  req = Request(b, 176, 144, 25);
  EXPECT_EQ(1, driver.SetParam(&req));
  EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::StopCapture stmid[3] Stoped Capture!\n"));
  driver.GetVideoFormat(&bih);
  EXPECT_EQ(176, bih.biWidth);
  before = sink.frames;
  EXPECT_TRUE(sink.WaitFrames(before + 2));
  EXPECT_EQ(176 * 144 * 2, sink.lastLength.load());
  driver.StopCapture();
  EXPECT_EQ(0, camA->filtersAlive);
}

// A rebuild that cannot connect fails, takes its half-built part down and leaves the driver
// usable: the next good request builds and runs again.
TEST_F(DSCapture, FailedRebuildReturnsZeroAndLeavesNoStrayGrabber) {
  std::shared_ptr<fakecap::DeviceConfig> cam;
  int index = AddEnumerated(L"Rebuild", {{320, 240, kYUY2, 16, GUID_NULL}, {640, 480, kYUY2, 16, GUID_NULL}}, &cam);
  ASSERT_GE(index, 0);
  FrameSink sink;
  {
    CVideoCaptureWin driver(3);
    VideoCapParam req = Request(index, 320, 240);
    ASSERT_EQ(1, driver.StartCapture(&req, &sink));
    ASSERT_TRUE(sink.WaitFrames(1));
    cam->refuseConnection = true;
    LogLines::Clear();
    req = Request(index, 640, 480);
    EXPECT_EQ(0, driver.SetParam(&req));
    EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::BuildCaptureGraph stmid[3] Failed To connect all pins\n"));
    EXPECT_EQ(nullptr, driver.GrabberFilter());
    IEnumFilters* filters = nullptr;
    ASSERT_EQ(S_OK, driver.Graph()->EnumFilters(&filters));
    int inGraph = 0;
    IBaseFilter* f = nullptr;
    while (filters->Next(1, &f, nullptr) == S_OK) {
      ++inGraph;
      f->Release();
    }
    filters->Release();
    EXPECT_EQ(1, inGraph);  // only the camera
    // The same request once the camera connects again: built and running.
    cam->refuseConnection = false;
    EXPECT_EQ(1, driver.SetParam(&req));
    int before = sink.frames;
    ASSERT_TRUE(sink.WaitFrames(before + 2));
    EXPECT_EQ(640 * 480 * 2, sink.lastLength.load());
    cam->refuseConnection = true;
    req = Request(index, 320, 240);
    EXPECT_EQ(0, driver.SetParam(&req));
  }
  // Destroyed after a failed rebuild: everything given back.
  EXPECT_EQ(0, cam->filtersAlive);
}

// A compressed-only camera without a decompressor connects straight to the grabber; what
// arrives there is no picture the image library can take, so the start fails.
TEST_F(DSCapture, CompressedFormatWithoutDecompressorFailsTheStart) {
  std::shared_ptr<fakecap::DeviceConfig> cam;
  int index = AddEnumerated(L"MjpegOnly", {{640, 480, kMJPG, 24, GUID_NULL}}, &cam);
  ASSERT_GE(index, 0);
  FrameSink sink;
  {
    CVideoCaptureWin driver(16);
    VideoCapParam req = Request(index, 640, 480);
    EXPECT_EQ(0, driver.StartCapture(&req, &sink));
    EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::BuildCaptureGraph stmid[16] Connected format[1196444237] "
                                 "cannot be converted!\n"));
    EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::StartCapture stmid[16] Failed to BuildCaptureGraph!\n"));
    EXPECT_FALSE(sink.WaitFrames(1, 500));
    driver.StopCapture();
  }
  EXPECT_EQ(0, cam->filtersAlive);
}

// A first start that cannot connect leaves no grabber behind: the same request given to
// SetParam afterwards builds and runs the graph instead of reporting a graph that never ran.
TEST_F(DSCapture, FailedFirstStartIsBuiltAnewBySetParam) {
  std::shared_ptr<fakecap::DeviceConfig> cam;
  int index = AddEnumerated(L"FirstFail", {{320, 240, kYUY2, 16, GUID_NULL}}, &cam);
  ASSERT_GE(index, 0);
  FrameSink sink;
  {
    CVideoCaptureWin driver(18);
    cam->refuseConnection = true;
    VideoCapParam req = Request(index, 320, 240);
    EXPECT_EQ(0, driver.StartCapture(&req, &sink));
    EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::StartCapture stmid[18] Failed to BuildCaptureGraph!\n"));
    EXPECT_EQ(nullptr, driver.GrabberFilter());
    EXPECT_EQ(0, driver.SetParam(&req));  // still refused: still a failure
    cam->refuseConnection = false;
    EXPECT_EQ(1, driver.SetParam(&req));
    ASSERT_TRUE(sink.WaitFrames(2));
    EXPECT_EQ(320 * 240 * 2, sink.lastLength.load());
    driver.StopCapture();
  }
  EXPECT_EQ(0, cam->filtersAlive);
}

// A camera connecting with a VIDEOINFOHEADER2 block: its header is read from that block.
TEST_F(DSCapture, VideoInfo2ConnectionIsReadFromItsOwnBlock) {
  std::shared_ptr<fakecap::DeviceConfig> cam;
  int index = AddEnumerated(L"Vih2", {{320, 240, kYUY2, 16, GUID_NULL}}, &cam);
  cam->videoInfo2 = true;
  ASSERT_GE(index, 0);
  FrameSink sink;
  CVideoCaptureWin driver(17);
  VideoCapParam req = Request(index, 320, 240);
  ASSERT_EQ(1, driver.StartCapture(&req, &sink));
  BITMAPINFOHEADER bih = {};
  driver.GetVideoFormat(&bih);
  EXPECT_EQ(320, bih.biWidth);
  EXPECT_EQ(240, bih.biHeight);
  EXPECT_EQ(kYUY2, bih.biCompression);
  EXPECT_EQ(0, LogLines::Count("mismatch video param"));
  ASSERT_TRUE(sink.WaitFrames(2));
  EXPECT_EQ(320 * 240 * 2, sink.lastLength.load());
  driver.StopCapture();
}

TEST_F(DSCapture, ConnectedFormatIsCorrected) {
  struct Case {
    fakecap::Capability cap;
    DWORD reportedSize;
    int reqW, reqH;
    DWORD compression;
    DWORD sizeImage;
    bool mismatch;
  } cases[] = {
      // A device that only serves another size: that size, with a warning.
      {{352, 288, kYUY2, 16, GUID_NULL}, (DWORD)-1, 320, 240, kYUY2, 352 * 288 * 2, true},
      // Too small an image size is raised; a larger one stays.
      {{320, 240, kYUY2, 16, GUID_NULL}, 1000, 320, 240, kYUY2, 320 * 240 * 2, false},
      {{320, 240, kYUY2, 16, GUID_NULL}, 200000, 320, 240, kYUY2, 200000, false},
      // 5-5-5 RGB is told apart from 5-6-5.
      {{320, 240, 0, 16, MEDIASUBTYPE_RGB555}, (DWORD)-1, 320, 240, 0x35424752, 320 * 240 * 2, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::wstring name = L"Cam F" + std::to_wstring(n++);
    auto cam = AddCamera(name, {c.cap});
    cam->reportedSizeImage = c.reportedSize;
    int index = Enumerate(name);
    ASSERT_GE(index, 0);
    FrameSink sink;
    CVideoCaptureWin driver(4);
    LogLines::Clear();
    VideoCapParam req = Request(index, c.reqW, c.reqH);
    ASSERT_EQ(1, driver.StartCapture(&req, &sink)) << n;
    BITMAPINFOHEADER bih = {};
    driver.GetVideoFormat(&bih);
    EXPECT_EQ(c.cap.width, bih.biWidth) << n;
    EXPECT_EQ(c.compression, bih.biCompression) << n;
    EXPECT_EQ(c.sizeImage, bih.biSizeImage) << n;
    EXPECT_EQ(c.mismatch ? 1 : 0, LogLines::Count("mismatch video param")) << n;
    EXPECT_EQ(c.reportedSize == 1000 ? 1 : 0,
              LogLines::Count("Invalid Image Size:1000,Correct Image Size:153600.")) << n;
    driver.StopCapture();
    registry.Clear();
  }
}

TEST_F(DSCapture, WrittenSamplesReachTheSinkOnlyAtTheNegotiatedSize) {
  auto cam = AddCamera(L"Cam G", {{160, 120, kI420, 12, GUID_NULL}});
  int index = Enumerate(L"Cam G");
  ASSERT_GE(index, 0);
  FrameSink sink;
  CVideoCaptureWin driver(5);
  std::vector<BYTE> frame(160 * 120 * 3 / 2, 0x42);
  driver.WriteVideoSample(0.5, frame.data(), (int)frame.size());
  EXPECT_EQ(0, sink.frames.load());  // not started: no sink yet
  VideoCapParam req = Request(index, 160, 120);
  ASSERT_EQ(1, driver.StartCapture(&req, &sink));
  driver.StopCapture();
  int before = sink.frames;
  // The capturing flag outlives StopCapture.
  driver.WriteVideoSample(0.5, frame.data(), (int)frame.size());
  EXPECT_EQ(before + 1, sink.frames.load());
  EXPECT_EQ(0x42, sink.lastFirstByte.load());
  LogLines::Clear();
  driver.WriteVideoSample(0.5, frame.data(), (int)frame.size() - 1);
  driver.WriteVideoSample(0.5, nullptr, (int)frame.size());
  EXPECT_EQ(before + 1, sink.frames.load());
  EXPECT_EQ(2, LogLines::Count("ERR:CVideoCaptureWin::WriteVideoSample stmid[5], Failed to write video sample"));
}

TEST_F(DSCapture, DeviceIndexWithoutADeviceFailsTheStart) {
  auto cam = AddCamera(L"Cam H", {{320, 240, kYUY2, 16, GUID_NULL}});
  int index = Enumerate(L"Cam H");
  ASSERT_GE(index, 0);
  FrameSink sink;
  for (int bad : {index + 1, 64, -1}) {
    CVideoCaptureWin driver(6);
    LogLines::Clear();
    VideoCapParam req = Request(bad, 320, 240);
    EXPECT_EQ(0, driver.StartCapture(&req, &sink)) << bad;
    EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::InitDevice stmid[6] Not found video capture device!\n"));
    EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::StartCapture stmid[6] Failed to InitDevice device!\n"));
  }
  EXPECT_EQ(0, cam->filtersAlive);
}

// Repeated starts and stops while frames flow leave nothing behind and never hang.
TEST_F(DSCapture, StartStopCyclesReleaseEverything) {
  auto cam = AddCamera(L"Cycle", {{160, 120, kI420, 12, GUID_NULL}});
  cam->frameIntervalMs = 1;
  int index = Enumerate(L"Cycle");
  ASSERT_GE(index, 0);
  FrameSink sink;
  CVideoCaptureWin driver(15);
  for (int i = 0; i < 10; ++i) {
    VideoCapParam req = Request(index, 160, 120);
    ASSERT_EQ(1, driver.StartCapture(&req, &sink)) << i;
    ASSERT_TRUE(sink.WaitFrames(sink.frames + 1)) << i;
    driver.StopCapture();
    EXPECT_EQ(0, cam->filtersAlive) << i;
  }
}

TEST(DSCaptureCallback, CallbackPartAnswersOnlyItsOwnInterfaces) {
  CVideoCaptureWin driver(1);
  ISampleGrabberCB* cb = &driver;
  void* p = nullptr;
  EXPECT_EQ(S_OK, cb->QueryInterface(IID_ISampleGrabberCB, &p));
  EXPECT_EQ(static_cast<void*>(cb), p);
  EXPECT_EQ(S_OK, cb->QueryInterface(IID_IUnknown, &p));
  EXPECT_EQ(E_NOINTERFACE, cb->QueryInterface(IID_IBaseFilter, &p));
  EXPECT_EQ(2u, cb->AddRef());
  EXPECT_EQ(1u, cb->Release());
  // No sink: a buffer is dropped with S_OK.
  BYTE b[4] = {};
  EXPECT_EQ(S_OK, cb->BufferCB(0.0, b, 4));
  EXPECT_EQ(0, driver.IsDeinterlaceSupported());
  EXPECT_EQ(0, driver.IsDenoiseSupported());
}

}  // namespace

#include "WVideo/tests/fakesource/FakeDecoder.h"

namespace {

const GUID kMjpgSubtype = {0x47504A4D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// An MJPEG-only camera gets a decompressor between itself and the grabber.
TEST_F(DSCapture, MjpegCameraIsDecompressed) {
  fakecap::FakeDecoderClass mjpeg(CLSID_MjpegDec, kMjpgSubtype, false);
  ASSERT_TRUE(mjpeg.Registered());
  auto cam = AddCamera(L"Mjpeg", {{640, 480, kMJPG, 24, GUID_NULL}});
  int index = Enumerate(L"Mjpeg");
  ASSERT_GE(index, 0);
  FrameSink sink;
  {
    CVideoCaptureWin driver(10);
    VideoCapParam req = Request(index, 640, 480);
    ASSERT_EQ(1, driver.StartCapture(&req, &sink));
    EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::BuildCaptureGraph stmid create mjpeg decompressor.\n"));
    BITMAPINFOHEADER bih = {};
    driver.GetVideoFormat(&bih);
    EXPECT_EQ(kYUY2, bih.biCompression);
    EXPECT_EQ(640, bih.biWidth);
    ASSERT_TRUE(sink.WaitFrames(2));
    EXPECT_EQ(640 * 480 * 2, sink.lastLength.load());
    EXPECT_GE(mjpeg.record->framesIn.load(), 2);
    // Everything behind the camera goes, deepest first; the camera stays, unconnected.
    ASSERT_EQ(1, driver.StopView());
    driver.NukeDownstream(driver.CaptureFilter());
    IBaseFilter* f = nullptr;
    EXPECT_TRUE(FAILED(driver.Graph()->FindFilterByName(L"MJPEG Decompressor", &f)));
    EXPECT_TRUE(FAILED(driver.Graph()->FindFilterByName(L"Grabber", &f)));
    EXPECT_EQ(S_OK, driver.Graph()->FindFilterByName(L"Cap", &f));
    if (f) f->Release();
    IPin* out = CVideoCaptureWin::GetPin(driver.CaptureFilter(), PINDIR_OUTPUT, 1);
    IPin* peer = nullptr;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(&peer));
    out->Release();
    driver.StopCapture();
  }
  EXPECT_EQ(0, mjpeg.record->alive.load());
}

// A decompressor that will not take the camera's stream leaves the graph at once, on the
// first build and on a rebuild: nothing but the teardown's own filters stays behind.
TEST_F(DSCapture, DecompressorThatCannotConnectIsTakenOutOfTheGraph) {
  fakecap::FakeDecoderClass mjpeg(CLSID_MjpegDec, MEDIASUBTYPE_dvsd, false);  // refuses MJPEG
  ASSERT_TRUE(mjpeg.Registered());
  std::shared_ptr<fakecap::DeviceConfig> cam;
  int index = AddEnumerated(L"MjpegRefused", {{640, 480, kMJPG, 24, GUID_NULL}}, &cam);
  ASSERT_GE(index, 0);
  FrameSink sink;
  {
    CVideoCaptureWin driver(19);
    VideoCapParam req = Request(index, 640, 480);
    EXPECT_EQ(0, driver.StartCapture(&req, &sink));
    EXPECT_EQ(0, driver.SetParam(&req));
    EXPECT_EQ(2, LogLines::Count("ERR:CVideoCaptureWin::BuildCaptureGraph stmid[19] failed to connect mjpeg decompressor.\n"));
    EXPECT_EQ(2, mjpeg.record->made.load());
    EXPECT_EQ(0, mjpeg.record->alive.load());
    ASSERT_NE(nullptr, driver.Graph());
    IBaseFilter* f = nullptr;
    EXPECT_TRUE(FAILED(driver.Graph()->FindFilterByName(L"MJPEG Decompressor", &f)));
    if (f) f->Release();
    driver.StopCapture();
  }
  EXPECT_EQ(0, cam->filtersAlive);
}

// A camcorder without usable capabilities is served through the DV decoder, at the display
// resolution the request asks for.
TEST_F(DSCapture, DVCamcorderGoesThroughTheDVDecoder) {
  fakecap::FakeDecoderClass dv(CLSID_DVVideoCodec, MEDIASUBTYPE_dvsd, true);
  ASSERT_TRUE(dv.Registered());
  auto cam = AddCamera(L"Dv", {{720, 480, 0x64737664, 24, MEDIASUBTYPE_dvsd}});
  cam->capsRecordSize = 0;  // no capability the negotiation can use
  int index = Enumerate(L"Dv");
  ASSERT_GE(index, 0);
  FrameSink sink;
  {
    CVideoCaptureWin driver(11);
    VideoCapParam req = Request(index, 352, 288);
    ASSERT_EQ(1, driver.StartCapture(&req, &sink));
    EXPECT_EQ(DVRESOLUTION_HALF, dv.record->display.load());
    EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::BuildCaptureGraph stmid[11] Use DV Video Decode Filter\n"));
    BITMAPINFOHEADER bih = {};
    driver.GetVideoFormat(&bih);
    EXPECT_EQ(360, bih.biWidth);
    EXPECT_EQ(240, bih.biHeight);
    ASSERT_TRUE(sink.WaitFrames(2));
    EXPECT_EQ(360 * 240 * 2, sink.lastLength.load());
    driver.StopCapture();
  }
  EXPECT_EQ(0, dv.record->alive.load());
}

// Without DV the same camcorder falls back to its current format.
TEST_F(DSCapture, NoDVDecoderUsesTheDefaultFormat) {
  auto cam = AddCamera(L"Plain", {{320, 240, kYUY2, 16, GUID_NULL}});
  cam->capsRecordSize = 0;
  int index = Enumerate(L"Plain");
  ASSERT_GE(index, 0);
  FrameSink sink;
  CVideoCaptureWin driver(11);
  VideoCapParam req = Request(index, 352, 288);
  ASSERT_EQ(1, driver.StartCapture(&req, &sink));
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::SetDVFormat stmid[11] Is Not A DV Capture!\n"));
  EXPECT_EQ(1, LogLines::Count("failed to SetVideoFormat,use default format."));
  EXPECT_EQ(1, LogLines::Count("mismatch video param"));
  driver.StopCapture();
}

}  // namespace

#include "WVideo/tests/fakesource/FakeCrossbar.h"

namespace {

// One start the way a stream makes it: a card with three inputs behind a crossbar and a PAL
// decoder, asked for 640x480 on input 1. Format, frames, routing and standard in one go.
TEST_F(DSCapture, EndToEndStartOnACaptureCard) {
  fakecap::FakeCrossbar* card = fakecap::CreateFakeCrossbar({{1, -1}, {2, -1}, {3, -1}}, {{12, -1}});
  auto cam = AddCamera(L"Card", {{640, 480, kMJPG, 24, GUID_NULL}, {640, 480, kYUY2, 16, GUID_NULL},
                                 {320, 240, kI420, 12, GUID_NULL}});
  ASSERT_TRUE(cam);
  cam->analogUpstream = fakecap::OutputPin(card, 0);
  cam->exposeDecoder = true;
  cam->acceptedTvFormats = AnalogVideo_PAL_D;
  ASSERT_EQ(0, Enumerate(L"Card"));
  FrameSink sink;
  {
    CVideoCaptureWin driver(7);
    VideoCapParam req = Request(0, 640, 480);
    req.inputIndex = 1;
    req.videoStandard = 1;
    ASSERT_EQ(1, driver.StartCapture(&req, &sink));
    EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::SetValidFormatCapa stmid[7] First setting format success, idx[1]!\n"));
    EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::StartCapture success stmid[7] device[0] w[640] h[480]\n"));
    ASSERT_TRUE(sink.WaitFrames(10));
    EXPECT_EQ(614400, sink.minLength.load());
    EXPECT_EQ(614400, sink.maxLength.load());
    EXPECT_EQ(3, driver.GetInputCount());
    typedef std::vector<std::pair<LONG, LONG>> RouteLog;
    EXPECT_EQ(RouteLog({{0, 1}}), fakecap::Routes(card));
    EXPECT_EQ(1, driver.GetInputIndex());
    EXPECT_EQ(std::vector<long>({0x10, 0x20}), cam->tvFormatsTried);
    EXPECT_EQ(AnalogVideo_PAL_D, cam->currentTvFormat);
    driver.StopCapture();
  }
  EXPECT_EQ(0, cam->filtersAlive);
  fakecap::AsFilter(card)->Release();
}

}  // namespace
