// Caption writer under a real display: where the caption lands, what it does to the pixels
// around it, when it renders again, and a saved frame to look at.
#include <gtest/gtest.h>

#include <libyuv.h>
#include <math.h>
#include <wchar.h>

#include "imagefilter/TImageFilters.h"
#include "imagefilter/TextWriter.h"
#include "imagefilter/tests/TImageFilterTestUtil.h"

using namespace WImageFilter;
using filtertest::Frame420;
using filtertest::Header420;

namespace {

// Drives the caption writer through its usual order of calls, SetFormat, SetText, then Draw, and
// compares the frame with a snapshot taken before. The writer exposes its text and outline masks,
// so the expected luma can be computed from them pixel by pixel. One test goes further and
// rebuilds the masks themselves from a GDI rendering of the same text. Others count renders, clip
// captions at the frame edges and repeat the basic calls through the flat functions. Results
// depend on the fonts and the display of the machine.
const COLORREF kWhite = 0xFFFFFF;
// COLORREF keeps red in the low byte, so 0xFFFF00 is full blue and green: cyan.
const COLORREF kDefault = 0xFFFF00;  // the writer's own colour: Y 178, U +21, V -64

struct Box {
  int x0, y0, x1, y1;  // half-open
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The rectangle of frame pixels a writer's luma mask covers when its corner is at (x, y).
Box LumaBox(const CImgTextWriter& w, int x, int y) {
  return {x, y, x + w.MaskWidth(0), y + w.MaskHeight(0)};
}

// Masks are read as unsigned bytes without row padding. In a chroma text mask a negative offset
// such as -1 counts as 255, so a maximum of 0 means every entry is 0.
int MaskMax(const CImgTextWriter& w, int plane, bool outline) {
  const uint8_t* m = outline ? w.OutlineMask(plane) : w.TextMask(plane);
  int best = 0;
  for (int i = 0; i < w.MaskWidth(plane) * w.MaskHeight(plane); ++i) best = std::max(best, int(m[i]));
  return best;
}

// Luma of the frame must be the blend of the writer's masks inside the box and untouched
// outside it.
void ExpectLumaBlend(const CImgTextWriter& w, const std::vector<uint8_t>& before, Frame420& f,
                     int X, int Y) {
  const int mw = w.MaskWidth(0);
  int raised = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      // The snapshot has the frame's stride, while the masks are indexed by their own width.
      const int p = before[size_t(y) * f.stride + x];
      int want = p;
      if (LumaBox(w, X, Y).Contains(x, y)) {
        const size_t at = size_t(y - Y) * mw + (x - X);
        // The outline is subtracted and stopped at 0 before the text is added; clamping just once
        // at the end would give darker text on dark pixels.
        want = std::min(255, std::max(0, p - w.OutlineMask(0)[at]) + w.TextMask(0)[at]);
      }
      ASSERT_EQ(want, f.y(x, y)) << "at " << x << "," << y;
      if (want > p + 100) ++raised;
    }
  // With blank masks the comparison above would pass without any caption, so some pixels must rise
  // by more than 100.
  EXPECT_GT(raised, 20) << "the text should brighten a good number of pixels";
}

TEST(TextWriter, ColourToYuv) {
  struct Case {
    COLORREF c;
    int y, u, v;
  };
  const Case cases[] = {{0xFFFF00, 178, 21, -64}, {0xFFFFFF, 255, 0, 0}, {0, 0, 0, 0},
                        {0x0000FF, 76, -22, 63}};
  for (const Case& c : cases) {
    uint8_t y, u, v;
    ColorToYUV(c.c, &y, &u, &v);
    EXPECT_EQ(c.y, y) << std::hex << c.c;
    // Chroma comes back as a signed offset held in a byte: -64 arrives as 0xC0, and grey tones
    // give 0.
    EXPECT_EQ(c.u, int8_t(u)) << std::hex << c.c;
    EXPECT_EQ(c.v, int8_t(v)) << std::hex << c.c;
  }
}

TEST(TextWriter, OutlineWeightsAndFace) {
  CImgTextWriter w;
  const uint16_t want[25] = {0,  14, 24, 14, 0,  14, 47, 61, 47, 14, 24, 61, 77,
                             61, 24, 14, 47, 61, 47, 14, 0,  14, 24, 14, 0};
  for (int i = 0; i < 25; ++i) EXPECT_EQ(want[i], w.OutlineWeights()[i]) << i;
  // The display here has "Arial" (through a replacement face); the other two faces are absent.
  EXPECT_STREQ(L"Arial", w.FaceName());
}

TEST(TextWriter, CaptionLandsInItsBox) {
  // One stride equals the width, the other leaves 32 padding bytes per luma row that must survive.
  for (int stride : {320, 352}) {
    SCOPED_TRACE(stride);
    CImgTextWriter w;
    BITMAPINFOHEADER h = Header420(320, 240);
    w.SetFormat(&h);
    w.SetText(L"Hi there", kWhite, 10, 20);
    Frame420 f(320, 240, stride);
    f.Fill(60, 128, 128);
    const std::vector<uint8_t> before = f.Bytes();
    // The offset 5,7 adds to the text position 10,20, which puts the mask's corner at 15,27.
    EXPECT_EQ(0, w.Draw(f.Data(), stride, 5, 7, 24));
    ASSERT_NE(nullptr, w.TextMask(0));
    // The 204 comes from the downsampling: 20 canvas samples of 255 divided by 25.
    EXPECT_EQ(203, MaskMax(w, 0, false));  // full coverage: 255 x 204 / 256
    EXPECT_EQ(0, MaskMax(w, 1, false));    // white has no chroma offset
    EXPECT_GT(MaskMax(w, 1, true), 0);
    ExpectLumaBlend(w, before, f, 15, 27);
    // The outline darkens next to the glyphs.
    int darker = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) darker += f.y(x, y) < 60;
    // Text can only brighten, so a pixel under the fill value of 60 proves that the outline was
    // subtracted.
    EXPECT_GT(darker, 0);
    EXPECT_TRUE(f.GuardsIntact());
  }
  // A stride under the width is refused.
  CImgTextWriter w;
  BITMAPINFOHEADER h = Header420(64, 48);
  w.SetFormat(&h);
  w.SetText(L"x", kWhite, 0, 0);
  Frame420 f(64, 48);
  f.Fill(60, 128, 128);
  const std::vector<uint8_t> before = f.Bytes();
  w.Draw(f.Data(), 32, 0, 0, 10);
  // The snapshot covers the whole buffer, so the refused call must not have written a single byte.
  EXPECT_EQ(before, f.Bytes());
}

TEST(TextWriter, NegativePositionCountsFromTheFarEdges) {
  CImgTextWriter w;
  BITMAPINFOHEADER h = Header420(200, 120);
  w.SetFormat(&h);
  w.SetText(L"Edge", kWhite, -10, -10);
  Frame420 f(200, 120);
  f.Fill(40, 200, 60);
  const std::vector<uint8_t> before = f.Bytes();
  w.Draw(f.Data(), 200, 0, 0, 12);
  // Worked out after Draw because the mask size depends on the font size given there. The -10
  // leaves ten pixels between the mask's far edge and the frame's.
  const int X = 200 - 10 - w.MaskWidth(0), Y = 120 - 10 - w.MaskHeight(0);
  ASSERT_GE(X, 0);
  ASSERT_GE(Y, 0);
  ExpectLumaBlend(w, before, f, X, Y);
  // White text carries no chroma; its outline pulls both chroma planes toward 128.
  int c1Min = 255, c2Max = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      c1Min = std::min(c1Min, int(f.C1(y)[x]));
      c2Max = std::max(c2Max, int(f.C2(y)[x]));
    }
  EXPECT_LT(c1Min, 200);
  // The outline may bring chroma to the centre but not across it: C1 starts at 200 and stays at
  // 128 or above, C2 starts at 60 and stays at 128 or below.
  EXPECT_GE(c1Min, 128);
  EXPECT_GT(c2Max, 60);
  EXPECT_LE(c2Max, 128);
}

TEST(TextWriter, CaptionOutsideOrPartlyOutsideTheFrame) {
  BITMAPINFOHEADER h = Header420(64, 48);
  struct Case {
    int x, y, offX, offY;
    bool drawsSomething;
  };
  // A y of 48 is the first row below the frame, so nothing shows, while 60,44 leaves a 4 x 4
  // corner of the frame to draw in. With x at -3 the wide caption is placed from the right edge
  // and runs off the left one.
  const Case cases[] = {
      {1000, 0, 0, 0, false}, {0, 48, 0, 0, false},   {0, 0, -2000, 0, false},
      {-3, 0, 0, 0, true},    {0, 0, -20, -10, true}, {60, 44, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " offset " << c.offX << "," << c.offY);
    CImgTextWriter w;
    w.SetFormat(&h);
    // A caption much larger than the frame, so every edge gets clipped.
    w.SetText(L"WWWWWW\nWWWWWW", kDefault, c.x, c.y);
    Frame420 f(64, 48);
    f.Fill(80, 128, 128);
    const std::vector<uint8_t> before = f.Bytes();
    w.Draw(f.Data(), 64, c.offX, c.offY, 20);
    EXPECT_EQ(c.drawsSomething, before != f.Bytes());
    EXPECT_TRUE(f.GuardsIntact());
  }
}

TEST(TextWriter, RendersOnlyWhenSomethingChanged) {
  CImgTextWriter w;
  BITMAPINFOHEADER h = Header420(160, 120);
  w.SetFormat(&h);
  w.SetText(L"same", kWhite, 0, 0);
  const int first = w.RenderCount();
  // SetText renders at once, before any Draw, using the writer's starting font size.
  EXPECT_EQ(1, first);
  w.SetText(L"same", kWhite, 0, 0);
  EXPECT_EQ(first, w.RenderCount());
  w.SetText(L"same", kDefault, 0, 0);
  // The masks are already scaled by the colour, so a new colour needs a new render even for the
  // same text.
  EXPECT_EQ(first + 1, w.RenderCount());
  Frame420 f(160, 120);
  f.Fill(0, 128, 128);
  w.DrawDefault(f.Data(), 160);  // 120 / 10 = 12, not the starting 32: renders again
  EXPECT_EQ(first + 2, w.RenderCount());
  w.DrawDefault(f.Data(), 160);
  // The font size is unchanged since the last call, so the masks are used again.
  EXPECT_EQ(first + 2, w.RenderCount());
  w.SetFormat(&h);  // the same header
  EXPECT_EQ(first + 2, w.RenderCount());
  BITMAPINFOHEADER yuy2 = Header420(160, 120, "YUY2");
  w.SetFormat(&yuy2);  // ignored: the writer keeps drawing on its 4:2:0 frames
  EXPECT_EQ(first + 2, w.RenderCount());
  Frame420 g(160, 120);
  g.Fill(0, 128, 128);
  // Stride equals width here, so Fill sets every byte of the frame and this snapshot also serves
  // as the blank state of k below.
  const std::vector<uint8_t> blank = g.Bytes();
  w.DrawDefault(g.Data(), 160);
  EXPECT_NE(blank, g.Bytes());

  // A null text removes the caption.
  w.SetText(nullptr, kDefault, 0, 0);
  Frame420 k(160, 120);
  k.Fill(0, 128, 128);
  // The return value is 0 with or without a caption, so the pixels have to be compared to tell the
  // cases apart.
  EXPECT_EQ(0, w.DrawDefault(k.Data(), 160));
  EXPECT_EQ(blank, k.Bytes());
}

TEST(TextWriter, WithoutA420FormatNothingIsDrawn) {
  CImgTextWriter w;
  BITMAPINFOHEADER yuy2 = Header420(64, 48, "YUY2");
  w.SetFormat(&yuy2);
  w.SetText(L"text", kWhite, 0, 0);
  // Unlike a writer that already had a 4:2:0 format, this one has nothing to fall back on and
  // creates no masks.
  EXPECT_EQ(nullptr, w.TextMask(0));
  Frame420 f(64, 48);
  f.Fill(10, 128, 128);
  const std::vector<uint8_t> before = f.Bytes();
  EXPECT_EQ(0, w.Draw(f.Data(), 64, 0, 0, 10));
  EXPECT_EQ(before, f.Bytes());
}

TEST(TextWriter, LinesOfTheText) {
  BITMAPINFOHEADER h = Header420(320, 240);
  struct Case {
    const wchar_t* text;
    int lines;
  };
  // A newline at the end opens no further line, but leading ones count as empty lines. The empty
  // string has no lines and still gets masks, filled with zeros.
  const Case cases[] = {{L"one", 1}, {L"one\ntwo", 2}, {L"one\n", 1}, {L"\n\none", 3}, {L"", 0}};
  int oneLineHeight = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines");
    CImgTextWriter w;
    w.SetFormat(&h);
    w.SetText(c.text, kWhite, 0, 0);
    ASSERT_NE(nullptr, w.TextMask(0));
    EXPECT_EQ(c.lines, w.LineCount());
    // Later cases compare against this height, so a one-line case must stay ahead of the taller
    // ones in the table.
    if (c.lines == 1) oneLineHeight = w.MaskHeight(0);
    if (c.lines > 1) {
      EXPECT_GT(w.MaskHeight(0), oneLineHeight + (c.lines - 1) * 10);
    }
    if (c.lines == 0) {
      EXPECT_EQ(0, MaskMax(w, 0, false));
      EXPECT_EQ(0, MaskMax(w, 0, true));
    }
  }
}

// The caption's rendering as the writer is to make it: font size 4 x fontSize points at
// two thirds, white on black, one line at (0, 0). Returns the coverage (blue byte), top row
// first, and the canvas size.
std::vector<uint8_t> RenderCanvas(const wchar_t* face, const wchar_t* text, int fontSize,
                                  int* cw, int* ch) {
  std::vector<uint8_t> coverage;
  HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  HDC mem = CreateCompatibleDC(display);
  SetMapMode(mem, MM_TEXT);
  LOGFONTW lf = {};
  // The negative sign asks for character height rather than cell height. At 96 dots per inch, size
  // 10 gives MulDiv(40, 96, 72) = 53, then -106 / 3 = -35.
  lf.lfHeight = (-MulDiv(fontSize * 4, GetDeviceCaps(mem, LOGPIXELSY), 72) * 2) / 3;
  lf.lfWeight = 700;
  lf.lfOutPrecision = 3;
  lf.lfClipPrecision = 2;
  lf.lfQuality = 1;
  lf.lfPitchAndFamily = 2;
  // The structure starts zeroed and the last element is never written, so the name stays
  // terminated.
  wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(mem, font);
  SIZE size = {0, 0};
  // The font must already be selected, as the extent is measured with whatever the context holds.
  GetTextExtentPoint32W(mem, text, int(wcslen(text)), &size);
  OUTLINETEXTMETRICW otm = {};
  const long angle = GetOutlineTextMetricsW(mem, sizeof(otm), &otm) ? otm.otmItalicAngle : 0;
  // The angle is in tenths of a degree and negative for text leaning right, so subtracting the
  // slant widens the canvas. At -120 and a height of 40 it is -8. The width is then cut to a
  // multiple of 4 and enlarged by 8: 50 without slant becomes 56.
  const int slant = int(sinf(float(angle) * 3.1415927f / 1800.0f) * float(size.cy));
  *cw = (size.cx - slant) / 4 * 4 + 8;
  *ch = size.cy + 4;
  // Made from the display context on purpose: a new memory context holds a monochrome bitmap, and
  // a bitmap compatible with that would lose the grey levels.
  HBITMAP bitmap = CreateCompatibleBitmap(display, *cw, *ch);
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  RECT all = {0, 0, *cw, *ch};
  // A new bitmap has undefined contents, and any leftover pixel would count as coverage.
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetBkColor(mem, RGB(0, 0, 0));
  SetTextColor(mem, RGB(255, 255, 255));
  TextOutW(mem, 0, 0, text, int(wcslen(text)));
  // GDI may batch drawing calls; this finishes them before the pixels are read.
  GdiFlush();
  // GetDIBits requires that the bitmap is not selected into a device context.
  SelectObject(mem, oldBitmap);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = *cw;
  // A negative height asks for the top row first, which the indexing by cw relies on.
  bi.bmiHeader.biHeight = -*ch;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> pixels(size_t(*cw) * *ch);
  // If fewer rows arrive, coverage stays empty and the caller's size check fails.
  if (GetDIBits(mem, bitmap, 0, UINT(*ch), pixels.data(), &bi, DIB_RGB_COLORS) == *ch)
    for (uint32_t px : pixels) coverage.push_back(uint8_t(px));
  // The font has to be out of the context before it can be deleted.
  SelectObject(mem, oldFont);
  DeleteObject(bitmap);
  DeleteObject(font);
  DeleteDC(mem);
  DeleteDC(display);
  return coverage;
}

// Plain integer division rounds toward zero, so negatives are handled apart: -1 gives -1, -512
// gives -1 and -513 gives -2.
int FloorDiv512(int n) { return n >= 0 ? n / 512 : -((-n + 511) / 512); }

// The masks of a small text at two colours, from the canvas by the stated arithmetic: 5 x 4
// blocks over 25, the 5 x 5 weighted outline over 32 per tap, chroma from 2 x 2 sums scaled by
// the colour's signed offsets (rounded down), luma scaled by the colour's Y.
TEST(TextWriter, MasksFollowTheDownsamplingOutlineAndChromaFormulas) {
  static const int kWeights[5][5] = {{0, 14, 24, 14, 0},
                                     {14, 47, 61, 47, 14},
                                     {24, 61, 77, 61, 24},
                                     {14, 47, 61, 47, 14},
                                     {0, 14, 24, 14, 0}};
  struct Colour {
    COLORREF c;
    int y, u, v;
  };
  // The second colour swaps the signs of the offsets, so each chroma plane is tested with a
  // negative scale and its rounding.
  const Colour colours[] = {{kDefault, 178, 21, -64}, {0x00FFFF, 226, -64, 10}};
  const wchar_t* text = L"Ab";
  const int fontSize = 10;
  for (const Colour& col : colours) {
    SCOPED_TRACE(testing::Message() << std::hex << col.c);
    CImgTextWriter w;
    BITMAPINFOHEADER h = Header420(64, 48);
    w.SetFormat(&h);
    w.SetText(text, col.c, 0, 0);
    Frame420 f(64, 48);
    f.Fill(60, 128, 128);
    // Draw brings in the font size, so the masks read below belong to size 10 and not to the size
    // SetText rendered with.
    w.Draw(f.Data(), 64, 0, 0, fontSize);
    ASSERT_NE(nullptr, w.TextMask(0));

    int cw = 0, ch = 0;
    const std::vector<uint8_t> cov = RenderCanvas(w.FaceName(), text, fontSize, &cw, &ch);
    ASSERT_EQ(size_t(cw) * ch, cov.size());
    // The width is a multiple of 8 and always above cw / 4 + 4: a canvas of 56 x 44 gives 18, then
    // 24 columns, and 15 rows.
    const int sm = ((cw / 4 + 4) / 8) * 8 + 8, hm = ch / 4 + 4;
    ASSERT_EQ(sm, w.MaskWidth(0));
    ASSERT_EQ(hm, w.MaskHeight(0));

    std::vector<int> A(size_t(sm) * hm, 0), O(A.size(), 0);
    // Blocks are five rows high but four rows apart, so neighbours share a row: y = 2 reads rows 0
    // to 4 and y = 6 reads 4 to 8. Columns do not overlap and start at 4. The loop limits keep
    // each block inside the canvas.
    for (int y = 2; y < ch - 2; y += 4)
      for (int x = 6, k = 0; x < cw - 2; x += 4, ++k) {
        int sum = 0;
        for (int yy = y - 2; yy <= y + 2; ++yy)
          for (int xx = x - 2; xx <= x + 1; ++xx) sum += cov[size_t(yy) * cw + xx];
        // The first block lands at row 2, column 2, which leaves room above and to the left for an
        // outline that reaches two pixels.
        A[size_t(y / 4 + 2) * sm + 2 + k] = sum / 25;
      }
    int covered = 0;
    for (int r = 0; r < hm; ++r)
      for (int c = 0; c < sm; ++c) {
        int sum = 0, taps = 0;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx)
            if (r + dy >= 0 && r + dy < hm && c + dx >= 0 && c + dx < sm) {
              sum += kWeights[dy + 2][dx + 2] * A[size_t(r + dy) * sm + c + dx];
              ++taps;
            }
        // The divisor counts the taps inside the mask, so edges do not fade: 25 taps divide by
        // 800, a corner's nine by 288. Even coverage of 204 in the interior gives 204 x 717 / 800
        // = 182, where 717 is the sum of the weights.
        O[size_t(r) * sm + c] = std::min(255, sum / (32 * taps));
        const size_t at = size_t(r) * sm + c;
        covered += A[at] > 0;
        // For the default colour, full coverage gives 178 x 204 / 256 = 141.
        ASSERT_EQ(col.y * A[at] / 256, w.TextMask(0)[at]) << "luma text " << c << "," << r;
        ASSERT_EQ(O[at], w.OutlineMask(0)[at]) << "luma outline " << c << "," << r;
      }
    // Without some covered pixels, two blank masks would agree and prove nothing.
    EXPECT_GT(covered, 10);

    // A luma mask of 24 x 15 gives chroma masks of 16 x 7: the width is padded again to a multiple
    // of 8 and an odd last row is dropped.
    const int cwm = ((sm >> 1) / 8) * 8 + 8, chm = hm >> 1;
    for (int p = 1; p <= 2; ++p) {
      ASSERT_EQ(cwm, w.MaskWidth(p));
      ASSERT_EQ(chm, w.MaskHeight(p));
    }
    // Just the columns that have luma behind them are compared, not the padding up to cwm.
    for (int j = 0; j < chm; ++j)
      for (int i = 0; i < (sm >> 1); ++i) {
        auto at = [&](const std::vector<int>& m, int dy, int dx) {
          return m[size_t(2 * j + dy) * sm + 2 * i + dx];
        };
        // Four full pixels sum to 816, so the V offset of -64 becomes 816 x -64 / 512 = -102, kept
        // in the mask as the byte 154.
        const int s = at(A, 0, 0) + at(A, 0, 1) + at(A, 1, 0) + at(A, 1, 1);
        const int o = (at(O, 0, 0) + at(O, 0, 1) + at(O, 1, 0) + at(O, 1, 1)) / 8;
        const size_t m = size_t(j) * cwm + i;
        ASSERT_EQ(uint8_t(FloorDiv512(col.u * s)), w.TextMask(1)[m]) << i << "," << j;
        ASSERT_EQ(uint8_t(FloorDiv512(col.v * s)), w.TextMask(2)[m]) << i << "," << j;
        ASSERT_EQ(o, w.OutlineMask(1)[m]) << i << "," << j;
        ASSERT_EQ(o, w.OutlineMask(2)[m]) << i << "," << j;
      }
  }
}

TEST(TextWriter, ColouredTextGoesToTheRightChromaPlane) {
  // U offset +21, V offset -64: "I420" keeps U first, "YV12" V first.
  for (const char* fourcc : {"I420", "YV12"}) {
    SCOPED_TRACE(fourcc);
    CImgTextWriter w;
    BITMAPINFOHEADER h = Header420(160, 120, fourcc);
    w.SetFormat(&h);
    w.SetText(L"Colour", kDefault, 0, 0);
    Frame420 f(160, 120);
    // Chroma starts at the neutral 128, where the outline has nothing to pull, so changes in these
    // planes come from the text colour.
    f.Fill(30, 128, 128);
    w.Draw(f.Data(), 160, 0, 0, 20);
    int c1Max = 0, c1Min = 255, c2Max = 0, c2Min = 255;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        c1Max = std::max(c1Max, int(f.C1(y)[x]));
        c1Min = std::min(c1Min, int(f.C1(y)[x]));
        c2Max = std::max(c2Max, int(f.C2(y)[x]));
        c2Min = std::min(c2Min, int(f.C2(y)[x]));
      }
    // Planes are named by their place in memory, so the first letter of the format decides which
    // of them holds U.
    const bool uFirst = fourcc[0] == 'I';
    const int uMax = uFirst ? c1Max : c2Max, vMin = uFirst ? c2Min : c1Min;
    const int uMin = uFirst ? c1Min : c2Min, vMax = uFirst ? c2Max : c1Max;
    // The margins are well inside what solid text gives, about +33 for U and -102 for V, so thin
    // strokes can still pass.
    EXPECT_GT(uMax, 128 + 15);
    EXPECT_GE(uMin, 128);
    EXPECT_LT(vMin, 128 - 50);
    EXPECT_LE(vMax, 128);
  }
}

TEST(TextWriter, SavesACaptionedFrame) {
  const int W = 320, H = 240;
  Frame420 f(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) f.y(x, y) = uint8_t(40 + (x * 160) / W);
  for (int y = 0; y < H / 2; ++y)
    for (int x = 0; x < W / 2; ++x) {
      // Gentle ramps in all three planes make a misplaced or badly clipped blend visible in the
      // picture.
      f.C1(y)[x] = uint8_t(100 + y / 2);
      f.C2(y)[x] = uint8_t(150 - x / 4);
    }
  CImgTextWriter top, bottom;
  BITMAPINFOHEADER h = Header420(W, H);
  top.SetFormat(&h);
  bottom.SetFormat(&h);
  top.SetTextDefault(L"Caption writer\nsecond line");
  bottom.SetText(L"bottom right", kWhite, -8, -8);
  top.DrawDefault(f.Data(), W);
  // Both writers blend into the same frame, each with its own text, masks and font size.
  bottom.Draw(f.Data(), W, 0, 0, 16);
  std::vector<uint8_t> rgb(size_t(W) * H * 3);
  // C1 can be passed as U because the headers default to "I420". RAW is libyuv's name for R, G, B
  // byte order, which the PNG writer expects.
  libyuv::I420ToRAW(f.Y(), W, f.C1(), W / 2, f.C2(), W / 2, rgb.data(), W * 3, W, H);
  // Only the writing is asserted; the file goes to the working directory for a person to judge.
  EXPECT_TRUE(filtertest::WritePng("caption.png", W, H, rgb.data()));
}

TEST(TImageFilter, TextWriterThroughTheFlatFunctions) {
  void* w = TImage_TextWriter_Create();
  ASSERT_NE(nullptr, w);
  BITMAPINFOHEADER h = Header420(96, 64, "IYUV");
  TImage_TextWriter_SetFormat(w, &h);
  TImage_TextWriter_SetText(w, L"flat", kWhite, 2, 2);
  Frame420 f(96, 64);
  f.Fill(20, 128, 128);
  const std::vector<uint8_t> before = f.Bytes();
  EXPECT_EQ(0, TImage_TextWriter_Draw(w, f.Data(), 96, 0, 0, 10));
  EXPECT_NE(before, f.Bytes());
  Frame420 g(96, 64);
  g.Fill(20, 128, 128);
  TImage_TextWriter_SetTextDefault(w, L"flat");
  EXPECT_EQ(0, TImage_TextWriter_DrawDefault(w, g.Data(), 96));
  // The second frame has the same size and fill as the first, so the earlier snapshot serves for
  // both.
  EXPECT_NE(before, g.Bytes());
  TImage_TextWriter_Destroy(&w);
  // This destroy function clears the caller's variable, whereas the converter's leaves it as it
  // was.
  EXPECT_EQ(nullptr, w);
}

}  // namespace
