// Conversion benchmark: the main format pairs through the flat TImage_Convert_ functions and
// through libyuv's matching call (memcpy for the plain copy), interleaved on the same frames in
// one run, with hot caches (the same buffers again and again) and cold ones (caches flushed
// before every run). Prints the medians, the ratio ours/libyuv and whether the outputs agree
// within the stated tolerances; exits 1 when an output does not.
//
//   conv_bench [--brief] [--size 720p|1080p|2160p]
//     --brief: few runs (for CI); --size: that size only (without it 1920x1080 and 1366x768,
//     or 1366x768 alone when brief)
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <libyuv.h>

#include "imagefilter/ImgCpu.h"
#include "testsupport/BenchClock.h"
#include "testsupport/BenchSize.h"
#include "imagefilter/TImage.h"

namespace {

// Larger than any last-level cache of this class of machine.
std::vector<uint8_t> g_flush(64u << 20);
// Touches one byte in every 64, so the walk pulls the whole block through the caches and pushes
// the frame buffers out.
void FlushCaches() {
  for (size_t i = 0; i < g_flush.size(); i += 64) g_flush[i] = uint8_t(g_flush[i] + 1);
}

// Puts the first character in the low byte, the order biCompression uses: "YUY2" becomes
// 0x32595559. The string must hold at least four characters.
uint32_t Fcc(const char* s) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) |
         (uint32_t(uint8_t(s[2])) << 16) | (uint32_t(uint8_t(s[3])) << 24);
}

struct Layout {
  DWORD compression;
  WORD bits;
  int bytesPerPixel;  // 0: 4:2:0
};

const Layout kRGB32 = {BI_RGB, 32, 4}, kRGB24 = {BI_RGB, 24, 3}, kRGB16 = {BI_RGB, 16, 2},
             kYUY2 = {Fcc("YUY2"), 16, 2}, kUYVY = {Fcc("UYVY"), 16, 2},
             kNV12 = {Fcc("NV12"), 12, 0}, kI420 = {Fcc("I420"), 12, 0};

// Packed rows are padded to a multiple of 4 bytes, as bitmaps require: RGB24 at width 1366 takes
// 4098 bytes and gets a stride of 4100. For 4:2:0 the result is the luma stride alone.
int Stride(const Layout& l, int w) { return l.bytesPerPixel ? (l.bytesPerPixel * w + 3) & ~3 : w; }
// A 1366x768 frame in 4:2:0 takes 1049088 + 2 * 262272 = 1573632 bytes.
int Bytes(const Layout& l, int w, int h) {
  return l.bytesPerPixel ? Stride(l, w) * h : w * h + 2 * (w * h / 4);
}

// The height stays positive, which for RGB means bottom-up rows. The reference conversions flip
// their RGB side to match.
BITMAPINFOHEADER Header(const Layout& l, int w, int h) {
  BITMAPINFOHEADER b;
  memset(&b, 0, sizeof(b));
  b.biSize = sizeof(b);
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = l.bits;
  b.biCompression = l.compression;
  b.biSizeImage = DWORD(Bytes(l, w, h));
  return b;
}

// Inclusive bounds on ours minus reference, for luma (y) and chroma (c). RGB32 output is measured
// as one range and held to both pairs.
struct Tol {
  int yLo, yHi, cLo, cHi;
};

// One row of the result table. The ratio target only affects the printed verdict; the tolerance
// decides the exit code.
struct Pair {
  const char* name;
  Layout in, out;
  Tol tol;
  const char* target;  // what the ratio is held to
  double maxRatio;     // 0: no target
  // libyuv's (or memcpy's) conversion of src into dst.
  std::function<void(const uint8_t* src, uint8_t* dst, int w, int h)> reference;
};

// Planes of an I420 frame in the converter's layout.
struct I420View {
  // Only points into f, with no padding between planes, so the frame must outlive the view.
  I420View(uint8_t* f, int w, int h) : y(f), u(f + w * h), v(f + w * h + w * h / 4), w(w), h(h) {}
  uint8_t *y, *u, *v;
  int w, h;
};

std::vector<Pair> Pairs() {
  using namespace libyuv;
  // Each set reads yLo, yHi, cLo, cHi: rgb lets our luma be at most 1 below the reference and
  // chroma 1 off either way.
  const Tol rgb = {-1, 0, -1, 1}, rgb565 = {-5, 0, -3, 3}, exact = {0, 0, 0, 0},
            toRgb = {-3, 2, -3, 2};
  // Adapts the libyuv functions that share this signature to the reference form. A negative height
  // makes libyuv read the source from its last row up, which turns bottom-up RGB into a top-down
  // I420 frame.
  auto toI420 = [](int (*fn)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int,
                             int, int),
                   Layout in, bool bottomUp) {
    // Captured by value, because the returned function is called long after toI420 has returned.
    return [fn, in, bottomUp](const uint8_t* s, uint8_t* d, int w, int h) {
      I420View o(d, w, h);
      fn(s, Stride(in, w), o.y, w, o.u, w / 2, o.v, w / 2, w, bottomUp ? -h : h);
    };
  };
  return {
      {"RGB32 to I420", kRGB32, kI420, rgb, "3x", 3.0, toI420(ARGBToI420, kRGB32, true)},
      {"RGB24 to I420", kRGB24, kI420, rgb, "3x", 3.0, toI420(RGB24ToI420, kRGB24, true)},
      {"RGB16 to I420", kRGB16, kI420, rgb565, "-", 0, toI420(RGB565ToI420, kRGB16, true)},
      {"YUY2 to I420", kYUY2, kI420, exact, "2x", 2.0, toI420(YUY2ToI420, kYUY2, false)},
      {"UYVY to I420", kUYVY, kI420, exact, "2x", 2.0, toI420(UYVYToI420, kUYVY, false)},
      {"NV12 to I420", kNV12, kI420, exact, "-", 0,
       [](const uint8_t* s, uint8_t* d, int w, int h) {
         I420View o(d, w, h);
         // The interleaved chroma plane starts right after the luma and has the same stride, w.
         NV12ToI420(s, w, s + w * h, w, o.y, w, o.u, w / 2, o.v, w / 2, w, h);
       }},
      {"I420 copy (vs memcpy)", kI420, kI420, exact, "1.2x", 1.2,
       [](const uint8_t* s, uint8_t* d, int w, int h) { memcpy(d, s, size_t(Bytes(kI420, w, h))); }},
      {"I420 to UYVY", kI420, kUYVY, exact, "-", 0,
       [](const uint8_t* s, uint8_t* d, int w, int h) {
         // The cast only satisfies the view's writable pointers; the source is read, not written.
         I420View i(const_cast<uint8_t*>(s), w, h);
         I420ToUYVY(i.y, w, i.u, w / 2, i.v, w / 2, d, w * 2, w, h);
       }},
      {"I420 to RGB32", kI420, kRGB32, toRgb, "-", 0,
       [](const uint8_t* s, uint8_t* d, int w, int h) {
         I420View i(const_cast<uint8_t*>(s), w, h);
         // The negative height writes the RGB rows bottom-up, the order the output header
         // announces to our converter.
         I420ToARGB(i.y, w, i.u, w / 2, i.v, w / 2, d, w * 4, w, -h);
       }},
  };
}

// A screen-like frame of the given layout: flat areas, glyph strokes and a gradient, made as
// RGB32 and converted by libyuv.
std::vector<uint8_t> ScreenFrame(const Layout& l, int w, int h) {
  using namespace libyuv;
  std::vector<uint8_t> argb(size_t(w) * h * 4);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &argb[(size_t(r) * w + x) * 4];
      uint8_t b = 240, g = 240, rr = 240;
      // The first matching case wins. At 1366x768 the top band covers rows 0 to 63, and the
      // gradient takes columns 0 to 226 below it; strokes and the lower right block fill only what
      // is left.
      if (r < h / 12) { b = 160; g = 90; rr = 30; }
      else if (x < w / 6) { b = uint8_t(x * 255 / (w / 6)); g = uint8_t(r * 255 / h); rr = 64; }
      else if ((x / 3 + r / 5) % 9 == 0 && (r % 12) < 9) { b = g = rr = 0; }
      else if (x > w * 3 / 4 && r > h / 2) { b = 30; g = 200; rr = 230; }
      p[0] = b; p[1] = g; p[2] = rr; p[3] = 255;
    }
  std::vector<uint8_t> f(size_t(Bytes(l, w, h)));
  const int s = Stride(l, w);
  // The YUV layouts are all derived from this one I420 frame, while the RGB layouts are taken
  // straight from the ARGB picture.
  std::vector<uint8_t> i420(size_t(Bytes(kI420, w, h)));
  I420View v(i420.data(), w, h);
  ARGBToI420(argb.data(), w * 4, v.y, w, v.u, w / 2, v.v, w / 2, w, h);
  if (l.compression == BI_RGB) {
    // Starting at the last row with a negative stride stores picture row 0 at the end of the
    // buffer. For RGB24 at 1366x768 that row begins at 767 * 4100 = 3144700.
    uint8_t* last = f.data() + size_t(h - 1) * s;  // bottom-up
    if (l.bits == 32) ARGBCopy(argb.data(), w * 4, last, -s, w, h);
    if (l.bits == 24) ARGBToRGB24(argb.data(), w * 4, last, -s, w, h);
    if (l.bits == 16) ARGBToRGB565(argb.data(), w * 4, last, -s, w, h);
  } else if (l.compression == Fcc("YUY2")) {
    I420ToYUY2(v.y, w, v.u, w / 2, v.v, w / 2, f.data(), s, w, h);
  } else if (l.compression == Fcc("UYVY")) {
    I420ToUYVY(v.y, w, v.u, w / 2, v.v, w / 2, f.data(), s, w, h);
  } else if (l.compression == Fcc("NV12")) {
    I420ToNV12(v.y, w, v.u, w / 2, v.v, w / 2, f.data(), w, f.data() + w * h, w, w, h);
  } else {
    f = i420;
  }
  return f;
}

// The output ranges of ours - reference; false when outside the tolerance.
bool Agree(const Pair& p, const uint8_t* ours, const uint8_t* ref, int w, int h, std::string* range) {
  // Starting from 0 means the range always includes 0: differences of 1 to 3 print as 0..3.
  int yMin = 0, yMax = 0, cMin = 0, cMax = 0;
  auto note = [](int d, int& lo, int& hi) { lo = std::min(lo, d); hi = std::max(hi, d); };
  if (p.out.bytesPerPixel == 0) {
    for (int i = 0; i < w * h; ++i) note(ours[i] - ref[i], yMin, yMax);
    for (int i = w * h; i < Bytes(kI420, w, h); ++i) note(ours[i] - ref[i], cMin, cMax);
  } else if (p.out.bits == 16) {  // UYVY: chroma at even bytes
    for (int i = 0; i < Bytes(p.out, w, h); ++i)
      note(ours[i] - ref[i], (i & 1) ? yMin : cMin, (i & 1) ? yMax : cMax);
  } else {  // RGB32: B, G, R count as luma bounds, the fourth byte is not compared
    for (int i = 0; i < Bytes(p.out, w, h); ++i)
      if ((i & 3) != 3) note(ours[i] - ref[i], yMin, yMax);
    // Copied so that the common test at the end can check both pairs of bounds.
    cMin = yMin, cMax = yMax;
  }
  char buf[64];
  snprintf(buf, sizeof(buf), "Y %d..%d C %d..%d", yMin, yMax, cMin, cMax);
  *range = buf;
  return yMin >= p.tol.yLo && yMax <= p.tol.yHi && cMin >= p.tol.cLo && cMax <= p.tol.cHi;
}

}  // namespace

// Returns 2 on bad arguments and 1 when a pair is refused or falls outside its tolerance. A missed
// speed target leaves the result at 0.
int main(int argc, char** argv) {
  bool brief = false;
  struct Size {
    int w, h;
  };
  std::vector<Size> sizes;
  for (int i = 1; i < argc; ++i) {
    BenchSize named;
    if (strcmp(argv[i], "--brief") == 0) {
      brief = true;
    } else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
               ParseBenchSize(argv[i + 1], &named)) {
      // Replaces the list, so the last --size given wins, and it also overrides the sizes that
      // --brief would pick.
      sizes = {{named.width, named.height}};
      // Steps over the size name, which the next pass would otherwise reject as an unknown option.
      ++i;
    } else {
      fprintf(stderr, "usage: conv_bench [--brief] [--size 720p|1080p|2160p]\n");
      return 2;
    }
  }
  if (sizes.empty() && brief) sizes = {{1366, 768}};
  if (sizes.empty()) sizes = {{1920, 1080}, {1366, 768}};
  // Both counts are odd, so the sorted times have a single middle value.
  const int runs = brief ? 3 : 31;
  bool allAgree = true;

  printf("processor flags 0x%02x; %d runs per side, interleaved; times are medians in ms\n",
         unsigned(ImgCpuFlags), runs);
  printf("%-22s %-10s %-5s %9s %9s %7s %7s %9s %9s %7s  %-24s %s\n", "pair", "size", "target",
         "hot ours", "hot ref", "ratio", "", "cold ours", "cold ref", "ratio", "ours-ref", "");
  for (const Size& sz : sizes)
    for (const Pair& p : Pairs()) {
      const int w = sz.w, h = sz.h;
      const std::vector<uint8_t> src = ScreenFrame(p.in, w, h);
      std::vector<uint8_t> ours(size_t(Bytes(p.out, w, h))), ref(ours.size());
      void* c = TImage_Convert_Create();
      BITMAPINFOHEADER in = Header(p.in, w, h), out = Header(p.out, w, h);
      if (TImage_Convert_SetFormat(c, &in, &out, 0) != 1) {
        printf("%-22s %4dx%-5d refused\n", p.name, w, h);
        // A refused format counts as a failure, so a pair that never ran cannot end in exit code
        // 0.
        allAgree = false;
        TImage_Convert_Destroy(&c);
        continue;
      }
      auto runOurs = [&] {
        TImage_Convert_Process(c, src.data(), int(src.size()), Stride(p.in, w), ours.data(),
                               Stride(p.out, w));
      };
      auto runRef = [&] { p.reference(src.data(), ref.data(), w, h); };
      double med[2][2];  // [cold][ours=0, ref=1]
      for (int cold = 0; cold < 2; ++cold) {
        std::vector<double> t[2];
        // One untimed run per side comes first, so the first hot sample does not pay for loading
        // the buffers into the caches.
        runOurs();
        runRef();
        for (int i = 0; i < runs; ++i)
          for (int k = 0; k < 2; ++k) {
            // Round 0 runs ours then the reference, round 1 the reference then ours, so neither
            // side always profits from what the other left in the caches.
            const int side = (i + k) & 1;  // alternate which side goes first
            // Done before the clock is read, so the flush is not part of the measured time.
            if (cold) FlushCaches();
            const double t0 = NowMs();
            side == 0 ? runOurs() : runRef();
            t[side].push_back(NowMs() - t0);
          }
        med[cold][0] = Median(t[0]);
        med[cold][1] = Median(t[1]);
      }
      TImage_Convert_Destroy(&c);
      std::string range;
      // Compares what the last run of each side left in its buffer; all runs convert the same
      // source.
      const bool agree = Agree(p, ours.data(), ref.data(), w, h, &range);
      allAgree = allAgree && agree;
      // Above 1 means ours is slower than the reference.
      const double hot = med[0][0] / med[0][1], coldRatio = med[1][0] / med[1][1];
      // Both ratios must stay within the limit: with maxRatio 2.0, 1.8 hot and 2.1 cold give
      // MISSED.
      const char* verdict =
          p.maxRatio == 0 ? "" : (hot <= p.maxRatio && coldRatio <= p.maxRatio ? "met" : "MISSED");
      char size[16];
      snprintf(size, sizeof(size), "%dx%d", w, h);
      printf("%-22s %-10s %-5s %9.3f %9.3f %7.2f %7s %9.3f %9.3f %7.2f  %-24s %s\n", p.name, size,
             p.target, med[0][0], med[0][1], hot, verdict, med[1][0], med[1][1], coldRatio,
             range.c_str(), agree ? "agrees" : "OUTSIDE TOLERANCE");
    }
  return allAgree ? 0 : 1;
}
