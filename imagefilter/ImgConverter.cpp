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

// The widest row libyuv writes or reads here has 4 bytes a pixel; a staged row gets that much
// room, and its chroma one row more.
int LibyuvStageRow(int width) { return 4 * width; }

// A two-row frame of the resolved layout csp from byte at of a staging block: plane 0 with two
// rows, a (4:2:0) planar side's chroma planes with one row each, every row a multiple of 16
// bytes. Absent planes get offset -1. Returns the bytes taken.
int RowPairLayout(uint32_t csp, int width, int at, int offsets[4], int32_t strides[4]) {
  const CspInfo* info = GetCspInfo(csp);
  const int row = (info->bytesPerPixel * width + 15) & ~15;
  for (int p = 0; p < 4; ++p) {
    offsets[p] = -1;
    strides[p] = 0;
  }
  offsets[0] = at;
  strides[0] = row;
  int bytes = 2 * row;
  if (CspIsPlanar(csp)) {
    const int chroma = ((width + 1) / 2 + 15) & ~15;
    offsets[1] = at + bytes;
    offsets[2] = at + bytes + chroma;
    strides[1] = strides[2] = chroma;
    bytes += 2 * chroma;
  }
  return bytes;
}

void DeleteEngine(TcspConverter** engine) {
  if (!*engine) return;
  (*engine)->Release();
  delete *engine;
  *engine = nullptr;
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
  const bool contiguous = CspIsPlanar(csp) && (csp & CSP_FLAG_CONTIGUOUS);
  if (contiguous) {
    uint8_t* first = base + ptrdiff_t(stride) * h;
    uint8_t* second = first + ptrdiff_t(stride) * h / 4;
    const bool uFirst = (csp & CSP_FLAG_UVSWAP) != 0;
    planes[1] = uFirst ? first : second;
    planes[2] = uFirst ? second : first;
    strides[1] = strides[2] = stride / 2;
  }
  if (contiguous || !CspIsPlanar(csp)) {
    uint32_t flipped = csp;
    FlipCspPlanes(&flipped, GetCspInfo(csp), planes, strides, uint32_t(h));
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

TlibyuvConverter::TlibyuvConverter() : m_direction(0), m_yv12Side(0), m_stage(nullptr) {}

TlibyuvConverter::~TlibyuvConverter() { ImgAlignedFree(m_stage); }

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
  ImgAlignedFree(m_stage);
  m_stage = nullptr;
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
  if (in->biHeight & 1) {
    // Two staged rows: the last source row (and its chroma), then the row converted from it.
    m_stage = static_cast<uint8_t*>(ImgAlignedCalloc(2, LibyuvStageRow(in->biWidth), 0));
    if (!m_stage) return 0;
  }
  return 1;
}

int TlibyuvConverter::FromI420(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                               int cStride, uint8_t* dst, int dstStride, uint8_t* dstChroma,
                               int rows) {
  const int w = m_outFormat.biWidth;
  // The chroma plane is placed here rather than by libyuv's ConvertFromI420, which derives it
  // from the height.
  if (m_outFormat.biCompression == FCC_NV21)
    return libyuv::I420ToNV21(y, yStride, u, cStride, v, cStride, dst, dstStride, dstChroma,
                              dstStride, w, rows);
  if (m_outFormat.biCompression == FCC_NV12)
    return libyuv::I420ToNV12(y, yStride, u, cStride, v, cStride, dst, dstStride, dstChroma,
                              dstStride, w, rows);
  return libyuv::ConvertFromI420(y, yStride, u, cStride, v, cStride, dst, dstStride, w, rows,
                                 m_outFormat.biCompression);
}

int TlibyuvConverter::Convert(const uint8_t* src, int srcSize, int srcStride, uint8_t* dst,
                              int dstStride) {
  if (m_inFormat.biWidth <= 0 || m_inFormat.biHeight <= 0 || m_outFormat.biWidth <= 0 ||
      m_outFormat.biHeight <= 0 || !src || !dst)
    return -1;
  // An odd-height frame keeps its planes where its own height puts them; its even rows are
  // converted, then its last row alone through the staging rows (see the header).
  const int w = m_outFormat.biWidth, h = m_outFormat.biHeight, rows = h & ~1;
  if (rows == 0 || ((h & 1) && !m_stage)) return -1;
  const int stageRow = LibyuvStageRow(w);
  if (m_direction == 1) {
    // libyuv reads the source with its row length as stride (the width for NV12/NV21).
    PlaneRect in[3];
    FramePlanes(m_inFormat, m_inFormat.biWidth, in);
    const int rowBytes = int(in[0].rowBytes);
    const int64_t extent = FrameExtent(m_inFormat, rowBytes);
    if (extent < 0 || extent > srcSize || dstStride < w) return -1;
    uint8_t* c1 = dst + h * dstStride;
    uint8_t* c2 = c1 + (h * dstStride) / 4;
    // Flipping, libyuv walks the source up from row cropY + rows - 1: start one row down in an
    // odd-height frame so that its last row is the first one read and the frame flips whole.
    const int cropY = m_flip ? h - rows : 0;
    int r = libyuv::ConvertToI420(src, size_t(srcSize), dst, dstStride, m_yv12Side ? c2 : c1,
                                  dstStride / 2, m_yv12Side ? c1 : c2, dstStride / 2, 0, cropY,
                                  m_inFormat.biWidth,
                                  m_flip ? -m_inFormat.biHeight : m_inFormat.biHeight, w, rows,
                                  libyuv::kRotate0, m_inFormat.biCompression);
    if (r != 0 || rows == h) return r;
    // The row left over (the first one when flipping) as a one-row sample with its chroma row.
    const int last = m_flip ? 0 : h - 1, lastChroma = m_flip ? 0 : h / 2 - 1;
    uint8_t* sample = m_stage;
    memcpy(sample, src + int64_t(last) * rowBytes, size_t(rowBytes));
    int sampleSize = rowBytes;
    if (IsSemi(m_inFormat.biCompression)) {
      memcpy(sample + rowBytes, src + in[1].offset + lastChroma * in[1].stride,
             size_t(in[1].rowBytes));
      sampleSize += int(in[1].rowBytes);
    }
    uint8_t* y = m_stage + stageRow;
    r = libyuv::ConvertToI420(sample, size_t(sampleSize), y, w, y + w, w / 2, y + w + w / 2,
                              w / 2, 0, 0, m_inFormat.biWidth, 1, w, 1, libyuv::kRotate0,
                              m_inFormat.biCompression);
    if (r == 0) memcpy(dst + int64_t(h - 1) * dstStride, y, size_t(w));
    return r;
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
  int r = FromI420(y, yStride, u, v, cStride, dst, dstStride, dst + h * dstStride, rows);
  if (r != 0 || rows == h) return r;
  // The row the walk left over (the first one when flipping), with the last chroma row.
  r = FromI420(y + (h - 1) * yStride, yStride, u + (h / 2 - 1) * cStride,
               v + (h / 2 - 1) * cStride, cStride, m_stage, stageRow, m_stage + stageRow, 1);
  PlaneRect out[3];
  FramePlanes(m_outFormat, dstStride, out);
  if (r == 0) memcpy(dst + int64_t(h - 1) * dstStride, m_stage, size_t(out[0].rowBytes));
  return r;
}

// ---------------------------------------------------------------------------------------------

CImgConverter::CImgConverter()
    : m_libyuv(nullptr),
      m_engine(nullptr),
      m_rowEngine(nullptr),
      m_rowStage(nullptr),
      m_inCsp(0),
      m_outCsp(0),
      m_ready(false) {
  memset(m_rowPlanes, 0, sizeof(m_rowPlanes));
  memset(m_rowStrides, 0, sizeof(m_rowStrides));
  memset(m_inStrides, 0, sizeof(m_inStrides));
  memset(m_outStrides, 0, sizeof(m_outStrides));
}

CImgConverter::~CImgConverter() { ReleaseEngines(); }

void CImgConverter::ReleaseEngines() {
  DeleteEngine(&m_engine);
  DeleteEngine(&m_rowEngine);
  ImgAlignedFree(m_rowStage);
  m_rowStage = nullptr;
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
  if (m_engine->Prepare(ResolveCsp(m_inCsp), ResolveCsp(m_outCsp)) == CSP_MODE_NONE ||
      ((in->biHeight & 1) && !SetUpLastRow())) {
    ReleaseEngines();
    return 0;
  }
  m_ready = true;
  return 1;
}

bool CImgConverter::SetUpLastRow() {
  const uint32_t in = ResolveCsp(m_inCsp), out = ResolveCsp(m_outCsp);
  const int w = m_inFormat.biWidth;
  m_rowEngine = new (std::nothrow) TcspConverter(uint32_t(w), 2);
  if (!m_rowEngine || m_rowEngine->Prepare(in, out) == CSP_MODE_NONE) return false;
  int offsets[2][4];
  const int inBytes = RowPairLayout(in, w, 0, offsets[0], m_rowStrides[0]);
  const int bytes = inBytes + RowPairLayout(out, w, inBytes, offsets[1], m_rowStrides[1]);
  m_rowStage = static_cast<uint8_t*>(ImgAlignedCalloc(1, bytes, 0));
  if (!m_rowStage) return false;
  for (int side = 0; side < 2; ++side)
    for (int p = 0; p < 4; ++p)
      m_rowPlanes[side][p] = offsets[side][p] < 0 ? nullptr : m_rowStage + offsets[side][p];
  return true;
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
  // The engine converts an even number of rows; an odd height's last row follows on its own.
  if (r > 0 && m_rowEngine) ConvertLastRow(sp, ss, dp, ds);
  return r;
}

// The resolved planes walk both frames in picture order: the last picture row, twice, with
// the last chroma row becomes a two-row frame, and its first converted row goes into place.
void CImgConverter::ConvertLastRow(uint8_t* const src[4], const int32_t srcStrides[4],
                                   uint8_t* const dst[4], const int32_t dstStrides[4]) {
  const uint32_t in = ResolveCsp(m_inCsp), out = ResolveCsp(m_outCsp);
  const int w = m_inFormat.biWidth, h = m_inFormat.biHeight;
  uint8_t* const* stage = m_rowPlanes[0];
  const uint8_t* last = src[0] + ptrdiff_t(h - 1) * srcStrides[0];
  const size_t inRow = size_t(GetCspInfo(in)->bytesPerPixel) * w;
  memcpy(stage[0], last, inRow);
  memcpy(stage[0] + m_rowStrides[0][0], last, inRow);
  if (CspIsPlanar(in))
    for (int p = 1; p < 3; ++p)
      memcpy(stage[p], src[p] + ptrdiff_t(h / 2 - 1) * srcStrides[p], size_t(w / 2));
  m_rowEngine->Convert(in, m_rowPlanes[0], m_rowStrides[0], out, m_rowPlanes[1],
                       m_rowStrides[1]);
  memcpy(dst[0] + ptrdiff_t(h - 1) * dstStrides[0], m_rowPlanes[1][0],
         size_t(GetCspInfo(out)->bytesPerPixel) * w);
}

int CImgConverter::Convert(const uint8_t* src, int srcSize, int srcStride, uint8_t* dst,
                           int dstStride) {
  if (!m_ready || !src || !dst) return 0;
  // Plane offsets are ints further on: a destination stride that puts the frame past 2 GiB
  // (no buffer of a 32-bit process holds it) is refused, with the failure of the path taken.
  if (FrameExtent(m_outFormat, dstStride) > INT32_MAX) return m_libyuv ? -1 : 0;
  if (SameFormat() && m_flip == 0) return CopyFrame(src, srcSize, srcStride, dst, dstStride);
  if (m_libyuv) return m_libyuv->Convert(src, srcSize, srcStride, dst, dstStride);
  if (!m_engine) return 0;
  // The engine reads the whole input frame; a shorter source is not converted.
  const int64_t extent = FrameExtent(m_inFormat, srcStride);
  if (extent < 0 || extent > srcSize || FrameExtent(m_outFormat, dstStride) < 0) return 0;
  return RunEngine(src, srcStride, dst, dstStride);
}

}  // namespace WImageFilter
