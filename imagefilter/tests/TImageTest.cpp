// The flat converter functions' handle rules and the two handle-free format functions.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include "imagefilter/TImage.h"
#include "imagefilter/convert/CspInfo.h"

namespace {

// Calls the flat converter functions with null handles, known and unknown format codes, extreme
// sizes and a range of compressions, and checks the returned flag along with the header left
// behind. The format tests need no converter handle: one function fills a header from a code, the
// other judges a header it is given. Headers to be filled start as 0xCC bytes in most tests, so a
// field that was never written shows up as a mismatch.
BITMAPINFOHEADER Header(uint32_t compression, WORD bits, LONG w = 16, LONG h = 8) {
  BITMAPINFOHEADER f;
  memset(&f, 0, sizeof(f));
  f.biSize = sizeof(f);
  f.biWidth = w;
  f.biHeight = h;
  f.biPlanes = 1;
  f.biBitCount = bits;
  f.biCompression = compression;
  return f;
}

TEST(TImageHandles, NullHandleDoesNothingAndGivesZero) {
  BITMAPINFOHEADER f = Header(CspFourcc('I', '4', '2', '0'), 12);
  uint8_t buf[256] = {};
  EXPECT_EQ(0, TImage_Convert_SetFormat(nullptr, &f, &f, 0));
  // 192 is the I420 size of the 16 x 8 frame: 128 luma bytes and two chroma planes of 32.
  EXPECT_EQ(0, TImage_Convert_Process(nullptr, buf, 192, 16, buf + 192, 16));
  EXPECT_EQ(0, TImage_Convert_ProcessInPlace(nullptr, buf, 192, 16));
  void* none = nullptr;
  // Two different nulls are covered: a valid variable holding a null handle, and no variable at
  // all.
  TImage_Convert_Destroy(&none);
  EXPECT_EQ(nullptr, none);
  TImage_Convert_Destroy(nullptr);
}

TEST(TImageHandles, DestroyLeavesTheCallersVariable) {
  void* h = TImage_Convert_Create();
  ASSERT_NE(nullptr, h);
  void* const before = h;
  TImage_Convert_Destroy(&h);
  // Destroy takes the variable's address yet does not clear it, so h is stale from here on. Only
  // its value is compared; a caller must not pass it on again.
  EXPECT_EQ(before, h);
}

struct FillCase {
  int code;
  uint32_t compression;
  WORD planes;
  WORD bits;
};

TEST(TImageFillFormat, EveryCodeGivesItsRow) {
  const FillCase cases[] = {
      {1, CspFourcc('I', '4', '2', '0'), 3, 12}, {2, CspFourcc('Y', 'V', '1', '2'), 3, 12},
      {3, CspFourcc('Y', 'U', 'Y', 'V'), 1, 16}, {4, CspFourcc('U', 'Y', 'V', 'Y'), 1, 16},
      {5, CspFourcc('R', 'G', 'B', '5'), 1, 16}, {6, CspFourcc('R', 'G', 'B', '6'), 1, 16},
      {7, 0, 1, 24},                             {8, 0, 1, 32},
      {9, CspFourcc('N', 'V', '2', '1'), 2, 12}, {10, CspFourcc('N', 'V', '1', '2'), 2, 12},
      {11, CspFourcc('R', 'G', 'B', 'A'), 1, 32}, {12, CspFourcc('B', 'G', 'R', 'A'), 1, 32},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.code);
    BITMAPINFOHEADER f;
    memset(&f, 0xCC, sizeof(f));
    ASSERT_EQ(1, TImage_FillFormat(c.code, 320, 240, &f));
    EXPECT_EQ(40u, f.biSize);
    EXPECT_EQ(320, f.biWidth);
    EXPECT_EQ(240, f.biHeight);
    EXPECT_EQ(c.planes, f.biPlanes);
    EXPECT_EQ(c.bits, f.biBitCount);
    EXPECT_EQ(c.compression, f.biCompression);
    // The size follows from the bit count alone: 12 bits give 115200 bytes and 32 bits give
    // 307200.
    EXPECT_EQ(DWORD(c.bits * 320 * 240 / 8), f.biSizeImage);
    EXPECT_EQ(0, f.biXPelsPerMeter);
    EXPECT_EQ(0u, f.biClrUsed);
    EXPECT_EQ(0u, f.biClrImportant);
  }
}

TEST(TImageFillFormat, UnknownCodeLeavesABareHeader) {
  for (int code : {0, 13, -1}) {
    SCOPED_TRACE(code);
    BITMAPINFOHEADER f;
    memset(&f, 0xCC, sizeof(f));
    // A result of 0 does not mean an untouched header: sizes are copied as given, even a negative
    // height, and the rest is reset.
    EXPECT_EQ(0, TImage_FillFormat(code, 7, -5, &f));
    BITMAPINFOHEADER expected;
    memset(&expected, 0, sizeof(expected));
    expected.biSize = 40;
    expected.biWidth = 7;
    expected.biHeight = -5;
    expected.biPlanes = 1;
    // Comparing the whole structure proves that bit count, compression and image size were cleared
    // too.
    EXPECT_EQ(0, memcmp(&expected, &f, sizeof(f)));
  }
}

TEST(TImageFillFormat, OddSizesTruncateTowardZero) {
  BITMAPINFOHEADER f;
  ASSERT_EQ(1, TImage_FillFormat(1, 3, 3, &f));  // 12 * 9 / 8 = 13.5
  EXPECT_EQ(13u, f.biSizeImage);
  ASSERT_EQ(1, TImage_FillFormat(1, -3, 3, &f));  // -13.5 -> -13
  // The division is done on signed values and only then converted, so the field holds 4294967283.
  EXPECT_EQ(DWORD(-13), f.biSizeImage);
}

// Bit count x width x height must fit in 64 bits: 32 x INT_MAX x 2^27 just fits, one row more
// does not, and neither does INT_MIN squared. A refused size leaves the bare header.
TEST(TImageFillFormat, SizesWhoseProductDoesNotFitAreRefused) {
  struct Case {
    int code, width, height, result;
  };
  // The first product is 2^63 - 2^32. One more row adds almost 2^36, which passes the signed
  // 64-bit limit.
  const Case cases[] = {{8, INT_MAX, 1 << 27, 1},        {8, INT_MAX, (1 << 27) + 1, 0},
                        {8, -INT_MAX, (1 << 27) + 1, 0}, {1, INT_MIN, INT_MIN, 0},
                        {7, INT_MAX, INT_MAX, 0},        {3, 65536, 65536, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << ": " << c.width << " x " << c.height);
    BITMAPINFOHEADER f;
    memset(&f, 0xCC, sizeof(f));
    EXPECT_EQ(c.result, TImage_FillFormat(c.code, c.width, c.height, &f));
    // The dimensions are written even when the size is refused.
    EXPECT_EQ(c.width, f.biWidth);
    EXPECT_EQ(c.height, f.biHeight);
    if (c.result) {
      // Worked out for accepted sizes only, since a refused product would overflow int64_t here as
      // well.
      const int64_t bits = int64_t(f.biBitCount) * c.width * c.height;
      // The field keeps the low 32 bits of the byte count: 65536 x 65536 at 16 bits is 2^33 bytes,
      // which leaves 0.
      EXPECT_EQ(DWORD(int32_t(bits / 8)), f.biSizeImage);
      continue;
    }
    BITMAPINFOHEADER bare;
    memset(&bare, 0, sizeof(bare));
    bare.biSize = 40;
    bare.biWidth = c.width;
    bare.biHeight = c.height;
    bare.biPlanes = 1;
    EXPECT_EQ(0, memcmp(&bare, &f, sizeof(f)));
  }
}

TEST(TImageCheckFormat, AcceptsExactlyTheConverterCompressions) {
  const char* accepted[] = {"RGB5", "RGB6", "RGBA", "BGRA", "I420", "IYUV", "YV12", "YUYV",
                            "YUY2", "V422", "YVYU", "UYVY", "HDYC", "NV21", "NV12"};
  for (const char* a : accepted) {
    SCOPED_TRACE(a);
    // A bit count of 0 shows that a FOURCC is accepted on its compression alone.
    BITMAPINFOHEADER f = Header(CspFourcc(a[0], a[1], a[2], a[3]), 0);
    EXPECT_EQ(1, TImage_Convert_CheckFormat(&f));
  }
  for (WORD bits : {0, 1, 8, 15, 16, 24, 32, 48}) {
    BITMAPINFOHEADER rgb = Header(BI_RGB, bits), fields = Header(BI_BITFIELDS, bits);
    // Plain RGB and bit fields pass at all of these depths, including 0 and 48, so a 1 says
    // nothing about the bit count.
    EXPECT_EQ(1, TImage_Convert_CheckFormat(&rgb)) << bits;
    EXPECT_EQ(1, TImage_Convert_CheckFormat(&fields)) << bits;
  }
  // The comparison is case-sensitive: "yuy2" is refused although "YUY2" is accepted.
  const char* refused[] = {"Y41P", "MJPG", "I422", "yuy2", "CLJR", "NV16"};
  for (const char* r : refused) {
    SCOPED_TRACE(r);
    BITMAPINFOHEADER f = Header(CspFourcc(r[0], r[1], r[2], r[3]), 16);
    EXPECT_EQ(0, TImage_Convert_CheckFormat(&f));
  }
  BITMAPINFOHEADER rle = Header(BI_RLE8, 8);
  EXPECT_EQ(0, TImage_Convert_CheckFormat(&rle));
  EXPECT_EQ(0, TImage_Convert_CheckFormat(nullptr));
}

}  // namespace
