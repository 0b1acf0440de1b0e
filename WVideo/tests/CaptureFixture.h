// Shared setup of the capture tests that need a registered camera: COM in this thread, the
// fake devices (one test process at a time), the library's log lines and a frame sink.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "WVideo/DSCapture.h"
#include "WVideo/tests/CaptureTestLog.h"
#include "WVideo/tests/fakesource/FakeCaptureDevice.h"

namespace capturetest {

const DWORD kYUY2 = 0x32595559;
const DWORD kMJPG = 0x47504A4D;
const DWORD kI420 = 0x30323449;

class FrameSink : public WVideo::CVideoDataCallback {
 public:
  FrameSink() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~FrameSink() override { CloseHandle(m_event); }
  void OnVideoData(double time, BYTE* data, int length) override {
    // One streaming thread at a time: the extremes need no compare-and-swap.
    if (length < minLength) minLength = length;
    if (length > maxLength) maxLength = length;
    lastLength = length;
    lastTime = time;
    lastFirstByte = data && length > 0 ? data[0] : -1;
    if (++frames >= wanted) SetEvent(m_event);
  }
  // Waits (generously) until n frames in all have arrived.
  bool WaitFrames(int n, DWORD timeoutMs = 20000) {
    wanted = n;
    if (frames >= n) return true;
    ResetEvent(m_event);
    if (frames >= n) return true;
    return WaitForSingleObject(m_event, timeoutMs) == WAIT_OBJECT_0 || frames >= n;
  }
  std::atomic<int> frames{0};
  std::atomic<int> wanted{1 << 30};
  std::atomic<int> lastLength{0};
  std::atomic<int> minLength{0x7FFFFFFF};
  std::atomic<int> maxLength{0};
  std::atomic<int> lastFirstByte{-1};
  double lastTime = -1;

 private:
  HANDLE m_event;
};

class CaptureDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    LogLines::Install();
    ASSERT_TRUE(registry.Lock());
    WVideo::CVideoCaptureWin::InitDevicesInfo();
    WVideo::CVideoCaptureWin::ClearDevicesInfo();
    // Room for every camera a test registers, whatever else the prefix holds.
    WVideo::CVideoCaptureWin::SetMaxNumVideoCapDevices(64);
  }
  void TearDown() override {
    registry.Clear();
    CoUninitialize();
  }
  // Registers a camera under a name unique to this process.
  std::shared_ptr<fakecap::DeviceConfig> AddCamera(const std::wstring& name, std::vector<fakecap::Capability> caps,
                                                    bool withPath = true) {
    std::wstring unique = name + L" " + std::to_wstring(GetCurrentProcessId());
    return registry.Add(unique, withPath ? L"\\\\?\\fake#" + unique : L"", std::move(caps));
  }
  // Registers a camera and enumerates it: its table number, -1 when it was not found.
  int AddEnumerated(const std::wstring& name, std::vector<fakecap::Capability> caps,
                    std::shared_ptr<fakecap::DeviceConfig>* config) {
    *config = AddCamera(name, std::move(caps));
    return *config ? Enumerate(name) : -1;
  }
  // Enumerates and answers the table number of the camera registered under name.
  int Enumerate(const std::wstring& name) {
    WVideo::CVideoCaptureWin::UpdateDevicesInfo();
    std::wstring unique = name + L" " + std::to_wstring(GetCurrentProcessId());
    VideoDeviceInfo all[64];
    int n = WVideo::CVideoCaptureWin::GetDevicesInfo(all, 64);
    for (int i = 0; i < n; ++i)
      if (unique == all[i].friendlyName) return (int)all[i].deviceIndex;
    return -1;
  }
  static VideoCapParam Request(int device, int w, int h, int rate = 30) {
    VideoCapParam p = {};
    p.deviceIndex = device;
    p.width = w;
    p.height = h;
    p.frameRate = rate;
    return p;
  }
  fakecap::DeviceRegistry registry;
};

}  // namespace capturetest
