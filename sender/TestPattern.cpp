#include "sender/TestPattern.h"

#include <algorithm>
#include <vector>

namespace sender {

namespace {

constexpr int kCellsPerRow = 16;  // two rows of cells: 32 bits
constexpr uint8_t kBlack = 16, kWhite = 235;

struct Geometry {
  uint32_t cell;  // cell side in pixels, even
  uint32_t band;  // rows of one stamp band (two cell rows)
};

Geometry GeometryFor(uint32_t width) {
  uint32_t cell = std::min<uint32_t>(16, (width / kCellsPerRow) & ~1u);
  return {cell, 2 * cell};
}

uint32_t StampWord(uint32_t number) {
  uint32_t n = number & TestPattern::kNumberMask;
  uint32_t check = ((n & 0xFF) ^ ((n >> 8) & 0xFF) ^ (n >> 16) ^ 0x5A) & 0xFF;
  return n | check << 24;
}

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The picture as I420 planes (full-resolution luma, half-resolution chroma).
void RenderPlanes(uint32_t w, uint32_t h, uint32_t number, uint8_t* y, uint8_t* u, uint8_t* v) {
  const Geometry g = GeometryFor(w);
  const uint32_t word = StampWord(number);
  const uint32_t boxW = std::max<uint32_t>(2, w / 4), boxH = std::max<uint32_t>(2, h / 4);
  const uint32_t boxX = (number * 4) % (w - boxW + 1);
  const uint32_t middle = h - 2 * g.band;  // rows between the bands, at least 4
  const uint32_t boxY = g.band + (boxH < middle ? (number * 2) % (middle - boxH + 1) : 0);
  for (uint32_t r = 0; r < h; ++r) {
    const bool top = r < g.band, bottom = r >= h - g.band;
    for (uint32_t c = 0; c < w; ++c) {
      uint8_t luma;
      if (top || bottom) {
        uint32_t br = (top ? r : r - (h - g.band)) / g.cell, bc = c / g.cell;
        bool bit = bc < kCellsPerRow && (word >> (br * kCellsPerRow + bc) & 1);
        luma = bit ? kWhite : kBlack;
      } else if (c >= boxX && c < boxX + boxW && r >= boxY && r < boxY + boxH) {
        luma = 200;
      } else {
        luma = static_cast<uint8_t>(48 + ((c + r * 2 + number * 3) & 127));
      }
      y[r * w + c] = luma;
    }
  }
  const uint32_t cw = w / 2, ch = h / 2;
  for (uint32_t r = 0; r < ch; ++r) {
    for (uint32_t c = 0; c < cw; ++c) {
      uint32_t pr = r * 2, pc = c * 2;
      bool stamp = pr < g.band || pr >= h - g.band;
      bool box = pc >= boxX && pc < boxX + boxW && pr >= boxY && pr < boxY + boxH;
      uint8_t cu = 128, cv = 128;
      if (stamp) {
        // neutral, so the stamp's cells stay pure grey in every format
      } else if (box) {
        cu = 90;
        cv = 200;
      } else {
        cu = static_cast<uint8_t>(96 + ((c * 2 + number) & 63));
        cv = static_cast<uint8_t>(96 + ((r * 2 + number * 2) & 63));
      }
      u[r * cw + c] = cu;
      v[r * cw + c] = cv;
    }
  }
}

// BT.601 studio range, integer form.
void YuvToBgr(int y, int u, int v, uint8_t* bgr) {
  int c = 298 * (y - 16), d = u - 128, e = v - 128;
  bgr[0] = Clamp((c + 516 * d + 128) >> 8);
  bgr[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
  bgr[2] = Clamp((c + 409 * e + 128) >> 8);
}

int LumaOfBgr(const uint8_t* p) { return ((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16; }

// Luma of pixel (x, y), y counted from the top, whatever the layout.
int LumaAt(PixelFormat f, uint32_t w, uint32_t h, const uint8_t* frame, uint32_t x, uint32_t y) {
  switch (f) {
    case PixelFormat::I420:
    case PixelFormat::YV12:
      return frame[y * w + x];
    case PixelFormat::YUY2:
      return frame[y * w * 2 + x * 2];
    case PixelFormat::UYVY:
      return frame[y * w * 2 + x * 2 + 1];
    case PixelFormat::RGB24:
      return LumaOfBgr(frame + (h - 1 - y) * w * 3 + x * 3);
    case PixelFormat::RGB32:
      return LumaOfBgr(frame + (h - 1 - y) * w * 4 + x * 4);
  }
  return 0;
}

int64_t ReadStamp(PixelFormat f, uint32_t w, uint32_t h, const uint8_t* frame, uint32_t firstRow) {
  const Geometry g = GeometryFor(w);
  uint32_t word = 0;
  for (int bit = 0; bit < 2 * kCellsPerRow; ++bit) {
    uint32_t x0 = (bit % kCellsPerRow) * g.cell, y0 = firstRow + (bit / kCellsPerRow) * g.cell;
    // The cell's inner half, away from edges that chroma filtering may blur.
    uint32_t inset = g.cell / 4, side = g.cell - 2 * inset;
    int sum = 0;
    for (uint32_t yy = 0; yy < side; ++yy)
      for (uint32_t xx = 0; xx < side; ++xx) sum += LumaAt(f, w, h, frame, x0 + inset + xx, y0 + inset + yy);
    int avg = sum / static_cast<int>(side * side);
    if (avg > 96 && avg < 160) return -1;  // neither black nor white: not a stamp
    if (avg >= 160) word |= 1u << bit;
  }
  uint32_t n = word & TestPattern::kNumberMask;
  return StampWord(n) == word ? static_cast<int64_t>(n) : -1;
}

}  // namespace

bool TestPattern::Fits(uint32_t width, uint32_t height) {
  if (width < 2 * kCellsPerRow) return false;
  return height >= 2 * GeometryFor(width).band + 4;
}

bool TestPattern::Render(PixelFormat format, uint32_t w, uint32_t h, uint32_t number, uint8_t* out) {
  if (!out || !Fits(w, h) || FrameBytes(format, w, h) == 0 || w % 2 || h % 2) return false;
  std::vector<uint8_t> planes(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* y = planes.data();
  uint8_t* u = y + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
  RenderPlanes(w, h, number, y, u, v);
  const size_t lumaBytes = static_cast<size_t>(w) * h, chromaBytes = lumaBytes / 4;
  switch (format) {
    case PixelFormat::I420:
      std::copy(planes.begin(), planes.end(), out);
      return true;
    case PixelFormat::YV12:
      std::copy(y, y + lumaBytes, out);
      std::copy(v, v + chromaBytes, out + lumaBytes);
      std::copy(u, u + chromaBytes, out + lumaBytes + chromaBytes);
      return true;
    case PixelFormat::YUY2:
    case PixelFormat::UYVY: {
      const bool yuy2 = format == PixelFormat::YUY2;
      for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; c += 2) {
          uint8_t* p = out + (static_cast<size_t>(r) * w + c) * 2;
          uint8_t y0 = y[r * w + c], y1 = y[r * w + c + 1];
          uint8_t cu = u[(r / 2) * (w / 2) + c / 2], cv = v[(r / 2) * (w / 2) + c / 2];
          if (yuy2) {
            p[0] = y0; p[1] = cu; p[2] = y1; p[3] = cv;
          } else {
            p[0] = cu; p[1] = y0; p[2] = cv; p[3] = y1;
          }
        }
      }
      return true;
    }
    case PixelFormat::RGB24:
    case PixelFormat::RGB32: {
      const uint32_t bpp = format == PixelFormat::RGB24 ? 3 : 4;
      for (uint32_t r = 0; r < h; ++r) {
        uint8_t* row = out + static_cast<size_t>(h - 1 - r) * w * bpp;  // bottom-up
        for (uint32_t c = 0; c < w; ++c) {
          uint8_t* p = row + c * bpp;
          YuvToBgr(y[r * w + c], u[(r / 2) * (w / 2) + c / 2], v[(r / 2) * (w / 2) + c / 2], p);
          if (bpp == 4) p[3] = 0;
        }
      }
      return true;
    }
  }
  return false;
}

int64_t TestPattern::ReadNumber(PixelFormat format, uint32_t w, uint32_t h, const uint8_t* frame) {
  if (!frame || !Fits(w, h) || FrameBytes(format, w, h) == 0) return -1;
  const Geometry g = GeometryFor(w);
  int64_t top = ReadStamp(format, w, h, frame, 0);
  int64_t bottom = ReadStamp(format, w, h, frame, h - g.band);
  return top == bottom ? top : -1;
}

}  // namespace sender
