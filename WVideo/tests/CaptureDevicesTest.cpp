// Device enumeration into the table and binding by table number, with registered cameras.
#include "WVideo/DSCaptureCommon.h"
#include "WVideo/VideoDevResMgr.h"
#include "WVideo/tests/CaptureFixture.h"

using namespace capturetest;
using WVideo::CVideoCaptureWin;

namespace {

class CaptureDevices : public CaptureDeviceTest {};

TEST_F(CaptureDevices, EnumeratedCamerasTakeRecordsWithTheirTexts) {
  ASSERT_TRUE(AddCamera(L"Enum One", {{320, 240, kYUY2, 16, GUID_NULL}}));
  ASSERT_TRUE(AddCamera(L"Enum Two", {{320, 240, kYUY2, 16, GUID_NULL}}, false));
  int one = Enumerate(L"Enum One");
  int two = Enumerate(L"Enum Two");
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  EXPECT_NE(one, two);
  VideoDeviceInfo all[64];
  int n = CVideoCaptureWin::GetDevicesInfo(all, 64);
  EXPECT_EQ(n, CVideoCaptureWin::GetDevicesCount());
  std::wstring pid = std::to_wstring(GetCurrentProcessId());
  for (int i = 0; i < n; ++i) {
    if ((int)all[i].deviceIndex == one) {
      EXPECT_EQ(L"\\\\?\\fake#Enum One " + pid, std::wstring(all[i].devicePath));
    }
    // Without a path the friendly name stands in for it.
    if ((int)all[i].deviceIndex == two) {
      EXPECT_EQ(L"Enum Two " + pid, std::wstring(all[i].devicePath));
    }
    EXPECT_EQ(0u, all[i].userValue1 | all[i].userValue2 | all[i].userValue3);
  }
  EXPECT_GE(LogLines::Count("ERR:CVideoCaptureWin::SetLocalDevicesInfo get DevicePath failed!\n"), 1);
  {
    auto& log = LogLines::Get();
    std::lock_guard<std::mutex> hold(log.lock);
    for (size_t i = 0; i < log.lines.size(); ++i) {
      if (log.lines[i].find("CVideoCaptureWin::") != std::string::npos) {
        EXPECT_EQ("..\\..\\..\\..\\Orlund\\WVideo\\DSCapture", log.sources[i]);
      }
    }
  }
  wchar_t name[64];
  EXPECT_EQ(0, CVideoCaptureWin::GetDevicesName(two, name, 64));
  EXPECT_EQ(L"Enum Two " + pid, std::wstring(name));
  // The pathless camera is found again through its name and opens.
  FrameSink sink;
  CVideoCaptureWin driver(8);
  VideoCapParam req = Request(two, 320, 240);
  EXPECT_EQ(1, driver.StartCapture(&req, &sink));
  EXPECT_TRUE(sink.WaitFrames(1));
}

TEST_F(CaptureDevices, UnpluggedCameraIsReleasedAndKeepsItsNumber) {
  auto cam = AddCamera(L"Plug", {{320, 240, kYUY2, 16, GUID_NULL}});
  int first = Enumerate(L"Plug");
  ASSERT_GE(first, 0);
  registry.Clear();
  EXPECT_EQ(-1, Enumerate(L"Plug"));
  FrameSink sink;
  {
    CVideoCaptureWin driver(8);
    VideoCapParam req = Request(first, 320, 240);
    EXPECT_EQ(0, driver.StartCapture(&req, &sink));
  }
  ASSERT_TRUE(AddCamera(L"Plug", {{320, 240, kYUY2, 16, GUID_NULL}}));
  EXPECT_EQ(first, Enumerate(L"Plug"));
}

TEST_F(CaptureDevices, StaticFunctionsCheckTheirArguments) {
  ASSERT_TRUE(AddCamera(L"Late", {{320, 240, kYUY2, 16, GUID_NULL}}));
  EXPECT_EQ(1, CVideoCaptureWin::InitDevicesInfo());  // the table exists: no enumeration
  EXPECT_EQ(0, CVideoCaptureWin::GetDevicesCount());
  EXPECT_EQ(0, CVideoCaptureWin::UpdateDevicesInfo());
  wchar_t name[8];
  EXPECT_EQ(-1, CVideoCaptureWin::GetDevicesName(0, nullptr, 8));
  EXPECT_EQ(-1, CVideoCaptureWin::GetDevicesName(0, name, 0));
  EXPECT_EQ(2, LogLines::Count("ERR:CVideoCaptureWin::GetDevicesName Args["));
  EXPECT_EQ(-1, CVideoCaptureWin::GetDevicesName(0, name, -5));
  EXPECT_EQ(0, CVideoCaptureWin::AddDevicesInfo(nullptr));
  EXPECT_EQ(0, CVideoCaptureWin::DelDevicesInfo(nullptr));
  EXPECT_EQ(0, CVideoCaptureWin::GetDevicesInfo(nullptr, 4));
  EXPECT_EQ(0, CVideoCaptureWin::MatchDevicesInfo(0, nullptr, 0));
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::MatchDevicesInfo Fail!\n"));

  // A caller-added device survives enumeration; a limit of 0 refuses every add.
  VideoDeviceInfo mine = {};
  wcscpy(mine.devicePath, L"net#1");
  mine.userValue2 = 1;
  ASSERT_EQ(1, CVideoCaptureWin::AddDevicesInfo(&mine));
  CVideoCaptureWin::UpdateDevicesInfo();
  EXPECT_EQ(1, CVideoCaptureWin::MatchDevicesInfo((int)mine.deviceIndex, L"net#1", 5));
  EXPECT_EQ(1, CVideoCaptureWin::DelDevicesInfo(&mine));
  EXPECT_EQ(0, CVideoCaptureWin::MatchDevicesInfo((int)mine.deviceIndex, L"net#1", 5));
  EXPECT_EQ(1, CVideoCaptureWin::SetMaxNumVideoCapDevices(0));
  EXPECT_EQ(0, CVideoCaptureWin::AddDevicesInfo(&mine));
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoCaptureWin::AddDevicesInfo Fail!\n"));
  EXPECT_EQ(0, CVideoCaptureWin::SetMaxNumVideoCapDevices(65));
  EXPECT_EQ(1, CVideoCaptureWin::SetMaxNumVideoCapDevices(6));
}

// More devices than the scratch holds: the 65th is passed over, the others recorded.
TEST_F(CaptureDevices, SixtyFifthCameraIsNotRecorded) {
  for (int i = 0; i < 65; ++i)
    ASSERT_TRUE(AddCamera(L"Many " + std::to_wstring(i), {{160, 120, kYUY2, 16, GUID_NULL}})) << i;
  CVideoCaptureWin::UpdateDevicesInfo();
  EXPECT_EQ(64, CVideoCaptureWin::GetDevicesCount());
  VideoDeviceInfo all[64];
  EXPECT_EQ(64, CVideoCaptureWin::GetDevicesInfo(all, 64));
}

// A property bag whose reads succeed or fail by name, leaving the variant untouched on failure
// as the platform's bag does.
class TextBag : public IPropertyBag {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IPropertyBag) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
    if (wcscmp(name, L"FriendlyName") != 0) return E_INVALIDARG;
    v->vt = VT_BSTR;
    v->bstrVal = SysAllocString(L"Bag Camera");
    return S_OK;
  }
  STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
};

// After a failed read the variant holds nothing, so clearing it frees no string a second time
// (the text read before was freed once, by the read that followed it).
TEST(CaptureDeviceText, FailedReadLeavesNothingToFree) {
  TextBag bag;
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(S_OK, WVideo::ReadBagText(&bag, L"FriendlyName", &v));
  ASSERT_EQ(VT_BSTR, v.vt);
  EXPECT_STREQ(L"Bag Camera", v.bstrVal);
  EXPECT_NE(S_OK, WVideo::ReadBagText(&bag, L"Description", &v));
  EXPECT_EQ(VT_EMPTY, v.vt);
  // A fresh variant whose text field was never set: a failed first read leaves it empty too.
  VARIANT fresh;
  VariantInit(&fresh);
  EXPECT_NE(S_OK, WVideo::ReadBagText(&bag, L"DevicePath", &fresh));
  EXPECT_EQ(VT_EMPTY, fresh.vt);
  EXPECT_EQ(S_OK, WVideo::ReadBagText(&bag, L"FriendlyName", &fresh));
  EXPECT_EQ(S_OK, VariantClear(&fresh));
  EXPECT_EQ(S_OK, VariantClear(&v));
}

}  // namespace
