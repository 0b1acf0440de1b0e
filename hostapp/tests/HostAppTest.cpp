#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScreenPlugin/tests/ConfigTestFiles.h"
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

// Frames of one size delivered `intervalMs` apart, with the host's format naming 10 fps.
void Deliver(FrameRecorder* recorder, uint32_t width, uint32_t count, uint32_t firstStamp,
             uint32_t intervalMs) {
  const uint32_t size = width * 2 * 3 / 2;
  TessarynVideoFormat format = {28, 0x30323449, 10, width, 2, 12, size};
  std::vector<uint8_t> data(size);
  for (uint32_t n = 0; n < count; ++n) {
    data.assign(size, static_cast<uint8_t>(n));
    TessarynFrame frame = {32, 2, &format, 28, firstStamp + n * intervalMs, 0, 0, data.data(), size};
    recorder->OnFrame(&frame);
  }
}

TEST(FrameRecorder, EachFileHeaderNamesTheRateItsFramesCameAt) {
  configtest::ScratchFolder folder;
  const std::wstring out = folder.File(L"rec.y4m");
  {
    FrameRecorder recorder(out, 0);
    Deliver(&recorder, 4, 6, 0xFFFFFF00u, 200);  // NO SIGNAL's 5 fps, the clock wrapping
    Deliver(&recorder, 8, 4, 5000, 100);         // a sender at the host's 10 fps
    Deliver(&recorder, 2, 1, 9000, 0);           // one frame: no interval to measure
  }
  const struct {
    const wchar_t* name;
    uint32_t width, frames;
    const char* header;
  } files[] = {
      {L"rec.y4m", 4, 6, "YUV4MPEG2 W4 H2 F5:1 Ip A1:1 C420jpeg XPAD="},
      {L"rec-2.y4m", 8, 4, "YUV4MPEG2 W8 H2 F10:1 Ip A1:1 C420jpeg XPAD="},
      {L"rec-3.y4m", 2, 1, "YUV4MPEG2 W2 H2 F10:1 Ip A1:1 C420jpeg XPAD="},
  };
  for (const auto& f : files) {
    std::string bytes;
    ASSERT_TRUE(configtest::ReadFileBytes(folder.File(f.name), &bytes));
    const size_t eol = bytes.find('\n');
    ASSERT_NE(eol, std::string::npos);
    EXPECT_EQ(bytes.compare(0, strlen(f.header), f.header), 0) << bytes.substr(0, eol);
    const size_t frameBytes = f.width * 3;
    ASSERT_EQ(bytes.size(), eol + 1 + f.frames * (6 + frameBytes)) << "frames kept whole";
    for (uint32_t n = 0; n < f.frames; ++n) {
      const size_t at = eol + 1 + n * (6 + frameBytes);
      EXPECT_EQ(bytes.substr(at, 6), "FRAME\n");
      EXPECT_EQ(bytes.substr(at + 6, frameBytes), std::string(frameBytes, char(n)));
    }
  }
}

TEST(FrameRecorder, MeasuredRateIsAReducedFraction) {
  const struct {
    uint32_t frames, spanMs, fallback, num, den;
  } cases[] = {
      {41, 8000, 10, 5, 1},     // 40 intervals in 8 s
      {41, 8060, 10, 5, 1},     // 4.96: within 1% of 5
      {41, 8200, 10, 2439, 500},  // 4.878: 4878/1000 reduced
      {11, 4000, 10, 5, 2},
      {2, 1, 10, 1000, 1},
      {2, 3600000, 10, 1, 1000},  // slower than the finest step is that step
      {1, 0, 10, 10, 1},        // nothing measured: the fallback
      {9, 0, 15, 15, 1},
      {1, 0, 0, 1, 1},          // never a zero rate
  };
  for (const auto& c : cases) {
    const FrameRecorder::Rate r = FrameRecorder::MeasuredRate(c.frames, c.spanMs, c.fallback);
    EXPECT_EQ(r.num, c.num) << c.frames << " in " << c.spanMs << " ms";
    EXPECT_EQ(r.den, c.den) << c.frames << " in " << c.spanMs << " ms";
  }
}

TEST(FrameRecorder, HeaderKeepsItsLengthForAnyNumbers) {
  const std::string widest = FrameRecorder::Y4mHeader(0xFFFFFFFFu, 0xFFFFFFFFu, {0xFFFFFFFFu, 1000});
  EXPECT_EQ(widest.size(), FrameRecorder::kY4mHeaderBytes);
  EXPECT_EQ(widest.back(), '\n');
  EXPECT_NE(widest.find(" F4294967295:1000 "), std::string::npos);
  EXPECT_EQ(FrameRecorder::Y4mHeader(2, 2, {5, 1}).size(), FrameRecorder::kY4mHeaderBytes);
}

}  // namespace
}  // namespace HostApp
