#include <gtest/gtest.h>

#include <vector>

#include "hostapp/FrameRecorder.h"
#include "hostapp/HostOptions.h"

namespace HostApp {
namespace {

bool Parse(std::vector<const wchar_t*> args, HostOptions* o, std::string* error) {
  std::vector<wchar_t*> argv;
  for (const wchar_t* a : args) argv.push_back(const_cast<wchar_t*>(a));
  return ParseHostOptions(int(argv.size()), argv.data(), o, error);
}

TEST(HostOptions, AcceptsTheFullCommandLine) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(Parse({L"--module", L"m.dll", L"--config", L"c.xml", L"--format", L"RGB24", L"--fps",
                     L"10", L"--frames", L"7", L"--out", L"o.raw", L"--snapshot", L"s.bmp",
                     L"--bind", L"127.0.0.1"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.module, L"m.dll");
  EXPECT_EQ(o.fourcc, 0u);
  EXPECT_EQ(o.bitCount, 24u);
  EXPECT_EQ(o.fps, 10u);
  EXPECT_EQ(o.frames, 7u);
  EXPECT_EQ(o.bind, "127.0.0.1");
}

TEST(HostOptions, RefusesBadInputWithAMessage) {
  const std::vector<std::vector<const wchar_t*>> bad = {
      {L"--config", L"c.xml"},                                               // no module
      {L"--module", L"m.dll", L"--config", L"c", L"--format", L"NV12"},      // unknown format
      {L"--module", L"m.dll", L"--config", L"c", L"--fps", L"0"},
      {L"--module", L"m.dll", L"--config", L"c", L"--fps", L"-3"},
      {L"--module", L"m.dll", L"--config", L"c", L"--seconds", L"2", L"--frames", L"3"},
      {L"--module", L"m.dll", L"--config", L"c", L"--seconds", L"x"},
      {L"--module", L"m.dll", L"--config"},                                  // value missing
      {L"--module", L"m.dll", L"--config", L"c", L"--colour", L"red"},
  };
  for (const auto& args : bad) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, &o, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(FrameRecorder, EachNewFrameSizeGetsTheNextFileName) {
  EXPECT_EQ(FrameRecorder::OutputPath(L"C:\\d\\demo.y4m", 1), L"C:\\d\\demo.y4m");
  EXPECT_EQ(FrameRecorder::OutputPath(L"C:\\d\\demo.y4m", 2), L"C:\\d\\demo-2.y4m");
  EXPECT_EQ(FrameRecorder::OutputPath(L"C:\\d.x\\demo", 3), L"C:\\d.x\\demo-3");
  EXPECT_EQ(FrameRecorder::OutputPath(L"/tmp/.hidden", 2), L"/tmp/.hidden-2");
}

TEST(FrameRecorder, SnapshotReadsPlainRgbBottomUp) {
  // 2x2 RGB24, bottom-up: the first row in memory is the picture's bottom row.
  const uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  TessarynVideoFormat f = {28, 0, 15, 2, 2, 24, 12};
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(FrameRecorder::ToBgra(f, rgb, sizeof rgb, &bgra));
  const std::vector<uint8_t> expected = {7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255};
  EXPECT_EQ(bgra, expected);
  EXPECT_FALSE(FrameRecorder::ToBgra(f, rgb, 11, &bgra)) << "short frame";
  f.dwFourCC = 0x3231564E;  // NV12 is not a host format
  EXPECT_FALSE(FrameRecorder::ToBgra(f, rgb, sizeof rgb, &bgra));
}

}  // namespace
}  // namespace HostApp
