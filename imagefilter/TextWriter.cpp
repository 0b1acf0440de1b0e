/*
 * Draws outlined captions into planar 4:2:0 frames from masks that are kept between frames.
 * Setting a format or a text, or drawing with a new font size, drops the masks and renders again:
 * GDI paints white text on a black bitmap, which is then reduced to a coverage mask, an outline
 * mask and their chroma versions. Drawing places the masks, clips them to the frame and hands row
 * pieces to the kernels chosen by processor flags. Both a format and a text are needed before
 * masks exist, in either order. A failed rendering leaves no masks, and drawing then leaves the
 * frame as it is.
 */
#include "imagefilter/TextWriter.h"

#include <math.h>
#include <string.h>
#include <wchar.h>

#include <new>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/ImgPlanarFilter.h"
#include "imagefilter/TImageFilterKernels.h"
#include "imagefilter/convert/CspInfo.h"

// This record holds string pointers, so its size depends on the pointer width; 216 is the size
// with 32-bit pointers.
static_assert(sizeof(OUTLINETEXTMETRICW) == 216, "outline metrics record");
static_assert(sizeof(LOGFONTW) == 92, "font record");

namespace WImageFilter {

namespace {

// A COLORREF is laid out as 0x00BBGGRR, so this is full blue and green without red: cyan.
const COLORREF kDefaultColour = 0xFFFF00;
// A canvas beyond this many pixels (a runaway font size or text) is not rendered.
const long long kMaxCanvasPixels = 16LL * 1024 * 1024;

class ScopedDc {
 public:
  explicit ScopedDc(HDC dc) : m_dc(dc) {}
  ~ScopedDc() {
    if (m_dc) DeleteDC(m_dc);
  }
  HDC get() const { return m_dc; }

 private:
  ScopedDc(const ScopedDc&) = delete;
  ScopedDc& operator=(const ScopedDc&) = delete;
  HDC m_dc;
};

// Owns a GDI object. It must be declared before the ScopedSelect that uses it: destruction runs in
// reverse, and an object has to be out of its context before DeleteObject.
class ScopedGdiObject {
 public:
  explicit ScopedGdiObject(HGDIOBJ obj) : m_obj(obj) {}
  ~ScopedGdiObject() {
    if (m_obj) DeleteObject(m_obj);
  }
  HGDIOBJ get() const { return m_obj; }

 private:
  ScopedGdiObject(const ScopedGdiObject&) = delete;
  ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;
  HGDIOBJ m_obj;
};

// Selects an object into a context for a scope and puts the previous one back.
class ScopedSelect {
 public:
  ScopedSelect(HDC dc, HGDIOBJ obj) : m_dc(dc), m_old(obj ? SelectObject(dc, obj) : nullptr) {}
  ~ScopedSelect() { Restore(); }
  // Clearing m_old makes a second call harmless, so an early Restore and the destructor can both
  // run.
  void Restore() {
    if (m_old) SelectObject(m_dc, m_old);
    m_old = nullptr;
  }

 private:
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;
  HDC m_dc;
  HGDIOBJ m_old;
};

// Being called at all is the answer: the enumeration reaches this callback when a font of the
// requested face exists, and found stays 0 otherwise.
int CALLBACK FoundFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<int*>(found) = 1;
  return 0;  // the first font answers the question
}

inline bool SameText(const wchar_t* a, const wchar_t* b) {
  // wcscmp cannot take null, so a null text equals only another null.
  if (!a || !b) return a == b;
  return wcscmp(a, b) == 0;
}

}  // namespace

// The luma weights add up to 256 and the weights of each chroma row to 0, so greys get no chroma
// offset. The default colour gives y = 178, u = 21 and v = -64, the last stored as the byte 192.
void ColorToYUV(COLORREF colour, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  *y = uint8_t((77 * r + 150 * g + 29 * b) / 256);
  *u = uint8_t((128 * b - 85 * g - 43 * r) >> 9);  // arithmetic shift: floor of / 512
  *v = uint8_t((128 * r - 107 * g - 21 * b) >> 9);
}

void CImgTextWriterBase::SetTextDefault(const wchar_t* text) { SetText(text, kDefaultColour, 0, 0); }

CImgTextWriter::CImgTextWriter()
    : m_textBuf(nullptr), m_fontSize(32), m_x(0), m_y(0), m_colour(kDefaultColour), m_colY(0),
      m_colU(0), m_colV(0), m_width(0), m_lines(0), m_renders(0) {
  // The zeroed format makes rendering and drawing return early until SetFormat has stored a usable
  // one.
  memset(&m_font, 0, sizeof(m_font));
  memset(&m_format, 0, sizeof(m_format));
  memset(m_shiftX, 0, sizeof(m_shiftX));
  memset(m_shiftY, 0, sizeof(m_shiftY));
  memset(m_maskW, 0, sizeof(m_maskW));
  memset(m_maskH, 0, sizeof(m_maskH));
  memset(m_text, 0, sizeof(m_text));
  memset(m_outline, 0, sizeof(m_outline));
  m_font.lfWeight = 700;
  m_font.lfCharSet = 0;
  m_font.lfOutPrecision = 3;
  m_font.lfClipPrecision = 2;
  m_font.lfQuality = 1;
  m_font.lfPitchAndFamily = 2;
  FindFontFace();
  ColorToYUV(m_colour, &m_colY, &m_colU, &m_colV);
  // The weights fall with distance from the centre: 77 in the middle, 24 two steps away along an
  // axis, 0 in the corners.
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      m_weights[dy + 2][dx + 2] =
          uint16_t(pow((8 - dx * dx - dy * dy) / 8.0, 1.7) * 76.5 + 0.5);
}

CImgTextWriter::~CImgTextWriter() {
  FreeMasks();
  delete[] m_textBuf;
}

void CImgTextWriter::FindFontFace() {
  // If no face is found, or there is no display context, the name stays empty and GDI chooses a
  // font from the other attributes.
  m_font.lfFaceName[0] = 0;
  ScopedDc dc(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr));
  if (!dc.get()) return;
  // Listed in order of preference; the first installed face wins.
  static const wchar_t* const kFaces[] = {L"Arial", L"\u5B8B\u4F53", L"\u9ED1\u4F53"};
  for (const wchar_t* face : kFaces) {
    int found = 0;
    EnumFontsW(dc.get(), face, FoundFont, reinterpret_cast<LPARAM>(&found));
    if (found) {
      wcsncpy(m_font.lfFaceName, face, LF_FACESIZE - 1);
      // wcsncpy adds no terminator when the name fills the count.
      m_font.lfFaceName[LF_FACESIZE - 1] = 0;
      return;
    }
  }
}

// A null m_text[0] is the mark for "nothing to draw" that Draw tests. The render count is kept,
// since it counts over the life of the object.
void CImgTextWriter::FreeMasks() {
  for (int p = 0; p < 3; ++p) {
    ImgAlignedFree(m_text[p]);
    ImgAlignedFree(m_outline[p]);
    m_text[p] = m_outline[p] = nullptr;
    m_maskW[p] = m_maskH[p] = 0;
  }
  m_lines = 0;
}

void CImgTextWriter::SetFormat(const BITMAPINFOHEADER* format) {
  if (!IsFilterPlanarFormat(format)) return;
  // An identical header keeps the finished masks, so repeating the call for every frame costs no
  // rendering.
  if (memcmp(format, &m_format, sizeof(m_format)) == 0) return;
  ImgFastCopy(&m_format, format, sizeof(m_format));
  const CspInfo* info = GetCspInfoByFourcc(m_format.biCompression);
  if (!info) return;
  m_width = m_format.biWidth;
  for (int p = 0; p < 3; ++p) {
    m_shiftX[p] = info->shiftX[p];
    m_shiftY[p] = info->shiftY[p];
  }
  // The chroma mask sizes follow from the plane shifts, so masks of the previous format cannot be
  // reused.
  FreeMasks();
  if (m_textBuf) RenderText();
}

void CImgTextWriter::SetText(const wchar_t* text, COLORREF colour, int x, int y) {
  // Unchanged text, colour and position keep the masks; a change in any of them renders again.
  if (colour == m_colour && x == m_x && y == m_y && SameText(text, m_textBuf)) return;
  FreeMasks();
  delete[] m_textBuf;
  m_textBuf = nullptr;
  if (!text) return;
  const size_t len = wcslen(text);
  m_textBuf = new (std::nothrow) wchar_t[len + 1];
  if (!m_textBuf) return;
  memcpy(m_textBuf, text, (len + 1) * sizeof(wchar_t));
  // Colour and position are stored before rendering because BuildMasks multiplies the colour into
  // the masks. Without a format RenderText returns at once, and the stored text is rendered by a
  // later SetFormat.
  m_colour = colour;
  ColorToYUV(colour, &m_colY, &m_colU, &m_colV);
  m_x = x;
  m_y = y;
  RenderText();
}

// Lays out and paints the caption, then passes the bitmap to BuildMasks. The callers free the old
// masks first, so each early return here leaves the writer with nothing to draw.
void CImgTextWriter::RenderText() {
  if (!m_textBuf || !IsFilterPlanarFormat(&m_format) || m_format.biHeight <= 0 ||
      m_format.biWidth <= 0)
    return;
  ScopedDc display(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr));
  if (!display.get()) return;
  ScopedDc mem(CreateCompatibleDC(display.get()));
  if (!mem.get()) return;
  SetMapMode(mem.get(), MM_TEXT);
  // The negative height asks for a character height instead of a cell height. At 96 dpi, font size
  // 32 gives MulDiv(128, 96, 72) = 171 and then -342 / 3 = -114, about 28 pixels once the canvas
  // is reduced by four.
  m_font.lfHeight = (-MulDiv(m_fontSize * 4, GetDeviceCaps(mem.get(), LOGPIXELSY), 72) * 2) / 3;
  ScopedGdiObject font(CreateFontIndirectW(&m_font));
  if (!font.get()) return;
  ScopedSelect fontSel(mem.get(), font.get());

  // Every run of text that ends in a line feed is a line, also an empty one; the run after the last
  // line feed counts only when it is not empty.
  struct Line {
    const wchar_t* text;
    int length;
  };
  // This count must agree with the filling loop below, as it sizes the array. "a\n\nb" gives 3 in
  // both, "a\n" gives 1; an empty text gives 0 and still allocates one entry.
  int count = 0;
  for (const wchar_t* p = m_textBuf; *p; ++p)
    if (*p == L'\n') ++count;
  const size_t total = wcslen(m_textBuf);
  if (total && m_textBuf[total - 1] != L'\n') ++count;
  Line* lines = new (std::nothrow) Line[count > 0 ? count : 1];
  if (!lines) return;
  int n = 0;
  const wchar_t* start = m_textBuf;
  for (const wchar_t* p = m_textBuf;; ++p) {
    // The entries point into m_textBuf and are not terminated, hence the explicit lengths.
    if (*p == L'\n' || (*p == 0 && p > start)) lines[n++] = {start, int(p - start)};
    if (*p == 0) break;
    if (*p == L'\n') start = p + 1;
  }
  long long maxW = 0, maxH = 0;
  for (int k = 0; k < n; ++k) {
    SIZE size = {0, 0};
    if (GetTextExtentPoint32W(mem.get(), lines[k].text, lines[k].length, &size)) {
      if (size.cx > maxW) maxW = size.cx;
      if (size.cy > maxH) maxH = size.cy;
    }
  }
  // Every line gets the height of the tallest one.
  const long long totalH = maxH * n;
  OUTLINETEXTMETRICW otm;
  memset(&otm, 0, sizeof(otm));
  long angle = 0;
  if (GetOutlineTextMetricsW(mem.get(), sizeof(otm), &otm)) angle = otm.otmItalicAngle;
  // The italic angle is in tenths of a degree and negative for a right slant, so subtracting the
  // result widens the canvas. With -120 and a height of 100 the slant is -20. A font without
  // outline metrics leaves the angle at 0.
  const long long slant = (long long)(sinf(float(angle) * 3.1415927f / 1800.0f) * float(totalH));
  const long long textW = maxW - slant;
  const long long canvasW = (textW / 4) * 4 + 8;
  const long long canvasH = totalH + 4;
  // The limit also keeps the later int conversions in range: 16M pixels of 4 bytes are 64 MB.
  if (canvasW <= 0 || canvasH <= 0 || canvasW * canvasH > kMaxCanvasPixels) {
    delete[] lines;
    return;
  }
  const int cw = int(canvasW), ch = int(canvasH);
  // Made compatible with the display, not with mem: a fresh memory context holds a monochrome
  // bitmap and would yield another one.
  ScopedGdiObject bitmap(CreateCompatibleBitmap(display.get(), cw, ch));
  if (!bitmap.get()) {
    delete[] lines;
    return;
  }
  {
    ScopedSelect bitmapSel(mem.get(), bitmap.get());
    RECT all = {0, 0, cw, ch};
    // A new bitmap has undefined contents. Black stands for no coverage and white for full
    // coverage.
    FillRect(mem.get(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkColor(mem.get(), RGB(0, 0, 0));
    SetTextColor(mem.get(), RGB(255, 255, 255));
    // Skipped empty lines still take up their height, because the position comes from k.
    for (int k = 0; k < n; ++k)
      if (lines[k].length) TextOutW(mem.get(), 0, int(k * maxH), lines[k].text, lines[k].length);
    // GDI may batch drawing calls, so they are flushed before the pixels are read.
    GdiFlush();
  }  // the bitmap must not be selected while its pixels are read
  delete[] lines;
  if (BuildMasks(mem.get(), static_cast<HBITMAP>(bitmap.get()), cw, ch)) {
    m_lines = n;
    ++m_renders;
  }
}

// Turns the canvas into masks at a quarter of its size. On success the mask buffers belong to the
// object; on failure everything allocated here is released and no masks remain.
bool CImgTextWriter::BuildMasks(HDC dc, HBITMAP bitmap, int cw, int ch) {
  FreeMasks();
  const size_t pixels = size_t(cw) * size_t(ch);
  uint32_t* canvas = static_cast<uint32_t*>(ImgAlignedMalloc(int(pixels * 4), 0));
  if (!canvas) return false;
  BITMAPINFO bi;
  memset(&bi, 0, sizeof(bi));
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = cw;
  bi.bmiHeader.biHeight = -ch;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // Fewer rows than requested would leave part of the canvas uninitialised, so that counts as
  // failure.
  if (GetDIBits(dc, bitmap, 0, UINT(ch), canvas, &bi, DIB_RGB_COLORS) != ch) {
    ImgAlignedFree(canvas);
    return false;
  }
  // The width is a multiple of 8 and larger than cw / 4 + 4: a canvas width of 108 gives 32, and
  // 112 gives 40. The extra columns and rows leave room for the outline to spread around the text.
  const int sm = ((cw / 4 + 4) & ~7) + 8;
  const int hm = ch / 4 + 4;
  uint8_t* A = static_cast<uint8_t*>(ImgAlignedCalloc(sm, hm, 0));
  uint8_t* O = static_cast<uint8_t*>(ImgAlignedCalloc(sm, hm, 0));
  if (!A || !O) {
    ImgAlignedFree(A);
    ImgAlignedFree(O);
    ImgAlignedFree(canvas);
    return false;
  }
  // Coverage (the blue byte) in blocks of 5 rows by 4 columns over a divisor of 25, so full
  // coverage gives 204.
  for (int y = 2; y < ch - 2; y += 4) {
    // Text starts at mask row 2 and column 2, so the 5 x 5 outline reaches its full extent on the
    // top and left too.
    uint8_t* row = A + (size_t)(y / 4 + 2) * sm;
    for (int x = 6, k = 0; x < cw - 2; x += 4, ++k) {
      int sum = 0;
      for (int yy = y - 2; yy <= y + 2; ++yy)
        for (int xx = x - 2; xx <= x + 1; ++xx) sum += canvas[(size_t)yy * cw + xx] & 0xFF;
      row[2 + k] = uint8_t(sum / 25);
    }
  }
  ImgAlignedFree(canvas);

  for (int r = 0; r < hm; ++r)
    for (int c = 0; c < sm; ++c) {
      int sum = 0, taps = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        // Taps outside the mask are left out and the divisor shrinks with them.
        if (r + dy < 0 || r + dy >= hm) continue;
        for (int dx = -2; dx <= 2; ++dx) {
          if (c + dx < 0 || c + dx >= sm) continue;
          sum += m_weights[dy + 2][dx + 2] * A[(size_t)(r + dy) * sm + c + dx];
          ++taps;
        }
      }
      // Inside a fully covered area the weights sum to 717, so the outline is 717 * 204 / 800 =
      // 182. Near the border fewer taps can push the value up, hence the clamp.
      const int o = sum / (32 * taps);
      O[(size_t)r * sm + c] = uint8_t(o > 255 ? 255 : o);
    }

  // Stored before the chroma allocations so that FreeMasks can release these two buffers as well
  // if one of those fails.
  m_text[0] = A;
  m_outline[0] = O;
  m_maskW[0] = sm;
  m_maskH[0] = hm;
  for (int p = 1; p <= 2; ++p) {
    // Padded again to a multiple of 8: a luma width of 32 gives 24 here, of which the loop below
    // fills 16. The rest must stay zero, which leaves the picture unchanged.
    const int w = ((sm >> m_shiftX[p]) & ~7) + 8;
    const int h = hm >> m_shiftY[p];
    m_text[p] = static_cast<uint8_t*>(ImgAlignedCalloc(w, h > 0 ? h : 1, 0));
    m_outline[p] = static_cast<uint8_t*>(ImgAlignedCalloc(w, h > 0 ? h : 1, 0));
    m_maskW[p] = w;
    m_maskH[p] = h;
    if (!m_text[p] || !m_outline[p]) {
      FreeMasks();
      return false;
    }
  }
  // The stored bytes are signed offsets, so they are widened through int8_t.
  const int cu = int8_t(m_colU), cv = int8_t(m_colV);
  const int rows = hm >> m_shiftY[1], cols = sm >> m_shiftX[1], cstride = m_maskW[1];
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      const uint8_t* a0 = A + (size_t)(2 * j) * sm + 2 * i;
      const uint8_t* o0 = O + (size_t)(2 * j) * sm + 2 * i;
      const int s = a0[0] + a0[1] + a0[sm] + a0[sm + 1];
      // Dividing the four-pixel sum by 8 gives half the mean, so chroma is pulled towards 128 half
      // as strongly as luma is darkened.
      const int o = (o0[0] + o0[1] + o0[sm] + o0[sm + 1]) / 8;
      const size_t at = (size_t)j * cstride + i;
      // The shift by 9 covers the mean of four, the half-scale colour and the division by 256
      // together. With cv = -64 and full coverage, s = 816 and the result is -102.
      m_text[1][at] = uint8_t((cu * s) >> 9);
      m_text[2][at] = uint8_t((cv * s) >> 9);
      m_outline[1][at] = m_outline[2][at] = uint8_t(o);
    }
  const size_t lumaBytes = size_t(sm) * hm;
  // This has to come last: the outline and chroma masks are computed from plain coverage, which is
  // overwritten here with luma. Full coverage in the default colour becomes 178 * 204 / 256 = 141.
  for (size_t i = 0; i < lumaBytes; ++i) A[i] = uint8_t((m_colY * A[i]) / 256);
  return true;
}

int CImgTextWriter::DrawDefault(uint8_t* frame, int stride) {
  return Draw(frame, stride, 0, 0, m_format.biHeight / 10);
}

int CImgTextWriter::Draw(uint8_t* frame, int stride, int offsetX, int offsetY, int fontSize) {
  const int width = m_width, height = m_format.biHeight;
  // A stride under the width would put luma rows into each other and the chroma planes.
  if (width <= 0 || height <= 0 || !frame || stride < width) return 0;
  if (fontSize != m_fontSize) {
    FreeMasks();
    // The new size is kept even if rendering fails, so further draws at that size do not try
    // again.
    m_fontSize = fontSize;
    RenderText();
  }
  if (!m_text[0]) return 0;
  // For negative positions the offset moves the caption inwards from the far edge. Width 640, m_x
  // -10, mask width 32 and offset 5 give X = 593.
  long long X = m_x >= 0 ? (long long)m_x + offsetX
                         : (long long)width + m_x - m_maskW[0] - offsetX;
  long long Y = m_y >= 0 ? (long long)m_y + offsetY
                         : (long long)height + m_y - m_maskH[0] - offsetY;
  if (Y > height) Y = height;
  // Far outside the frame is as good as just outside it, and keeps the sums in range.
  if (X < -0x40000000LL) X = -0x40000000LL;
  if (X > 0x40000000LL) X = 0x40000000LL;
  if (Y < -0x40000000LL) Y = -0x40000000LL;
  const long long luma = (long long)height * stride;
  uint8_t* first = frame + luma;
  // Each chroma plane takes a quarter of the luma bytes. With stride 640 and height 480 they start
  // at 307200 and 384000. The array below is put in Y, U, V order to match the masks.
  uint8_t* second = frame + luma * 5 / 4;
  const bool vFirst = m_format.biCompression == CspFourcc('Y', 'V', '1', '2');
  uint8_t* planes[3] = {frame, vFirst ? second : first, vFirst ? first : second};
  const int strides[3] = {stride, stride / 2, stride / 2};
  BlendPlanes(planes, strides, int(X), int(Y));
  return 0;
}

void CImgTextWriter::BlendPlanes(uint8_t* const planes[3], const int strides[3], int X, int Y) {
  const FilterKernels& k = SelectFilterKernels(ImgCpuFlags);
  for (int p = 0; p < 3; ++p) {
    // The right shift rounds negative positions down, so a caption that starts left of or above
    // the frame is clipped from the mask's start.
    const int xp = X >> m_shiftX[p], yp = Y >> m_shiftY[p];
    const int pw = m_width >> m_shiftX[p], ph = m_format.biHeight >> m_shiftY[p];
    const int mw = m_maskW[p], mh = m_maskH[p];
    const int x0 = xp > 0 ? xp : 0, y0 = yp > 0 ? yp : 0;
    const long long x1 = (long long)xp + mw < pw ? (long long)xp + mw : pw;
    const long long y1 = (long long)yp + mh < ph ? (long long)yp + mh : ph;
    // Nothing of the mask falls inside this plane.
    if (x0 >= x1 || y0 >= y1) continue;
    const int count = int(x1 - x0);
    // Both chroma planes darken with the outline of plane 1 (the masks have equal sizes).
    const uint8_t* outline = m_outline[p == 0 ? 0 : 1];
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = planes[p] + (ptrdiff_t)y * strides[p] + x0;
      // Skips the clipped part of the mask. With xp = -5, a mask width of 32 and a wide plane,
      // columns 5 to 31 are blended into frame columns 0 to 26.
      const size_t at = (size_t)(y - yp) * mw + (x0 - xp);
      if (p == 0)
        k.blendLumaRow(row, m_text[0] + at, outline + at, count);
      else
        k.blendChromaRow(row, m_text[p] + at, outline + at, count);
    }
  }
}

}  // namespace WImageFilter
