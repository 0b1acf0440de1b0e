#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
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

TEST(HostOptions, BindTakesOnlyADottedIPv4Address) {
  for (const wchar_t* good : {L"127.0.0.1", L"0.0.0.0", L"10.200.30.255", L"127.0.0.10"}) {
    HostOptions o;
    std::string error;
    EXPECT_TRUE(Parse({L"--module", L"m.dll", L"--config", L"c", L"--bind", good}, &o, &error)) << error;
    EXPECT_EQ(std::string(good, good + wcslen(good)), o.bind);
  }
  for (const wchar_t* bad : {L"999.1.1.1", L"127.0.0.256", L"127.1", L"1.2.3.4.5", L"010.0.0.1",
                             L"127.0.0.1 ", L"127..0.1", L"localhost", L"", L"-1.0.0.1",
                             L"1.2.3.0004", L"::1"}) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(Parse({L"--module", L"m.dll", L"--config", L"c", L"--bind", bad}, &o, &error))
        << std::string(bad, bad + wcslen(bad));
    EXPECT_EQ(error, "--bind wants a dotted IPv4 address such as 127.0.0.1");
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

// A folder made for a test and removed at its end (before the scratch folder holding it).
struct MadeFolder {
  explicit MadeFolder(const std::wstring& p) : path(p), made(CreateDirectoryW(p.c_str(), nullptr) != 0) {}
  ~MadeFolder() {
    if (made) RemoveDirectoryW(path.c_str());
  }
  std::wstring path;
  bool made;
};

// A recording file that cannot be written (the second, its name taken by a folder) is counted
// as failed, not as written; the files before and after it are whole.
TEST(FrameRecorder, AFileThatCannotBeWrittenIsCountedAsFailedNotWritten) {
  configtest::ScratchFolder folder;
  const std::wstring out = folder.File(L"rec.y4m");
  const MadeFolder blocked(FrameRecorder::OutputPath(out, 2));
  ASSERT_TRUE(blocked.made);
  FrameRecorder recorder(out, 0);
  Deliver(&recorder, 4, 3, 0, 100);
  Deliver(&recorder, 8, 3, 1000, 100);
  Deliver(&recorder, 2, 3, 2000, 100);
  recorder.Finish();
  const FrameStats stats = recorder.Stats();
  EXPECT_EQ(stats.frames, 9u);
  EXPECT_EQ(stats.files, 2u) << "files written";
  EXPECT_EQ(stats.failedFiles, 1u);
  for (const auto& f : {std::make_pair(1u, 4u), std::make_pair(3u, 2u)}) {
    std::string bytes;
    ASSERT_TRUE(configtest::ReadFileBytes(FrameRecorder::OutputPath(out, f.first), &bytes));
    EXPECT_EQ(bytes.size(), FrameRecorder::kY4mHeaderBytes + 3 * (6 + f.second * 3)) << f.first;
  }
}

// The start's check of an output path leaves every path as it found it.
TEST(FrameRecorder, CanWriteLeavesNoTrace) {
  configtest::ScratchFolder folder;
  const std::wstring existing = folder.File(L"existing.y4m"), fresh = folder.File(L"fresh.y4m");
  {
    FILE* f = _wfopen(existing.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fputs("keep", f);
    fclose(f);
  }
  const MadeFolder aFolder(folder.File(L"a-folder.bmp"));
  ASSERT_TRUE(aFolder.made);
  const struct {
    std::wstring path;
    bool writable;
    const char* why;
  } cases[] = {
      {fresh, true, ""},
      {existing, true, ""},
      {aFolder.path, false, "it is a folder"},
      {folder.File(L"no-such-folder\\x.y4m"), false, "its folder does not exist"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(c.writable, FrameRecorder::CanWrite(c.path, &why)) << why;
    if (!c.writable) {
      EXPECT_EQ(why, c.why);
    }
  }
  EXPECT_FALSE(configtest::Exists(fresh)) << "the probe's file stayed";
  std::string bytes;
  ASSERT_TRUE(configtest::ReadFileBytes(existing, &bytes));
  EXPECT_EQ(bytes, "keep");
}

// Odd sizes as the module lays out 4:2:0: luma W x H, then floor(W/2) x floor(H/2) of the
// first chroma plane at W*H and of the second at W*H + floor(W*H/4), in floor(12*W*H/8) bytes.
const struct OddSize {
  uint32_t w, h, firstAt, secondAt, size;
} kOddSizes[] = {
    {33, 17, 561, 701, 841},
    {3, 5, 15, 18, 22},
    {4, 3, 12, 15, 18},
    {5, 4, 20, 25, 30},
    {1, 1, 1, 1, 1},  // no chroma at all
    {65535, 1, 65535, 81918, 98302},
    {6, 4, 24, 30, 36},  // even: no gaps, no missing chroma
};

// A frame of size s: luma(r, c), and first(r, c) / second(r, c) in the chroma planes; the bytes
// between and after the planes hold 0xEE.
template <typename Luma, typename First, typename Second>
std::vector<uint8_t> ModuleFrame420(const OddSize& s, Luma luma, First first, Second second) {
  std::vector<uint8_t> data(s.size, 0xEE);
  const uint32_t cw = s.w / 2, ch = s.h / 2;
  for (uint32_t r = 0; r < s.h; ++r)
    for (uint32_t c = 0; c < s.w; ++c) data[r * s.w + c] = luma(r, c);
  for (uint32_t r = 0; r < ch; ++r)
    for (uint32_t c = 0; c < cw; ++c) {
      data[s.firstAt + r * cw + c] = first(r, c);
      data[s.secondAt + r * cw + c] = second(r, c);
    }
  return data;
}

TEST(FrameRecorder, OddSizeRecordingHoldsWholeChromaPlanes) {
  configtest::ScratchFolder folder;
  const std::wstring out = folder.File(L"odd.y4m");
  const uint32_t kFrames = 2;  // a reader mis-frames from the second frame on
  const auto luma = [](uint32_t n, uint32_t r, uint32_t c) { return uint8_t(n * 31 + r * 7 + c); };
  const auto u = [](uint32_t n, uint32_t r, uint32_t c) { return uint8_t(n * 17 + r * 5 + c * 3 + 1); };
  const auto v = [](uint32_t n, uint32_t r, uint32_t c) { return uint8_t(n * 13 + r * 11 + c * 2 + 90); };
  std::vector<std::vector<uint8_t>> delivered;
  {
    FrameRecorder recorder(out, 0);
    for (const OddSize& s : kOddSizes) {
      TessarynVideoFormat format = {28, 0x30323449, 10, s.w, s.h, 12, s.size};
      for (uint32_t n = 0; n < kFrames; ++n) {
        delivered.push_back(ModuleFrame420(
            s, [&](uint32_t r, uint32_t c) { return luma(n, r, c); },
            [&](uint32_t r, uint32_t c) { return u(n, r, c); },
            [&](uint32_t r, uint32_t c) { return v(n, r, c); }));
        TessarynFrame frame = {32, 2, &format, 28, 100 * n, 0, 0, delivered.back().data(), s.size};
        recorder.OnFrame(&frame);
      }
    }
    // Planes that do not fit in the frame's bytes are not recorded.
    TessarynVideoFormat shortFormat = {28, 0x30323449, 10, 4, 2, 8, 8};
    const std::vector<uint8_t> shortData(8);
    TessarynFrame frame = {32, 2, &shortFormat, 28, 0, 0, 0, shortData.data(), 8};
    recorder.OnFrame(&frame);
    EXPECT_EQ(recorder.Stats().badFrames, 1u);
    EXPECT_EQ(recorder.Stats().files, uint32_t(sizeof kOddSizes / sizeof kOddSizes[0]));
  }
  uint32_t file = 0;
  for (const OddSize& s : kOddSizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    std::string bytes;
    ASSERT_TRUE(configtest::ReadFileBytes(FrameRecorder::OutputPath(out, ++file), &bytes));
    const std::string header =
        "YUV4MPEG2 W" + std::to_string(s.w) + " H" + std::to_string(s.h) + " ";
    EXPECT_EQ(bytes.compare(0, header.size(), header), 0) << bytes.substr(0, 40);
    const size_t eol = bytes.find('\n');
    ASSERT_NE(eol, std::string::npos);
    // Every frame in the layout the header names: Y, then U, then V of ceil(W/2) x ceil(H/2).
    const uint32_t cw = s.w / 2, ch = s.h / 2, fw = (s.w + 1) / 2, fh = (s.h + 1) / 2;
    const size_t frameBytes = size_t(s.w) * s.h + 2 * size_t(fw) * fh;
    ASSERT_EQ(bytes.size(), eol + 1 + kFrames * (6 + frameBytes));
    for (uint32_t n = 0; n < kFrames; ++n) {
      const size_t at = eol + 1 + n * (6 + frameBytes);
      ASSERT_EQ(bytes.substr(at, 6), "FRAME\n") << "frame " << n;
      const uint8_t* y = reinterpret_cast<const uint8_t*>(bytes.data()) + at + 6;
      const uint8_t* planes[2] = {y + size_t(s.w) * s.h, y + size_t(s.w) * s.h + size_t(fw) * fh};
      uint32_t wrong = 0;
      std::string first;
      const auto check = [&](const char* plane, uint32_t r, uint32_t c, uint8_t got, int want) {
        if (got == want) return;
        if (wrong++ == 0)
          first = std::string(plane) + "(" + std::to_string(r) + "," + std::to_string(c) +
                  ") = " + std::to_string(got) + ", not " + std::to_string(want);
      };
      for (uint32_t r = 0; r < s.h; ++r)
        for (uint32_t c = 0; c < s.w; ++c) check("Y", r, c, y[r * s.w + c], luma(n, r, c));
      // The missing last chroma column or row repeats its neighbour; with no chroma at all,
      // neutral.
      for (uint32_t r = 0; r < fh; ++r)
        for (uint32_t c = 0; c < fw; ++c) {
          const uint32_t sr = r < ch ? r : ch - 1, sc = c < cw ? c : cw - 1;
          const bool none = cw == 0 || ch == 0;
          check("U", r, c, planes[0][r * fw + c], none ? 128 : u(n, sr, sc));
          check("V", r, c, planes[1][r * fw + c], none ? 128 : v(n, sr, sc));
        }
      EXPECT_EQ(wrong, 0u) << "frame " << n << ": " << first;
      if (s.w % 2 == 0 && s.h % 2 == 0)
        EXPECT_EQ(bytes.substr(at + 6, frameBytes),
                  std::string(delivered[(file - 1) * kFrames + n].begin(),
                              delivered[(file - 1) * kFrames + n].end()))
            << "an even frame is written as delivered";
    }
  }
}

TEST(FrameRecorder, SnapshotReadsOddSizePlanesWhereTheModulePutsThem) {
  // Uniform planes with other bytes in the gaps: every pixel has the colour of a 2x2 frame of
  // the same samples (neutral chroma where the frame has none).
  const uint8_t kY = 120, kFirst = 60, kSecond = 200;
  for (const uint32_t fourcc : {0x30323449u, 0x32315659u}) {  // I420, YV12
    for (const OddSize& s : kOddSizes) {
      if (s.w > 16384) continue;  // the snapshot's limit
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " fourcc " +
                   std::to_string(fourcc));
      const bool none = s.w < 2 || s.h < 2;
      const uint8_t ref[6] = {kY, kY, kY, kY, none ? uint8_t(128) : kFirst,
                              none ? uint8_t(128) : kSecond};
      TessarynVideoFormat refFormat = {28, fourcc, 10, 2, 2, 12, 6};
      std::vector<uint8_t> expected;
      ASSERT_TRUE(FrameRecorder::ToBgra(refFormat, ref, sizeof ref, &expected));
      const std::vector<uint8_t> data = ModuleFrame420(
          s, [&](uint32_t, uint32_t) { return kY; }, [&](uint32_t, uint32_t) { return kFirst; },
          [&](uint32_t, uint32_t) { return kSecond; });
      TessarynVideoFormat format = {28, fourcc, 10, s.w, s.h, 12, s.size};
      std::vector<uint8_t> bgra;
      ASSERT_TRUE(FrameRecorder::ToBgra(format, data.data(), s.size, &bgra));
      ASSERT_EQ(bgra.size(), size_t(s.w) * s.h * 4);
      uint32_t wrong = 0;
      for (size_t i = 0; i < bgra.size(); i += 4)
        if (memcmp(&bgra[i], &expected[0], 4) != 0) ++wrong;
      EXPECT_EQ(wrong, 0u) << "pixels off the planes' colour";
    }
  }
  // A bit count that claims fewer bytes than the planes take is no licence to read past them.
  const std::vector<uint8_t> shortData(8);
  TessarynVideoFormat format = {28, 0x30323449, 10, 4, 2, 8, 8};
  std::vector<uint8_t> bgra;
  EXPECT_FALSE(FrameRecorder::ToBgra(format, shortData.data(), 8, &bgra));
}

// Bytes that end where an inaccessible page begins: a read past them faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& bytes) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const size_t page = si.dwPageSize, span = (bytes.size() + page - 1) / page * page;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, span + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (!base_ || !VirtualProtect(base_ + span, page, PAGE_NOACCESS, &old)) return;
    data_ = base_ + span - bytes.size();
    memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedBytes() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
  }
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

TEST(FrameRecorder, SnapshotReadsOddWidthPackedRowsWithinTheFrame) {
  // Uniform pairs, the last pixel of each row with its Y and first chroma only: every pixel
  // has the colour of an even frame of the same samples (neutral V where no pair is whole).
  const uint8_t kY = 120, kU = 60, kV = 200;
  struct Packed {
    uint32_t fourcc;
    uint8_t pair[4];
  } packed[] = {{0x32595559u, {kY, kU, kY, kV}}, {0x59565955u, {kU, kY, kV, kY}}};  // YUY2, UYVY
  for (const Packed& p : packed) {
    for (const uint32_t w : {1u, 3u, 5u}) {
      SCOPED_TRACE(std::to_string(w) + " wide, fourcc " + std::to_string(p.fourcc));
      const uint32_t h = 3;
      uint8_t ref[4];
      memcpy(ref, p.pair, 4);
      if (w == 1) ref[p.fourcc == 0x32595559u ? 3 : 2] = 128;
      TessarynVideoFormat refFormat = {28, p.fourcc, 10, 2, 1, 16, 4};
      std::vector<uint8_t> expected;
      ASSERT_TRUE(FrameRecorder::ToBgra(refFormat, ref, sizeof ref, &expected));
      std::vector<uint8_t> frame;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; x += 2) frame.insert(frame.end(), p.pair, p.pair + (x + 1 < w ? 4 : 2));
      ASSERT_EQ(size_t(w) * h * 2, frame.size());
      const GuardedBytes guarded(frame);
      ASSERT_NE(nullptr, guarded.data());
      TessarynVideoFormat format = {28, p.fourcc, 10, w, h, 16, static_cast<uint32_t>(frame.size())};
      std::vector<uint8_t> bgra;
      ASSERT_TRUE(FrameRecorder::ToBgra(format, guarded.data(), static_cast<uint32_t>(frame.size()), &bgra));
      uint32_t wrong = 0;
      for (size_t i = 0; i < bgra.size(); i += 4)
        if (memcmp(&bgra[i], &expected[0], 4) != 0) ++wrong;
      EXPECT_EQ(wrong, 0u) << "pixels off the pairs' colour";
    }
  }
}

// A format's bit count is its word, not the frame's: a frame shorter than the rows its
// layout takes is a bad frame, kept for no snapshot, and never read past its end.
TEST(FrameRecorder, AFrameShorterThanItsRowsIsBadAndNeverReadPast) {
  const struct {
    const char* what;
    uint32_t fourcc, width, height, bitCount, size;
  } cases[] = {
      {"YUY2 4x2, bit count 8", 0x32595559u, 4, 2, 8, 8},
      {"UYVY 4x2, bit count 8", 0x59565955u, 4, 2, 8, 8},
      {"YUY2 3x2 (odd rows), bit count 8", 0x32595559u, 3, 2, 8, 6},
      {"UYVY 4x2, one byte short", 0x59565955u, 4, 2, 16, 15},
      {"YUY2 2^31+1 wide", 0x32595559u, 0x80000001u, 1, 0, 4},
      {"RGB24 2x2, one byte short", 0, 2, 2, 24, 11},
      {"RGB32 2x2, one byte short", 0, 2, 2, 32, 15},
      {"I420 4x2, bit count 8", 0x30323449u, 4, 2, 8, 8},
      {"YV12 4x2, one byte short", 0x32315659u, 4, 2, 12, 11},
  };
  configtest::ScratchFolder folder;
  const std::wstring snapshot = folder.File(L"short.bmp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GuardedBytes guarded(std::vector<uint8_t>(c.size, 100));
    ASSERT_NE(nullptr, guarded.data());
    TessarynVideoFormat format = {28, c.fourcc, 10, c.width, c.height, c.bitCount, c.size};
    FrameRecorder recorder(L"", 0);
    TessarynFrame frame = {32, 2, &format, 28, 0, 0, 0, guarded.data(), c.size};
    recorder.OnFrame(&frame);
    EXPECT_EQ(recorder.Stats().badFrames, 1u);
    EXPECT_EQ(recorder.Stats().frames, 0u);
    std::string why;
    EXPECT_FALSE(recorder.WriteSnapshot(snapshot, &why));
    EXPECT_FALSE(configtest::Exists(snapshot));
    std::vector<uint8_t> bgra;
    EXPECT_FALSE(FrameRecorder::ToBgra(format, guarded.data(), c.size, &bgra));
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
