// Capture controls on a started driver: crossbar inputs through the camera's analogue input,
// picture controls as percentages of the device range, the analogue video standard.
#include "WVideo/tests/CaptureFixture.h"
#include "WVideo/tests/fakesource/FakeCrossbar.h"

using namespace capturetest;
using WVideo::CVideoCaptureWin;

namespace {

class CaptureControls : public CaptureDeviceTest {
 protected:
  void TearDown() override {
    driver.reset();
    if (card) fakecap::AsFilter(card)->Release();
    CaptureDeviceTest::TearDown();
  }
  // Starts a driver on a camera set up by prepare.
  template <class F>
  void Start(const std::wstring& name, F prepare) {
    cam = AddCamera(name, {{320, 240, kYUY2, 16, GUID_NULL}});
    ASSERT_TRUE(cam);
    prepare(*cam);
    int index = Enumerate(name);
    ASSERT_GE(index, 0);
    driver.reset(new CVideoCaptureWin(2));
    VideoCapParam req = Request(index, 320, 240);
    ASSERT_EQ(1, driver->StartCapture(&req, &sink));
  }
  std::shared_ptr<fakecap::DeviceConfig> cam;
  std::unique_ptr<CVideoCaptureWin> driver;
  FrameSink sink;
  fakecap::FakeCrossbar* card = nullptr;
};

TEST_F(CaptureControls, UsbCameraHasNoInputs) {
  Start(L"Usb", [](fakecap::DeviceConfig&) {});
  EXPECT_EQ(0, driver->GetInputCount());
  EXPECT_EQ(0, driver->GetInputIndex());
  EXPECT_EQ(0, driver->GetInputType());
  wchar_t name[32];
  int type = -1;
  EXPECT_EQ(0, driver->GetInputName(0, name, 32, &type));
  EXPECT_EQ(0, driver->SetInputIndex(0));
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::SetInputIndex stmid[2] invalid param[0].\n"));
  EXPECT_EQ(0, driver->SetInputType(2));
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::SetInputType stmid[2] CrossBar is null.\n"));
  EXPECT_EQ(1, LogLines::Count("INF:CVideoCaptureWin::BuildVideoInput stmid[2] found input count[0].\n"));
}

TEST_F(CaptureControls, CardInputsThroughItsCrossbar) {
  card = fakecap::CreateFakeCrossbar({{1, -1}, {2, -1}, {3, -1}}, {{12, -1}});
  Start(L"Card", [this](fakecap::DeviceConfig& c) { c.analogUpstream = fakecap::OutputPin(card, 0); });
  ASSERT_EQ(3, driver->GetInputCount());
  wchar_t name[32];
  int type = -1;
  EXPECT_EQ((int)wcslen(L"Video Composite"), driver->GetInputName(1, name, 32, &type));
  EXPECT_STREQ(L"Video Composite", name);
  EXPECT_EQ(2, type);
  EXPECT_EQ(0, driver->GetInputName(3, name, 32, &type));
  EXPECT_EQ(0, driver->GetInputName(-1, name, 32, &type));
  EXPECT_EQ(1, driver->SetInputIndex(2));
  EXPECT_EQ(2, driver->StoredParam().inputIndex);
  EXPECT_EQ(2, driver->GetInputIndex());
  EXPECT_EQ(3, driver->GetInputType());
  EXPECT_EQ(1, driver->SetInputType(1));
  EXPECT_EQ(0, driver->GetInputIndex());
  EXPECT_EQ(2, driver->StoredParam().inputIndex);  // a type selection leaves the stored index
  EXPECT_EQ(0, driver->SetInputType(9));
  EXPECT_EQ(0, driver->SetInputIndex(3));
  // A stop takes the crossbar object down with the graph.
  driver->StopCapture();
  EXPECT_EQ(0, driver->GetInputCount());
}

TEST_F(CaptureControls, PictureControlsArePercentagesOfTheRange) {
  Start(L"Amp", [](fakecap::DeviceConfig& c) {
    c.exposeProcAmp = true;
    c.procAmp = {{VideoProcAmp_Brightness, -10, 10, 1, 3, 0},
                 {VideoProcAmp_Contrast, 0, 255, 1, 100, 128},
                 {VideoProcAmp_Gamma, 5, 5, 1, 5, 5},
                 {VideoProcAmp_Hue, -180, 180, 1, 0, 20}};
  });
  struct Set {
    int which, value, result;
    long property, expected;
  } sets[] = {{1, 50, 1, VideoProcAmp_Brightness, 0},
              {1, 100, 1, VideoProcAmp_Brightness, 10},
              {1, 0, 1, VideoProcAmp_Brightness, -10},
              {2, 25, 1, VideoProcAmp_Hue, -90}};
  for (const Set& s : sets) {
    EXPECT_EQ(s.result, driver->SetVideoColor(s.which, s.value));
    ASSERT_FALSE(cam->procAmpSets.empty());
    EXPECT_EQ(s.property, cam->procAmpSets.back().first);
    EXPECT_EQ(s.expected, cam->procAmpSets.back().second) << s.which << " " << s.value;
    EXPECT_EQ(VideoProcAmp_Flags_Manual, cam->procAmpSetFlags.back());
  }
  size_t calls = cam->procAmpSets.size();
  EXPECT_EQ(0, driver->SetVideoColor(1, 101));
  EXPECT_EQ(0, driver->SetVideoColor(1, -1));
  EXPECT_EQ(calls, cam->procAmpSets.size());
  // Unsupported property: the amplifier was found, so still 1.
  EXPECT_EQ(1, driver->SetVideoColor(4, 50));

  int value = -1;
  EXPECT_EQ(1, driver->GetVideoColor(3, &value));
  EXPECT_EQ(50, value);
  // A range without width is answered without dividing.
  EXPECT_EQ(1, driver->GetVideoColor(5, &value));
  EXPECT_EQ(0, value);
  EXPECT_EQ(0, driver->GetVideoColor(6, &value));

  // Which 0 resets brightness, hue and gamma to their defaults.
  cam->procAmpSets.clear();
  EXPECT_EQ(1, driver->SetVideoColor(0, 0));
  std::vector<std::pair<long, long>> expected = {
      {VideoProcAmp_Brightness, 3}, {VideoProcAmp_Hue, 0}, {VideoProcAmp_Gamma, 5}};
  EXPECT_EQ(expected, cam->procAmpSets);

  // Reset hands every control back to automatic at its current value.
  cam->procAmpSetFlags.clear();
  EXPECT_EQ(1, driver->ResetProperty());
  ASSERT_EQ(4u, cam->procAmpSetFlags.size());
  for (long f : cam->procAmpSetFlags) EXPECT_EQ(VideoProcAmp_Flags_Auto, f);
}

TEST_F(CaptureControls, NoAmplifier) {
  Start(L"NoAmp", [](fakecap::DeviceConfig&) {});
  int value = 0;
  EXPECT_EQ(0, driver->SetVideoColor(1, 50));
  EXPECT_EQ(0, driver->GetVideoColor(1, &value));
  EXPECT_EQ(2, LogLines::Count("ERR:CVideoCaptureWin::SetVideoColor stmid[2] Find IAMVideoProcAmp Interface failed!\n"));
  EXPECT_EQ(0, driver->ResetProperty());
  // Without a decoder the wanted standard is still recorded.
  EXPECT_EQ(0, driver->SetVideoStandard(1));
  EXPECT_EQ(1, driver->StoredParam().videoStandard);
}

// A decoder that throws from put_TVFormat: the attempts end as a failure, the standard is
// still recorded, and nothing escapes the driver.
TEST_F(CaptureControls, VideoStandardGuardsAgainstAThrowingDecoder) {
  Start(L"TvThrow", [](fakecap::DeviceConfig& c) {
    c.exposeDecoder = true;
    c.acceptedTvFormats = AnalogVideo_PAL_D;
  });
  cam->throwInTvFormat = true;
  cam->tvFormatsTried.clear();
  int result = -1;
  EXPECT_NO_THROW(result = driver->SetVideoStandard(1));
  EXPECT_EQ(0, result);
  EXPECT_EQ(1u, cam->tvFormatsTried.size());  // the first attempt ended them
  EXPECT_EQ(1, driver->StoredParam().videoStandard);
  EXPECT_EQ(1, LogLines::Count(
                   "ERR:CVideoCaptureWin::SetVideoStandard stmid[2] Occured exception when setting format!\n"));
}

TEST_F(CaptureControls, VideoStandard) {
  Start(L"Tv", [](fakecap::DeviceConfig& c) {
    c.exposeDecoder = true;
    c.acceptedTvFormats = AnalogVideo_PAL_D | AnalogVideo_NTSC_M_J | AnalogVideo_PAL_N_COMBO;
  });
  cam->tvFormatsTried.clear();
  EXPECT_EQ(1, driver->SetVideoStandard(1));
  EXPECT_EQ(std::vector<long>({0x10, 0x20}), cam->tvFormatsTried);
  cam->tvFormatsTried.clear();
  EXPECT_EQ(0, driver->SetVideoStandard(4));
  EXPECT_TRUE(cam->tvFormatsTried.empty());
  EXPECT_EQ(4, driver->StoredParam().videoStandard);
  EXPECT_EQ(0, driver->SetVideoStandard(3));  // no SECAM format accepted
  EXPECT_EQ(8u, cam->tvFormatsTried.size());

  struct Read {
    long format;
    int result, standard;
  } reads[] = {{AnalogVideo_NTSC_M_J, 1, 2}, {AnalogVideo_PAL_D, 1, 1}, {AnalogVideo_SECAM_K, 1, 3},
               {AnalogVideo_PAL_N_COMBO, 0, 0}};
  for (const Read& r : reads) {
    cam->currentTvFormat = r.format;
    int standard = -1;
    EXPECT_EQ(r.result, driver->GetVideoStandard(&standard)) << r.format;
    EXPECT_EQ(r.standard, standard) << r.format;
  }
}

}  // namespace

namespace {

TEST_F(CaptureControls, PropertyDialogsWithoutPages) {
  CVideoCaptureWin idle(2);
  EXPECT_EQ(0, idle.ShowPropertyPage(nullptr));
  EXPECT_EQ(0, idle.ShowCapturePinDialog(nullptr));
  Start(L"Pages", [](fakecap::DeviceConfig&) {});
  // The camera has no property pages: nothing is shown, and the answer is still 1.
  EXPECT_EQ(1, driver->ShowPropertyPage(nullptr));
  driver->ShowCrossBar(nullptr);
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::ShowCrossBar stmid[2] Find IAMCrossbar interface failed!\n"));
}

}  // namespace
