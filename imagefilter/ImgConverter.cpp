#include "imagefilter/ImgConverter.h"

#include <string.h>

#include <new>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/CspConverter.h"
#include "imagefilter/convert/CspInfo.h"
#include "libyuv/convert.h"
#include "libyuv/convert_from.h"

namespace WImageFilter {

namespace {

const uint32_t FCC_I420 = CspFourcc('I', '4', '2', '0');
const uint32_t FCC_IYUV = CspFourcc('I', 'Y', 'U', 'V');
const uint32_t FCC_YV12 = CspFourcc('Y', 'V', '1', '2');
const uint32_t FCC_NV12 = CspFourcc('N', 'V', '1', '2');
const uint32_t FCC_NV21 = CspFourcc('N', 'V', '2', '1');

// Frames are refused above this many pixels a side, so that every byte offset of a frame of
// up to 4 bytes a pixel (strides rounded up to 4) fits in a signed 32-bit int.
const LONG kMaxSide = 16384;

bool Is420(uint32_t fcc) { return fcc == FCC_I420 || fcc == FCC_IYUV || fcc == FCC_YV12; }
bool IsSemi(uint32_t fcc) { return fcc == FCC_NV12 || fcc == FCC_NV21; }

// One plane of a frame in the converter's layout.
struct PlaneRect {
  int64_t offset;
  int64_t stride;
  int64_t rowBytes;
  int64_t rows;
};

// The planes of a frame with luma stride S; returns their count.
int FramePlanes(const BITMAPINFOHEADER& f, int S, PlaneRect p[3]) {
  const int64_t w = f.biWidth, h = f.biHeight, s = S;
  if (Is420(f.biCompression)) {
    const int64_t chromaBytes = s * h / 4;
    p[0] = {0, s, w, h};
    p[1] = {s * h, s / 2, w / 2, h / 2};
    p[2] = {s * h + chromaBytes, s / 2, w / 2, h / 2};
    return 3;
  }
  if (IsSemi(f.biCompression)) {
    p[0] = {0, s, w, h};
    p[1] = {s * h, s, w, h / 2};
    return 2;
  }
  // Whole bytes per pixel: a 15-bit RGB pixel takes two.
  p[0] = {0, s, int64_t((f.biBitCount + 7) / 8) * w, h};
  return 1;
}

// Bytes from the frame start to the end of its last row; -1 when a stride cannot hold a row.
int64_t FrameExtent(const BITMAPINFOHEADER& f, int S) {
  PlaneRect p[3];
  const int n = FramePlanes(f, S, p);
  int64_t end = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i].rows <= 0) continue;
    if (p[i].stride < p[i].rowBytes || p[i].stride <= 0) return -1;
    const int64_t e = p[i].offset + (p[i].rows - 1) * p[i].stride + p[i].rowBytes;
    if (e > end) end = e;
  }
  return end;
}

bool SizesValid(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  return in->biWidth > 0 && in->biHeight > 0 && in->biWidth <= kMaxSide &&
         in->biHeight <= kMaxSide && out->biWidth == in->biWidth &&
         out->biHeight == in->biHeight;
}

// The id and planes the engine gets for one side. A contiguous 4:2:0 frame is split here by the
// frame's own height (the engine rounds its height down to even, which would move the chroma
// planes of an odd-height frame), and a flipped side, planar or packed, starts at its last
// stored rows for the same reason: an odd-height frame is flipped whole, and the engine then
// converts its first rows as it would those of an upright frame.
uint32_t ResolveCsp(uint32_t csp) {
  if (!CspIsPlanar(csp)) return csp & ~CSP_FLAG_FLIP;
  if (csp & CSP_FLAG_CONTIGUOUS)
    return csp & ~(CSP_FLAG_CONTIGUOUS | CSP_FLAG_UVSWAP | CSP_FLAG_FLIP);
  return csp;
}

void ResolveSide(uint32_t csp, const BITMAPINFOHEADER& f, uint8_t* base, int stride,
                 uint8_t* planes[4], int32_t strides[4]) {
  const int h = f.biHeight;
  planes[0] = base;
  planes[1] = planes[2] = planes[3] = nullptr;
  strides[0] = stride;
  strides[1] = strides[2] = strides[3] = 0;
  if (CspIsPlanar(csp) && (csp & CSP_FLAG_CONTIGUOUS)) {
    uint8_t* first = base + stride * h;
    uint8_t* second = first + stride * h / 4;
    const bool uFirst = (csp & CSP_FLAG_UVSWAP) != 0;
    planes[1] = uFirst ? first : second;
    planes[2] = uFirst ? second : first;
    strides[1] = strides[2] = stride / 2;
    if (csp & CSP_FLAG_FLIP)
      for (int p = 0; p < 3; ++p) {
        const int rows = p ? h / 2 : h;
        planes[p] += strides[p] * (rows - 1);
        strides[p] = -strides[p];
      }
  } else if (!CspIsPlanar(csp) && (csp & CSP_FLAG_FLIP)) {
    planes[0] = base + stride * (h - 1);
    strides[0] = -stride;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CImgConverterBase::CImgConverterBase() : m_flip(0), m_scratch(nullptr), m_scratchSize(0) {
  memset(&m_inFormat, 0, sizeof(m_inFormat));
  memset(&m_outFormat, 0, sizeof(m_outFormat));
}

CImgConverterBase::~CImgConverterBase() { ImgAlignedFree(m_scratch); }

bool CImgConverterBase::SameFormat() const {
  return m_inFormat.biCompression == m_outFormat.biCompression &&
         m_inFormat.biBitCount == m_outFormat.biBitCount;
}

int CImgConverterBase::ConvertInPlace(uint8_t* buffer, int size, int stride) {
  if (SameFormat() && m_flip == 0)
    return int((m_inFormat.biCompression & 0xFFFF0000u) | m_inFormat.biBitCount);
  if (!buffer || size <= 0) return 0;
  const int outStride = (m_outFormat.biBitCount / 8) * m_outFormat.biWidth;
  // The output is written over the input, with the output's packed row length as its stride:
  // refuse whatever the buffer could not hold, and any input that would be read past its end.
  const int64_t outExtent = FrameExtent(m_outFormat, outStride);
  const int64_t inExtent = FrameExtent(m_inFormat, stride);
  if (outExtent <= 0 || outExtent > size || inExtent < 0 || inExtent > size) return 0;
  if (m_scratchSize < uint32_t(size)) {
    ImgAlignedFree(m_scratch);
    m_scratch = nullptr;
    m_scratchSize = 0;
    m_scratch = static_cast<uint8_t*>(ImgAlignedMalloc(size, 0));
    if (!m_scratch) return 0;
    m_scratchSize = uint32_t(size);
  }
  ImgFastCopy(m_scratch, buffer, size);
  return Convert(m_scratch, size, stride, buffer, outStride);
}

// ---------------------------------------------------------------------------------------------

TlibyuvConverter::TlibyuvConverter() : m_direction(0), m_yv12Side(0) {}

TlibyuvConverter::~TlibyuvConverter() {}

bool TlibyuvConverter::ToLibyuvFourcc(BITMAPINFOHEADER* header, int* bottomUp) {
  const uint32_t c = header->biCompression;
  uint32_t fcc = c;
  int mark = 0;
  if (c == BI_RGB || c == BI_BITFIELDS) {
    switch (header->biBitCount) {
      case 15: fcc = CspFourcc('R', 'G', 'B', 'O'); break;
      case 16: fcc = CspFourcc('R', 'G', 'B', 'P'); break;
      case 24: fcc = CspFourcc('2', '4', 'B', 'G'); break;
      case 32: fcc = CspFourcc('A', 'R', 'G', 'B'); break;
      default: return false;
    }
    mark = 1;
  } else if (c == CspFourcc('R', 'G', 'B', '5')) {
    fcc = CspFourcc('R', 'G', 'B', 'O');
    mark = 1;
  } else if (c == CspFourcc('R', 'G', 'B', '6')) {
    fcc = CspFourcc('R', 'G', 'B', 'P');
    mark = 1;
  } else if (c == CspFourcc('R', 'G', 'B', 'A') || c == CspFourcc('B', 'G', 'R', 'A') ||
             c == CspFourcc('B', 'G', 'R', '3') || c == CspFourcc('r', 'a', 'w', ' ') ||
             c == CspFourcc('2', '4', 'B', 'G')) {
    mark = 1;
  } else if (c == CspFourcc('V', '4', '2', '2')) {
    fcc = CspFourcc('Y', 'U', 'Y', '2');
  } else if (c == CspFourcc('Y', 'U', 'Y', '2') || c == CspFourcc('Y', 'U', 'Y', 'V') ||
             c == CspFourcc('U', 'Y', 'V', 'Y') || c == CspFourcc('H', 'D', 'Y', 'C') ||
             IsSemi(c) || Is420(c)) {
  } else {
    return false;
  }
  header->biCompression = fcc;
  *bottomUp = mark;
  return true;
}

int TlibyuvConverter::SetFormat(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out,
                                int flip) {
  if (!in || !out) return 0;
  if (Is420(in->biCompression)) {
    m_direction = 0;
    m_yv12Side = in->biCompression == FCC_YV12;
  } else if (Is420(out->biCompression)) {
    m_direction = 1;
    m_yv12Side = out->biCompression == FCC_YV12;
  } else {
    return 0;
  }
  memcpy(&m_inFormat, in, sizeof(m_inFormat));
  memcpy(&m_outFormat, out, sizeof(m_outFormat));
  // Both sides are subsampled by two across; an odd width has no room in the chroma stride
  // S / 2 of the frame layout, and libyuv would read and write past it.
  if (!SizesValid(in, out) || (in->biWidth & 1) || in->biHeight < 2) return 0;
  int inMark = 0, outMark = 0;
  if (!ToLibyuvFourcc(&m_inFormat, &inMark) || !ToLibyuvFourcc(&m_outFormat, &outMark)) return 0;
  m_flip = (m_direction == 1 ? inMark : outMark) ^ (flip != 0);
  return 1;
}

int TlibyuvConverter::Convert(const uint8_t* src, int srcSize, int srcStride, uint8_t* dst,
                              int dstStride) {
  if (m_inFormat.biWidth <= 0 || m_inFormat.biHeight <= 0 || m_outFormat.biWidth <= 0 ||
      m_outFormat.biHeight <= 0 || !src || !dst)
    return -1;
  // An odd-height frame keeps its planes where its own height puts them; its even rows are
  // converted (the caller fills the last luma row).
  const int w = m_outFormat.biWidth, h = m_outFormat.biHeight, rows = h & ~1;
  if (rows == 0) return -1;
  if (m_direction == 1) {
    // libyuv reads the semi-planar source with its width as stride.
    if (FrameExtent(m_inFormat, m_inFormat.biWidth) > srcSize || dstStride < w) return -1;
    uint8_t* c1 = dst + h * dstStride;
    uint8_t* c2 = c1 + (h * dstStride) / 4;
    // Flipping, libyuv walks the source up from row cropY + rows - 1: start one row down in an
    // odd-height frame so that its last row is the first one read and the frame flips whole.
    const int cropY = m_flip ? h - rows : 0;
    return libyuv::ConvertToI420(src, size_t(srcSize), dst, dstStride, m_yv12Side ? c2 : c1,
                                 dstStride / 2, m_yv12Side ? c1 : c2, dstStride / 2, 0, cropY,
                                 m_inFormat.biWidth,
                                 m_flip ? -m_inFormat.biHeight : m_inFormat.biHeight, w, rows,
                                 libyuv::kRotate0, m_inFormat.biCompression);
  }
  if (FrameExtent(m_inFormat, srcStride) < 0 || FrameExtent(m_inFormat, srcStride) > srcSize ||
      dstStride < w)
    return -1;
  const uint8_t* c1 = src + h * srcStride;
  const uint8_t* c2 = c1 + (h * srcStride) / 4;
  const uint8_t* y = src;
  const uint8_t* u = m_yv12Side ? c2 : c1;
  const uint8_t* v = m_yv12Side ? c1 : c2;
  int yStride = srcStride, cStride = srcStride / 2;
  if (m_flip) {
    // The source is walked up from its own last rows (libyuv's negative height would start
    // at row rows - 1 and lose the last row of an odd-height frame).
    y += (h - 1) * yStride;
    u += (h / 2 - 1) * cStride;
    v += (h / 2 - 1) * cStride;
    yStride = -yStride;
    cStride = -cStride;
  }
  // The chroma plane is placed here rather than by libyuv's ConvertFromI420, which derives it
  // from the height.
  uint8_t* uv = dst + h * dstStride;
  if (m_outFormat.biCompression == FCC_NV21)
    return libyuv::I420ToNV21(y, yStride, u, cStride, v, cStride, dst, dstStride, uv, dstStride,
                              w, rows);
  if (m_outFormat.biCompression == FCC_NV12)
    return libyuv::I420ToNV12(y, yStride, u, cStride, v, cStride, dst, dstStride, uv, dstStride,
                              w, rows);
  return libyuv::ConvertFromI420(y, yStride, u, cStride, v, cStride, dst, dstStride, w, rows,
                                 m_outFormat.biCompression);
}

// ---------------------------------------------------------------------------------------------

CImgConverter::CImgConverter()
    : m_libyuv(nullptr), m_engine(nullptr), m_inCsp(0), m_outCsp(0), m_ready(false) {
  memset(m_inStrides, 0, sizeof(m_inStrides));
  memset(m_outStrides, 0, sizeof(m_outStrides));
}

CImgConverter::~CImgConverter() { ReleaseEngines(); }

void CImgConverter::ReleaseEngines() {
  if (m_engine) {
    m_engine->Release();
    delete m_engine;
    m_engine = nullptr;
  }
  delete m_libyuv;
  m_libyuv = nullptr;
}

CImgConverter::Path CImgConverter::CurrentPath() const {
  if (!m_ready) return PATH_NONE;
  if (SameFormat() && m_flip == 0) return PATH_COPY;
  if (m_libyuv) return PATH_LIBYUV;
  return m_engine ? PATH_ENGINE : PATH_NONE;
}

int CImgConverter::SetFormat(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out, int flip) {
  if (!in || !out) return 0;
  // An identical call keeps what is in place, but only a ready converter reports success.
  if (m_ready && memcmp(in, &m_inFormat, sizeof(m_inFormat)) == 0 &&
      memcmp(out, &m_outFormat, sizeof(m_outFormat)) == 0 && flip == m_flip)
    return 1;
  m_ready = false;
  ImgFastCopy(&m_inFormat, in, sizeof(m_inFormat));
  ImgFastCopy(&m_outFormat, out, sizeof(m_outFormat));
  m_flip = flip;
  ReleaseEngines();
  if (!SizesValid(in, out)) return 0;

  if (SameFormat() && flip == 0) {
    m_ready = in->biBitCount > 0;
    return m_ready ? 1 : 0;
  }

  if (IsSemi(in->biCompression) || IsSemi(out->biCompression)) {
    m_libyuv = new (std::nothrow) TlibyuvConverter();
    if (!m_libyuv) return 0;
    if (m_libyuv->SetFormat(in, out, flip) != 1) {
      delete m_libyuv;
      m_libyuv = nullptr;
      return 0;
    }
    m_ready = true;
    return 1;
  }

  int32_t inCsp = 0, outCsp = 0;
  if (!BitmapInfoToCsp(&inCsp, m_inStrides, &m_inFormat) ||
      !BitmapInfoToCsp(&outCsp, m_outStrides, &m_outFormat))
    return 0;
  m_inCsp = uint32_t(inCsp);
  m_outCsp = uint32_t(outCsp);
  if (flip) m_inCsp ^= CSP_FLAG_FLIP;
  if (in->biHeight < 2) return 0;  // the engine converts whole row pairs
  m_engine = new (std::nothrow) TcspConverter(uint32_t(in->biWidth), in->biHeight);
  if (!m_engine) return 0;
  // Only a pair for which the engine has a mode is ready.
  if (m_engine->Prepare(ResolveCsp(m_inCsp), ResolveCsp(m_outCsp)) == CSP_MODE_NONE) {
    delete m_engine;
    m_engine = nullptr;
    return 0;
  }
  m_ready = true;
  return 1;
}

int CImgConverter::CopyFrame(const uint8_t* src, int srcSize, int srcStride, uint8_t* dst,
                             int dstStride) {
  if (srcStride == dstStride) {
    // Never more than the output frame holds.
    const int64_t room = FrameExtent(m_outFormat, dstStride);
    int64_t n = srcSize < room ? srcSize : room;
    if (n <= 0) return 0;
    ImgFastCopy(dst, src, int(n));
    return int(n);
  }
  // Plane by plane, each row of each plane; a frame the source does not hold whole, or
  // strides too short for a row, are not copied at all.
  PlaneRect s[3], d[3];
  const int n = FramePlanes(m_inFormat, srcStride, s);
  FramePlanes(m_outFormat, dstStride, d);
  const int64_t extent = FrameExtent(m_inFormat, srcStride);
  if (extent < 0 || extent > srcSize || FrameExtent(m_outFormat, dstStride) < 0) return 0;
  for (int i = 0; i < n; ++i)
    ImgPlaneCopy(dst + d[i].offset, int(d[i].stride), src + s[i].offset, int(s[i].stride),
                 int(s[i].rowBytes), int(s[i].rows));
  return int(s[0].rowBytes);
}

int CImgConverter::RunEngine(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  m_inStrides[0] = srcStride;
  m_outStrides[0] = dstStride;
  uint8_t* sp[4];
  uint8_t* dp[4];
  int32_t ss[4], ds[4];
  ResolveSide(m_inCsp, m_inFormat, const_cast<uint8_t*>(src), srcStride, sp, ss);
  ResolveSide(m_outCsp, m_outFormat, dst, dstStride, dp, ds);
  const int r = m_engine->Convert(ResolveCsp(m_inCsp), sp, ss, ResolveCsp(m_outCsp), dp, ds);
  const int h = m_outFormat.biHeight;
  if (r > 0 && (h & 1) && h > 1) {
    // The engine converts an even number of rows; the last row repeats the one above it.
    const CspInfo* info = GetCspInfo(m_outCsp);
    const int rowBytes = info->bytesPerPixel * m_outFormat.biWidth;
    memcpy(dp[0] + (h - 1) * ds[0], dp[0] + (h - 2) * ds[0], size_t(rowBytes));
  }
  return r;
}

int CImgConverter::Convert(const uint8_t* src, int srcSize, int srcStride, uint8_t* dst,
                           int dstStride) {
  if (!m_ready || !src || !dst) return 0;
  if (SameFormat() && m_flip == 0) return CopyFrame(src, srcSize, srcStride, dst, dstStride);
  if (m_libyuv) {
    const int r = m_libyuv->Convert(src, srcSize, srcStride, dst, dstStride);
    const int h = m_outFormat.biHeight;
    if (r == 0 && (h & 1))  // as the engine path does: the last luma row repeats the one above
      memcpy(dst + (h - 1) * dstStride, dst + (h - 2) * dstStride, size_t(m_outFormat.biWidth));
    return r;
  }
  if (!m_engine) return 0;
  // The engine reads the whole input frame; a shorter source is not converted.
  const int64_t extent = FrameExtent(m_inFormat, srcStride);
  if (extent < 0 || extent > srcSize || FrameExtent(m_outFormat, dstStride) < 0) return 0;
  return RunEngine(src, srcStride, dst, dstStride);
}

}  // namespace WImageFilter
