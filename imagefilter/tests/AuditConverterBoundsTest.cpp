// The converter fed exactly as the screen instance feeds it a network sender's frame: the
// source holds bits x width x height / 8 bytes, the destination the output frame plus a
// quarter, both strides are whole bytes per pixel times the width. Each buffer sits against
// an inaccessible page, so any byte read or written outside it is caught, for every format a
// sender may announce, the formats a host asks for, and awkward sizes.
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagefilter/TImage.h"
#include "imagefilter/convert/CspInfo.h"
#include "imagefilter/tests/PageGuard.h"

namespace {

using imgtest::GuardPageWatch;
using imgtest::PageGuardedBuffer;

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

// The guard itself: one byte past the end and one before the start are each caught.
TEST(AuditConverterBounds, GuardPagesCatchAnAccessJustOutside) {
  for (int flushEnd = 0; flushEnd < 2; ++flushEnd) {
    PageGuardedBuffer b(13, flushEnd != 0);
    ASSERT_NE(b.Data(), nullptr);
    GuardPageWatch watch({&b});
    volatile uint8_t* p = b.Data();
    (void)p[flushEnd ? 13 : -1];
    EXPECT_EQ(watch.Count(), 1) << (flushEnd ? "past the end" : "before the start");
  }
}

TEST(AuditConverterBounds, NeverTouchesBytesOutsideTheSendersFrameOrTheInstancesBuffer) {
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
          PageGuardedBuffer src(ih.biSizeImage, flushEnd != 0), dst(dstSize, flushEnd != 0);
          ASSERT_NE(src.Data(), nullptr);
          ASSERT_NE(dst.Data(), nullptr);
          memset(src.Data(), 0x5A, ih.biSizeImage);
          int faults = 0;
          {
            GuardPageWatch watch({&src, &dst});
            TImage_Convert_Process(conv, src.Data(), int(ih.biSizeImage), srcStride, dst.Data(),
                                   dstStride);
            faults = watch.Count();
          }
          TImage_Convert_Destroy(&conv);
          if (faults != 0)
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
