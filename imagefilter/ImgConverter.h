// The image converter behind the flat TImage_Convert_ functions: one frame from an input
// bitmap format into an output format, by plain copy, by libyuv (NV12/NV21 against 4:2:0) or
// by the library's own conversion engine.
//
// Frame layout every path assumes: one contiguous buffer; a 4:2:0 frame with luma stride S has
// its first chroma plane at S * height and the second S * height / 4 further on, each with
// stride S / 2 ("I420"/"IYUV" U first, "YV12" V first); NV12/NV21 have one interleaved chroma
// plane at S * height with stride S.
//
// Odd heights: the 4:2:0 planes hold height / 2 chroma rows (rounded down), so the last luma
// row has no chroma row of its own. Every row still converts from its own source row: the even
// rows convert as a frame without the last row, then the last row converts on its own, with the
// last chroma row, through a staging frame of the converter's own, and only its luma (or packed)
// row is copied into place. No chroma row past height / 2 is read or written.
#pragma once

#include <windows.h>
#include <stdint.h>

namespace WImageFilter {

class TcspConverter;

class CImgConverterBase {
 public:
  CImgConverterBase();
  virtual ~CImgConverterBase();

  // 1 when the converter is ready for the pair, else 0.
  virtual int SetFormat(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out, int flip) = 0;
  // src and dst must not overlap; dst must hold a whole frame of the output format.
  virtual int Convert(const uint8_t* src, int srcSize, int srcStride, uint8_t* dst,
                      int dstStride) = 0;
  // Converts the frame in buffer (size bytes) into the output format in the same buffer, with
  // the output's packed row length as its stride; 0 when the output does not fit in size.
  virtual int ConvertInPlace(uint8_t* buffer, int size, int stride);

 protected:
  bool SameFormat() const;

  BITMAPINFOHEADER m_inFormat;
  BITMAPINFOHEADER m_outFormat;
  int m_flip;
  uint8_t* m_scratch;
  uint32_t m_scratchSize;

 private:
  CImgConverterBase(const CImgConverterBase&) = delete;
  CImgConverterBase& operator=(const CImgConverterBase&) = delete;
};

// libyuv's ConvertToI420 / I420-to-NV12 family for pairs with one 4:2:0 side.
class TlibyuvConverter : public CImgConverterBase {
 public:
  TlibyuvConverter();
  ~TlibyuvConverter() override;

  int SetFormat(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out, int flip) override;
  // 0 when converted; nonzero when nothing was converted.
  int Convert(const uint8_t* src, int srcSize, int srcStride, uint8_t* dst,
              int dstStride) override;

  // Rewrites the header's compression to libyuv's FOURCC; false when libyuv has none.
  // bottomUp receives 1 for the RGB layouts, 0 for the YUV ones.
  static bool ToLibyuvFourcc(BITMAPINFOHEADER* header, int* bottomUp);

 private:
  int FromI420(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int cStride,
               uint8_t* dst, int dstStride, uint8_t* dstChroma, int rows);

  int m_direction;  // 1: output is the 4:2:0 side; 0: input is
  int m_yv12Side;   // the 4:2:0 side holds V before U
  uint8_t* m_stage;  // the last row of an odd-height frame and its chroma; null for even heights
};

class CImgConverter : public CImgConverterBase {
 public:
  CImgConverter();
  ~CImgConverter() override;

  int SetFormat(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out, int flip) override;
  int Convert(const uint8_t* src, int srcSize, int srcStride, uint8_t* dst,
              int dstStride) override;

  // Which path the current pair takes (diagnostics and tests).
  enum Path { PATH_NONE, PATH_COPY, PATH_LIBYUV, PATH_ENGINE };
  Path CurrentPath() const;

 private:
  void ReleaseEngines();
  int CopyFrame(const uint8_t* src, int srcSize, int srcStride, uint8_t* dst, int dstStride);
  int RunEngine(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
  bool SetUpLastRow();
  void ConvertLastRow(uint8_t* const src[4], const int32_t srcStrides[4], uint8_t* const dst[4],
                      const int32_t dstStrides[4]);

  TlibyuvConverter* m_libyuv;
  TcspConverter* m_engine;
  // Odd heights only: an engine for two rows and its staging frames, each side in its resolved
  // layout (planes 0 to 2 in one block).
  TcspConverter* m_rowEngine;
  uint8_t* m_rowStage;
  uint8_t* m_rowPlanes[2][4];
  int32_t m_rowStrides[2][4];
  int32_t m_inStrides[4];
  int32_t m_outStrides[4];
  uint32_t m_inCsp;
  uint32_t m_outCsp;
  bool m_ready;  // the last SetFormat succeeded
};

}  // namespace WImageFilter
