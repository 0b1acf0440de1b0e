#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "WVideo/VideoCode/HWAccController.h"
#include "WVideo/VideoCode/VideoCoder.h"
#include "WVideo/WVideo.h"
#include "WVideo/tests/FakeHost.h"
#include "testhost/ConfigCenter.h"

using videotest::FakeHost;

namespace {

std::vector<std::string> g_lines;
std::vector<std::string> g_otherLines;
void Sink(std::vector<std::string>& into, const char* format, va_list args) {
  char text[512];
  vsnprintf(text, sizeof text, format, args);
  into.push_back(text);
}
void CaptureSink(const char*, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Sink(g_lines, format, args);
  va_end(args);
}
void OtherSink(const char*, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Sink(g_otherLines, format, args);
  va_end(args);
}
bool Logged(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l == text) return true;
  return false;
}

class WVideoApi : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    g_otherLines.clear();
    decoders = g_HWAccController.GetMaxHWAccDecoder();
    encoders = g_HWAccController.GetMaxHWAccEncoder();
  }
  void TearDown() override {
    WVideo_Release();
    g_HWAccController.SetMaxHWAccDecoder(static_cast<int>(decoders));
    g_HWAccController.SetMaxHWAccEncoder(static_cast<int>(encoders));
    WVideo::SetLogSink(nullptr);
  }
  uint32_t decoders = 0, encoders = 0;
  testhost::ConfigCenter center;  // outlives the release in TearDown
};

}  // namespace

TEST_F(WVideoApi, InitialiseOnceWithoutAHost) {
  EXPECT_EQ(WVideo_Initialize(nullptr, &CaptureSink, nullptr), 1);
  EXPECT_EQ(WVideo::IsLibraryInitialized(), 1);
  EXPECT_EQ(g_HWAccController.GetMaxHWAccDecoder(), decoders);
  EXPECT_EQ(g_HWAccController.GetMaxHWAccEncoder(), encoders);
  EXPECT_TRUE(Logged(g_lines, "Initialized video,Module = 0.\n"));

  // Already initialised: 0, nothing queried, but the new sink takes over.
  FakeHost host(&center);
  EXPECT_EQ(WVideo_Initialize(nullptr, &OtherSink, &host), 0);
  EXPECT_EQ(host.queries, 0);
  EXPECT_EQ(WVideo::GetLogSink(), &OtherSink);
  EXPECT_EQ(WVideo_Initialize(nullptr, nullptr, nullptr), 0);  // a null sink keeps it
  EXPECT_EQ(WVideo::GetLogSink(), &OtherSink);

  WVideo_Release();
  EXPECT_TRUE(Logged(g_otherLines, "Release video.\n"));
  EXPECT_EQ(WVideo::GetLogSink(), &OtherSink);  // the sink outlives release
  EXPECT_EQ(WVideo::IsLibraryInitialized(), 0);
}

TEST_F(WVideoApi, HostWithoutConfigCenterStillInitialises) {
  FakeHost host(nullptr);
  EXPECT_EQ(WVideo_Initialize(nullptr, &CaptureSink, &host), 1);
  EXPECT_EQ(host.queries, 1);
  EXPECT_TRUE(Logged(g_lines, "WVideo_Initialize QueryInterface ConfigCenter Component failed.\n"));
  EXPECT_EQ(WVideo::GetLibraryConfigCenter(), nullptr);
  EXPECT_EQ(g_HWAccController.GetConfigCenter(), nullptr);
}

TEST_F(WVideoApi, ConfigCenterGivesTheHardwareLimitsAndIsReleased) {
  center.SetValue(CONFIG_KEY_GPU_DEC_NUM, 3);
  center.SetValue(CONFIG_KEY_GPU_ENC_NUM, 2);
  FakeHost host(&center);
  ULONG before = center.RefCount();

  EXPECT_EQ(WVideo_Initialize(nullptr, &CaptureSink, &host), 1);
  EXPECT_EQ(center.RefCount(), before + 1);
  EXPECT_EQ(WVideo::GetLibraryConfigCenter(), &center);
  EXPECT_EQ(g_HWAccController.GetConfigCenter(), &center);
  EXPECT_TRUE(Logged(g_lines, "WVideo_Initialize:: From ConfigCenter video HW decoder enabled routines=3.\n"));
  EXPECT_TRUE(Logged(g_lines, "WVideo_Initialize:: From ConfigCenter video HW encoder enabled routines=2.\n"));
  EXPECT_EQ(g_HWAccController.GetMaxHWAccDecoder(), 3u);
  EXPECT_EQ(g_HWAccController.GetMaxHWAccEncoder(), 2u);

  WVideo_Release();
  EXPECT_EQ(center.RefCount(), before);
  EXPECT_EQ(WVideo::GetLibraryConfigCenter(), nullptr);
  EXPECT_EQ(g_HWAccController.GetConfigCenter(), nullptr);
}

TEST_F(WVideoApi, MissingKeysLeaveTheLimitsAlone) {
  center.SetValue(CONFIG_KEY_GPU_ENC_NUM, 1);
  FakeHost host(&center);
  EXPECT_EQ(WVideo_Initialize(nullptr, &CaptureSink, &host), 1);
  EXPECT_EQ(g_HWAccController.GetMaxHWAccDecoder(), decoders);
  EXPECT_EQ(g_HWAccController.GetMaxHWAccEncoder(), 1u);
  for (const auto& l : g_lines) EXPECT_EQ(l.find("decoder enabled"), std::string::npos) << l;
}

TEST_F(WVideoApi, ReleaseBeforeInitialiseThenInitialise) {
  WVideo::SetLogSink(&CaptureSink);
  WVideo_Release();
  EXPECT_TRUE(Logged(g_lines, "Release video.\n"));
  EXPECT_EQ(WVideo_Initialize(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(WVideo_Initialize(nullptr, nullptr, nullptr), 0);
  WVideo_Release();
  EXPECT_EQ(WVideo_Initialize(nullptr, nullptr, nullptr), 1);  // every step runs again
}

TEST_F(WVideoApi, CodecListAndHardwareLimitsForward) {
  EXPECT_EQ(WVideo_GetCodecCount(), 7);
  wchar_t name[64] = {};
  uint32_t id = 0;
  int n = WVideo_GetCodecInfo(2, name, 64, &id);
  EXPECT_EQ(n, static_cast<int>(wcslen(name)));
  EXPECT_EQ(id, 3u);
  EXPECT_STREQ(name, L"H264 Codec");
  EXPECT_EQ(WVideo_GetCodecInfo(7, name, 64, &id), 0);

  EXPECT_EQ(WVideo_SetMaxHWAccEncoder(4), 4);
  EXPECT_EQ(g_HWAccController.GetMaxHWAccEncoder(), 4u);
  EXPECT_EQ(WVideo_SetMaxHWAccDecoder(5), 5);
  EXPECT_EQ(g_HWAccController.GetMaxHWAccDecoder(), 5u);
}

TEST_F(WVideoApi, DeviceFunctionsWithoutCameras) {
  EXPECT_EQ(WVideo_GetDevicesInfo(nullptr, 4), 0);
  EXPECT_EQ(WVideo_AddDevicesInfo(nullptr), 0);
  EXPECT_EQ(WVideo_DelDevicesInfo(nullptr), 0);
  EXPECT_EQ(WVideo_GetDevicesName(0, nullptr, 0), -1);
  EXPECT_EQ(WVideo_InitDevicesInfo(), 1);
  EXPECT_EQ(WVideo_UpdateDevicesInfo(), 0);
  EXPECT_EQ(WVideo_ClearDevicesInfo(), 1);
  EXPECT_EQ(WVideo_GetDevicesCount(), 0);
}

TEST_F(WVideoApi, EncodeProcessorHandles) {
  void* h = WVideo_EncProcessor_Create();
  ASSERT_NE(h, nullptr);
  void* h2 = WVideo_EncProcessor_Create2();
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(WVideo_EncProcessor_Open(h, nullptr, nullptr), 0);
  EXPECT_EQ(WVideo_EncProcessor_Process(h, nullptr), 0);
  WVideo_EncProcessor_Destroy(h);
  WVideo_EncProcessor_Destroy(h2);

  BITMAPINFOHEADER fmt{};
  VideoEncParam enc{};
  VideoCodecFrame frame{};
  EXPECT_EQ(WVideo_EncProcessor_Open(nullptr, &fmt, &enc), 0);
  EXPECT_EQ(WVideo_EncProcessor_Process(nullptr, &frame), 0);
  WVideo_EncProcessor_Destroy(nullptr);
}

// Release while hardware codecs are still open: their claims go back to the host before the
// library lets go of the configuration centre, and their late stops give back nothing more,
// also not after the library has been initialised again.
TEST_F(WVideoApi, ReleaseGivesBackTheClaimsStillHeld) {
  // The modules stay loaded for the late stops: the test holds them too.
  HMODULE intel = LoadLibraryW(L"Dunmarsh.dll");
  HMODULE nmc = LoadLibraryW(L"Ambrisol.dll");
  ASSERT_TRUE(intel && nmc);
  center.SetValue(CONFIG_KEY_GPU_ENC_NUM, 2);
  center.SetValue(CONFIG_KEY_GPU_DEC_NUM, 1);
  FakeHost host(&center);
  ASSERT_EQ(WVideo_Initialize(GetModuleHandleW(nullptr), &CaptureSink, &host), 1);
  VideoEncParam params{};
  params.codecId = 3;
  BITMAPINFOHEADER format{};
  format.biSize = sizeof format;
  format.biWidth = 320;
  format.biHeight = 240;
  VideoCodecHandle enc = VIDEO_Encode_StartCompressAuto(&params, &format);
  VideoCodecHandle dec = VIDEO_Decode_StartDecompressEx(3, 1, nullptr);
  ASSERT_EQ(VIDEO_GetCodecInfoValue(enc), 203u);  // the hardware encoder
  ASSERT_EQ(VIDEO_GetCodecInfoValue(dec), 503u);  // the hardware decoder
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 1);
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_DEC_NUM), 1);

  WVideo_Release();
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 0);
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_DEC_NUM), 0);

  ASSERT_EQ(WVideo_Initialize(GetModuleHandleW(nullptr), &CaptureSink, &host), 1);
  VideoCodecHandle fresh = VIDEO_Encode_StartCompressAuto(&params, &format);
  ASSERT_EQ(VIDEO_GetCodecInfoValue(fresh), 203u);
  VIDEO_Encode_StopCompress(&enc);
  VIDEO_Decode_StopDecompress(&dec);
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 1);  // the fresh codec's claim
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_DEC_NUM), 0);
  VIDEO_Encode_StopCompress(&fresh);
  EXPECT_EQ(center.Count(CONFIG_KEY_GPU_ENC_NUM), 0);
  FreeLibrary(nmc);
  FreeLibrary(intel);
}
