#include "imagefilter/Denoise.h"

#include <math.h>
#include <string.h>

#include <new>

#include "imagefilter/ImgCpu.h"

namespace WImageFilter {

namespace {

// Rounds half away from zero; values outside the 32-bit range (a strength at or past 255, or
// a negative one, gives such curves) saturate instead of being undefined.
int32_t RoundCoef(double c) {
  if (!(c == c)) return 0;
  if (c >= 2147483647.0) return 0x7FFFFFFF;
  if (c <= -2147483648.0) return int32_t(0x80000000u);
  return int32_t(c < 0 ? c - 0.5 : c + 0.5);
}

// Plane p filters with spatial table g and temporal table g + 1.
inline int TableGroup(int plane) { return plane == 0 ? 0 : 2; }

}  // namespace

TimgFilterDenoise3d::TimgFilterDenoise3d() : m_lastLuma(-2), m_lastChroma(-2), m_lastTemporal(-2) {}

TimgFilterDenoise3d::~TimgFilterDenoise3d() {}

void TimgFilterDenoise3d::Release() {}

int TimgFilterDenoise3d::Process(const TimgPicture* picture, uint8_t* const dstPlanes[3],
                                 const int32_t dstStrides[3], const int strengths[3]) {
  if (!picture || !picture->buffer) return 0;
  if (strengths[0] != m_lastLuma || strengths[1] != m_lastChroma ||
      strengths[2] != m_lastTemporal) {
    m_lastLuma = strengths[0];
    m_lastChroma = strengths[1];
    m_lastTemporal = strengths[2];
    const double sL = strengths[0] / 100.0, sC = strengths[1] / 100.0, sT = strengths[2] / 100.0;
    InitCoefs(0, sL);
    InitCoefs(1, sT);
    InitCoefs(2, sC);
    InitCoefs(3, sL != 0.0 ? sT * sC / sL : 0.0);
  }
  uint8_t* src[3] = {picture->planes[0], picture->planes[1], picture->planes[2]};
  DenoisePlane(picture, int(picture->width), int(picture->height), src, picture->strides,
               dstPlanes, dstStrides);
  return 0;
}

// ---- shared engine state -------------------------------------------------------------------

template <typename Line, typename State, int TableSize>
TimgFilterDenoise3dTables<Line, State, TableSize>::TimgFilterDenoise3dTables()
    : m_line(nullptr), m_lineWidth(0) {
  memset(m_stateStride, 0, sizeof(m_stateStride));
  memset(m_coefs, 0, sizeof(m_coefs));
  memset(m_state, 0, sizeof(m_state));
}

template <typename Line, typename State, int TableSize>
TimgFilterDenoise3dTables<Line, State, TableSize>::~TimgFilterDenoise3dTables() {
  Release();
}

template <typename Line, typename State, int TableSize>
void TimgFilterDenoise3dTables<Line, State, TableSize>::Release() {
  ImgAlignedFree(m_line);
  m_line = nullptr;
  m_lineWidth = 0;
  for (int p = 0; p < 3; ++p) {
    ImgAlignedFree(m_state[p]);
    m_state[p] = nullptr;
    m_stateStride[p] = 0;
  }
}

template <typename Line, typename State, int TableSize>
bool TimgFilterDenoise3dTables<Line, State, TableSize>::EnsureLine(int width) {
  if (m_line && m_lineWidth == width) return true;
  ImgAlignedFree(m_line);
  m_line = static_cast<Line*>(ImgAlignedMalloc(width * int(sizeof(Line)), 0));
  m_lineWidth = m_line ? width : 0;
  return m_line != nullptr;
}

template <typename Line, typename State, int TableSize>
bool TimgFilterDenoise3dTables<Line, State, TableSize>::AllocState(int p, int wp, int hp) {
  const int stride = (wp / 16 + 2) * 16;
  m_state[p] = static_cast<State*>(ImgAlignedMalloc(stride * hp * int(sizeof(State)), 0));
  if (!m_state[p]) return false;
  m_stateStride[p] = stride;
  return true;
}

template <typename Line, typename State, int TableSize>
void TimgFilterDenoise3dTables<Line, State, TableSize>::DenoisePlane(
    const TimgPicture* picture, int width, int height, uint8_t* const srcPlanes[3],
    const int32_t srcStrides[3], uint8_t* const dstPlanes[3], const int32_t dstStrides[3]) {
  if (width <= 0 || height <= 0 || !EnsureLine(width)) return;
  const int planes = picture->csp.planes < 3 ? picture->csp.planes : 3;
  for (int p = 0; p < planes; ++p) {
    const int wp = width >> picture->csp.shiftX[p];
    const int hp = height >> picture->csp.shiftY[p];
    if (wp <= 0 || hp <= 0) continue;
    const bool fresh = !m_state[p];
    if (fresh && !AllocState(p, wp, hp)) continue;
    FilterPlane(p, wp, hp, srcPlanes[p], srcStrides[p], dstPlanes[p], dstStrides[p], fresh);
  }
}

template class TimgFilterDenoise3dTables<int32_t, uint16_t, 8192>;
template class TimgFilterDenoise3dTables<uint8_t, uint8_t, 512>;

// ---- high quality -------------------------------------------------------------------------

void TimgFilterDenoise3dHQ::InitCoefs(int table, double s) {
  if (table < 0 || table > 3) return;
  int32_t* t = m_coefs[table];
  const double gamma = log(0.25) / log(1.0 - s / 255.0 - 0.00001);
  for (int i = -4080; i <= 4080; ++i) {
    const double similarity = 1.0 - (i < 0 ? -i : i) / 4080.0;
    t[4096 + i] = RoundCoef(pow(similarity, gamma) * 65536.0 * i * 0.0625);
  }
  t[0] = s != 0.0 ? 1 : 0;
}

namespace {

// cur plus the table's share of the difference; the index is 4096 + (prev - cur) / 4096
// rounded. Values that stray past the table (saturated curves) take its end entries.
inline int32_t LowPassHQ(int32_t prev, int32_t cur, const int32_t* table) {
  int32_t index = int32_t((uint32_t(prev) - uint32_t(cur) + 0x10007FFu)) >> 12;
  if (index < 0) index = 0;
  if (index > TimgFilterDenoise3dHQ::kTableSize - 1) index = TimgFilterDenoise3dHQ::kTableSize - 1;
  return int32_t(uint32_t(cur) + uint32_t(table[index]));
}

}  // namespace

void TimgFilterDenoise3dHQ::FilterPlane(int p, int wp, int hp, const uint8_t* S, int ss,
                                        uint8_t* D, int ds, bool freshState) {
  const int32_t* H = m_coefs[TableGroup(p)];
  const int32_t* T = m_coefs[TableGroup(p) + 1];
  if (freshState) {
    for (int y = 0; y < hp; ++y)
      for (int x = 0; x < wp; ++x)
        m_state[p][(size_t)y * m_stateStride[p] + x] = uint16_t(S[(ptrdiff_t)y * ss + x] << 8);
  }
  int32_t* line = m_line;
  for (int y = 0; y < hp; ++y) {
    const uint8_t* s = S + (ptrdiff_t)y * ss;
    uint8_t* d = D + (ptrdiff_t)y * ds;
    uint16_t* a = m_state[p] + (size_t)y * m_stateStride[p];
    int32_t P = int32_t(s[0]) << 16;
    for (int x = 0; x < wp; ++x) {
      if (x > 0) P = LowPassHQ(P, int32_t(s[x]) << 16, H);
      line[x] = y == 0 ? P : LowPassHQ(line[x], P, H);
      const int32_t dv = LowPassHQ(int32_t(uint32_t(a[x]) << 8), line[x], T);
      // The history word saturates instead of keeping the low 16 bits: a slightly negative
      // result must not come back as near-white history on the next frame.
      int32_t st = int32_t(uint32_t(dv) + 0x1000007Fu) >> 8;
      st -= 0x100000;
      a[x] = uint16_t(st < 0 ? 0 : st > 0xFFFF ? 0xFFFF : st);
      d[x] = uint8_t((uint32_t(dv) + 0x10007FFFu) >> 16);
    }
  }
}

// ---- normal -------------------------------------------------------------------------------

void TimgFilterDenoise3dNormal::InitCoefs(int table, double s) {
  if (table < 0 || table > 3) return;
  int32_t* t = m_coefs[table];
  const double gamma = log(0.25) / log(1.0 - s / 255.0);
  for (int i = -256; i <= 255; ++i) {
    const double similarity = 1.0 - (i < 0 ? -i : i) / 255.0;
    t[256 + i] = RoundCoef(pow(similarity, gamma) * i);
  }
}

void TimgFilterDenoise3dNormal::FilterPlane(int p, int wp, int hp, const uint8_t* S, int ss,
                                            uint8_t* D, int ds, bool freshState) {
  const int32_t* H = m_coefs[TableGroup(p)] + 256;
  const int32_t* T = m_coefs[TableGroup(p) + 1] + 256;
  if (freshState) {
    ImgPlaneCopy(m_state[p], m_stateStride[p], S, ss, wp, hp);
  }
  auto lowPass = [](uint8_t prev, uint8_t cur, const int32_t* table) {
    return uint8_t(cur + uint8_t(table[int(prev) - int(cur)]));
  };
  uint8_t* line = m_line;
  for (int y = 0; y < hp; ++y) {
    const uint8_t* s = S + (ptrdiff_t)y * ss;
    uint8_t* d = D + (ptrdiff_t)y * ds;
    const uint8_t* a = m_state[p] + (size_t)y * m_stateStride[p];
    uint8_t P = s[0];
    for (int x = 0; x < wp; ++x) {
      if (x > 0) P = lowPass(P, s[x], H);
      line[x] = y == 0 ? P : lowPass(line[x], P, H);
      d[x] = lowPass(a[x], line[x], T);
    }
  }
  ImgPlaneCopy(m_state[p], m_stateStride[p], D, ds, wp, hp);
}

// ---- front end ----------------------------------------------------------------------------

CImgDenoiseFilter::CImgDenoiseFilter()
    : m_level(40), m_highQuality(1), m_luma(600), m_chroma(450), m_temporal(800) {}

void CImgDenoiseFilter::SetLevel(int level) {
  // A negative level would invert the curves and corrupt pixels; it filters nothing, as 0.
  if (level < 0) level = 0;
  if (level > kMaxLevel) level = kMaxLevel;
  m_level = level;
  m_luma = level * 1500 / 100;
  m_chroma = level * 1200 / 100;
  m_temporal = level * 2000 / 100;
}

void CImgDenoiseFilter::Process(uint8_t* frame, int imageSize, int stride) {
  if (m_level == 0) return;
  uint8_t* planes[3];
  int32_t strides[3];
  if (!PrepareFrame(frame, imageSize, stride, planes, strides)) return;
  if (!m_engine) {
    if (m_highQuality)
      m_engine = new (std::nothrow) TimgFilterDenoise3dHQ();
    else
      m_engine = new (std::nothrow) TimgFilterDenoise3dNormal();
    if (!m_engine) return;
  }
  m_picture->CopyPlanes(planes, strides);
  const int strengths[3] = {m_luma, m_chroma, m_temporal};
  m_engine->Process(m_picture, planes, strides, strengths);
}

}  // namespace WImageFilter
