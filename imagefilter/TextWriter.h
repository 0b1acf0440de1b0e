// Caption text writer: renders wide text once with GDI at four times the wanted size, turns the
// rendering into per-plane text and outline masks, and blends them into planar 4:2:0 frames.
#pragma once

#include <windows.h>
#include <stdint.h>

namespace WImageFilter {

class CImgTextWriterBase {
 public:
  virtual ~CImgTextWriterBase() {}
  // Blends the caption into the frame (luma stride stride, chroma strides stride / 2). Always 0.
  virtual int Draw(uint8_t* frame, int stride, int offsetX, int offsetY, int fontSize) = 0;
  // Draw at offset 0, 0 with a font size of a tenth of the frame height.
  virtual int DrawDefault(uint8_t* frame, int stride) = 0;
  // x, y >= 0 place the caption's top-left corner; negative values count from the right or
  // bottom edge. A null text removes the caption.
  virtual void SetText(const wchar_t* text, COLORREF colour, int x, int y) = 0;
  virtual void SetTextDefault(const wchar_t* text);
  // Only "YV12", "I420" and "IYUV" are taken; other formats are ignored.
  virtual void SetFormat(const BITMAPINFOHEADER* format) = 0;
};

// Y, U, V of a COLORREF; U and V are signed chroma offsets at half scale.
void ColorToYUV(COLORREF colour, uint8_t* y, uint8_t* u, uint8_t* v);

class CImgTextWriter : public CImgTextWriterBase {
 public:
  CImgTextWriter();
  ~CImgTextWriter() override;

  int Draw(uint8_t* frame, int stride, int offsetX, int offsetY, int fontSize) override;
  int DrawDefault(uint8_t* frame, int stride) override;
  void SetText(const wchar_t* text, COLORREF colour, int x, int y) override;
  void SetFormat(const BITMAPINFOHEADER* format) override;

  // Read-only views for callers that inspect the rendering.
  const wchar_t* FaceName() const { return m_font.lfFaceName; }
  int MaskWidth(int plane) const { return m_maskW[plane]; }
  int MaskHeight(int plane) const { return m_maskH[plane]; }
  const uint8_t* TextMask(int plane) const { return m_text[plane]; }
  const uint8_t* OutlineMask(int plane) const { return m_outline[plane]; }
  int LineCount() const { return m_lines; }
  // How many renderings have built masks so far.
  int RenderCount() const { return m_renders; }
  // 5 x 5 outline weights, row dy = -2 first.
  const uint16_t* OutlineWeights() const { return &m_weights[0][0]; }

 private:
  CImgTextWriter(const CImgTextWriter&) = delete;
  CImgTextWriter& operator=(const CImgTextWriter&) = delete;

  void FindFontFace();
  void RenderText();
  bool BuildMasks(HDC dc, HBITMAP bitmap, int canvasW, int canvasH);
  void FreeMasks();
  void BlendPlanes(uint8_t* const planes[3], const int strides[3], int x, int y);

  LOGFONTW m_font;
  BITMAPINFOHEADER m_format;
  wchar_t* m_textBuf;
  int m_fontSize;
  int m_x, m_y;
  COLORREF m_colour;
  uint8_t m_colY, m_colU, m_colV;
  int m_width;
  uint32_t m_shiftX[3], m_shiftY[3];
  int m_maskW[3], m_maskH[3];
  uint8_t* m_text[3];
  uint8_t* m_outline[3];
  uint16_t m_weights[5][5];
  int m_lines;
  int m_renders;
};

}  // namespace WImageFilter
