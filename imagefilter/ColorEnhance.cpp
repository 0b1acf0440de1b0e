#include "imagefilter/ColorEnhance.h"

#include <string.h>

#include "imagefilter/ImgPlanarFilter.h"
#include "imagefilter/convert/CspInfo.h"

namespace WImageFilter {

namespace {

// The table is drawn from a few hand-set curves: for a handful of values of the other
// component b, how far each value a moves (a piecewise-linear delta over a), blended linearly
// between neighbouring curves and rounded half up. Every curve falls by at most 1 per step of
// a, so the table never decreases along a; outside a in 58..196 and b in 67..187 it is the
// identity. Around b = 128 near-neutral values move toward 127 and moderate ones away from
// 128, by at most 8. Where the telling rows and the rule "the farther b lies from 128, the
// smaller the change" disagree (a = 120 moves more at b = 112 than at b = 120), the rows win.
struct Anchor {
  int a;
  int delta;
};

struct Curve {
  int b;
  int count;
  Anchor anchors[22];
};

constexpr Curve kCurves[] = {
    {67, 2, {{57, 0}, {197, 0}}},
    {96, 12, {{57, 0}, {64, 0}, {96, -5}, {120, -2}, {124, -1}, {128, 0}, {132, 1}, {150, 4},
              {160, 4}, {165, 4}, {192, 0}, {197, 0}}},
    {112, 12, {{57, 0}, {64, -1}, {96, -7}, {120, -2}, {124, -1}, {128, 0}, {132, 1}, {150, 7},
               {160, 7}, {165, 7}, {192, 1}, {197, 0}}},
    {120, 12, {{57, 0}, {64, -2}, {96, -8}, {120, -1}, {124, 0}, {128, 0}, {132, 0}, {150, 7},
               {160, 8}, {165, 8}, {192, 1}, {197, 0}}},
    {128, 22, {{57, 0},   {58, -1},  {64, -2}, {96, -8}, {117, -1}, {118, 0}, {119, 1}, {120, 1},
               {124, 2},  {126, 1},  {127, 0}, {128, -1}, {132, -2}, {135, -1}, {136, 0},
               {137, 1},  {150, 7},  {160, 8}, {165, 8}, {192, 1}, {196, 1}, {197, 0}}},
    {136, 12, {{57, 0}, {64, -2}, {96, -8}, {120, -1}, {124, 0}, {128, 0}, {132, 1}, {150, 7},
               {160, 8}, {165, 8}, {192, 1}, {197, 0}}},
    {144, 12, {{57, 0}, {64, -1}, {96, -7}, {120, -2}, {124, -1}, {128, 0}, {132, 2}, {150, 6},
               {160, 7}, {165, 7}, {192, 1}, {197, 0}}},
    {160, 12, {{57, 0}, {64, 0}, {96, -4}, {120, -2}, {124, -1}, {128, 0}, {132, 1}, {150, 4},
               {160, 4}, {165, 4}, {192, 0}, {197, 0}}},
    {187, 2, {{57, 0}, {197, 0}}},
};
constexpr int kCurveCount = sizeof(kCurves) / sizeof(kCurves[0]);

// The curve's delta at a as a fraction num / den (den > 0).
constexpr void CurveAt(const Curve& c, int a, int* num, int* den) {
  *num = 0;
  *den = 1;
  for (int i = 0; i + 1 < c.count; ++i) {
    const Anchor lo = c.anchors[i], hi = c.anchors[i + 1];
    if (a >= lo.a && a <= hi.a) {
      *den = hi.a - lo.a;
      *num = lo.delta * (hi.a - a) + hi.delta * (a - lo.a);
      return;
    }
  }
}

constexpr int FloorDiv(int n, int d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

struct EnhanceTable {
  uint8_t v[65536];
  constexpr EnhanceTable() : v() {
    for (int b = 0; b < 256; ++b) {
      int k = -1;
      for (int i = 0; i + 1 < kCurveCount; ++i)
        if (b >= kCurves[i].b && b <= kCurves[i + 1].b) {
          k = i;
          break;
        }
      for (int a = 0; a < 256; ++a) {
        int delta = 0;
        if (k >= 0) {
          const Curve& c0 = kCurves[k];
          const Curve& c1 = kCurves[k + 1];
          int n0 = 0, d0 = 1, n1 = 0, d1 = 1;
          CurveAt(c0, a, &n0, &d0);
          CurveAt(c1, a, &n1, &d1);
          const int db = c1.b - c0.b;
          const int num = n0 * d1 * (c1.b - b) + n1 * d0 * (b - c0.b);
          const int den = d0 * d1 * db;
          delta = FloorDiv(2 * num + den, 2 * den);
        }
        const int out = a + delta;
        v[a * 256 + b] = uint8_t(out < 0 ? 0 : out > 255 ? 255 : out);
      }
    }
  }
};

constexpr EnhanceTable kTable;

}  // namespace

const uint8_t* ColorEnhanceTable() { return kTable.v; }

CColorEnhancement::CColorEnhancement() { memset(&m_format, 0, sizeof(m_format)); }

CColorEnhancement::~CColorEnhancement() {}

int CColorEnhancement::SetFormat(const BITMAPINFOHEADER* format) {
  if (!IsFilterPlanarFormat(format)) return 0;
  m_format = *format;
  return 1;
}

void CColorEnhancement::Process(uint8_t* frame, int imageSize, int stride) {
  if (!frame || !IsFilterPlanarFormat(&m_format)) return;
  const long long w = m_format.biWidth, h = m_format.biHeight;
  if (w <= 0 || h <= 0 || stride <= 0) return;
  const long long luma = h * stride;
  const long long run = (w * h) / 4;
  // The chroma runs are walked without strides; a frame too small for them is left alone.
  if (luma + luma / 4 + run > imageSize) return;
  uint8_t* first = frame + luma;
  uint8_t* second = first + luma / 4;
  const bool vFirst = m_format.biCompression == CspFourcc('Y', 'V', '1', '2');
  uint8_t* u = vFirst ? second : first;
  uint8_t* v = vFirst ? first : second;
  const uint8_t* t = ColorEnhanceTable();
  for (long long k = 0; k < run; ++k) {
    const uint8_t U = u[k], V = v[k];
    u[k] = t[U * 256 + V];
    v[k] = t[V * 256 + U];
  }
}

}  // namespace WImageFilter
