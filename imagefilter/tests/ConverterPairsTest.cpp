// Every format pair through the flat converter functions: the served pairs convert upright and
// agree with libyuv, every other pair is refused and leaves the destination as it was.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>

#include "imagefilter/TImage.h"
#include "imagefilter/tests/ConverterFormats.h"
#include "imagefilter/tests/PageGuard.h"

using namespace convtest;

namespace {

struct Tol {
  int lo, hi;  // allowed ours - reference
};

struct Expect {
  Tol luma, chroma;        // for RGB outputs, luma holds the per-channel bounds
  bool evenPixelsOnly;     // packed YUV to RGB: the second pixel of a pair interpolates chroma
  bool blendChroma;        // 4:2:0 to YUY2: chroma lines interpolate between chroma rows
};

const Tol kExact = {0, 0};

// The MMX forms of the YV12-to-RGB24/RGB32 table kernels compute with fixed-point factors of
// their own; on random frames they reach 2 levels further below libyuv than the portable ones.
bool gVectorKernels = false;

Expect ExpectFor(const Fmt& a, const Fmt& b) {
  Expect e = {kExact, kExact, false, false};
  if (Is420(b.kind) || IsSemi(b.kind)) {
    if (a.kind == K_RGB32 || a.kind == K_RGB24) e = {{-1, 0}, {-1, 1}, false, false};
    if (a.kind == K_RGB16) e = {{-5, 0}, {-3, 3}, false, false};
    if (a.kind == K_RGB15) e = {{-7, 0}, {-3, 3}, false, false};  // 5-bit green
  } else if (IsRgb(b.kind)) {
    // Channels of RGB15/RGB16 are compared in their own units; those writers carry each
    // channel's dropped low bits on to the next pixel, up to 7 more levels (2 units of 5 bits,
    // 3 of 6) above libyuv's truncation.
    e.luma = (b.kind == K_RGB15 || b.kind == K_RGB16) ? Tol{-1, 2} : Tol{-3, 2};
    if (gVectorKernels && (b.kind == K_RGB24 || b.kind == K_RGB32)) e.luma.lo = -5;
    if (!Is420(a.kind)) {
      e.luma = Tol{-3, 3};
      e.evenPixelsOnly = true;
    }
  } else if (b.kind == K_YUY2 && (a.kind == K_RGB32 || a.kind == K_RGB24)) {
    e.luma = Tol{-1, 1};
    e.chroma = Tol{-2, 2};
  } else if (b.kind == K_YUY2 && Is420(a.kind)) {
    e.blendChroma = true;
  }
  return e;
}

bool Within(int d, Tol t) { return d >= t.lo && d <= t.hi; }

std::string Where(const char* what, int x, int r, int ours, int ref) {
  char buf[96];
  snprintf(buf, sizeof(buf), "%s at x %d row %d: ours %d, reference %d", what, x, r, ours, ref);
  return buf;
}

// Unpacks channel c (0 b, 1 g, 2 r) of pixel x of an RGB row.
int Channel(Kind k, const uint8_t* row, int x, int c) {
  if (k == K_RGB32) return row[4 * x + c];
  if (k == K_RGB24) return row[3 * x + c];
  const int word = row[2 * x] | (row[2 * x + 1] << 8);
  if (k == K_RGB16) return c == 0 ? word & 31 : c == 1 ? (word >> 5) & 63 : (word >> 11) & 31;
  return c == 0 ? word & 31 : c == 1 ? (word >> 5) & 31 : (word >> 10) & 31;
}

// An empty string when ours agrees with the reference frame of format b.
std::string Compare(const Fmt& b, const uint8_t* ours, const uint8_t* ref, int w, int h,
                    const Expect& e) {
  if (Is420(b.kind) || IsSemi(b.kind)) {
    Planes o = Split420(b.kind, ours, w, h), r = Split420(b.kind, ref, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (!Within(o.y[y * w + x] - r.y[y * w + x], e.luma))
          return Where("Y", x, y, o.y[y * w + x], r.y[y * w + x]);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        const int i = y * (w / 2) + x;
        if (!Within(o.u[i] - r.u[i], e.chroma)) return Where("U", x, y, o.u[i], r.u[i]);
        if (!Within(o.v[i] - r.v[i], e.chroma)) return Where("V", x, y, o.v[i], r.v[i]);
      }
    return "";
  }
  const int s = StrideOf(b, w);
  if (IsRgb(b.kind)) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (e.evenPixelsOnly && (x & 1)) continue;
        for (int c = 0; c < 3; ++c) {
          const int po = Channel(b.kind, ours + y * s, x, c);
          const int pr = Channel(b.kind, ref + y * s, x, c);
          static const char* const names[3] = {"B", "G", "R"};
          Tol t = e.luma;
          if (b.kind == K_RGB16 && c == 1) t.hi += 1;  // 6-bit green
          if (!Within(po - pr, t)) return Where(names[c], x, y, po, pr);
        }
      }
    return "";
  }
  // Packed YUV: luma bytes at 0 and 2 of each pair (1 and 3 for UYVY).
  const int lumaAt = b.kind == K_UYVY ? 1 : 0;
  for (int y = 0; y < h; ++y) {
    const int nb = std::min(std::max((y & 1) ? y + 1 : y - 1, 0), h - 1);
    for (int i = 0; i < 2 * w; ++i) {
      const int po = ours[y * s + i], pr = ref[y * s + i];
      if ((i & 1) == lumaAt) {
        if (!Within(po - pr, e.luma)) return Where("Y", i / 2, y, po, pr);
      } else if (e.blendChroma) {
        const int other = ref[nb * s + i];
        if (po < std::min(pr, other) || po > std::max(pr, other))
          return Where("blended chroma", i / 2, y, po, pr);
      } else if (!Within(po - pr, e.chroma)) {
        return Where("chroma", i / 2, y, po, pr);
      }
    }
  }
  return "";
}

// libyuv's frame of format b for the source frame of format a.
void Reference(const Fmt& a, const Fmt& b, const uint8_t* src, int w, int h, uint8_t* ref) {
  using namespace libyuv;
  const int ss = StrideOf(a, w), ds = StrideOf(b, w);
  if (a.compression == b.compression && a.bits == b.bits) {
    memcpy(ref, src, size_t(FrameBytes(a, w, h)));
  } else if (Is420(b.kind) || IsSemi(b.kind) || Is420(a.kind) || IsSemi(a.kind)) {
    ReferenceFrom420(b, ReferenceTo420(a, src, w, h), ref);
  } else if (b.kind == K_YUY2) {  // RGB32 or RGB24, bottom-up
    std::vector<uint8_t> argb(size_t(w) * h * 4);
    if (a.kind == K_RGB24)
      RGB24ToARGB(src, ss, argb.data(), w * 4, w, h);
    else
      ARGBCopy(src, ss, argb.data(), w * 4, w, h);
    ARGBToYUY2(argb.data() + size_t(h - 1) * w * 4, -w * 4, ref, ds, w, h);
  } else {  // YUY2 or UYVY to bottom-up RGB32 or RGB24
    std::vector<uint8_t> argb(size_t(w) * h * 4);
    if (a.kind == K_YUY2)
      YUY2ToARGB(src, ss, argb.data(), w * 4, w, h);
    else
      UYVYToARGB(src, ss, argb.data(), w * 4, w, h);
    if (b.kind == K_RGB24)
      ARGBToRGB24(argb.data(), w * 4, ref + (h - 1) * ds, -ds, w, h);
    else
      ARGBCopy(argb.data(), w * 4, ref + (h - 1) * ds, -ds, w, h);
  }
}

// The same picture upside down, plane by plane.
std::vector<uint8_t> FlipFrame(const Fmt& f, const uint8_t* src, int w, int h) {
  std::vector<uint8_t> out(size_t(FrameBytes(f, w, h)));
  const int s = StrideOf(f, w);
  auto flipPlane = [&](size_t offset, int stride, int rows) {
    for (int r = 0; r < rows; ++r)
      memcpy(&out[offset + size_t(r) * stride], src + offset + size_t(rows - 1 - r) * stride,
             size_t(stride));
  };
  flipPlane(0, s, h);
  if (Is420(f.kind)) {
    flipPlane(size_t(s) * h, s / 2, h / 2);
    flipPlane(size_t(s) * h + s * h / 4, s / 2, h / 2);
  } else if (IsSemi(f.kind)) {
    flipPlane(size_t(s) * h, s, h / 2);
  }
  return out;
}

class Converter {
 public:
  Converter() : m_h(TImage_Convert_Create()) {}
  ~Converter() { TImage_Convert_Destroy(&m_h); }
  void* Handle() const { return m_h; }

 private:
  void* m_h;
};

int ConvertFrame(const Fmt& a, const Fmt& b, int flip, const uint8_t* src, int w, int h,
                 uint8_t* dst) {
  Converter c;
  BITMAPINFOHEADER in = Header(a, w, h), out = Header(b, w, h);
  if (TImage_Convert_SetFormat(c.Handle(), &in, &out, flip) != 1) return -1000;
  return TImage_Convert_Process(c.Handle(), src, FrameBytes(a, w, h), StrideOf(a, w), dst,
                                StrideOf(b, w));
}

struct Size {
  int w, h;
};

// 1366 is not a multiple of the vector kernels' 16-pixel blocks; odd heights convert their last
// row with the last chroma row, as libyuv does with that row repeated (see Split420).
const Size kSizes[] = {{64, 32}, {1366, 8}, {64, 7}, {1366, 3}};

// Portable kernels (flag word 0), then whatever this processor selects.
class ConverterPairsByKernels : public testing::TestWithParam<bool> {};

TEST_P(ConverterPairsByKernels, ServedPairsMatchLibyuvOnRandomAndScreenFrames) {
  imgtest::ScopedCpuFlags flags(GetParam() ? ImgCpuFlags : 0);
  gVectorKernels = GetParam() && (ImgCpuFlags & IMG_CPU_MMX);
  const auto& fmts = AllFormats();
  int checked = 0;
  for (const Fmt& a : fmts)
    for (const Fmt& b : fmts) {
      if (!Served(a, b, 0) || a.kind == K_OTHER) continue;
      const Expect e = ExpectFor(a, b);
      for (const Size& sz : kSizes)
        for (int screen = 0; screen < 2; ++screen) {
          SCOPED_TRACE(std::string(a.name) + " to " + b.name + " " + std::to_string(sz.w) +
                       (screen ? " screen" : " random"));
          std::vector<uint8_t> src(size_t(FrameBytes(a, sz.w, sz.h)));
          if (screen)
            ScreenFrame(a, sz.w, sz.h, src.data());
          else
            RandomFrame(a, sz.w, sz.h, src.data(), 7u + uint32_t(a.kind) * 31u);
          imgtest::GuardedBuffer dst(size_t(FrameBytes(b, sz.w, sz.h)));
          ConvertFrame(a, b, 0, src.data(), sz.w, sz.h, dst.Data());
          ASSERT_TRUE(dst.GuardsIntact());
          std::vector<uint8_t> ref(dst.Size());
          Reference(a, b, src.data(), sz.w, sz.h, ref.data());
          const std::string diff = Compare(b, dst.Data(), ref.data(), sz.w, sz.h, e);
          ASSERT_EQ("", diff);
          ++checked;
        }
    }
  EXPECT_GT(checked, 100);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ConverterPairsByKernels, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Vector" : "Portable");
                         });

// Odd heights too: the whole frame is turned over, then converted as an upright frame is.
// (Unflipped, a 4:2:0 format to itself is a plain copy, which also copies the bytes between the
// planes of an odd-height frame: those pairs are compared at the even height.)
TEST(ConverterPairs, FlipTurnsThePictureOverOnEveryServedPath) {
  const auto& fmts = AllFormats();
  const int w = 48;
  for (int h : {16, 5, 7}) {
    for (const Fmt& a : fmts)
      for (const Fmt& b : fmts) {
        if (!Served(a, b, 1) || a.kind == K_OTHER) continue;
        if ((h & 1) && a.compression == b.compression && a.bits == b.bits) continue;
        SCOPED_TRACE(std::string(a.name) + " to " + b.name + " height " + std::to_string(h));
        std::vector<uint8_t> src(size_t(FrameBytes(a, w, h)));
        RandomFrame(a, w, h, src.data(), 99);
        const std::vector<uint8_t> flipped = FlipFrame(a, src.data(), w, h);
        imgtest::GuardedBuffer got(size_t(FrameBytes(b, w, h)));
        // Bytes between the planes of an odd-height frame are never written: both start alike.
        std::vector<uint8_t> want(got.Data(), got.Data() + got.Size());
        ConvertFrame(a, b, 1, src.data(), w, h, got.Data());
        ConvertFrame(a, b, 0, flipped.data(), w, h, want.data());
        ASSERT_TRUE(got.GuardsIntact());
        ASSERT_EQ(0, memcmp(want.data(), got.Data(), want.size()));
      }
  }
}

// Widths off the pixel pairs and vector blocks, odd heights, flips: whatever converts stays
// inside the frame. Source and destination each sit against an inaccessible page after them
// (and in a second run before them), so reads are caught as well as writes.
TEST(ConverterPairs, OddSizesAndFlipsWriteNothingOutsideTheFrame) {
  const auto& fmts = AllFormats();
  const Size sizes[] = {{2, 6}, {3, 6}, {33, 6}, {32, 7}, {33, 5}, {2, 3}, {66, 3}, {1366, 5}};
  for (const Size& sz : sizes)
    for (int flip = 0; flip < 2; ++flip)
      for (const Fmt& a : fmts)
        for (const Fmt& b : fmts) {
          if (!Served(a, b, flip) || a.kind == K_OTHER) continue;
          const int w = sz.w, h = sz.h;
          SCOPED_TRACE(std::string(a.name) + " to " + b.name + " " + std::to_string(w) + "x" +
                       std::to_string(h) + (flip ? " flipped" : ""));
          for (int flushEnd = 0; flushEnd < 2; ++flushEnd) {
            imgtest::PageGuardedBuffer src(size_t(FrameBytes(a, w, h)), flushEnd != 0);
            imgtest::PageGuardedBuffer dst(size_t(FrameBytes(b, w, h)), flushEnd != 0);
            RandomFrame(a, w, h, src.Data(), 21);
            Converter c;
            BITMAPINFOHEADER in = Header(a, w, h), out = Header(b, w, h);
            if (TImage_Convert_SetFormat(c.Handle(), &in, &out, flip) != 1) {
              // Only NV12/NV21 pairs refuse an odd width.
              ASSERT_TRUE((w & 1) && (IsSemi(a.kind) || IsSemi(b.kind)));
              break;
            }
            imgtest::GuardPageWatch watch({&src, &dst});
            TImage_Convert_Process(c.Handle(), src.Data(), int(src.Size()), StrideOf(a, w),
                                   dst.Data(), StrideOf(b, w));
            ASSERT_EQ(0, watch.Count()) << (flushEnd ? "past the end" : "before the start");
          }
        }
}

TEST(ConverterPairs, OtherPairsAreRefusedAndLeaveTheDestination) {
  const auto& fmts = AllFormats();
  const int w = 32, h = 8;
  int refused = 0;
  for (int flip = 0; flip < 2; ++flip)
    for (const Fmt& a : fmts)
      for (const Fmt& b : fmts) {
        const bool served = Served(a, b, flip);
        SCOPED_TRACE(std::string(a.name) + " to " + b.name + (flip ? " flipped" : ""));
        Converter c;
        BITMAPINFOHEADER in = Header(a, w, h), out = Header(b, w, h);
        ASSERT_EQ(served ? 1 : 0, TImage_Convert_SetFormat(c.Handle(), &in, &out, flip));
        if (served) continue;
        // The same call again must not report success either.
        ASSERT_EQ(0, TImage_Convert_SetFormat(c.Handle(), &in, &out, flip));
        std::vector<uint8_t> src(size_t(w) * h * 4, 0x5A);
        imgtest::GuardedBuffer dst(size_t(w) * h * 4);
        memset(dst.Data(), 0xE7, dst.Size());
        EXPECT_EQ(0, TImage_Convert_Process(c.Handle(), src.data(), int(src.size()), w * 4,
                                            dst.Data(), w * 4));
        ASSERT_TRUE(dst.GuardsIntact());
        for (size_t i = 0; i < dst.Size(); ++i) ASSERT_EQ(0xE7, dst.Data()[i]) << i;
        ++refused;
      }
  EXPECT_GT(refused, 300);
}

}  // namespace
