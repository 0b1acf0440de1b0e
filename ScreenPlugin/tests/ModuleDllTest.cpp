// The module as the host sees it: loaded by LoadLibraryW, driven only through its exports
// and the info record's operation table, with our host services on the fake network.
#include <windows.h>
#include <mmsystem.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "ScreenPlugin/resource.h"
#include "ScreenPlugin/tests/ModuleTestHost.h"
#include "base/tests/DialogTestDriver.h"
#include "libyuv.h"

namespace moduletest {
namespace {

constexpr uint32_t kI420 = 0x30323449;
constexpr uint32_t kYV12 = 0x32315659;
constexpr uint32_t kYUY2 = 0x32595559;
constexpr uint32_t kUYVY = 0x59565955;

class ModuleDll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new LoadedModule(); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(module_->ok()) << "cannot load " << std::string(LoadedModule::Path().begin(),
                                                                 LoadedModule::Path().end());
  }
  static LoadedModule* module_;
};
LoadedModule* ModuleDll::module_ = nullptr;

// A deterministic 4:2:0 picture: luma with sharp structure (a wrong row stride shears it
// visibly), chroma smooth, since converters may interpolate chroma between rows.
std::vector<uint8_t> MakeI420(int w, int h, int seed) {
  std::vector<uint8_t> f(size_t(w) * h * 3 / 2);
  uint8_t* y = f.data();
  uint8_t* u = y + w * h;
  uint8_t* v = u + (w / 2) * (h / 2);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) y[r * w + c] = uint8_t(16 + ((r * 7 + c * 3 + seed) % 220));
  for (int r = 0; r < h / 2; ++r)
    for (int c = 0; c < w / 2; ++c) {
      u[r * (w / 2) + c] = uint8_t(60 + r + c + seed % 16);
      v[r * (w / 2) + c] = uint8_t(200 - r - 2 * c - seed % 16);
    }
  return f;
}

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

std::vector<ReceivedFrame> FramesOfWidth(FrameCollector& c, uint32_t width) {
  std::vector<ReceivedFrame> out;
  for (auto& f : c.Frames())
    if (f.format.dwWidth == width) out.push_back(f);
  return out;
}

bool WaitFramesOfWidth(FrameCollector& c, uint32_t width, size_t n, DWORD timeoutMs) {
  return c.WaitUntil(timeoutMs, [&](const std::vector<ReceivedFrame>& frames) {
    return size_t(std::count_if(frames.begin(), frames.end(), [&](const ReceivedFrame& f) {
             return f.format.dwWidth == width;
           })) >= n;
  });
}

// A sender that keeps sending the same frame at a fixed rate until stopped.
class StreamingSender {
 public:
  StreamingSender(ModuleHost& host, uint32_t sock, const std::vector<uint8_t>& frame, uint32_t w,
                  uint32_t h, uint32_t bits, DWORD intervalMs)
      : thread_([=, &host] {
          while (!stop_) {
            host.SendFrame(sock, frame.data(), w, h, bits);
            ++sent_;
            Sleep(intervalMs);
          }
        }) {}
  ~StreamingSender() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int sent() const { return sent_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

// ---- Exports and the info record ------------------------------------------------------------

TEST_F(ModuleDll, CountAndInfoRecordAreByteExact) {
  EXPECT_EQ(module_->getCount()(nullptr), E_POINTER);
  uint32_t count = 0;
  ASSERT_EQ(module_->getCount()(&count), S_OK);
  EXPECT_EQ(count, 1u);

  uint8_t untouched[204];
  std::memset(untouched, 0xAB, sizeof untouched);
  EXPECT_EQ(module_->getInfo()(1, reinterpret_cast<TessarynInfo*>(untouched)), E_INVALIDARG);
  EXPECT_TRUE(std::all_of(untouched, untouched + 204, [](uint8_t b) { return b == 0xAB; }));
  EXPECT_EQ(module_->getInfo()(0, nullptr), E_POINTER);

  uint8_t raw[204];
  std::memset(raw, 0xAB, sizeof raw);
  ASSERT_EQ(module_->getInfo()(0, reinterpret_cast<TessarynInfo*>(raw)), S_OK);
  const uint8_t head[32] = {160, 0,    0,    0,    0xfc, 0x7e, 0xd8, 0x0f, 0x7b, 0x48, 0x51,
                            0x42, 0xaa, 0x2a, 0x73, 0x90, 0xd6, 0x0b, 0x1e, 0xff, 0,    0,
                            0,    1,    1,    2,    0,    0,    0x12, 0,    0,    0};
  EXPECT_EQ(0, std::memcmp(raw, head, sizeof head));
  const wchar_t* name = L"Screen Push Plugin";
  uint8_t nameBytes[128] = {};
  for (size_t i = 0; name[i]; ++i) nameBytes[2 * i] = uint8_t(name[i]);
  EXPECT_EQ(0, std::memcmp(raw + 32, nameBytes, sizeof nameBytes));

  // Eleven operations, each code of the module itself; slot 5 is slot 3's operation.
  uint32_t slots[11];
  std::memcpy(slots, raw + 160, sizeof slots);
  MODULEINFO mi = {};
  ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), module_->handle(), &mi, sizeof mi));
  const uint32_t base = uint32_t(uintptr_t(mi.lpBaseOfDll));
  for (int i = 0; i < 11; ++i) {
    EXPECT_GE(slots[i], base) << "slot " << i;
    EXPECT_LT(slots[i], base + mi.SizeOfImage) << "slot " << i;
  }
  EXPECT_EQ(slots[5], slots[3]);
}

TEST_F(ModuleDll, NullInstanceIsRefusedBySlotsThatReturnAndIgnoredByTheRest) {
  const TessarynOperations& ops = module_->ops();
  TessarynVideoFormat f = {sizeof(f), kI420, 15, 0, 0, 12, 0};
  EXPECT_EQ(ops.SetFormat(nullptr, TESSARYN_STREAM_VIDEO, &f, sizeof f), -1);
  EXPECT_EQ(ops.GetFormat(nullptr, TESSARYN_STREAM_VIDEO, &f, sizeof f), -1);
  ops.SetParam(nullptr, 1);
  ops.Configure(nullptr, nullptr);
  ops.Enable(nullptr, TESSARYN_STREAM_VIDEO, 1);
  ops.Enable2(nullptr, TESSARYN_STREAM_VIDEO, 1);
  ops.SetCallback(nullptr, TESSARYN_STREAM_VIDEO, &FrameCollector::Callback, nullptr);
  ops.Reserved6(1, 2);
  EXPECT_EQ(ops.Reserved7(1, 2, 3, 4, 5), -1);
  EXPECT_EQ(ops.Reserved7(0, 0, 0, 0, 0), -1);
  EXPECT_EQ(ops.Destroy(nullptr), 0);
}

TEST_F(ModuleDll, CreateFailsWithoutServicesOrListener) {
  EXPECT_EQ(module_->ops().Create(nullptr, L""), nullptr);
  {
    ModuleHost host(*module_);
    host.host().EnableScreenServices(false);
    EXPECT_FALSE(host.Create());
  }
  {
    ModuleHost host(*module_);
    host.network().FailListenOn(1088);
    host.network().FailListenOn(21088);
    EXPECT_FALSE(host.Create());
    EXPECT_EQ(host.host().ServicesRefCount(), 1u) << "the service is released on failure";
  }
  {
    // A malformed access text in the deployment: refused, the variable named, never its value.
    ModuleHost host(*module_);
    SetEnvironmentVariableW(L"TESSARYN_SCREEN_ACCESS_TEXT", L"short");
    const bool created = host.Create();
    SetEnvironmentVariableW(L"TESSARYN_SCREEN_ACCESS_TEXT", nullptr);
    EXPECT_FALSE(created);
    bool named = false;
    for (const auto& r : host.host().Log().Records()) {
      named = named || r.text.find(L"TESSARYN_SCREEN_ACCESS_TEXT") != std::wstring::npos;
      EXPECT_EQ(r.text.find(L"short"), std::wstring::npos);
    }
    EXPECT_TRUE(named);
    EXPECT_TRUE(host.network().Listens().empty()) << "nothing listens without an access text";
  }
}

TEST_F(ModuleDll, GetAndSetFormatCheckStreamTypeAndSize) {
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  const TessarynVideoFormat defaults = host.GetHostFormat();
  EXPECT_EQ(defaults.dwSize, 28u);
  EXPECT_EQ(defaults.dwFourCC, kI420);
  EXPECT_EQ(defaults.dwFrameRate, 15u);
  EXPECT_EQ(defaults.dwBitCount, 12u);

  TessarynVideoFormat f = defaults;
  f.dwFourCC = kYUY2;
  f.dwBitCount = 16;
  EXPECT_EQ(host.ops().SetFormat(host.instance(), 1, &f, sizeof f), -1);
  EXPECT_EQ(host.ops().SetFormat(host.instance(), TESSARYN_STREAM_VIDEO, &f, 27), -1);
  EXPECT_EQ(host.ops().SetFormat(host.instance(), TESSARYN_STREAM_VIDEO, nullptr, 28), -1);
  EXPECT_EQ(host.ops().GetFormat(host.instance(), 1, &f, sizeof f), -1);
  EXPECT_EQ(host.ops().GetFormat(host.instance(), TESSARYN_STREAM_VIDEO, &f, 29), -1);
  const TessarynVideoFormat after = host.GetHostFormat();
  EXPECT_EQ(0, std::memcmp(&defaults, &after, sizeof defaults));
}

// ---- Lifecycle --------------------------------------------------------------------------------

// What an instance leaves behind is measured on what it can own. The platform starts and
// retires helper threads of its own (thread pools, RPC) whenever it likes, more of them the
// busier the machine; the module starts its threads through the C runtime, so a thread is
// the module's when it starts in the module or in the C runtime's thread entry.
bool StartsInModuleOrRuntime(DWORD threadId, HMODULE module) {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const QueryThread query = reinterpret_cast<QueryThread>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread"));
  constexpr int kThreadQuerySetWin32StartAddress = 9;
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
  if (!thread) return true;  // a thread we cannot look at is counted, never hidden
  void* start = nullptr;
  const LONG status = query ? query(thread, kThreadQuerySetWin32StartAddress, &start,
                                    sizeof start, nullptr)
                            : -1;
  CloseHandle(thread);
  if (status != 0) return true;
  HMODULE owner = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCWSTR>(start), &owner);
  return owner == module || owner == GetModuleHandleW(L"msvcrt.dll");
}

// The module's threads, or with a null module every thread of the process.
size_t ThreadCount(HMODULE module) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return SIZE_MAX;  // fails the comparison, never passes it
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  size_t n = 0;
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == GetCurrentProcessId() &&
        (!module || StartsInModuleOrRuntime(te.th32ThreadID, module)))
      ++n;
  CloseHandle(snap);
  return n;
}

// Some platforms keep no per-process handle count (it reads 0): count the handle values
// that are open then. Handle tables hand out their lowest free slot, so the open values
// sit together; the scan ends a long way past the last one it found.
DWORD HandleCount() {
  DWORD n = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &n) && n != 0) return n;
  constexpr uintptr_t kGap = 4 * 1024;
  for (uintptr_t value = 4, last = 0; value < last + kGap; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++n;
      last = value;
    }
  }
  return n;
}

// Private bytes where the platform keeps them; otherwise its page-file figure, which is
// the process's private anonymous memory there.
SIZE_T PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX pmc = {};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc),
                       sizeof pmc);
  return pmc.PrivateUsage != 0 ? pmc.PrivateUsage : pmc.PagefileUsage;
}

// A joined thread may still be listed a moment after the join on some systems: let the
// count settle, with a bound generous enough for a loaded machine.
size_t SettledThreadCount(HMODULE module, size_t expected) {
  size_t n = ThreadCount(module);
  for (int i = 0; i < 500 && n > expected; ++i) {
    Sleep(10);
    n = ThreadCount(module);
  }
  return n;
}

TEST_F(ModuleDll, CreateDestroyLeavesNoThreadHandleOrMemoryBehind) {
  // The first instances load what stays loaded for the process (GDI fonts, COM): measure
  // after them. Every thread of the module ends with its instance, so its thread count
  // comes back exactly; an instance that leaks leaves at least three behind. A thread the
  // module had the platform start for it would not count as the module's: the process's
  // count is held too, with room for the platform's own helpers, far below what fifty
  // instances leaving one each would leave.
  constexpr size_t kPlatformHelpers = 8;
  const HMODULE module = module_->handle();
  for (int warm = 0; warm < 2; ++warm) {
    ModuleHost warmup(*module_);
    ASSERT_TRUE(warmup.Create());
    warmup.StartReceiving();
    ASSERT_TRUE(warmup.frames().WaitCount(1, 5000));
  }
  const size_t threads = SettledThreadCount(module, 0);
  const size_t allThreads = ThreadCount(nullptr);
  const DWORD handles = HandleCount();
  const SIZE_T bytes = PrivateBytes();
  for (int round = 0; round < 2; ++round) {
    ModuleHost host(*module_);
    const ULONG networkRefs = host.network().RefCount();
    ASSERT_TRUE(host.Create());
    host.StartReceiving();
    ASSERT_TRUE(host.frames().WaitCount(1, 5000)) << "capture and NO SIGNAL threads run";
    EXPECT_GE(ThreadCount(module), threads + 3)
        << "the measure sees the instance's threads";
    host.Destroy();
    EXPECT_EQ(host.host().ServicesRefCount(), 1u);
    EXPECT_EQ(host.network().RefCount(), networkRefs);
    EXPECT_EQ(host.host().Allocator().LiveBlocks(), 0);
    EXPECT_EQ(SettledThreadCount(module, threads), threads) << "round " << round;
  }
  for (int round = 0; round < 50; ++round) {
    ModuleHost host(*module_);
    ASSERT_TRUE(host.Create()) << "round " << round;
    host.Destroy();
  }
  EXPECT_EQ(SettledThreadCount(module, threads), threads);
  EXPECT_LE(SettledThreadCount(nullptr, allThreads), allThreads + kPlatformHelpers);
  EXPECT_LE(HandleCount(), handles + 8) << "handles before " << handles;
  EXPECT_LT(PrivateBytes(), bytes + (4u << 20)) << "private bytes before " << bytes;
}

// ---- NO SIGNAL ------------------------------------------------------------------------------

TEST_F(ModuleDll, NoSignalIs320x240AtFivePerSecondWithTheTextCentred) {
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  host.StartReceiving();
  ASSERT_TRUE(host.frames().WaitCount(1, 5000));
  const DWORD t0 = host.frames().Frames()[0].receivedAt;
  ASSERT_TRUE(host.frames().WaitUntil(6000, [&](const std::vector<ReceivedFrame>& f) {
    return f.back().receivedAt - t0 >= 3000;
  }));
  const std::vector<ReceivedFrame> frames = host.frames().Frames();
  size_t inWindow = 0;
  for (const ReceivedFrame& f : frames) {
    EXPECT_EQ(f.record.dwSize, 32u);
    EXPECT_EQ(f.record.dwStreamType, 2u);
    EXPECT_EQ(f.record.dwFormatSize, 28u);
    EXPECT_EQ(f.record.wReserved, 0);
    EXPECT_EQ(f.format.dwFourCC, kI420);
    EXPECT_EQ(f.format.dwWidth, 320u);
    EXPECT_EQ(f.format.dwHeight, 240u);
    EXPECT_EQ(f.format.dwImageSize, 115200u);
    EXPECT_EQ(f.record.dwDataSize, 115200u);
    if (f.receivedAt - t0 < 3000) ++inWindow;
  }
  EXPECT_GE(inWindow, 14u);
  EXPECT_LE(inWindow, 16u);

  // White text on black: the bright luma's bounding box sits in the middle.
  const std::vector<uint8_t>& y = frames.back().data;
  int left = 320, right = -1, top = 240, bottom = -1;
  for (int r = 0; r < 240; ++r)
    for (int c = 0; c < 320; ++c)
      if (y[r * 320 + c] > 128) {
        left = std::min(left, c);
        right = std::max(right, c);
        top = std::min(top, r);
        bottom = std::max(bottom, r);
      }
  ASSERT_GE(right, 0) << "no text drawn";
  EXPECT_NEAR((left + right) / 2.0, 160.0, 3.0);
  EXPECT_NEAR((top + bottom) / 2.0, 120.0, 4.0);
  EXPECT_GT(right - left, 60);
  EXPECT_LE(bottom - top + 1, 21);
  EXPECT_GE(bottom - top + 1, 10);
  // Outside the text the picture is black, with neutral chroma.
  EXPECT_LE(y[0], 20);
  EXPECT_NEAR(y[320 * 240], 128, 3);
}

// ---- A sender's frames ----------------------------------------------------------------------

TEST_F(ModuleDll, I420SenderFramesAreCopiedByteIdenticalAndNoSignalStops) {
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  host.StartReceiving();
  ASSERT_TRUE(host.frames().WaitCount(1, 5000)) << "NO SIGNAL first";
  const uint32_t sock = host.ConnectSender();
  ASSERT_NE(sock, 0u);
  ASSERT_TRUE(host.Send(sock, wire::Format(12, kI420, 64, 48, 30)));
  const std::vector<uint8_t> frame = MakeI420(64, 48, 3);
  StreamingSender sender(host, sock, frame, 64, 48, 12, 33);
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 64, 3, 5000));
  const size_t firstSender = host.frames().Count();
  Sleep(1000);
  sender.Stop();
  const std::vector<ReceivedFrame> frames = host.frames().Frames();
  for (size_t i = firstSender - 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].format.dwWidth, 64u) << "NO SIGNAL must not run while a sender streams";
    EXPECT_EQ(frames[i].data, frame) << "frame " << i;
  }
  const TessarynVideoFormat f = host.GetHostFormat();
  EXPECT_EQ(f.dwWidth, 64u);
  EXPECT_EQ(f.dwHeight, 48u);
  EXPECT_EQ(f.dwImageSize, 64u * 48 * 3 / 2);
}

TEST_F(ModuleDll, Rgb32SenderIsConvertedToI420LikeLibyuv) {
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  host.StartReceiving();
  const int w = 64, h = 48;
  std::vector<uint8_t> argb(size_t(w) * h * 4);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      uint8_t* p = &argb[(size_t(r) * w + c) * 4];
      p[0] = uint8_t(c * 4);
      p[1] = uint8_t(r * 5);
      p[2] = uint8_t(255 - c * 3);
      p[3] = 0;
    }
  const uint32_t sock = host.ConnectSender();
  ASSERT_NE(sock, 0u);
  ASSERT_TRUE(host.Send(sock, wire::Format(32, 0, w, h, 30)));
  StreamingSender sender(host, sock, argb, w, h, 32, 33);
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), w, 2, 5000));
  sender.Stop();
  const ReceivedFrame got = FramesOfWidth(host.frames(), w).back();
  EXPECT_EQ(got.format.dwFourCC, kI420);
  ASSERT_EQ(got.data.size(), size_t(w) * h * 3 / 2);
  // Bottom-up RGB rows become a top-down picture.
  std::vector<uint8_t> expected(got.data.size());
  uint8_t* ey = expected.data();
  uint8_t* eu = ey + w * h;
  uint8_t* ev = eu + w * h / 4;
  ASSERT_EQ(0, libyuv::ARGBToI420(argb.data() + (h - 1) * w * 4, -w * 4, ey, w, eu, w / 2, ev,
                                  w / 2, w, h));
  EXPECT_LE(MaxDiff(got.data, expected), 2);
}

struct HostFormatCase {
  const char* name;
  uint32_t fourcc;
  uint32_t bits;
};

void PrintTo(const HostFormatCase& c, std::ostream* os) { *os << c.name; }

class ModuleHostFormats : public ModuleDll, public ::testing::WithParamInterface<HostFormatCase> {};

// The expected picture for an I420 source in the host's format, by libyuv. Plain RGB is
// bottom-up.
std::vector<uint8_t> ExpectedFrom(const std::vector<uint8_t>& i420, int w, int h,
                                  const HostFormatCase& c) {
  const uint8_t* y = i420.data();
  const uint8_t* u = y + w * h;
  const uint8_t* v = u + w * h / 4;
  std::vector<uint8_t> out(size_t(w) * h * c.bits / 8);
  const int stride = w * int(c.bits) / 8;
  uint8_t* last = out.data() + size_t(h - 1) * stride;
  switch (c.fourcc) {
    case kYV12:
      std::memcpy(out.data(), y, w * h);
      std::memcpy(out.data() + w * h, v, w * h / 4);
      std::memcpy(out.data() + w * h * 5 / 4, u, w * h / 4);
      break;
    case kYUY2: libyuv::I420ToYUY2(y, w, u, w / 2, v, w / 2, out.data(), stride, w, h); break;
    case kUYVY: libyuv::I420ToUYVY(y, w, u, w / 2, v, w / 2, out.data(), stride, w, h); break;
    default:
      if (c.bits == 24)
        libyuv::I420ToRGB24(y, w, u, w / 2, v, w / 2, last, -stride, w, h);
      else
        libyuv::I420ToARGB(y, w, u, w / 2, v, w / 2, last, -stride, w, h);
  }
  return out;
}

TEST_P(ModuleHostFormats, I420SenderArrivesInTheHostFormat) {
  const HostFormatCase c = GetParam();
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  ASSERT_EQ(host.SetHostFormat(c.fourcc, c.bits), 0);
  host.StartReceiving();
  // NO SIGNAL too is served in the host's format.
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 320, 1, 5000));
  EXPECT_EQ(FramesOfWidth(host.frames(), 320)[0].data.size(), 320u * 240 * c.bits / 8);

  const int w = 64, h = 48;
  const std::vector<uint8_t> frame = MakeI420(w, h, 11);
  const uint32_t sock = host.ConnectSender();
  ASSERT_NE(sock, 0u);
  ASSERT_TRUE(host.Send(sock, wire::Format(12, kI420, w, h, 30)));
  StreamingSender sender(host, sock, frame, w, h, 12, 33);
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), w, 2, 5000));
  sender.Stop();
  const ReceivedFrame got = FramesOfWidth(host.frames(), w).back();
  EXPECT_EQ(got.format.dwFourCC, c.fourcc);
  EXPECT_EQ(got.format.dwBitCount, c.bits);
  EXPECT_EQ(got.format.dwImageSize, uint32_t(w * h) * c.bits / 8);
  const std::vector<uint8_t> expected = ExpectedFrom(frame, w, h, c);
  ASSERT_EQ(got.data.size(), expected.size());
  // Packed output must use the packed row stride: with the luma stride it comes out sheared.
  if (c.bits == 32) {
    // The fourth byte of plain RGB32 carries nothing: compare colour bytes only.
    std::vector<uint8_t> a = got.data, b = expected;
    for (size_t i = 3; i < a.size(); i += 4) a[i] = b[i] = 0;
    EXPECT_LE(MaxDiff(a, b), 3);
  } else {
    EXPECT_LE(MaxDiff(got.data, expected), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ModuleHostFormats,
                         ::testing::Values(HostFormatCase{"YV12", kYV12, 12},
                                           HostFormatCase{"YUY2", kYUY2, 16},
                                           HostFormatCase{"UYVY", kUYVY, 16},
                                           HostFormatCase{"RGB24", 0, 24},
                                           HostFormatCase{"RGB32", 0, 32}),
                         [](const ::testing::TestParamInfo<HostFormatCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ModuleDll, FormatChangesWhileStreamingNeverMislabelAFrame) {
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  ASSERT_EQ(host.SetHostFormat(kI420, 12, 30), 0);
  host.StartReceiving();
  const int w = 64, h = 48;
  const std::vector<uint8_t> i420 = MakeI420(w, h, 9);
  const std::vector<uint8_t> yv12 = ExpectedFrom(i420, w, h, HostFormatCase{"YV12", kYV12, 12});
  const uint32_t sock = host.ConnectSender();
  ASSERT_NE(sock, 0u);
  ASSERT_TRUE(host.Send(sock, wire::Format(12, kI420, w, h, 30)));
  StreamingSender sender(host, sock, i420, w, h, 12, 5);
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), w, 1, 5000));
  // Same size, other plane order: only the label tells them apart.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(host.SetHostFormat(i % 2 ? kI420 : kYV12, 12), 0);
    Sleep(20);
  }
  sender.Stop();
  size_t asI420 = 0, asYv12 = 0;
  for (const ReceivedFrame& f : FramesOfWidth(host.frames(), w)) {
    ASSERT_EQ(f.record.dwDataSize, f.format.dwImageSize);
    if (f.format.dwFourCC == kI420) {
      EXPECT_EQ(f.data, i420);
      ++asI420;
    } else {
      ASSERT_EQ(f.format.dwFourCC, kYV12);
      EXPECT_EQ(f.data, yv12);
      ++asYv12;
    }
  }
  EXPECT_GT(asI420, 5u);
  EXPECT_GT(asYv12, 5u);
}

TEST_F(ModuleDll, PairTheConverterRefusesDeliversNothing) {
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  ASSERT_EQ(host.SetHostFormat(kYUY2, 16), 0);
  host.StartReceiving();
  const uint32_t sock = host.ConnectSender();
  ASSERT_NE(sock, 0u);
  // UYVY to YUY2 has no conversion.
  ASSERT_TRUE(host.Send(sock, wire::Format(16, kUYVY, 32, 16, 30)));
  std::vector<uint8_t> frame(32 * 16 * 2, 0x55);
  StreamingSender sender(host, sock, frame, 32, 16, 16, 33);
  Sleep(1000);
  sender.Stop();
  EXPECT_GT(sender.sent(), 10);
  EXPECT_TRUE(FramesOfWidth(host.frames(), 32).empty());
  EXPECT_FALSE(host.network().IsClosed(sock)) << "the connection stays";
}

TEST_F(ModuleDll, FramesFlowOnlyWhileTheVideoStreamIsEnabled) {
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  const TessarynOperations& ops = host.ops();
  ops.SetCallback(host.instance(), TESSARYN_STREAM_VIDEO, &FrameCollector::Callback, &host.frames());
  ops.Enable(host.instance(), 1, 1);  // not the video stream
  Sleep(1000);
  EXPECT_EQ(host.frames().Count(), 0u);
  ops.Enable2(host.instance(), TESSARYN_STREAM_VIDEO, 1);
  ASSERT_TRUE(host.frames().WaitCount(2, 5000));
  ops.Enable(host.instance(), TESSARYN_STREAM_VIDEO, 0);
  Sleep(300);
  const size_t stopped = host.frames().Count();
  Sleep(700);
  EXPECT_EQ(host.frames().Count(), stopped);
}

// ---- Pacing -----------------------------------------------------------------------------------

struct PacingCase {
  const char* name;
  uint32_t fps;      // 0: the default
  double perSecond;  // expected delivery rate
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class ModulePacing : public ModuleDll, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(ModulePacing, A30fpsSenderIsThinnedToTheHostRate) {
  const PacingCase c = GetParam();
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  if (c.fps) {
    ASSERT_EQ(host.SetHostFormat(kI420, 12, c.fps), 0);
  }
  host.StartReceiving();
  const uint32_t sock = host.ConnectSender();
  ASSERT_NE(sock, 0u);
  ASSERT_TRUE(host.Send(sock, wire::Format(12, kI420, 32, 16, 30)));
  StreamingSender sender(host, sock, MakeI420(32, 16, 1), 32, 16, 12, 25);
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 32, 1, 5000));
  const DWORD t0 = FramesOfWidth(host.frames(), 32)[0].receivedAt;
  ASSERT_TRUE(host.frames().WaitUntil(8000, [&](const std::vector<ReceivedFrame>& f) {
    return f.back().receivedAt - t0 >= 3000;
  }));
  sender.Stop();
  size_t inWindow = 0;
  for (const ReceivedFrame& f : FramesOfWidth(host.frames(), 32))
    if (f.receivedAt - t0 < 3000) ++inWindow;
  EXPECT_NEAR(double(inWindow), c.perSecond * 3, c.perSecond * 3 * 0.15 + 1);
}

INSTANTIATE_TEST_SUITE_P(Rates, ModulePacing,
                         ::testing::Values(PacingCase{"Default15", 0, 15},
                                           PacingCase{"Set5", 5, 5}),
                         [](const ::testing::TestParamInfo<PacingCase>& info) {
                           return std::string(info.param.name);
                         });

// An instance receiving in the host format given, with an admitted sender that announced
// 32 x 16 I420 frames: the sender's socket, 0 when any step failed.
uint32_t ReceiveFromI420Sender(ModuleHost& host, uint32_t fourcc, uint32_t bits, uint32_t fps) {
  if (!host.Create() || host.SetHostFormat(fourcc, bits, fps) != 0) return 0;
  host.StartReceiving();
  const uint32_t sock = host.ConnectSender();
  return sock && host.Send(sock, wire::Format(12, kI420, 32, 16, 30)) ? sock : 0;
}

TEST_F(ModuleDll, FramesTheRateControlPassesWhileDisabledStillCount) {
  // At one frame a second the control takes a frame every half second (its division
  // truncates), whether the frame is then delivered or not. Disabled right after a delivery
  // and enabled again half way between two takes, the first frame delivered waits for the
  // next take; a control that was not asked while disabled would take the first frame
  // offered, at once.
  ModuleHost host(*module_);
  const uint32_t sock = ReceiveFromI420Sender(host, kI420, 12, 1);
  ASSERT_NE(sock, 0u);
  StreamingSender sender(host, sock, MakeI420(32, 16, 2), 32, 16, 12, 10);
  const TessarynOperations& ops = host.ops();
  bool judged = false;
  // A loaded machine may oversleep into another part of the half second: then the round
  // tells nothing, try again.
  for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
    host.frames().Clear();
    ops.Enable(host.instance(), TESSARYN_STREAM_VIDEO, 1);
    ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 32, 1, 5000));
    ops.Enable(host.instance(), TESSARYN_STREAM_VIDEO, 0);
    const DWORD taken = FramesOfWidth(host.frames(), 32)[0].receivedAt;
    const DWORD now = timeGetTime();
    if (now - taken < 1250) Sleep(1250 - (now - taken));
    host.frames().Clear();
    const DWORD enabledAt = timeGetTime();
    ops.Enable(host.instance(), TESSARYN_STREAM_VIDEO, 1);
    ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 32, 1, 5000));
    const DWORD delivered = FramesOfWidth(host.frames(), 32)[0].receivedAt;
    const DWORD phase = (enabledAt - taken) % 500;
    if (phase < 150 || phase > 350) continue;
    judged = true;
    EXPECT_GE(delivered - enabledAt, 100u) << "enabled " << phase << " ms into a half second";
  }
  EXPECT_TRUE(judged) << "never enabled half way between two takes";
}

TEST_F(ModuleDll, RateOnlyFormatChangesKeepTheConverterAndTheFramesFlowing) {
  // Rebuilding the converter drops the frame queued under the old one; a host that keeps
  // setting only the rate must still get its frames.
  ModuleHost host(*module_);
  const uint32_t sock = ReceiveFromI420Sender(host, kYUY2, 16, 15);
  ASSERT_NE(sock, 0u);
  StreamingSender sender(host, sock, MakeI420(32, 16, 4), 32, 16, 12, 10);
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 32, 1, 5000));
  host.frames().Clear();
  TessarynVideoFormat format = host.GetHostFormat();
  const DWORD start = timeGetTime();
  int calls = 0;
  while (timeGetTime() - start < 2000) {
    format.dwFrameRate = calls % 2 ? 15 : 14;
    ASSERT_EQ(host.ops().SetFormat(host.instance(), TESSARYN_STREAM_VIDEO, &format, sizeof format), 0);
    ++calls;
  }
  sender.Stop();
  const std::vector<ReceivedFrame> frames = FramesOfWidth(host.frames(), 32);
  // About 29 at 14 to 15 a second; a rebuild per call leaves a handful.
  EXPECT_GE(frames.size(), 18u) << calls << " calls";
  for (const ReceivedFrame& f : frames) {
    EXPECT_EQ(f.format.dwFourCC, kYUY2);
    EXPECT_EQ(f.data.size(), 32u * 16 * 2);
  }
}

// ---- Sink messages, stream end, destroy -------------------------------------------------------

bool EndsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& tail) {
  return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
}

TEST_F(ModuleDll, SetCallbackTellsTheSenderWhetherTheHostHasASink) {
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  const uint32_t sock = host.ConnectSender();
  ASSERT_NE(sock, 0u);
  host.ops().SetCallback(host.instance(), TESSARYN_STREAM_VIDEO, nullptr, nullptr);
  EXPECT_TRUE(EndsWith(host.network().SentBytes(sock), {4, 0, 0x0B, 0}));
  host.ops().SetCallback(host.instance(), TESSARYN_STREAM_VIDEO, &FrameCollector::Callback,
                         &host.frames());
  EXPECT_TRUE(EndsWith(host.network().SentBytes(sock), {4, 0, 0x0C, 0}));
  const size_t sent = host.network().SentBytes(sock).size();
  host.ops().SetCallback(host.instance(), 1, nullptr, nullptr);  // not the video stream
  EXPECT_EQ(host.network().SentBytes(sock).size(), sent);
}

TEST_F(ModuleDll, StreamEndBringsNoSignalBackAndANewFormatResumes) {
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  host.StartReceiving();
  const uint32_t sock = host.ConnectSender();
  ASSERT_NE(sock, 0u);
  ASSERT_TRUE(host.Send(sock, wire::Format(12, kI420, 32, 16, 30)));
  {
    StreamingSender sender(host, sock, MakeI420(32, 16, 5), 32, 16, 12, 33);
    ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 32, 2, 5000));
  }
  host.frames().Clear();
  ASSERT_TRUE(host.Send(sock, wire::Simple(9)));
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 320, 2, 5000)) << "NO SIGNAL after stream end";
  EXPECT_EQ(host.GetHostFormat().dwWidth, 320u);

  ASSERT_TRUE(host.Send(sock, wire::Format(12, kI420, 32, 16, 30)));
  host.frames().Clear();
  StreamingSender sender(host, sock, MakeI420(32, 16, 6), 32, 16, 12, 33);
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 32, 2, 5000)) << "the same connection resumes";
}

TEST_F(ModuleDll, DestroyWhileStreamingDisconnectsTwiceAndStopsCallbacks) {
  ModuleHost host(*module_);
  ASSERT_TRUE(host.Create());
  host.StartReceiving();
  const uint32_t sock = host.ConnectSender();
  ASSERT_NE(sock, 0u);
  ASSERT_TRUE(host.Send(sock, wire::Format(12, kI420, 32, 16, 30)));
  StreamingSender sender(host, sock, MakeI420(32, 16, 7), 32, 16, 12, 10);
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 32, 2, 5000));
  host.Destroy();
  const size_t after = host.frames().Count();
  sender.Stop();
  Sleep(300);
  EXPECT_EQ(host.frames().Count(), after) << "no callback after destroy";
  EXPECT_TRUE(EndsWith(host.network().SentBytes(sock), {4, 0, 7, 0, 4, 0, 7, 0}));
  EXPECT_TRUE(host.network().IsClosed(sock));
  EXPECT_EQ(host.host().ServicesRefCount(), 1u);
}


// Runs the settings dialog through the operation table, typing `port` as the first port
// and pressing OK.
void ConfigureThroughDialog(ModuleHost& host, const wchar_t* port) {
  dialogtest::Driver driver(L"Setting", [port](HWND window) {
    dialogtest::TypeText(GetDlgItem(window, IDC_LISTEN_PORT), port);
    dialogtest::Click(GetDlgItem(window, IDOK));
  });
  host.ops().Configure(host.instance(), nullptr);
  driver.Join();
  EXPECT_TRUE(driver.Found());
  EXPECT_FALSE(driver.LeftOpen());
}

TEST_F(ModuleDll, ConfigureWithANewPortRestartsTheDeviceThereWhileTheSamePortKeepsIt) {
  ModuleHost host(*module_);
  const uint32_t sock = ReceiveFromI420Sender(host, kI420, 12, 15);
  ASSERT_NE(sock, 0u);
  const uint32_t oldListener = host.listenHandle();
  {
    StreamingSender sender(host, sock, MakeI420(32, 16, 8), 32, 16, 12, 10);
    ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 32, 2, 5000));
    ConfigureThroughDialog(host, L"4000");
  }
  EXPECT_FALSE(host.network().IsListening(oldListener));
  const std::vector<testhost::FakeNetwork::ListenCall> listens = host.network().Listens();
  ASSERT_FALSE(listens.empty());
  EXPECT_EQ(listens.back().port, 4000u);
  EXPECT_TRUE(host.network().IsListening(listens.back().handle));
  EXPECT_TRUE(EndsWith(host.network().SentBytes(sock), {4, 0, 7, 0, 4, 0, 7, 0}));
  EXPECT_TRUE(host.network().IsClosed(sock));
  host.frames().Clear();
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 320, 2, 5000)) << "NO SIGNAL after the restart";

  const uint32_t second = host.ConnectSender();
  ASSERT_NE(second, 0u) << "a sender on the new port is admitted";
  ASSERT_TRUE(host.Send(second, wire::Format(12, kI420, 48, 32, 30)));
  StreamingSender sender(host, second, MakeI420(48, 32, 9), 48, 32, 12, 10);
  ASSERT_TRUE(WaitFramesOfWidth(host.frames(), 48, 2, 5000));

  ConfigureThroughDialog(host, L"4000");
  EXPECT_EQ(host.network().Listens().size(), listens.size()) << "the same port restarts nothing";
  EXPECT_TRUE(host.network().IsListening(listens.back().handle));
  EXPECT_FALSE(host.network().IsClosed(second));
  host.frames().Clear();
  EXPECT_TRUE(WaitFramesOfWidth(host.frames(), 48, 2, 5000)) << "the sender streams on";
}

// Waits (bounded) for a log record holding text: the device logs right after it answers.
bool HasRecord(testhost::LogCentre& log, const wchar_t* text) {
  for (int i = 0; i < 200; ++i) {
    for (const auto& r : log.Records())
      if (r.text.find(text) != std::wstring::npos) return true;
    Sleep(10);
  }
  return false;
}

TEST_F(ModuleDll, LogRegistrationBelongsToTheProcess) {
  ModuleHost first(*module_), second(*module_);
  ASSERT_TRUE(first.Create());
  ASSERT_TRUE(second.Create());
  // The second instance found the module registered with the first host's log centre.
  ASSERT_NE(second.ConnectSender(), 0u);
  EXPECT_TRUE(HasRecord(first.host().Log(), L"client connected"));
  EXPECT_TRUE(second.host().Log().Records().empty());

  first.Destroy();
  first.host().Log().ClearRecords();
  ASSERT_NE(second.network().Connect(second.listenHandle()), 0u);
  const uint32_t intruder = second.network().Connect(second.listenHandle());
  ASSERT_TRUE(second.Send(intruder, wire::ConnectReq("wrong")));
  ASSERT_TRUE(second.network().WaitClosed(intruder, 5000));
  EXPECT_TRUE(first.host().Log().Records().empty()) << "unregistered for the whole process";
  EXPECT_TRUE(second.host().Log().Records().empty());
}

}  // namespace
}  // namespace moduletest
