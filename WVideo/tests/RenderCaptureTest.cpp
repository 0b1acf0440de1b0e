// The render-capture filter: accepted types, the preferred size, the sample-grabber methods,
// its window, and samples handed on from a running graph.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "WVideo/VideoRenderCapture.h"
#include "WVideo/tests/CaptureFixture.h"

using namespace capturetest;
using WVideo::CVideoRenderCapture;

namespace {

AM_MEDIA_TYPE* VideoType(LONG w, LONG h, DWORD compression, WORD bits, const GUID& format = FORMAT_VideoInfo,
                         ULONG blockSize = sizeof(VIDEOINFOHEADER)) {
  fakecap::Capability cap = {w, h, compression, bits, GUID_NULL};
  AM_MEDIA_TYPE* mt = fakecap::NewFakeType(cap, (DWORD)-1);
  mt->formattype = format;
  mt->cbFormat = blockSize;
  return mt;
}

struct TypeDeleter {
  void operator()(AM_MEDIA_TYPE* mt) const { fakecap::FreeFakeType(mt); }
};
typedef std::unique_ptr<AM_MEDIA_TYPE, TypeDeleter> TypePtr;

// Counts calls of either callback method.
class GrabberCallback : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP SampleCB(double time, IMediaSample* sample) override {
    ++samples;
    lastTime = time;
    lastLength = sample ? sample->GetActualDataLength() : -1;
    return S_OK;
  }
  STDMETHODIMP BufferCB(double time, BYTE* data, LONG length) override {
    ++buffers;
    lastTime = time;
    lastLength = length;
    lastData = data;
    return E_FAIL;  // the filter's result does not depend on it
  }
  std::atomic<ULONG> refs{1};
  std::atomic<int> samples{0}, buffers{0};
  std::atomic<long> lastLength{0};
  double lastTime = -1;
  BYTE* lastData = nullptr;
};

class RenderCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    LogLines::Install();
    HRESULT hr = S_OK;
    filter = new CVideoRenderCapture(L"Video Render Capture", nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_ISampleGrabber, (void**)&grabber));
  }
  void TearDown() override {
    if (grabber) grabber->Release();
    if (filter) filter->NonDelegatingRelease();
    CoUninitialize();
  }
  HRESULT Check(AM_MEDIA_TYPE* mt) {
    dshowbase::CMediaType cmt(*mt);
    return filter->CheckMediaType(&cmt);
  }
  CVideoRenderCapture* filter = nullptr;
  ISampleGrabber* grabber = nullptr;
};

TEST_F(RenderCapture, AcceptsConvertibleVideoInAVideoInfoHeader) {
  struct Case {
    const char* what;
    TypePtr mt;
    HRESULT expected;
  } cases[] = {
      {"YUY2 640x480", TypePtr(VideoType(640, 480, kYUY2, 16)), S_OK},
      {"plain RGB", TypePtr(VideoType(320, 240, 0, 24)), S_OK},
      {"VideoInfo2", TypePtr(VideoType(640, 480, kYUY2, 16, FORMAT_VideoInfo2)), E_INVALIDARG},
      {"80-byte block", TypePtr(VideoType(640, 480, kYUY2, 16, FORMAT_VideoInfo, 80)), E_FAIL},
      {"MJPG", TypePtr(VideoType(640, 480, kMJPG, 24)), E_INVALIDARG},
  };
  for (Case& c : cases) EXPECT_EQ(c.expected, Check(c.mt.get())) << c.what;
  TypePtr audio(VideoType(640, 480, kYUY2, 16));
  audio->majortype = MEDIATYPE_Audio;
  EXPECT_EQ(E_INVALIDARG, Check(audio.get()));
  EXPECT_EQ(E_POINTER, filter->CheckMediaType(nullptr));
  EXPECT_EQ(1, LogLines::Count("CVideoRenderCapture::CheckMediaType,width = 640,height = 480,bitcount = 16,compression = 844715353.\n"));
}

TEST_F(RenderCapture, PreferredTypeNarrowsTheSize) {
  TypePtr preferred(VideoType(640, 480, kYUY2, 16));
  ASSERT_EQ(S_OK, grabber->SetMediaType(preferred.get()));
  EXPECT_EQ(S_OK, Check(TypePtr(VideoType(640, -480, kI420, 12)).get()));
  EXPECT_EQ(E_INVALIDARG, Check(TypePtr(VideoType(320, 240, kYUY2, 16)).get()));
  TypePtr anyWidth(VideoType(0, 480, kYUY2, 16));
  ASSERT_EQ(S_OK, grabber->SetMediaType(anyWidth.get()));
  EXPECT_EQ(S_OK, Check(TypePtr(VideoType(720, 480, kYUY2, 16)).get()));
  EXPECT_EQ(E_INVALIDARG, Check(TypePtr(VideoType(720, 576, kYUY2, 16)).get()));
  AM_MEDIA_TYPE got = {};
  ASSERT_EQ(S_OK, grabber->GetConnectedMediaType(&got));
  EXPECT_EQ(0, reinterpret_cast<VIDEOINFOHEADER*>(got.pbFormat)->bmiHeader.biWidth);
  dshowbase::FreeMediaType(got);
}

// A top-down preferred (or connected) type compares by magnitude too: it accepts itself and
// its bottom-up twin, and still refuses another height.
TEST_F(RenderCapture, TopDownPreferredTypeAcceptsItself) {
  TypePtr preferred(VideoType(640, -480, kYUY2, 16));
  ASSERT_EQ(S_OK, grabber->SetMediaType(preferred.get()));
  struct Case {
    LONG w, h;
    HRESULT expected;
  } cases[] = {{640, -480, S_OK}, {640, 480, S_OK}, {640, -240, E_INVALIDARG}, {320, -480, E_INVALIDARG}};
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Check(TypePtr(VideoType(c.w, c.h, kYUY2, 16)).get())) << c.w << "x" << c.h;
  // The connection's own type is the reference afterwards.
  dshowbase::CMediaType connected(*preferred);
  EXPECT_EQ(S_OK, filter->SetMediaType(&connected));
}

// A filter let go on another thread: its window is destroyed on its own thread, by the message
// posted there, and the window calls nothing of the object that has gone.
TEST_F(RenderCapture, WindowReleasedOnAnotherThreadIsDestroyedByItsOwnThread) {
  HWND hwnd = filter->Window().GetWindowHWND();
  ASSERT_TRUE(IsWindow(hwnd));
  grabber->Release();
  grabber = nullptr;
  CVideoRenderCapture* other = filter;
  filter = nullptr;
  std::thread releaser([other]() { other->NonDelegatingRelease(); });
  releaser.join();
  EXPECT_TRUE(IsWindow(hwnd));  // nothing ran on this thread yet
  for (int i = 0; i < 500 && IsWindow(hwnd); ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (IsWindow(hwnd)) Sleep(10);
  }
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(RenderCapture, SampleGrabberMethods) {
  EXPECT_EQ(E_NOTIMPL, grabber->SetOneShot(FALSE));
  EXPECT_EQ(E_NOTIMPL, grabber->SetBufferSamples(FALSE));
  LONG size = 0;
  EXPECT_EQ(E_NOTIMPL, grabber->GetCurrentBuffer(&size, nullptr));
  IMediaSample* sample = nullptr;
  EXPECT_EQ(E_NOTIMPL, grabber->GetCurrentSample(&sample));
  EXPECT_EQ(E_POINTER, grabber->SetMediaType(nullptr));
  TypePtr wrong(VideoType(640, 480, kYUY2, 16, FORMAT_VideoInfo2));
  EXPECT_EQ(E_INVALIDARG, grabber->SetMediaType(wrong.get()));
  EXPECT_EQ(E_POINTER, grabber->GetConnectedMediaType(nullptr));

  GrabberCallback a, b;
  EXPECT_EQ(S_OK, grabber->SetCallback(&a, 1));
  EXPECT_EQ(2u, a.refs.load());
  EXPECT_EQ(E_POINTER, grabber->SetCallback(nullptr, 1));
  EXPECT_EQ(2u, a.refs.load());  // still held
  EXPECT_EQ(S_OK, grabber->SetCallback(&b, 0));
  EXPECT_EQ(1u, a.refs.load());
  EXPECT_EQ(2u, b.refs.load());
  EXPECT_EQ(E_POINTER, filter->DoRenderSample(nullptr));
  grabber->Release();
  grabber = nullptr;
  filter->NonDelegatingRelease();
  filter = nullptr;
  EXPECT_EQ(1u, b.refs.load());  // given back with the filter
}

TEST_F(RenderCapture, InterfacesAndWindow) {
  void* p = nullptr;
  EXPECT_EQ(E_POINTER, filter->NonDelegatingQueryInterface(IID_IBaseFilter, nullptr));
  IVideoWindow* window = nullptr;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IVideoWindow, (void**)&window));
  LONG visible = OATRUE;
  EXPECT_EQ(S_OK, window->get_Visible(&visible));
  EXPECT_EQ(OAFALSE, visible);
  window->Release();
  EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IBasicVideo, &p));
  IBaseFilter* base = nullptr;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IBaseFilter, (void**)&base));
  CLSID clsid = {};
  base->GetClassID(&clsid);
  EXPECT_TRUE(clsid == WVideo::CLSID_VideoRenderCapture);
  base->Release();

  HWND hwnd = filter->Window().GetWindowHWND();
  ASSERT_NE(nullptr, hwnd);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  EXPECT_STREQ(L"TextRendererBaseClass", cls);
  DWORD c = 0, w = 0, x = 1;
  EXPECT_STREQ(L"TextRendererBaseClass", filter->Window().GetClassWindowStyles(&c, &w, &x));
  EXPECT_EQ(0x1003u, c);
  EXPECT_EQ(0x02CF0000u, w);
  EXPECT_EQ(0u, x);
  EXPECT_EQ(nullptr, filter->Window().GetClassWindowStyles(&c, &w, nullptr));
  EXPECT_EQ(TRUE, filter->Window().OnClose());

  EXPECT_STREQ(L"Video Renderer Capture", WVideo::g_RenderCaptureTemplate.name);
  HRESULT hr = E_FAIL;
  dshowbase::CUnknown* made = WVideo::g_RenderCaptureTemplate.create(nullptr, &hr);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(nullptr, made->ObjectName());
  made->NonDelegatingRelease();
  EXPECT_TRUE(IsWindow(hwnd));  // the other filter's window is its own
}

// Built into a module of its own, the filter registers its window class under that module,
// with the module's window procedure, and the class goes when the module unloads.
TEST(RenderCaptureModule, WindowClassBelongsToTheModuleAndGoesWithIt) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HMODULE module = LoadLibraryW(L"RenderCaptureModule.dll");
  ASSERT_NE(nullptr, module);
  typedef HRESULT(__stdcall * CreateFn)(IBaseFilter**);
  CreateFn create = reinterpret_cast<CreateFn>(GetProcAddress(module, "RenderCaptureModule_Create"));
  ASSERT_NE(nullptr, create);
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(S_OK, create(&filter));
  WNDCLASSW wc = {};
  ASSERT_TRUE(GetClassInfoW(module, L"TextRendererBaseClass", &wc));
  HMODULE owner = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(wc.lpfnWndProc), &owner));
  EXPECT_EQ(module, owner);
  filter->Release();
  FreeLibrary(module);
  EXPECT_EQ(nullptr, GetModuleHandleW(L"RenderCaptureModule.dll"));
  EXPECT_FALSE(GetClassInfoW(module, L"TextRendererBaseClass", &wc));
  CoUninitialize();
}

class RenderCaptureGraph : public CaptureDeviceTest {};

// The driver's second builder ends the camera's stream in the filter; with method 1 every
// sample reaches BufferCB with its data, length and time.
TEST_F(RenderCaptureGraph, DriverGraphHandsSamplesOn) {
  auto cam = AddCamera(L"Render", {{320, 240, kYUY2, 16, GUID_NULL}});
  int index = Enumerate(L"Render");
  ASSERT_GE(index, 0);
  FrameSink sink;
  {
    WVideo::CVideoCaptureWin driver(12);
    VideoCapParam req = Request(index, 320, 240);
    ASSERT_EQ(1, driver.InitDevice(index, 0));
    // The sink is taken through a start without need, which builds nothing.
    driver.SetNeedCapture(0);
    ASSERT_EQ(1, driver.StartCapture(&req, &sink));
    driver.SetNeedCapture(1);
    ASSERT_EQ(1, driver.BuildCaptureGraph2(&req));
    IBaseFilter* renderer = nullptr;
    ASSERT_EQ(S_OK, driver.Graph()->FindFilterByName(L"Video Render Capture", &renderer));
    renderer->Release();
    BITMAPINFOHEADER bih = {};
    driver.GetVideoFormat(&bih);
    EXPECT_EQ(320, bih.biWidth);
    EXPECT_EQ(kYUY2, bih.biCompression);
    ASSERT_EQ(1, driver.StartView());
    ASSERT_TRUE(sink.WaitFrames(3));
    EXPECT_EQ(320 * 240 * 2, sink.lastLength.load());
    EXPECT_GT(sink.lastTime, 0.0);
    EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::BuildCaptureGraph2 stmid[12] Capture format:"));
    driver.StopCapture();
  }
  EXPECT_EQ(0, cam->filtersAlive);
}

// A size the camera cannot give is retried with any size.
TEST_F(RenderCaptureGraph, SecondAttemptTakesAnySize) {
  auto cam = AddCamera(L"Render2", {{176, 144, kI420, 12, GUID_NULL}});
  int index = Enumerate(L"Render2");
  ASSERT_GE(index, 0);
  WVideo::CVideoCaptureWin driver(13);
  VideoCapParam req = Request(index, 640, 480);
  ASSERT_EQ(1, driver.InitDevice(index, 0));
  ASSERT_EQ(1, driver.BuildCaptureGraph2(&req));
  EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::BuildCaptureGraph2 stmid[13] set any capture size.\n"));
  BITMAPINFOHEADER bih = {};
  driver.GetVideoFormat(&bih);
  EXPECT_EQ(176, bih.biWidth);
  driver.StopCapture();
}

// A camera that connects to nothing: both attempts fail, the build reports it and the driver
// still stops cleanly.
TEST_F(RenderCaptureGraph, CameraThatConnectsToNothingFailsTheBuild) {
  std::shared_ptr<fakecap::DeviceConfig> cam;
  int index = AddEnumerated(L"Render3", {{320, 240, kYUY2, 16, GUID_NULL}}, &cam);
  cam->refuseConnection = true;
  ASSERT_GE(index, 0);
  {
    WVideo::CVideoCaptureWin driver(18);
    VideoCapParam req = Request(index, 320, 240);
    ASSERT_EQ(1, driver.InitDevice(index, 0));
    EXPECT_EQ(0, driver.BuildCaptureGraph2(&req));
    EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::BuildCaptureGraph2 stmid[18] set any capture size.\n"));
    EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::BuildCaptureGraph2 stmid[18] Can't build the graph"));
    EXPECT_EQ(0, driver.StartView());
    driver.StopCapture();
    EXPECT_EQ(nullptr, driver.GrabberFilter());
  }
  EXPECT_EQ(0, cam->filtersAlive);
}

// Method 0 hands the sample itself to SampleCB.
TEST_F(RenderCaptureGraph, SampleCallbackGetsTheSample) {
  auto cfg = std::make_shared<fakecap::DeviceConfig>();
  cfg->caps = {{160, 120, kI420, 12, GUID_NULL}};
  IBaseFilter* camera = fakecap::CreateFakeCaptureFilter(cfg);
  HRESULT hr = S_OK;
  CVideoRenderCapture* filter = new CVideoRenderCapture(L"r", nullptr, &hr);
  IBaseFilter* renderer = nullptr;
  filter->QueryInterface(IID_IBaseFilter, (void**)&renderer);
  filter->NonDelegatingRelease();
  ISampleGrabber* grabber = nullptr;
  renderer->QueryInterface(IID_ISampleGrabber, (void**)&grabber);
  GrabberCallback cb;
  grabber->SetCallback(&cb, 0);
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   (void**)&graph));
  graph->AddFilter(camera, L"Cap");
  graph->AddFilter(renderer, L"Video Render Capture");
  IPin* out = WVideo::CVideoCaptureWin::GetPin(camera, PINDIR_OUTPUT, 1);
  IPin* in = WVideo::CVideoCaptureWin::GetPin(renderer, PINDIR_INPUT, 1);
  ASSERT_EQ(S_OK, graph->ConnectDirect(out, in, nullptr));
  AM_MEDIA_TYPE connected = {};
  ASSERT_EQ(S_OK, grabber->GetConnectedMediaType(&connected));
  EXPECT_EQ(160, reinterpret_cast<VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader.biWidth);
  dshowbase::FreeMediaType(connected);
  IMediaControl* control = nullptr;
  graph->QueryInterface(IID_IMediaControl, (void**)&control);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  for (int i = 0; i < 2000 && cb.samples < 3; ++i) Sleep(10);
  control->Stop();
  EXPECT_GE(cb.samples.load(), 3);
  EXPECT_EQ(0, cb.buffers.load());
  EXPECT_EQ(160 * 120 * 3 / 2, cb.lastLength.load());
  control->Release();
  out->Release();
  in->Release();
  graph->Release();
  grabber->Release();
  renderer->Release();
  camera->Release();
  EXPECT_EQ(0, cfg->filtersAlive);
  EXPECT_EQ(1u, cb.refs.load());
}

}  // namespace
