// The converter fed exactly as the screen instance feeds it a network sender's frame: the
// source holds bits x width x height / 8 bytes, the destination the output frame plus a
// quarter, both strides are whole bytes per pixel times the width. Each buffer sits against
// an inaccessible page, so any byte read or written outside it is caught, for every format a
// sender may announce, the formats a host asks for, and awkward sizes.
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagefilter/TImage.h"
#include "imagefilter/convert/CspInfo.h"

namespace {

// A buffer whose first or last byte touches a no-access page. An access to a guard page is
// recorded, the page opened and the access retried, so the test reports instead of dying.
class GuardedBuffer {
 public:
  GuardedBuffer(size_t size, bool flushEnd) : m_size(size) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    m_page = si.dwPageSize;
    const size_t body = (size + m_page - 1) / m_page * m_page;
    m_total = body + 2 * m_page;
    m_base = static_cast<uint8_t*>(VirtualAlloc(nullptr, m_total, MEM_COMMIT | MEM_RESERVE,
                                                PAGE_READWRITE));
    if (!m_base) return;
    DWORD old;
    VirtualProtect(m_base, m_page, PAGE_NOACCESS, &old);
    VirtualProtect(m_base + m_page + body, m_page, PAGE_NOACCESS, &old);
    m_data = flushEnd ? m_base + m_page + body - size : m_base + m_page;
  }
  ~GuardedBuffer() {
    if (m_base) VirtualFree(m_base, 0, MEM_RELEASE);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() const { return m_data; }
  bool InGuard(uintptr_t a) const {
    const uintptr_t lo = uintptr_t(m_base), hi = lo + m_total;
    return a >= lo && a < hi && (a < lo + m_page || a >= hi - m_page);
  }
  void OpenGuards() {
    DWORD old;
    VirtualProtect(m_base, m_page, PAGE_READWRITE, &old);
    VirtualProtect(m_base + m_total - m_page, m_page, PAGE_READWRITE, &old);
  }
  void CloseGuards() {
    DWORD old;
    VirtualProtect(m_base, m_page, PAGE_NOACCESS, &old);
    VirtualProtect(m_base + m_total - m_page, m_page, PAGE_NOACCESS, &old);
  }

 private:
  size_t m_size;
  size_t m_page = 4096;
  size_t m_total = 0;
  uint8_t* m_base = nullptr;
  uint8_t* m_data = nullptr;
};

GuardedBuffer* g_watched[2];
std::atomic<int> g_faults{0};

LONG CALLBACK GuardHandler(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
      info->ExceptionRecord->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  const uintptr_t address = info->ExceptionRecord->ExceptionInformation[1];
  for (GuardedBuffer* b : g_watched) {
    if (b && b->InGuard(address)) {
      ++g_faults;
      b->OpenGuards();
      return EXCEPTION_CONTINUE_EXECUTION;
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

struct WireFormat {
  const char* name;
  DWORD compression;
  WORD bits;
};

DWORD Fcc(const char* s) { return CspFourcc(s[0], s[1], s[2], s[3]); }

// What the screen device lets a sender announce.
const WireFormat kSenderFormats[] = {
    {"I420", Fcc("I420"), 12}, {"IYUV", Fcc("IYUV"), 12}, {"YV12", Fcc("YV12"), 12},
    {"NV12", Fcc("NV12"), 12}, {"NV21", Fcc("NV21"), 12}, {"YUY2", Fcc("YUY2"), 16},
    {"UYVY", Fcc("UYVY"), 16}, {"YVYU", Fcc("YVYU"), 16}, {"RGB15", BI_RGB, 15},
    {"RGB16", BI_RGB, 16},     {"RGB24", BI_RGB, 24},     {"RGB32", BI_RGB, 32},
};

// What a host asks the instance for.
const WireFormat kHostFormats[] = {
    {"I420", Fcc("I420"), 12}, {"YV12", Fcc("YV12"), 12}, {"YUY2", Fcc("YUY2"), 16},
    {"UYVY", Fcc("UYVY"), 16}, {"RGB24", BI_RGB, 24},     {"RGB32", BI_RGB, 32},
    {"NV12", Fcc("NV12"), 12}, {"NV21", Fcc("NV21"), 12}, {"RGB15", BI_RGB, 15},
    {"RGB16", BI_RGB, 16},
};

struct Size {
  int w, h;
};
const Size kSizes[] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 2}, {6, 5}, {7, 7},
                       {17, 9}, {33, 4}, {64, 3}, {66, 66}, {101, 37}, {250, 3}, {1366, 5}};

class AuditConverterBounds : public ::testing::Test {
 protected:
  void SetUp() override { m_handler = AddVectoredExceptionHandler(1, GuardHandler); }
  void TearDown() override {
    if (m_handler) RemoveVectoredExceptionHandler(m_handler);
    g_watched[0] = g_watched[1] = nullptr;
  }
  void* m_handler = nullptr;
};

// The fixture itself: one byte past the end and one before the start are each caught.
TEST_F(AuditConverterBounds, GuardPagesCatchAnAccessJustOutside) {
  for (int flushEnd = 0; flushEnd < 2; ++flushEnd) {
    GuardedBuffer b(13, flushEnd != 0);
    ASSERT_NE(b.data(), nullptr);
    g_watched[0] = &b;
    g_faults = 0;
    volatile uint8_t* p = b.data();
    (void)p[flushEnd ? 13 : -1];
    g_watched[0] = nullptr;
    EXPECT_EQ(g_faults, 1) << (flushEnd ? "past the end" : "before the start");
  }
}

TEST_F(AuditConverterBounds, NeverTouchesBytesOutsideTheSendersFrameOrTheInstancesBuffer) {
  std::vector<std::string> failures;
  int converted = 0;
  for (const WireFormat& in : kSenderFormats) {
    for (const WireFormat& out : kHostFormats) {
      if (in.compression == out.compression) continue;  // delivered as is, never converted
      for (const Size& s : kSizes) {
        BITMAPINFOHEADER ih = {};
        ih.biSize = sizeof(ih);
        ih.biWidth = s.w;
        ih.biHeight = s.h;
        ih.biPlanes = 1;
        ih.biBitCount = in.bits;
        ih.biCompression = in.compression;
        ih.biSizeImage = DWORD(uint64_t(in.bits) * s.w * s.h / 8);
        BITMAPINFOHEADER oh = ih;
        oh.biCompression = out.compression;
        oh.biBitCount = out.bits;
        oh.biSizeImage = DWORD(uint64_t(out.bits) * s.w * s.h / 8);
        if (ih.biSizeImage == 0 || oh.biSizeImage == 0) continue;
        const uint32_t dstSize = oh.biSizeImage / 4 * 5 + oh.biSizeImage % 4;
        const int srcStride = (in.bits / 8) * s.w, dstStride = (out.bits / 8) * s.w;

        for (int flushEnd = 0; flushEnd < 2; ++flushEnd) {
          void* conv = TImage_Convert_Create();
          ASSERT_NE(conv, nullptr);
          if (!TImage_Convert_SetFormat(conv, &ih, &oh, 0)) {
            TImage_Convert_Destroy(&conv);
            break;  // refused: the instance drops such frames
          }
          ++converted;
          GuardedBuffer src(ih.biSizeImage, flushEnd != 0), dst(dstSize, flushEnd != 0);
          ASSERT_NE(src.data(), nullptr);
          ASSERT_NE(dst.data(), nullptr);
          memset(src.data(), 0x5A, ih.biSizeImage);
          g_watched[0] = &src;
          g_watched[1] = &dst;
          g_faults = 0;
          TImage_Convert_Process(conv, src.data(), int(ih.biSizeImage), srcStride, dst.data(),
                                 dstStride);
          g_watched[0] = g_watched[1] = nullptr;
          TImage_Convert_Destroy(&conv);
          if (g_faults != 0)
            failures.push_back(std::string(in.name) + "->" + out.name + " " +
                               std::to_string(s.w) + "x" + std::to_string(s.h) +
                               (flushEnd ? " (past the end)" : " (before the start)"));
        }
      }
    }
  }
  // Most pairs convert; a table that silently refused everything would prove nothing.
  EXPECT_GT(converted, 500);
  std::string all;
  for (const std::string& f : failures) all += f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " conversions stepped outside:\n" << all;
}

}  // namespace
