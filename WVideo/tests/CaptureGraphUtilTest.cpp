// Graph utilities: the n-th pin, interface search over the capture-pin table, removal of
// everything downstream, repeated tear-down and the running object table.
#include "WVideo/tests/CaptureFixture.h"
#include "WVideo/tests/fakesource/FakeCrossbar.h"

using namespace capturetest;
using WVideo::CVideoCaptureWin;

namespace {

class CaptureGraphUtil : public CaptureDeviceTest {};

TEST_F(CaptureGraphUtil, NthPinByDirection) {
  fakecap::FakeCrossbar* card = fakecap::CreateFakeCrossbar({{2, -1}}, {{12, -1}});
  auto cfg = std::make_shared<fakecap::DeviceConfig>();
  cfg->caps = {{320, 240, kYUY2, 16, GUID_NULL}};
  cfg->analogUpstream = fakecap::OutputPin(card, 0);
  IBaseFilter* camera = fakecap::CreateFakeCaptureFilter(cfg);
  IPin* out1 = CVideoCaptureWin::GetPin(camera, PINDIR_OUTPUT, 1);
  IPin* in1 = CVideoCaptureWin::GetPin(camera, PINDIR_INPUT, 1);
  ASSERT_NE(nullptr, out1);
  ASSERT_NE(nullptr, in1);
  PIN_DIRECTION d;
  out1->QueryDirection(&d);
  EXPECT_EQ(PINDIR_OUTPUT, d);
  in1->QueryDirection(&d);
  EXPECT_EQ(PINDIR_INPUT, d);
  EXPECT_EQ(nullptr, CVideoCaptureWin::GetPin(camera, PINDIR_OUTPUT, 2));
  EXPECT_EQ(nullptr, CVideoCaptureWin::GetPin(camera, PINDIR_OUTPUT, 0));
  EXPECT_EQ(nullptr, CVideoCaptureWin::GetPin(nullptr, PINDIR_OUTPUT, 1));
  out1->Release();
  in1->Release();
  camera->Release();

  // With a capture and a preview output, the second output is the preview pin.
  cfg->previewPin = true;
  camera = fakecap::CreateFakeCaptureFilter(cfg);
  IPin* out2 = CVideoCaptureWin::GetPin(camera, PINDIR_OUTPUT, 2);
  ASSERT_NE(nullptr, out2);
  PIN_INFO info = {};
  ASSERT_EQ(S_OK, out2->QueryPinInfo(&info));
  EXPECT_STREQ(L"Preview", info.achName);
  EXPECT_EQ(PINDIR_OUTPUT, info.dir);
  if (info.pFilter) info.pFilter->Release();
  EXPECT_EQ(nullptr, CVideoCaptureWin::GetPin(camera, PINDIR_OUTPUT, 3));
  out2->Release();
  camera->Release();
  fakecap::AsFilter(card)->Release();
}

TEST_F(CaptureGraphUtil, FindInterfaceWalksThePinTable) {
  auto cam = AddCamera(L"Find", {{320, 240, kYUY2, 16, GUID_NULL}});
  int index = Enumerate(L"Find");
  ASSERT_GE(index, 0);
  FrameSink sink;
  CVideoCaptureWin driver(4);
  VideoCapParam req = Request(index, 320, 240);
  ASSERT_EQ(1, driver.StartCapture(&req, &sink));
  LogLines::Clear();
  IAMStreamConfig* sc = nullptr;
  EXPECT_EQ(0, driver.FindInterface(IID_IAMStreamConfig, (void**)&sc, L"IID_IAMStreamConfig"));
  ASSERT_NE(nullptr, sc);
  sc->Release();
  // No interleaved pin: one warning for the first entry, then the capture video pin.
  EXPECT_EQ(1, LogLines::Count("WAR:CVideoCaptureWin::FindInterface stmid[4] Failed to Find [IID_IAMStreamConfig] "
                               "Interface In Capture Pin [Capture Interleaved Pin].\n"));
  EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::FindInterface stmid[4] Succeed to Find [IID_IAMStreamConfig] "
                               "Interface In Capture Pin [Capture Video Pin].\n"));
  // The camera has no crossbar: every entry fails and warns.
  LogLines::Clear();
  IAMCrossbar* xbar = nullptr;
  EXPECT_NE(0, driver.FindInterface(IID_IAMCrossbar, (void**)&xbar, L"IID_IAMCrossbar"));
  EXPECT_EQ(nullptr, xbar);
  EXPECT_EQ(4, LogLines::Count("WAR:CVideoCaptureWin::FindInterface stmid[4] Failed to Find [IID_IAMCrossbar]"));
  EXPECT_EQ(1, LogLines::Count("Interface In Capture Pin [Preview Video Pin]."));
}

TEST_F(CaptureGraphUtil, NukeDownstreamLeavesTheCaptureFilterAlone) {
  auto cam = AddCamera(L"Nuke", {{320, 240, kYUY2, 16, GUID_NULL}});
  int index = Enumerate(L"Nuke");
  ASSERT_GE(index, 0);
  FrameSink sink;
  CVideoCaptureWin driver(4);
  VideoCapParam req = Request(index, 320, 240);
  ASSERT_EQ(1, driver.StartCapture(&req, &sink));
  ASSERT_TRUE(sink.WaitFrames(1));
  ASSERT_EQ(1, driver.StopView());
  driver.NukeDownstream(driver.CaptureFilter());
  IPin* out = CVideoCaptureWin::GetPin(driver.CaptureFilter(), PINDIR_OUTPUT, 1);
  ASSERT_NE(nullptr, out);
  IPin* peer = nullptr;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(&peer));
  out->Release();
  IBaseFilter* grabber = nullptr;
  EXPECT_TRUE(FAILED(driver.Graph()->FindFilterByName(L"Grabber", &grabber)));
  IBaseFilter* capture = nullptr;
  EXPECT_EQ(S_OK, driver.Graph()->FindFilterByName(L"Cap", &capture));
  if (capture) capture->Release();
  // Tear-down twice: the second does nothing.
  EXPECT_EQ(0, driver.TearDownGraph());
  EXPECT_EQ(nullptr, driver.GrabberFilter());
  EXPECT_EQ(0, driver.TearDownGraph());
  EXPECT_NE(nullptr, driver.CaptureFilter());
  LogLines::Clear();
  driver.NukeDownstream(nullptr);
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::NukeDownstrea stmid[4] Invalid param!\n"));
}

// A pin enumeration that went out of sync is started over, so the walk still removes what is
// downstream; one that never comes back in sync ends after a bounded number of resets.
TEST_F(CaptureGraphUtil, NukeDownstreamStartsOverAnOutOfSyncEnumeration) {
  std::shared_ptr<fakecap::DeviceConfig> cam;
  int index = AddEnumerated(L"Sync", {{320, 240, kYUY2, 16, GUID_NULL}}, &cam);
  ASSERT_GE(index, 0);
  FrameSink sink;
  CVideoCaptureWin driver(4);
  VideoCapParam req = Request(index, 320, 240);
  ASSERT_EQ(1, driver.StartCapture(&req, &sink));
  ASSERT_EQ(1, driver.StopView());
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    cam->pinEnumOutOfSync = 2;
  }
  driver.NukeDownstream(driver.CaptureFilter());
  IBaseFilter* grabber = nullptr;
  EXPECT_TRUE(FAILED(driver.Graph()->FindFilterByName(L"Grabber", &grabber)));
  if (grabber) grabber->Release();
  IPin* out = CVideoCaptureWin::GetPin(driver.CaptureFilter(), PINDIR_OUTPUT, 1);
  ASSERT_NE(nullptr, out);
  IPin* peer = nullptr;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(&peer));
  out->Release();

  // Never in sync again: the walk gives up instead of spinning.
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    cam->pinEnumOutOfSync = 1000;
  }
  driver.NukeDownstream(driver.CaptureFilter());
  int left = 0;
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    left = cam->pinEnumOutOfSync;
    cam->pinEnumOutOfSync = 0;
  }
  EXPECT_GT(left, 900);
  driver.StopCapture();
}

TEST_F(CaptureGraphUtil, RunningObjectTable) {
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   (void**)&graph));
  DWORD reg = 0;
  EXPECT_EQ(E_POINTER, CVideoCaptureWin::AddGraphToRot(nullptr, &reg));
  ASSERT_EQ(S_OK, CVideoCaptureWin::AddGraphToRot(graph, &reg));
  IRunningObjectTable* rot = nullptr;
  ASSERT_EQ(S_OK, GetRunningObjectTable(0, &rot));
  wchar_t name[64];
  swprintf(name, 64, L"FilterGraph %08x pid %08x", (unsigned)(UINT_PTR)graph, (unsigned)GetCurrentProcessId());
  IMoniker* moniker = nullptr;
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", name, &moniker));
  EXPECT_EQ(S_OK, rot->IsRunning(moniker));
  CVideoCaptureWin::RemoveGraphFromRot(reg);
  EXPECT_NE(S_OK, rot->IsRunning(moniker));
  moniker->Release();
  rot->Release();
  graph->Release();
}

}  // namespace
