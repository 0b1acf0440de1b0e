// The flat filter functions: null handles, the caption format check, and one frame through
// each filter handle.
#include <gtest/gtest.h>

#include "imagefilter/TImageFilters.h"
#include "imagefilter/tests/TImageFilterTestUtil.h"

using filtertest::Frame420;
using filtertest::Header420;

namespace {

// Every call gets a null handle with otherwise usable arguments, so the handle alone must stop it.
// Functions that return a result give 0, and the frame is compared with its first state only at
// the end, which covers all the calls that were handed its data.
TEST(TImageFilter, NullHandlesDoNothing) {
  Frame420 f(16, 8);
  f.Fill(90, 100, 160);
  const std::vector<uint8_t> before = f.Bytes();
  BITMAPINFOHEADER h = Header420(16, 8);
  EXPECT_EQ(0, TImage_ColorEnhance_SetFormat(nullptr, &h));
  EXPECT_EQ(0, TImage_Denoise_SetFormat(nullptr, &h));
  EXPECT_EQ(0, TImage_Sharpen_SetFormat(nullptr, &h));
  TImage_ColorEnhance_Process(nullptr, f.Data(), f.Size(), 16);
  TImage_Denoise_Process(nullptr, f.Data(), f.Size(), 16);
  TImage_Denoise_SetLevel(nullptr, 30);
  TImage_Sharpen_Process(nullptr, f.Data(), f.Size(), 16);
  EXPECT_EQ(0, TImage_TextWriter_Draw(nullptr, f.Data(), 16, 0, 0, 10));
  EXPECT_EQ(0, TImage_TextWriter_DrawDefault(nullptr, f.Data(), 16));
  TImage_TextWriter_SetFormat(nullptr, &h);
  TImage_TextWriter_SetText(nullptr, L"x", 0, 0, 0);
  TImage_TextWriter_SetTextDefault(nullptr, L"x");
  TImage_ColorEnhance_Destroy(nullptr);
  TImage_Denoise_Destroy(nullptr);
  TImage_Sharpen_Destroy(nullptr);
  // The text writer is destroyed through the address of its handle, unlike the other filters, so
  // there are two null cases: no address at all, and the address of a handle that is itself null
  // and must stay so.
  TImage_TextWriter_Destroy(nullptr);
  void* none = nullptr;
  TImage_TextWriter_Destroy(&none);
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(before, f.Bytes());
}

// A result of 0 does not mean the output is untouched: for YUY2 the function fills in an I420
// header of the same dimensions, with the size going from 614400 bytes to 640 * 480 * 3 / 2 =
// 460800.
TEST(TImageFilter, TextWriterCheckFormat) {
  BITMAPINFOHEADER yuy2 = Header420(640, 480, "YUY2");
  yuy2.biPlanes = 1;
  yuy2.biBitCount = 16;
  yuy2.biSizeImage = 640 * 480 * 2;
  yuy2.biXPelsPerMeter = 1234;
  BITMAPINFOHEADER out;
  // Prefilled so that a field the function fails to set cannot match by chance.
  memset(&out, 0xCC, sizeof(out));
  EXPECT_EQ(0, TImage_TextWriter_CheckFormat(&yuy2, &out));
  EXPECT_EQ(CspFourcc('I', '4', '2', '0'), out.biCompression);
  EXPECT_EQ(3, out.biPlanes);
  EXPECT_EQ(12, out.biBitCount);
  EXPECT_EQ(DWORD(640 * 480 * 3 / 2), out.biSizeImage);
  EXPECT_EQ(640, out.biWidth);
  EXPECT_EQ(480, out.biHeight);
  EXPECT_EQ(1234, out.biXPelsPerMeter);  // the rest is copied from the input

  // An accepted format comes back byte for byte, with biClrUsed set to show that fields unrelated
  // to the format are carried over too. The output pointer is optional, whether the answer is 1
  // or, as for NV12 below, 0.
  for (const char* fourcc : {"IYUV", "I420", "YV12"}) {
    BITMAPINFOHEADER in = Header420(352, 288, fourcc);
    in.biClrUsed = 7;
    memset(&out, 0xCC, sizeof(out));
    EXPECT_EQ(1, TImage_TextWriter_CheckFormat(&in, &out)) << fourcc;
    EXPECT_EQ(0, memcmp(&in, &out, sizeof(in))) << fourcc;
    EXPECT_EQ(1, TImage_TextWriter_CheckFormat(&in, nullptr)) << fourcc;
  }
  BITMAPINFOHEADER nv12 = Header420(64, 48, "NV12");
  EXPECT_EQ(0, TImage_TextWriter_CheckFormat(&nv12, nullptr));
}

TEST(TImageFilter, EachFilterThroughItsHandle) {
  BITMAPINFOHEADER h = Header420(16, 8);
  BITMAPINFOHEADER yuy2 = Header420(16, 8, "YUY2");
  imgtest::Rng rng(2);

  void* e = TImage_ColorEnhance_Create();
  ASSERT_NE(nullptr, e);
  // The refused format comes first, so the accepted one also shows that a refusal leaves the
  // handle usable.
  EXPECT_EQ(0, TImage_ColorEnhance_SetFormat(e, &yuy2));
  EXPECT_EQ(1, TImage_ColorEnhance_SetFormat(e, &h));
  Frame420 grey(16, 8);
  grey.Fill(100, 128, 128);
  TImage_ColorEnhance_Process(e, grey.Data(), grey.Size(), 16);
  // Neutral grey is not passed through unchanged: 127 is expected where the fill used 128.
  EXPECT_EQ(127, grey.C1(3)[7]);
  EXPECT_EQ(127, grey.C2(0)[0]);
  TImage_ColorEnhance_Destroy(e);

  void* d = TImage_Denoise_Create();
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(0, TImage_Denoise_SetFormat(d, &yuy2));
  EXPECT_EQ(1, TImage_Denoise_SetFormat(d, &h));
  TImage_Denoise_SetLevel(d, 30);
  Frame420 noisy(16, 8);  // small noise: large steps count as edges and are kept
  // Values run from 100 to 108, so no two bytes differ by more than 8.
  for (int i = 0; i < noisy.Size(); ++i) noisy.Data()[i] = uint8_t(100 + rng.Next() % 9);
  std::vector<uint8_t> before = noisy.Bytes();
  TImage_Denoise_Process(d, noisy.Data(), noisy.Size(), 16);
  EXPECT_NE(before, noisy.Bytes());
  TImage_Denoise_SetLevel(d, 0);
  // The snapshot is taken again because the first pass changed the frame; level 0 must then leave
  // these already filtered bytes as they are.
  before = noisy.Bytes();
  TImage_Denoise_Process(d, noisy.Data(), noisy.Size(), 16);
  EXPECT_EQ(before, noisy.Bytes());
  TImage_Denoise_Destroy(d);

  void* s = TImage_Sharpen_Create();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, TImage_Sharpen_SetFormat(s, &yuy2));
  EXPECT_EQ(1, TImage_Sharpen_SetFormat(s, &h));
  Frame420 pic(16, 8);
  pic.Random(rng);
  before = pic.Bytes();
  TImage_Sharpen_Process(s, pic.Data(), pic.Size(), 16);
  // A change is required only where MMX is reported. On other processors the test asks just that
  // the call returns and the guards hold.
  if (DetectCpuFlags() & IMG_CPU_MMX) {
    EXPECT_NE(before, pic.Bytes());
  }
  TImage_Sharpen_Destroy(s);
  // Checked last, so one line covers every pass over the three frames.
  EXPECT_TRUE(grey.GuardsIntact() && noisy.GuardsIntact() && pic.GuardsIntact());
}

}  // namespace
