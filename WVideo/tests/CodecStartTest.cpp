#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "WVideo/VideoCode/HWAccController.h"
#include "WVideo/VideoCode/VideoCodecLoader.h"
#include "WVideo/VideoCode/VideoCoder.h"
#include "WVideo/tests/CodecTestSupport.h"
#include "testhost/ConfigCenter.h"

using codectest::FakeModule;
using codectest::Logged;

namespace {

const char* kEnc = CONFIG_KEY_GPU_ENC_NUM;
const char* kDec = CONFIG_KEY_GPU_DEC_NUM;

// module index * 100 + codec id of the opened codec; -1 for an empty handle.
int Which(const VideoCodecHandle& h) {
  if (!VIDEO_IsValidCodec(h)) return -1;
  return static_cast<int>(VIDEO_GetCodecInfoValue(h));
}

// The process's loader bound to the seven fake modules beside the test program, the
// controller given our configuration centre.
class CodecStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unsupported ids live as long as the process; ctest gives each test its own.
    if (g_HWAccController.IsUnSupportedEncCodecID(3) || g_HWAccController.IsUnSupportedEncCodecID(9))
      GTEST_SKIP() << "needs a process of its own";
    codectest::StartCapture();
    ASSERT_EQ(g_VideoCodecLoader.Init(GetModuleHandleW(nullptr)), 1);
    g_HWAccController.SetConfigCenter(&center);
    g_HWAccController.SetMaxHWAccEncoder(4);
    g_HWAccController.SetMaxHWAccDecoder(4);
    memset(&params, 0, sizeof params);
    memset(&format, 0, sizeof format);
    format.biSize = sizeof format;
    format.biWidth = 320;
    format.biHeight = 240;
    format.biSizeImage = 320 * 240 * 3 / 2;
  }
  void TearDown() override {
    g_HWAccController.SetConfigCenter(nullptr);
    g_VideoCodecLoader.Unload();
    WVideo::SetLogSink(nullptr);
  }
  VideoCodecHandle Start(int id, int softwareOnly = 0) {
    params.codecId = id;
    return VIDEO_Encode_StartCompress(&params, &format, softwareOnly);
  }
  static std::unique_ptr<FakeModule> Module(const wchar_t* name) {
    std::unique_ptr<FakeModule> m(new FakeModule(name));
    EXPECT_TRUE(m->Ok());
    return m;
  }

  testhost::ConfigCenter center;
  testhost::ConfigCenter next;  // a centre that replaces the first one
  VideoEncParam params;
  BITMAPINFOHEADER format;
};

}  // namespace

TEST(CodecStartUninitialised, NoLoaderNoCodec) {
  EXPECT_EQ(g_VideoCodecLoader.IsInitialized(), 0);
  VideoEncParam p = {};
  p.codecId = 3;
  BITMAPINFOHEADER f = {};
  VideoCodecHandle h = VIDEO_Encode_StartCompressAuto(&p, &f);
  EXPECT_FALSE(VIDEO_IsValidCodec(h));
  EXPECT_FALSE(VIDEO_IsValidCodec(VIDEO_Decode_StartDecompress(3, nullptr)));
}

TEST_F(CodecStart, SoftwareIdsAreNormalised) {
  struct Case {
    int requested;
    int expected;
  };
  const Case cases[] = {{1, 103}, {2, 103}, {5, 103}, {3, 103}, {9, 103},
                        {6, 606}, {7, 606}, {0, 103}, {-4, 103}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.requested);
    VideoCodecHandle h = Start(k.requested, 1);
    EXPECT_EQ(Which(h), k.expected);
    VIDEO_Encode_StopCompress(&h);
    EXPECT_FALSE(VIDEO_IsValidCodec(h));
  }
  EXPECT_EQ(center.Count(kEnc), 0);
}

TEST_F(CodecStart, H265NeedsTheSwitch) {
  // Key absent: logged as off, and the hardware H.264 encoder opens.
  VideoCodecHandle h = Start(9);
  EXPECT_EQ(Which(h), 203);
  EXPECT_TRUE(Logged("INF:VIDEO_Encode_StartCompress: disable H.265 feature!\n"));
  VIDEO_Encode_StopCompress(&h);

  center.SetValue(CONFIG_KEY_H265, 0);
  h = Start(9);
  EXPECT_EQ(Which(h), 203);
  EXPECT_TRUE(Logged("INF:VIDEO_Encode_StartCompress: enable H.265 feature status [0]!\n"));
  VIDEO_Encode_StopCompress(&h);

  center.SetValue(CONFIG_KEY_H265, 1);
  h = Start(9);
  EXPECT_EQ(Which(h), 209);
  EXPECT_EQ(VIDEO_GetCodecType(h), 9);
  EXPECT_EQ(center.Count(kEnc), 1);  // the claim stays with the codec
  VIDEO_Encode_StopCompress(&h);
  EXPECT_EQ(center.Count(kEnc), 0);
}

TEST_F(CodecStart, HardwareVp8RequestEndsWithHardwareH264) {
  VideoCodecHandle h = Start(6);
  EXPECT_EQ(Which(h), 203);
  EXPECT_EQ(center.Count(kEnc), 1);
  VIDEO_Encode_StopCompress(&h);
  EXPECT_EQ(center.Count(kEnc), 0);
}

TEST_F(CodecStart, UnsupportedH265FallsToH264ThenSoftware) {
  center.SetValue(CONFIG_KEY_H265, 1);
  g_HWAccController.SetUnSupportedEncCodecID(9);
  auto intel = Module(L"Dunmarsh.dll");
  intel->Set(3, FAKE_FAIL_OPEN, 1);
  VideoCodecHandle h = Start(9);
  EXPECT_EQ(intel->Get(9, FAKE_OPENS), 0);  // the marked id is not tried
  EXPECT_EQ(intel->Get(3, FAKE_OPENS), 1);
  EXPECT_EQ(Which(h), 103);                 // software H.264
  EXPECT_EQ(center.Count(kEnc), 0);         // the claim went back
  VIDEO_Encode_StopCompress(&h);
  EXPECT_EQ(center.Count(kEnc), 0);
}

TEST_F(CodecStart, LimitReachedOpensSoftware) {
  g_HWAccController.SetMaxHWAccEncoder(1);
  VideoCodecHandle first = Start(3);
  VideoCodecHandle second = Start(3);
  EXPECT_EQ(Which(first), 203);
  EXPECT_EQ(Which(second), 103);
  EXPECT_EQ(center.Count(kEnc), 1);
  VIDEO_Encode_StopCompress(&second);  // software: no claim to give back
  EXPECT_EQ(center.Count(kEnc), 1);
  VIDEO_Encode_StopCompress(&first);
  EXPECT_EQ(center.Count(kEnc), 0);
}

TEST_F(CodecStart, Vp9SoftwareTriesH264OnceThenGivesUp) {
  auto vp = Module(L"Taldrane.dll");
  auto x264 = Module(L"Beltrove.dll");
  vp->Set(6, FAKE_FAIL_OPEN, 1);
  x264->Set(3, FAKE_FAIL_OPEN, 1);
  VideoCodecHandle h = Start(7, 1);
  EXPECT_FALSE(VIDEO_IsValidCodec(h));
  EXPECT_EQ(vp->Get(6, FAKE_OPENS), 1);
  EXPECT_EQ(vp->Get(7, FAKE_OPENS), 0);
  EXPECT_EQ(x264->Get(3, FAKE_OPENS), 1);
}

TEST_F(CodecStart, WithoutComponentNoHardwareAndNoSwitchLine) {
  g_HWAccController.SetConfigCenter(nullptr);
  VideoCodecHandle h = Start(9);
  EXPECT_EQ(Which(h), 103);
  EXPECT_TRUE(codectest::TextsStartingWith("INF:VIDEO_Encode_StartCompress").empty());
  VIDEO_Encode_StopCompress(&h);
}

TEST_F(CodecStart, InvalidHandlesDoNothing) {
  VideoCodecHandle empty = {nullptr, nullptr, 0};
  VideoCodecFrame frame = {};
  EXPECT_EQ(VIDEO_Encode_Compress(empty, &frame), 0);
  EXPECT_EQ(VIDEO_Decode_Decompress(empty, nullptr), 0);
  EXPECT_EQ(VIDEO_Codec_SetOption(empty, 1), 0);
  EXPECT_EQ(VIDEO_GetCodecType(empty), 0xFF);
  EXPECT_EQ(VIDEO_GetCodecInfoValue(empty), 0xFFFFFFFFu);
  EXPECT_EQ(VIDEO_IsCodecInfoFlagSet(empty), 0);
  VIDEO_Encode_StopCompress(&empty);
  VIDEO_Decode_StopDecompress(&empty);
  EXPECT_TRUE(Logged("VIDEO_Decode_StopDecompress:: stop decoder."));
  EXPECT_FALSE(Logged("VIDEO_Decode_StopDecompress:: get decoder info."));
  // A table without an instance is not a codec either.
  VideoCodecHandle half = {g_VideoCodecLoader.FindCodec(3, 1, 0), nullptr, 0};
  EXPECT_EQ(VIDEO_IsValidCodec(half), 0);
  EXPECT_EQ(VIDEO_GetCodecType(half), 3);  // the readers only need the table
  EXPECT_EQ(VIDEO_IsCodecInfoFlagSet(half), 1);
}

TEST_F(CodecStart, DecoderHardwareClaimFollowsTheCodec) {
  auto nmc = Module(L"Ambrisol.dll");
  VideoCodecHandle h = VIDEO_Decode_StartDecompressEx(3, 1, nullptr);
  EXPECT_EQ(Which(h), 503);
  EXPECT_EQ(center.Count(kDec), 1);
  EXPECT_EQ(VIDEO_Decode_Decompress(h, nullptr), 101);  // flag 1 passed through
  EXPECT_EQ(VIDEO_Decode_DecompressEx(h, nullptr, 7), 107);
  EXPECT_EQ(VIDEO_Codec_SetOption(h, 5), 1);
  EXPECT_EQ(nmc->Get(3, FAKE_OPTIONS), 1);
  VIDEO_Decode_StopDecompress(&h);
  EXPECT_FALSE(VIDEO_IsValidCodec(h));
  EXPECT_EQ(center.Count(kDec), 0);
  EXPECT_TRUE(Logged("VIDEO_Decode_StopDecompress:: decrease HW decoder count."));

  // No claim: the software decoder, still told that hardware was wanted.
  g_HWAccController.SetMaxHWAccDecoder(0);
  auto ffmpeg = Module(L"Fenwater.dll");
  h = VIDEO_Decode_StartDecompressEx(3, 1, nullptr);
  EXPECT_EQ(Which(h), 403);
  EXPECT_EQ(ffmpeg->Get(3, FAKE_LAST_HW_ARG), 1);
  EXPECT_EQ(center.Count(kDec), 0);
  VIDEO_Decode_StopDecompress(&h);
  EXPECT_EQ(ffmpeg->Get(3, FAKE_CLOSES), 1);
}

TEST_F(CodecStart, FailedHardwareDecoderGivesItsClaimBack) {
  auto nmc = Module(L"Ambrisol.dll");
  nmc->Set(9, FAKE_FAIL_OPEN, 1);
  VideoCodecHandle h = VIDEO_Decode_StartDecompressEx(9, 1, nullptr);
  EXPECT_EQ(Which(h), 409);
  EXPECT_EQ(center.Count(kDec), 0);
  VIDEO_Decode_StopDecompress(&h);
}

TEST(CodecNames, ListAndCapacity) {
  EXPECT_EQ(VIDEO_GetCodecCount(), 7);
  wchar_t name[64];
  uint32_t id = 0;
  wmemset(name, L'#', 64);
  EXPECT_EQ(VIDEO_GetCodecInfo(2, name, 10, &id), 0);  // "H264 Codec" needs 11
  EXPECT_EQ(name[0], L'#');
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(VIDEO_GetCodecInfo(2, name, 11, &id), 10);
  EXPECT_STREQ(name, L"H264 Codec");
  EXPECT_EQ(id, 3u);
  const uint32_t ids[] = {1, 2, 3, 5, 6, 7, 9};
  for (int i = 0; i < 7; ++i) {
    ASSERT_GT(VIDEO_GetCodecInfo(i, name, 64, &id), 0);
    EXPECT_EQ(id, ids[i]);
  }
  EXPECT_STREQ(name, L"H265 Codec");
  EXPECT_EQ(VIDEO_GetCodecInfo(7, name, 64, &id), 0);
  EXPECT_EQ(VIDEO_GetCodecInfo(-1, name, 64, &id), 0);
}

// The claim is made for the row chosen as hardware; the stop gives back that claim and no
// other, whatever the module's own GetInfo says about itself.
TEST_F(CodecStart, StopGivesBackTheClaimOfTheRowThatMadeIt) {
  g_HWAccController.SetMaxHWAccEncoder(1);
  g_HWAccController.SetMaxHWAccDecoder(1);
  auto intel = Module(L"Dunmarsh.dll");
  auto x264 = Module(L"Beltrove.dll");
  auto nmc = Module(L"Ambrisol.dll");

  // A hardware row whose module reports software: its claim still goes back.
  intel->Set(3, FAKE_HW_FLAG, 0);
  VideoCodecHandle h = Start(3);
  ASSERT_EQ(Which(h), 203);
  EXPECT_EQ(center.Count(kEnc), 1);
  VIDEO_Encode_StopCompress(&h);
  EXPECT_EQ(center.Count(kEnc), 0);
  nmc->Set(3, FAKE_HW_FLAG, 0);
  h = VIDEO_Decode_StartDecompressEx(3, 1, nullptr);
  ASSERT_EQ(Which(h), 503);
  EXPECT_EQ(center.Count(kDec), 1);
  VIDEO_Decode_StopDecompress(&h);
  EXPECT_EQ(center.Count(kDec), 0);
  EXPECT_TRUE(Logged("VIDEO_Decode_StopDecompress:: decrease HW decoder count."));

  // A software row whose module reports hardware gives back nothing, so the hardware
  // encoder's claim stays and the limit of 1 still holds.
  intel->Set(3, FAKE_HW_FLAG, 1);
  x264->Set(3, FAKE_HW_FLAG, 1);
  VideoCodecHandle hardware = Start(3);
  ASSERT_EQ(Which(hardware), 203);
  VideoCodecHandle software = Start(3, 1);
  ASSERT_EQ(Which(software), 103);
  VIDEO_Encode_StopCompress(&software);
  EXPECT_EQ(center.Count(kEnc), 1);
  VideoCodecHandle second = Start(3);
  EXPECT_EQ(Which(second), 103);  // refused: software
  VIDEO_Encode_StopCompress(&second);
  EXPECT_EQ(center.Count(kEnc), 1);
  VIDEO_Encode_StopCompress(&hardware);
  EXPECT_EQ(center.Count(kEnc), 0);
}

// Claims still held when the configuration centre goes are given back to it then; the
// codecs' later stops give back nothing more, also not to the centre that follows.
TEST_F(CodecStart, ClaimsGoBackWithTheirCentre) {
  g_HWAccController.SetMaxHWAccEncoder(2);
  VideoCodecHandle enc = Start(3);
  VideoCodecHandle dec = VIDEO_Decode_StartDecompressEx(3, 1, nullptr);
  ASSERT_EQ(Which(enc), 203);
  ASSERT_EQ(Which(dec), 503);
  EXPECT_EQ(center.Count(kEnc), 1);
  EXPECT_EQ(center.Count(kDec), 1);
  g_HWAccController.SetConfigCenter(&next);
  EXPECT_EQ(center.Count(kEnc), 0);
  EXPECT_EQ(center.Count(kDec), 0);
  VideoCodecHandle fresh = Start(3);
  ASSERT_EQ(Which(fresh), 203);
  EXPECT_EQ(next.Count(kEnc), 1);
  VIDEO_Encode_StopCompress(&enc);
  VIDEO_Decode_StopDecompress(&dec);
  EXPECT_EQ(next.Count(kEnc), 1);  // the new codec's claim is still held
  EXPECT_EQ(next.Count(kDec), 0);
  EXPECT_EQ(center.Count(kEnc), 0);
  VIDEO_Encode_StopCompress(&fresh);
  EXPECT_EQ(next.Count(kEnc), 0);
  g_HWAccController.SetConfigCenter(&center);
}
