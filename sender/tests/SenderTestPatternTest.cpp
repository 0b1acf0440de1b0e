#include "sender/TestPattern.h"

#include <gtest/gtest.h>
#include <libyuv.h>

#include <vector>

namespace {

using sender::PixelFormat;
using sender::TestPattern;

// Converts a pattern frame to I420 with libyuv, the way a receiver serving I420 would.
std::vector<uint8_t> ToI420(PixelFormat f, int w, int h, const std::vector<uint8_t>& src) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* y = out.data();
  uint8_t* u = y + w * h;
  uint8_t* v = u + (w / 2) * (h / 2);
  const uint8_t* s = src.data();
  switch (f) {
    case PixelFormat::I420:
      return src;
    case PixelFormat::YV12:
      libyuv::I420Copy(s, w, s + w * h + (w / 2) * (h / 2), w / 2, s + w * h, w / 2, y, w, u, w / 2, v, w / 2, w, h);
      break;
    case PixelFormat::YUY2:
      libyuv::YUY2ToI420(s, w * 2, y, w, u, w / 2, v, w / 2, w, h);
      break;
    case PixelFormat::UYVY:
      libyuv::UYVYToI420(s, w * 2, y, w, u, w / 2, v, w / 2, w, h);
      break;
    case PixelFormat::RGB24:  // bottom-up: negative height
      libyuv::RGB24ToI420(s, w * 3, y, w, u, w / 2, v, w / 2, w, -h);
      break;
    case PixelFormat::RGB32:
      libyuv::ARGBToI420(s, w * 4, y, w, u, w / 2, v, w / 2, w, -h);
      break;
  }
  return out;
}

TEST(SenderTestPattern, FrameNumberReadsBackInEveryFormatAndAfterConversionToI420) {
  const PixelFormat formats[] = {PixelFormat::I420, PixelFormat::YV12, PixelFormat::YUY2,
                                 PixelFormat::UYVY, PixelFormat::RGB24, PixelFormat::RGB32};
  struct Size {
    uint32_t w, h;
  };
  for (Size size : {Size{32, 12}, Size{176, 144}, Size{640, 480}, Size{1920, 1080}}) {
    for (PixelFormat f : formats) {
      SCOPED_TRACE(std::string(sender::Describe(f).name) + " " + std::to_string(size.w) + "x" + std::to_string(size.h));
      std::vector<uint8_t> frame(static_cast<size_t>(sender::FrameBytes(f, size.w, size.h)));
      for (uint32_t n : {0u, 1u, 77u, 0xABCDEFu, 0x1000000u + 5}) {
        ASSERT_TRUE(TestPattern::Render(f, size.w, size.h, n, frame.data()));
        EXPECT_EQ(static_cast<int64_t>(n & TestPattern::kNumberMask), TestPattern::ReadNumber(f, size.w, size.h, frame.data()));
        EXPECT_EQ(static_cast<int64_t>(n & TestPattern::kNumberMask),
                  TestPattern::ReadNumber(PixelFormat::I420, size.w, size.h, ToI420(f, size.w, size.h, frame).data()));
      }
    }
  }
}

TEST(SenderTestPattern, ATornOrForeignFrameReadsAsNoNumber) {
  const uint32_t w = 320, h = 240;
  for (PixelFormat f : {PixelFormat::I420, PixelFormat::RGB32}) {
    size_t bytes = static_cast<size_t>(sender::FrameBytes(f, w, h));
    std::vector<uint8_t> a(bytes), b(bytes);
    TestPattern::Render(f, w, h, 41, a.data());
    TestPattern::Render(f, w, h, 42, b.data());
    // The first half of the rows (in memory) from one frame, the rest from the next.
    std::vector<uint8_t> torn(a.begin(), a.begin() + bytes / 2);
    torn.insert(torn.end(), b.begin() + bytes / 2, b.end());
    EXPECT_EQ(-1, TestPattern::ReadNumber(f, w, h, torn.data()));
    std::vector<uint8_t> grey(bytes, 128);
    EXPECT_EQ(-1, TestPattern::ReadNumber(f, w, h, grey.data()));
    std::vector<uint8_t> black(bytes, 0);
    EXPECT_EQ(-1, TestPattern::ReadNumber(f, w, h, black.data())) << "all-zero frame fails its check";
  }
}

TEST(SenderTestPattern, MovesFromFrameToFrameAndRefusesSizesItCannotHold) {
  const uint32_t w = 160, h = 120;
  std::vector<uint8_t> a(w * h * 3 / 2), b(a.size()), again(a.size());
  TestPattern::Render(PixelFormat::I420, w, h, 5, a.data());
  TestPattern::Render(PixelFormat::I420, w, h, 6, b.data());
  TestPattern::Render(PixelFormat::I420, w, h, 5, again.data());
  EXPECT_EQ(a, again) << "deterministic";
  size_t differing = 0;
  for (size_t i = w * 40; i < w * 80; ++i) differing += a[i] != b[i];
  EXPECT_GT(differing, static_cast<size_t>(w * 40 / 2)) << "the middle of the picture moves";

  std::vector<uint8_t> big(64 * 64 * 4);
  EXPECT_FALSE(TestPattern::Render(PixelFormat::I420, 30, 64, 0, big.data())) << "too narrow";
  EXPECT_FALSE(TestPattern::Render(PixelFormat::I420, 64, 17, 0, big.data())) << "odd height for 4:2:0";
  EXPECT_FALSE(TestPattern::Render(PixelFormat::RGB32, 64, 8, 0, big.data())) << "no room for both bands";
}

}  // namespace
