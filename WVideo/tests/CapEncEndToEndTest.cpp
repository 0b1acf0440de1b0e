// A whole stream through the library's flat interface: a fake camera, the DirectShow driver,
// the processing and encoder threads and the fake codec modules beside the test program.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "WVideo/WVideo.h"
#include "WVideo/tests/CaptureFixture.h"
#include "WVideo/tests/TestBitmapFormat.h"

namespace {

// Gathers what the two callbacks report. The vectors are guarded by m, while the processed values
// are atomics and need no lock.
struct Encoded {
  std::mutex m;
  std::vector<uint32_t> word0;
  std::vector<uint32_t> lengths;
  std::atomic<int> processed{0};
  std::atomic<DWORD> processedFourcc{0};
  std::atomic<LONG> processedWidth{0};
};

void OnEncoded(void* user, const uint8_t* data, uint32_t length, uint32_t) {
  Encoded* e = static_cast<Encoded*>(user);
  VideoFrameHeader header;
  // Copying the header out means data need not be aligned for the structure.
  memcpy(&header, data, sizeof header);
  std::lock_guard<std::mutex> hold(e->m);
  e->word0.push_back(header.word0);
  e->lengths.push_back(length);
}

void OnProcessed(void* user, const BITMAPINFOHEADER* format, const uint8_t*, uint32_t) {
  Encoded* e = static_cast<Encoded*>(user);
  e->processedFourcc = format->biCompression;
  e->processedWidth = format->biWidth;
  // Raised last, so a reader that sees a count above zero also sees a format already stored.
  ++e->processed;
}

class CapEncEndToEnd : public capturetest::CaptureDeviceTest {
 protected:
  // The fixture is set up before the library and torn down after it, so the library is released
  // while the fake devices still stand.
  void SetUp() override {
    CaptureDeviceTest::SetUp();
    ASSERT_EQ(WVideo_Initialize(GetModuleHandleW(nullptr), nullptr, nullptr), 1);
  }
  void TearDown() override {
    WVideo_Release();
    CaptureDeviceTest::TearDown();
  }
};

}  // namespace

TEST_F(CapEncEndToEnd, CameraFramesAreConvertedEncodedAndHeaded) {
  auto cam = AddCamera(L"Stream Cam", {{320, 240, capturetest::kYUY2, 16, GUID_NULL}});
  ASSERT_TRUE(cam);
  int index = Enumerate(L"Stream Cam");
  ASSERT_GE(index, 0);

  VideoCapEncParam p = videotest::CapEncParam(index, 320, 240, 15, 300000, 30);

  Encoded encoded;
  void* h = WVideo_CapEnc_Create(5, &p, &encoded, &OnEncoded);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WVideo_CapEnc_SetDataCallback(h, &encoded, &OnProcessed), 1);
  WVideo_CapEnc_SetEncodeEnable(h, 1);

  bool enough = false;
  // Waits at most 200 x 100 ms, or 20 seconds, for three frames. The lock is taken after the sleep
  // and dropped each turn, so the encoder callback can get in.
  for (int i = 0; i < 200 && !enough; ++i) {
    Sleep(100);
    std::lock_guard<std::mutex> hold(encoded.m);
    enough = encoded.word0.size() >= 3;
  }
  EXPECT_TRUE(enough);
  EXPECT_GT(encoded.processed.load(), 0);
  EXPECT_EQ(encoded.processedFourcc.load(), capturetest::kI420);  // YUY2 converted
  EXPECT_EQ(encoded.processedWidth.load(), 320);

  VideoCapEncParam out{};
  EXPECT_EQ(WVideo_CapEnc_GetParam(h, &out), 1);
  EXPECT_EQ(out.enc.bitrate, 150000);  // the scaler's maximum for 320 x 240 at 15

  WVideo_CapEnc_Destroy(&h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(cam->filtersAlive, 0);

  std::lock_guard<std::mutex> hold(encoded.m);
  ASSERT_FALSE(encoded.word0.empty());
  // The size is packed in units of 8 pixels: width in bits 8 to 19, height from bit 20 up. For 320
  // x 240 the checked fields add up to 30 << 20 | 40 << 8 | 1 << 5 | 3, or 0x01E02823.
  uint32_t w0 = encoded.word0[0];
  EXPECT_EQ(w0 & 0xF, 3u);            // the H.264 codec
  EXPECT_EQ((w0 >> 5) & 1, 1u);
  EXPECT_EQ((w0 >> 8) & 0xFFF, 40u);  // 320 / 8
  EXPECT_EQ(w0 >> 20, 30u);           // 240 / 8
  EXPECT_GT(encoded.lengths[0], 8u);
}
