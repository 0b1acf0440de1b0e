// Frame formats as the converter's callers hand them over, with libyuv as the independent
// reference for every conversion the converter serves.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include <libyuv.h>

#include "imagefilter/convert/CspInfo.h"
#include "imagefilter/tests/TestFrames.h"

namespace convtest {

enum Kind { K_I420, K_YV12, K_NV12, K_NV21, K_YUY2, K_UYVY, K_YVYU, K_RGB15, K_RGB16, K_RGB24,
            K_RGB32, K_OTHER };

struct Fmt {
  const char* name;
  DWORD compression;
  WORD bits;
  Kind kind;
};

inline DWORD Fcc(const char* s) { return CspFourcc(s[0], s[1], s[2], s[3]); }

// Every header the tests try, aliases included; K_OTHER ones the converter never serves
// (except as a plain copy).
inline const std::vector<Fmt>& AllFormats() {
  static const std::vector<Fmt> all = {
      {"I420", Fcc("I420"), 12, K_I420},   {"IYUV", Fcc("IYUV"), 12, K_I420},
      {"YV12", Fcc("YV12"), 12, K_YV12},   {"NV12", Fcc("NV12"), 12, K_NV12},
      {"NV21", Fcc("NV21"), 12, K_NV21},   {"YUY2", Fcc("YUY2"), 16, K_YUY2},
      {"YUYV", Fcc("YUYV"), 16, K_YUY2},   {"V422", Fcc("V422"), 16, K_YUY2},
      {"UYVY", Fcc("UYVY"), 16, K_UYVY},   {"HDYC", Fcc("HDYC"), 16, K_UYVY},
      {"YVYU", Fcc("YVYU"), 16, K_YVYU},   {"RGB15", BI_RGB, 15, K_RGB15},
      {"RGB5", Fcc("RGB5"), 16, K_RGB15},  {"RGB16", BI_RGB, 16, K_RGB16},
      {"BITF16", BI_BITFIELDS, 16, K_RGB16}, {"RGB6", Fcc("RGB6"), 16, K_RGB16},
      {"RGB24", BI_RGB, 24, K_RGB24},      {"RGB32", BI_RGB, 32, K_RGB32},
      {"BITF32", BI_BITFIELDS, 32, K_RGB32}, {"RGBA", Fcc("RGBA"), 32, K_OTHER},
      {"BGRA", Fcc("BGRA"), 32, K_OTHER},  {"RGB8", BI_RGB, 8, K_OTHER},
      {"MJPG", Fcc("MJPG"), 24, K_OTHER},
  };
  return all;
}

inline bool Is420(Kind k) { return k == K_I420 || k == K_YV12; }
inline bool IsSemi(Kind k) { return k == K_NV12 || k == K_NV21; }
inline bool IsRgb(Kind k) { return k == K_RGB15 || k == K_RGB16 || k == K_RGB24 || k == K_RGB32; }
inline bool IsPacked(Kind k) { return k == K_YUY2 || k == K_UYVY || k == K_YVYU || IsRgb(k); }

// The pairs the converter serves, as the module's documentation lists them.
inline bool Served(const Fmt& a, const Fmt& b, int flip) {
  if (a.compression == b.compression && a.bits == b.bits && !flip) return true;
  if (IsSemi(a.kind) || IsSemi(b.kind)) return Is420(a.kind) || Is420(b.kind);
  if (Is420(a.kind) && (Is420(b.kind) || IsPacked(b.kind))) return true;
  if (IsPacked(a.kind) && Is420(b.kind)) return true;
  if ((a.kind == K_RGB32 || a.kind == K_RGB24) && b.kind == K_YUY2) return true;
  if ((a.kind == K_YUY2 || a.kind == K_UYVY) && (b.kind == K_RGB32 || b.kind == K_RGB24))
    return true;
  return false;
}

inline int BytesPerPixel(const Fmt& f) { return (f.bits + 7) / 8; }

// The luma (or packed) row stride the tests use: RGB rows padded to 4 bytes, as a DIB's are.
inline int StrideOf(const Fmt& f, int w) {
  if (Is420(f.kind) || IsSemi(f.kind)) return w;
  const int row = BytesPerPixel(f) * w;
  return IsRgb(f.kind) ? (row + 3) & ~3 : row;
}

inline int FrameBytes(const Fmt& f, int w, int h) {
  const int s = StrideOf(f, w);
  if (Is420(f.kind)) return s * h + 2 * (s * h / 4);
  if (IsSemi(f.kind)) return s * h + s * (h / 2);
  return s * h;
}

inline BITMAPINFOHEADER Header(const Fmt& f, int w, int h) {
  BITMAPINFOHEADER b;
  memset(&b, 0, sizeof(b));
  b.biSize = sizeof(b);
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = f.bits;
  b.biCompression = f.compression;
  b.biSizeImage = DWORD(FrameBytes(f, w, h));
  return b;
}

// A 4:2:0 picture in separate planes: chroma w/2 by (h+1)/2 as libyuv has it. The frames hold
// h/2 chroma rows; an odd height's last luma row takes the last of them, repeated here.
struct Planes {
  Planes(int w, int h)
      : w(w), h(h), y(size_t(w) * h), u(size_t(w / 2) * ((h + 1) / 2)), v(u.size()) {}
  int w, h;
  std::vector<uint8_t> y, u, v;
};

// Reads a frame of a 4:2:0 or NV kind out of its contiguous buffer.
inline Planes Split420(Kind k, const uint8_t* frame, int w, int h) {
  Planes p(w, h);
  const int s = w, cw = w / 2, ch = h / 2;
  memcpy(p.y.data(), frame, p.y.size());
  const uint8_t* c1 = frame + s * h;
  const uint8_t* c2 = c1 + s * h / 4;
  for (int pr = 0; ch > 0 && pr < (h + 1) / 2; ++pr)
    for (int x = 0; x < cw; ++x) {
      const int r = pr < ch ? pr : ch - 1, i = pr * cw + x;
      if (k == K_I420) {
        p.u[i] = c1[r * (s / 2) + x];
        p.v[i] = c2[r * (s / 2) + x];
      } else if (k == K_YV12) {
        p.v[i] = c1[r * (s / 2) + x];
        p.u[i] = c2[r * (s / 2) + x];
      } else {
        const uint8_t a = c1[r * s + 2 * x], b = c1[r * s + 2 * x + 1];
        p.u[i] = k == K_NV12 ? a : b;
        p.v[i] = k == K_NV12 ? b : a;
      }
    }
  return p;
}

// Writes planes into a contiguous frame of a 4:2:0 or NV kind.
inline void Join420(Kind k, const Planes& p, uint8_t* frame) {
  const int w = p.w, h = p.h, s = w, cw = w / 2, ch = h / 2;
  memcpy(frame, p.y.data(), p.y.size());
  uint8_t* c1 = frame + s * h;
  uint8_t* c2 = c1 + s * h / 4;
  for (int r = 0; r < ch; ++r)
    for (int x = 0; x < cw; ++x) {
      const uint8_t u = p.u[r * cw + x], v = p.v[r * cw + x];
      if (k == K_I420) {
        c1[r * (s / 2) + x] = u;
        c2[r * (s / 2) + x] = v;
      } else if (k == K_YV12) {
        c1[r * (s / 2) + x] = v;
        c2[r * (s / 2) + x] = u;
      } else {
        c1[r * s + 2 * x] = k == K_NV12 ? u : v;
        c1[r * s + 2 * x + 1] = k == K_NV12 ? v : u;
      }
    }
}

// Exchanges the chroma bytes of every YUY2/YVYU pixel pair.
inline void SwapPackedChroma(uint8_t* p, int stride, int w, int h) {
  for (int r = 0; r < h; ++r)
    for (int x = 0; x + 1 < w; x += 2) {
      uint8_t* q = p + r * stride + 2 * x;
      const uint8_t t = q[1];
      q[1] = q[3];
      q[3] = t;
    }
}

// libyuv's 4:2:0 picture of a frame of any served source kind (RGB frames are bottom-up).
inline Planes ReferenceTo420(const Fmt& f, const uint8_t* frame, int w, int h) {
  using namespace libyuv;
  Planes p(w, h);
  const int s = StrideOf(f, w), cw = w / 2;
  uint8_t *y = p.y.data(), *u = p.u.data(), *v = p.v.data();
  switch (f.kind) {
    case K_I420: case K_YV12: case K_NV12: case K_NV21: return Split420(f.kind, frame, w, h);
    case K_YUY2: YUY2ToI420(frame, s, y, w, u, cw, v, cw, w, h); break;
    case K_UYVY: UYVYToI420(frame, s, y, w, u, cw, v, cw, w, h); break;
    case K_YVYU: {
      std::vector<uint8_t> yuy2(frame, frame + s * h);
      SwapPackedChroma(yuy2.data(), s, w, h);
      YUY2ToI420(yuy2.data(), s, y, w, u, cw, v, cw, w, h);
      break;
    }
    case K_RGB15: ARGB1555ToI420(frame, s, y, w, u, cw, v, cw, w, -h); break;
    case K_RGB16: RGB565ToI420(frame, s, y, w, u, cw, v, cw, w, -h); break;
    case K_RGB24: RGB24ToI420(frame, s, y, w, u, cw, v, cw, w, -h); break;
    case K_RGB32: ARGBToI420(frame, s, y, w, u, cw, v, cw, w, -h); break;
    default: break;
  }
  return p;
}

// libyuv's frame of a packed kind from a 4:2:0 picture (RGB frames bottom-up).
inline void ReferenceFrom420(const Fmt& f, const Planes& p, uint8_t* frame) {
  using namespace libyuv;
  const int w = p.w, h = p.h, s = StrideOf(f, w), cw = w / 2;
  const uint8_t *y = p.y.data(), *u = p.u.data(), *v = p.v.data();
  switch (f.kind) {
    case K_I420: case K_YV12: case K_NV12: case K_NV21: Join420(f.kind, p, frame); break;
    case K_YUY2: I420ToYUY2(y, w, u, cw, v, cw, frame, s, w, h); break;
    case K_UYVY: I420ToUYVY(y, w, u, cw, v, cw, frame, s, w, h); break;
    case K_YVYU: I420ToYUY2(y, w, v, cw, u, cw, frame, s, w, h); break;
    case K_RGB15: I420ToARGB1555(y, w, u, cw, v, cw, frame, s, w, -h); break;
    case K_RGB16: I420ToRGB565(y, w, u, cw, v, cw, frame, s, w, -h); break;
    case K_RGB24: I420ToRGB24(y, w, u, cw, v, cw, frame, s, w, -h); break;
    case K_RGB32: I420ToARGB(y, w, u, cw, v, cw, frame, s, w, -h); break;
    default: break;
  }
}

// A top-down RGB32 picture with what screens show: flat areas, hard-edged glyph strokes and a
// gradient.
inline std::vector<uint8_t> ScreenPicture(int w, int h) {
  std::vector<uint8_t> argb(size_t(w) * h * 4);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &argb[(size_t(r) * w + x) * 4];
      uint8_t b = 240, g = 240, rr = 240;                         // window background
      if (r < h / 6) { b = 160; g = 90; rr = 30; }                 // title bar
      else if (x < w / 5) { b = uint8_t(x * 255 / (w / 5)); g = uint8_t(r * 255 / h); rr = 64; }
      else if ((x / 3 + r / 4) % 7 == 0 && (r % 8) < 6) { b = g = rr = 0; }  // text strokes
      else if (x > w * 3 / 4 && r > h / 2) { b = 30; g = 200; rr = 230; }   // an icon
      px[0] = b; px[1] = g; px[2] = rr; px[3] = 255;
    }
  return argb;
}

// The screen picture as a frame of kind f.
inline void ScreenFrame(const Fmt& f, int w, int h, uint8_t* frame) {
  using namespace libyuv;
  std::vector<uint8_t> argb = ScreenPicture(w, h);
  const int s = StrideOf(f, w);
  switch (f.kind) {
    case K_RGB32: for (int r = 0; r < h; ++r) memcpy(frame + (h - 1 - r) * s, &argb[size_t(r) * w * 4], size_t(w) * 4); return;
    case K_RGB24: ARGBToRGB24(argb.data(), w * 4, frame + (h - 1) * s, -s, w, h); return;
    case K_RGB16: ARGBToRGB565(argb.data(), w * 4, frame + (h - 1) * s, -s, w, h); return;
    case K_RGB15: ARGBToARGB1555(argb.data(), w * 4, frame + (h - 1) * s, -s, w, h); return;
    default: break;
  }
  Planes p(w, h);
  ARGBToI420(argb.data(), w * 4, p.y.data(), w, p.u.data(), w / 2, p.v.data(), w / 2, w, h);
  ReferenceFrom420(f, p, frame);
}

inline void RandomFrame(const Fmt& f, int w, int h, uint8_t* frame, uint32_t seed) {
  imgtest::Rng rng(seed);
  rng.Fill(frame, size_t(FrameBytes(f, w, h)));
}

}  // namespace convtest
