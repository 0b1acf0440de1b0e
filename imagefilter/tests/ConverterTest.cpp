// The image converter's paths, its refusals and what it does with frames from an untrusted
// sender: odd heights, short sources, oversized copies and in-place conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imagefilter/ImgConverter.h"
#include "imagefilter/TImage.h"
#include "imagefilter/tests/ConverterFormats.h"

using namespace convtest;
using WImageFilter::CImgConverter;

namespace {

// Searches AllFormats linearly by name, so the returned reference points into a static table and
// stays valid for the whole run.
const Fmt& F(const char* name) {
  for (const Fmt& f : AllFormats())
    if (std::string(f.name) == name) return f;
  // An unknown name is recorded as a non-fatal failure, since a function returning a value can't
  // use the ASSERT macros. The test then carries on with this zero-bit K_OTHER entry.
  static Fmt none = {"?", 0, 0, K_OTHER};
  ADD_FAILURE() << "no format " << name;
  return none;
}

TEST(ConverterCopy, EqualStridesCopyTheFrameButNeverMoreThanTheOutputHolds) {
  const Fmt& i420 = F("I420");
  // For 32x8 this is 256 luma bytes plus two chroma planes of 64, 384 in total.
  const int w = 32, h = 8, bytes = FrameBytes(i420, w, h);
  std::vector<uint8_t> src(size_t(bytes) + 100);
  RandomFrame(i420, w, h, src.data(), 1);
  CImgConverter c;
  BITMAPINFOHEADER f = Header(i420, w, h);
  ASSERT_EQ(1, c.SetFormat(&f, &f, 0));
  EXPECT_EQ(CImgConverter::PATH_COPY, c.CurrentPath());

  // The braces matter: with parentheses this line would declare a function taking a size_t instead
  // of defining a buffer.
  imgtest::GuardedBuffer exact{size_t(bytes)};
  EXPECT_EQ(bytes, c.Convert(src.data(), bytes, w, exact.Data(), w));
  EXPECT_EQ(0, memcmp(src.data(), exact.Data(), size_t(bytes)));

  // A source longer than a frame: only the frame is copied.
  imgtest::GuardedBuffer bounded{size_t(bytes)};
  // The source offers 484 bytes, yet the result and the copy both stay at the 384 of one frame.
  EXPECT_EQ(bytes, c.Convert(src.data(), int(src.size()), w, bounded.Data(), w));
  EXPECT_TRUE(bounded.GuardsIntact());
}

TEST(ConverterCopy, UnequalStridesCopyEveryRowOfEveryPlane) {
  {
    // Packed: height rows of width * 2 bytes; the destination's row padding stays as it was.
    const int w = 640, h = 4;
    // Source rows are packed at 640 * 2 = 1280 bytes. The destination stride of 1536 leaves 256
    // padding bytes after each row, prefilled with 0xEE so that a stray write shows.
    std::vector<uint8_t> src(size_t(1280) * h);
    imgtest::Rng rng(3);
    rng.Fill(src.data(), src.size());
    std::vector<uint8_t> dst(size_t(1536) * h, 0xEE);
    CImgConverter c;
    BITMAPINFOHEADER f = Header(F("YUY2"), w, h);
    ASSERT_EQ(1, c.SetFormat(&f, &f, 0));
    // With unequal strides the result is the length of one row, 1280, and not the 5120 bytes
    // copied in total. The equal-stride copy above returns the frame's size instead.
    EXPECT_EQ(1280, c.Convert(src.data(), int(src.size()), 1280, dst.data(), 1536));
    for (int r = 0; r < h; ++r) {
      EXPECT_EQ(0, memcmp(&src[r * 1280], &dst[r * 1536], 1280)) << r;
      for (int i = 1280; i < 1536; ++i) ASSERT_EQ(0xEE, dst[r * 1536 + i]);
    }
  }
  {
    // Planar: the chroma planes come along, each at its own place and stride.
    const int w = 16, h = 6, ss = 16, ds = 24;
    std::vector<uint8_t> src(size_t(ss * h * 3 / 2));
    imgtest::Rng rng(4);
    rng.Fill(src.data(), src.size());
    std::vector<uint8_t> dst(size_t(ds * h * 3 / 2), 0);
    CImgConverter c;
    BITMAPINFOHEADER f = Header(F("I420"), w, h);
    ASSERT_EQ(1, c.SetFormat(&f, &f, 0));
    // For a planar frame the returned row length is that of the luma plane, w.
    EXPECT_EQ(w, c.Convert(src.data(), int(src.size()), ss, dst.data(), ds));
    for (int r = 0; r < h; ++r) EXPECT_EQ(0, memcmp(&src[r * ss], &dst[r * ds], w));
    for (int plane = 0; plane < 2; ++plane)
      for (int r = 0; r < h / 2; ++r) {
        // Chroma offsets follow from each side's own stride. The second plane starts at 96 + 24 =
        // 120 in the source but at 144 + 36 = 180 in the destination, and its rows step by 8 and
        // 12 bytes.
        const uint8_t* s = &src[ss * h + plane * (ss * h / 4) + r * (ss / 2)];
        const uint8_t* d = &dst[ds * h + plane * (ds * h / 4) + r * (ds / 2)];
        EXPECT_EQ(0, memcmp(s, d, w / 2)) << plane << " " << r;
      }
  }
}

// Both calls use unequal strides, so this covers the row-by-row copy. One destination check after
// the two calls is enough, because neither may write.
TEST(ConverterCopy, StridesTooShortOrASourceTooShortCopyNothing) {
  const int w = 16, h = 4;
  CImgConverter c;
  BITMAPINFOHEADER f = Header(F("RGB32"), w, h);
  ASSERT_EQ(1, c.SetFormat(&f, &f, 0));
  std::vector<uint8_t> src(size_t(w) * 4 * h, 1), dst(size_t(w) * 8 * h, 0xEE);
  // A row needs 16 * 4 = 64 bytes, and the source stride given here is 60.
  EXPECT_EQ(0, c.Convert(src.data(), int(src.size()), w * 4 - 4, dst.data(), w * 8));
  // The strides are long enough here, but the source has 255 of the 256 bytes its four rows take.
  EXPECT_EQ(0, c.Convert(src.data(), int(src.size()) - 1, w * 4, dst.data(), w * 8));
  for (uint8_t b : dst) ASSERT_EQ(0xEE, b);
}

// One converter goes through the whole sequence, so each step also checks that nothing of the
// previous path survives. Reordering the calls changes what is tested.
TEST(ConverterPaths, EachPairTakesItsPathAndAChangeReleasesTheOldOne) {
  const int w = 16, h = 4;
  CImgConverter c;
  EXPECT_EQ(CImgConverter::PATH_NONE, c.CurrentPath());
  BITMAPINFOHEADER nv12 = Header(F("NV12"), w, h), i420 = Header(F("I420"), w, h),
                   yuy2 = Header(F("YUY2"), w, h);
  ASSERT_EQ(1, c.SetFormat(&nv12, &i420, 0));
  EXPECT_EQ(CImgConverter::PATH_LIBYUV, c.CurrentPath());
  ASSERT_EQ(1, c.SetFormat(&yuy2, &i420, 0));
  EXPECT_EQ(CImgConverter::PATH_ENGINE, c.CurrentPath());
  // The flip alone takes a pair of equal formats off the copy path, as a plain copy can't reverse
  // the rows.
  ASSERT_EQ(1, c.SetFormat(&i420, &i420, 1));
  EXPECT_EQ(CImgConverter::PATH_ENGINE, c.CurrentPath());
  ASSERT_EQ(1, c.SetFormat(&i420, &i420, 0));
  EXPECT_EQ(CImgConverter::PATH_COPY, c.CurrentPath());
  // Refused afterwards: nothing stays in place.
  BITMAPINFOHEADER rgb24 = Header(F("RGB24"), w, h);
  // NV12 pairs only with the planar 4:2:0 formats, so RGB24 is refused. The copy path set just
  // before must be dropped too, or a later Convert would run with a stale pair.
  ASSERT_EQ(0, c.SetFormat(&nv12, &rgb24, 0));
  EXPECT_EQ(CImgConverter::PATH_NONE, c.CurrentPath());
  // An identical call to a ready pair keeps it.
  ASSERT_EQ(1, c.SetFormat(&yuy2, &i420, 0));
  ASSERT_EQ(1, c.SetFormat(&yuy2, &i420, 0));
  EXPECT_EQ(CImgConverter::PATH_ENGINE, c.CurrentPath());
}

TEST(ConverterSetFormat, RefusesSizesThatDoNotDescribeOneFrame) {
  struct Case {
    const char* what;
    LONG inW, inH, outW, outH;
  };
  // The last two cases have one huge side and a short other one. As I420 they come to about 3 MB,
  // so they must be refused for the side's length, without relying on a size overflow.
  const Case cases[] = {
      {"different widths", 32, 16, 16, 16}, {"different heights", 32, 16, 32, 8},
      {"zero width", 0, 16, 0, 16},         {"zero height", 32, 0, 32, 0},
      {"negative height", 32, -16, 32, -16}, {"negative width", -32, 16, -32, 16},
      {"too wide", 1 << 20, 2, 1 << 20, 2},  {"too tall", 2, 1 << 20, 2, 1 << 20},
  };
  // A plain copy, an RGB conversion and an NV12 conversion, so that the size check has to hold
  // whichever way a pair is handled.
  const char* pairs[][2] = {{"I420", "I420"}, {"RGB24", "I420"}, {"NV12", "I420"}};
  for (const Case& k : cases)
    for (auto& p : pairs) {
      SCOPED_TRACE(std::string(k.what) + " " + p[0] + " to " + p[1]);
      BITMAPINFOHEADER in = Header(F(p[0]), k.inW, k.inH), out = Header(F(p[1]), k.outW, k.outH);
      void* h = TImage_Convert_Create();
      EXPECT_EQ(0, TImage_Convert_SetFormat(h, &in, &out, 0));
      // An identical call to a ready pair succeeds again, so a refused pair must not be remembered
      // as ready; the repeat has to fail as well.
      EXPECT_EQ(0, TImage_Convert_SetFormat(h, &in, &out, 0));
      TImage_Convert_Destroy(&h);
    }
  CImgConverter c;
  BITMAPINFOHEADER f = Header(F("I420"), 16, 16);
  EXPECT_EQ(0, c.SetFormat(nullptr, &f, 0));
  EXPECT_EQ(0, c.SetFormat(&f, nullptr, 0));
}

// NV12 keeps its chroma in byte pairs at the luma stride. A row of 15 bytes has room for 7 pairs
// and one odd byte, while 15 pixels would need 8 pairs, or 16 bytes. Both directions are refused.
TEST(ConverterSetFormat, OddWidthsHaveNoRoomNextToNv12) {
  BITMAPINFOHEADER nv12 = Header(F("NV12"), 15, 8), i420 = Header(F("I420"), 15, 8);
  CImgConverter c;
  EXPECT_EQ(0, c.SetFormat(&nv12, &i420, 0));
  EXPECT_EQ(0, c.SetFormat(&i420, &nv12, 0));
}

TEST(ConverterInput, ASourceShorterThanItsFrameIsNotConverted) {
  const int w = 32, h = 8;
  // NV formats appear once as source and once as destination, next to an RGB source and a packed
  // output.
  const char* pairs[][2] = {{"RGB32", "I420"}, {"NV12", "I420"}, {"I420", "NV21"},
                            {"I420", "YUY2"}};
  for (auto& p : pairs) {
    SCOPED_TRACE(std::string(p[0]) + " to " + p[1]);
    const Fmt &a = F(p[0]), &b = F(p[1]);
    CImgConverter c;
    BITMAPINFOHEADER in = Header(a, w, h), out = Header(b, w, h);
    ASSERT_EQ(1, c.SetFormat(&in, &out, 0));
    std::vector<uint8_t> src(size_t(FrameBytes(a, w, h)), 0x40);
    std::vector<uint8_t> dst(size_t(FrameBytes(b, w, h)), 0xEE);
    // The source is declared one byte short of its frame. The result is not looked at: the
    // untouched 0xEE fill is what proves that no partial conversion took place.
    c.Convert(src.data(), int(src.size()) - 1, StrideOf(a, w), dst.data(), StrideOf(b, w));
    for (uint8_t x : dst) ASSERT_EQ(0xEE, x);
  }
}

// Odd heights: the planes stay where the frame's own height puts them, the even rows convert
// as they would in a frame without the last row, and the last row converts from its own source
// row with the last chroma row, as in a frame continued by a copy of that row and chroma row.
const uint8_t* PictureRow(const Fmt& f, const uint8_t* frame, int w, int h, int r) {
  // Row r counts from the top of the picture. RGB frames are stored bottom-up, so at height 7
  // picture row 0 is memory row 6; the other kinds use r directly.
  const int s = StrideOf(f, w);
  return frame + size_t(IsRgb(f.kind) ? h - 1 - r : r) * s;
}

// Counts pixel bytes only, without the padding of an RGB stride: 33 pixels of RGB24 give 99 here
// against a stride of 100. For planar and NV kinds it is the luma row.
size_t RowBytes(const Fmt& f, int w) { return (Is420(f.kind) || IsSemi(f.kind)) ? w : size_t(BytesPerPixel(f)) * w; }

// Chroma row r of plane p (0 first, 1 second; NV has one).
const uint8_t* ChromaRow(const Fmt& f, const uint8_t* frame, int w, int h, int p, int r) {
  // Uses the same layout as Split420. At 32x7 the first I420 chroma plane starts at 224 and the
  // second at 224 + 56 = 280, with rows of 16 bytes. NV kinds have a single plane with rows of the
  // full stride, and p is ignored.
  const int s = StrideOf(f, w);
  if (IsSemi(f.kind)) return frame + size_t(s) * h + size_t(r) * s;
  return frame + size_t(s) * h + size_t(p) * (s * h / 4) + size_t(r) * (s / 2);
}

// The frame of the picture's first rows rows; rows past the last repeat the last row, and
// chroma rows past the last chroma row repeat that one.
std::vector<uint8_t> FirstRows(const Fmt& f, const uint8_t* frame, int w, int h, int rows) {
  // Works for shortening and for extending. From height 7, rows = 6 drops the last row, while rows
  // = 8 fills luma row 7 from row 6 and chroma row 3 from row 2. Kinds with chroma planes need h
  // of at least 2, so that there is a chroma row to repeat.
  std::vector<uint8_t> out(size_t(FrameBytes(f, w, rows)));
  for (int r = 0; r < rows; ++r)
    memcpy(const_cast<uint8_t*>(PictureRow(f, out.data(), w, rows, r)),
           PictureRow(f, frame, w, h, std::min(r, h - 1)), RowBytes(f, w));
  if (Is420(f.kind) || IsSemi(f.kind))
    for (int p = 0; p < (IsSemi(f.kind) ? 1 : 2); ++p)
      for (int r = 0; r < rows / 2; ++r)
        memcpy(const_cast<uint8_t*>(ChromaRow(f, out.data(), w, rows, p, r)),
               ChromaRow(f, frame, w, h, p, std::min(r, h / 2 - 1)), IsSemi(f.kind) ? w : w / 2);
  return out;
}

// One frame of w x h through a fresh converter; false when the pair is refused.
bool ConvertOnce(const Fmt& a, const Fmt& b, int w, int h, int flip,
                 const std::vector<uint8_t>& src, uint8_t* dst) {
  // Only the answer of SetFormat is returned; the result of Process is dropped, so callers judge
  // the conversion by the bytes in dst, which must hold a whole frame of format b. The handle is
  // destroyed on both outcomes.
  void* c = TImage_Convert_Create();
  BITMAPINFOHEADER in = Header(a, w, h), out = Header(b, w, h);
  const bool ready = TImage_Convert_SetFormat(c, &in, &out, flip) == 1;
  if (ready)
    TImage_Convert_Process(c, src.data(), int(src.size()), StrideOf(a, w), dst, StrideOf(b, w));
  TImage_Convert_Destroy(&c);
  return ready;
}

// A destination stride that would put the frame past 2 GiB converts nothing (its plane offsets
// would wrap), on the engine and the libyuv path.
TEST(ConverterStride, ADestinationStrideBeyondTheAddressSpaceIsRefused) {
  const char* pairs[][2] = {{"YUY2", "I420"}, {"I420", "NV12"}, {"I420", "I420"}};
  // The product is 2^28 * 16 = 2^32, which wraps to 0 in 32 bits, so an unchecked size computation
  // would see a tiny frame.
  const int w = 16, h = 16, stride = 0x10000000;  // times 16 rows: past 2^31
  for (auto& p : pairs) {
    SCOPED_TRACE(std::string(p[0]) + " to " + p[1]);
    const Fmt &a = F(p[0]), &b = F(p[1]);
    std::vector<uint8_t> src(size_t(FrameBytes(a, w, h)), 77);
    imgtest::GuardedBuffer dst(size_t(FrameBytes(b, w, h)));
    memset(dst.Data(), 0x5A, dst.Size());
    void* c = TImage_Convert_Create();
    BITMAPINFOHEADER in = Header(a, w, h), out = Header(b, w, h);
    // Setting the format succeeds because the stride is first known to Process. The flip keeps the
    // I420 to I420 pair off the copy path.
    ASSERT_EQ(1, TImage_Convert_SetFormat(c, &in, &out, 1));
    const int r = TImage_Convert_Process(c, src.data(), int(src.size()), StrideOf(a, w), dst.Data(), stride);
    TImage_Convert_Destroy(&c);
    // Either value counts as a refusal here; the unchanged destination below is the firmer proof.
    EXPECT_TRUE(r == 0 || r == -1) << r;
    EXPECT_TRUE(dst.GuardsIntact());
    for (size_t i = 0; i < dst.Size(); ++i) ASSERT_EQ(0x5A, dst.Data()[i]) << i;
  }
}

TEST(ConverterOddHeight, FramesStayWholeOnEveryPath) {
  const char* pairs[][2] = {{"RGB32", "I420"}, {"RGB24", "YV12"}, {"I420", "YUY2"},
                            {"YUY2", "I420"}, {"I420", "RGB24"}, {"NV12", "I420"},
                            {"I420", "NV12"}, {"YV12", "I420"}, {"UYVY", "RGB32"}};
  const int w = 32, h = 7;
  for (auto& p : pairs) {
    SCOPED_TRACE(std::string(p[0]) + " to " + p[1]);
    const Fmt &a = F(p[0]), &b = F(p[1]);
    std::vector<uint8_t> src(size_t(FrameBytes(a, w, h)));
    RandomFrame(a, w, h, src.data(), 5);
    imgtest::GuardedBuffer got(size_t(FrameBytes(b, w, h)));
    // Snapshot of the destination before converting, needed later to tell bytes that were left
    // alone from bytes that were written.
    const std::vector<uint8_t> before(got.Data(), got.Data() + got.Size());
    ASSERT_TRUE(ConvertOnce(a, b, w, h, 0, src, got.Data()));
    ASSERT_TRUE(got.GuardsIntact());

    // Two reference conversions at even heights frame the odd one: 6 rows stand for everything but
    // the last row, and 8 rows, with the last row and chroma row repeated, stand for the last row
    // itself.
    const std::vector<uint8_t> even = FirstRows(a, src.data(), w, h, h - 1);
    std::vector<uint8_t> want(size_t(FrameBytes(b, w, h - 1)));
    ASSERT_TRUE(ConvertOnce(a, b, w, h - 1, 0, even, want.data()));
    const std::vector<uint8_t> continued = FirstRows(a, src.data(), w, h, h + 1);
    std::vector<uint8_t> wantLast(size_t(FrameBytes(b, w, h + 1)));
    ASSERT_TRUE(ConvertOnce(a, b, w, h + 1, 0, continued, wantLast.data()));

    // Rows are matched by picture position, since in a bottom-up RGB frame the same picture row
    // lies at a different offset for each height.
    for (int r = 0; r < h - 1; ++r)
      ASSERT_EQ(0, memcmp(PictureRow(b, want.data(), w, h - 1, r),
                          PictureRow(b, got.Data(), w, h, r), RowBytes(b, w)))
          << "row " << r;
    // Picture row 6 is the last one at height 7 and the second to last in the continued frame of
    // 8.
    ASSERT_EQ(0, memcmp(PictureRow(b, wantLast.data(), w, h + 1, h - 1),
                        PictureRow(b, got.Data(), w, h, h - 1), RowBytes(b, w)))
        << "last row";
    if (Is420(b.kind)) {
      // No chroma row past height / 2: the bytes after each chroma plane keep their values.
      const size_t s = size_t(StrideOf(b, w)), planeBytes = s * h / 4;
      // At 32x7 a plane spans 56 bytes but its three rows fill just 48, so bytes 272 to 279 and
      // 328 to 335 must match the snapshot.
      for (int pl = 0; pl < 2; ++pl)
        for (size_t i = s * h + pl * planeBytes + (h / 2) * (s / 2);
             i < s * h + (pl + 1) * planeBytes; ++i)
          ASSERT_EQ(before[i], got.Data()[i]) << "after chroma plane " << pl << " at " << i;
    }
    // Chroma is compared with the 6-row frame alone: both heights have three chroma rows, and the
    // seventh luma row must not influence them.
    if (Is420(b.kind) || IsSemi(b.kind)) {
      for (int pl = 0; pl < (IsSemi(b.kind) ? 1 : 2); ++pl)
        for (int r = 0; r < (h - 1) / 2; ++r) {
          ASSERT_EQ(0, memcmp(ChromaRow(b, want.data(), w, h - 1, pl, r),
                              ChromaRow(b, got.Data(), w, h, pl, r),
                              IsSemi(b.kind) ? w : w / 2))
              << "chroma plane " << pl << " row " << r;
        }
    }
  }
}

// A frame of height 5 whose luma rows hold 0 to 4 comes out as 0 1 2 3 4, flipped as
// 4 3 2 1 0, on the engine and on both libyuv directions.
TEST(ConverterOddHeight, FlipTurnsTheWholeFrameOver) {
  // The pairs all join YUV layouts, whose luma bytes move without colour arithmetic, so exact
  // values can be expected.
  const char* pairs[][2] = {{"I420", "YV12"}, {"I420", "YUY2"}, {"I420", "NV12"},
                            {"NV12", "I420"}, {"NV21", "YV12"}, {"YUY2", "I420"},
                            {"I420", "UYVY"}, {"NV12", "YV12"}, {"YV12", "NV21"}};
  struct Order {
    int flip;
    int rows[5];
  };
  // Height 5 is odd on purpose: the flip has to move row 4 to the top and not just reverse the
  // four rows that form pairs.
  const Order orders[] = {{0, {0, 1, 2, 3, 4}}, {1, {4, 3, 2, 1, 0}}};
  const int w = 16, h = 5;
  // Luma bytes of a row: every byte of a planar row, every other one of a packed row.
  auto lumaAt = [](const Fmt& f, int x) {
    // Pixel x has its luma at byte 2x in YUY2, at 2x + 1 in UYVY and at x in a planar row.
    return f.kind == K_UYVY ? 2 * x + 1 : f.kind == K_YUY2 ? 2 * x : x;
  };
  for (const Order& o : orders)
    for (auto& p : pairs) {
      SCOPED_TRACE(std::string(p[0]) + " to " + p[1] + (o.flip ? " flipped" : ""));
      const Fmt &a = F(p[0]), &b = F(p[1]);
      // Filling with 128 first leaves the chroma neutral; the loop then overwrites just the luma,
      // giving rows 0 to 4 the values 20, 30, 40, 50 and 60. Flipped, row 0 must therefore read
      // 60.
      std::vector<uint8_t> src(size_t(FrameBytes(a, w, h)), 128);
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) src[size_t(r) * StrideOf(a, w) + lumaAt(a, x)] = 10 * r + 20;
      imgtest::GuardedBuffer got(size_t(FrameBytes(b, w, h)));
      ASSERT_TRUE(ConvertOnce(a, b, w, h, o.flip, src, got.Data()));
      ASSERT_TRUE(got.GuardsIntact());
      for (int r = 0; r < h; ++r) {
        const uint8_t* row = got.Data() + size_t(r) * StrideOf(b, w);
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(10 * o.rows[r] + 20, row[lumaAt(b, x)]) << r << ", " << x;
      }
    }
}

TEST(ConverterInPlace, SameFormatLeavesTheBufferAndReportsTheFormat) {
  CImgConverter c;
  BITMAPINFOHEADER f = Header(F("YUY2"), 8, 2);
  ASSERT_EQ(1, c.SetFormat(&f, &f, 0));
  std::vector<uint8_t> buf(32, 0x77);
  // Here the result is neither a size nor a row count: it carries the upper half of the format
  // code, with 16, equal to YUY2's bit count, in the lower half. The last argument is the stride,
  // 8 pixels of 2 bytes.
  EXPECT_EQ(int((CspFourcc('Y', 'U', 'Y', '2') & 0xFFFF0000u) | 16),
            c.ConvertInPlace(buf.data(), int(buf.size()), 16));
  for (uint8_t b : buf) ASSERT_EQ(0x77, b);
}

TEST(ConverterInPlace, ConvertsLikeProcessWhenTheOutputFits) {
  const Fmt &a = F("YUY2"), &b = F("I420");
  const int w = 32, h = 8;
  std::vector<uint8_t> src(size_t(FrameBytes(a, w, h)));
  RandomFrame(a, w, h, src.data(), 8);
  std::vector<uint8_t> want(size_t(FrameBytes(b, w, h)));
  CImgConverter c;
  BITMAPINFOHEADER in = Header(a, w, h), out = Header(b, w, h);
  ASSERT_EQ(1, c.SetFormat(&in, &out, 0));
  // The expected frame is made before the in-place call, from a separate source, because that call
  // overwrites its own input.
  c.Convert(src.data(), int(src.size()), StrideOf(a, w), want.data(), w);
  imgtest::GuardedBuffer buf(src.size());
  memcpy(buf.Data(), src.data(), src.size());
  // The YUY2 frame takes 512 bytes and the I420 result 384, so it fits. Success is reported as the
  // number of rows, and only those 384 bytes are compared below.
  EXPECT_EQ(h, c.ConvertInPlace(buf.Data(), int(buf.Size()), StrideOf(a, w)));
  EXPECT_EQ(0, memcmp(want.data(), buf.Data(), want.size()));
  EXPECT_TRUE(buf.GuardsIntact());
}

TEST(ConverterInPlace, AnOutputLargerThanTheBufferIsRefused) {
  const Fmt &a = F("I420"), &b = F("RGB32");
  const int w = 16, h = 4;
  CImgConverter c;
  BITMAPINFOHEADER in = Header(a, w, h), out = Header(b, w, h);
  // The pair itself is accepted. Whether the output fits depends on the buffer length, which is
  // first given to ConvertInPlace.
  ASSERT_EQ(1, c.SetFormat(&in, &out, 0));
  imgtest::GuardedBuffer buf(size_t(FrameBytes(a, w, h)));
  memset(buf.Data(), 0x33, buf.Size());
  // The buffer holds the 96 bytes of the I420 frame, while RGB32 would need 16 * 4 * 4 = 256. The
  // call returns 0 and must leave the input whole.
  EXPECT_EQ(0, c.ConvertInPlace(buf.Data(), int(buf.Size()), w));
  EXPECT_TRUE(buf.GuardsIntact());
  for (size_t i = 0; i < buf.Size(); ++i) ASSERT_EQ(0x33, buf.Data()[i]);
}

}  // namespace
