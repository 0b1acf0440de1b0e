// A deterministic moving picture that carries its frame number. The number is stamped twice,
// in a band at the top and one at the bottom, as big black and white luma cells on neutral
// chroma, so it survives conversion between any of the formats (and to I420) and a frame
// assembled from tiles of two different frames shows two different stamps.
#pragma once

#include "sender/PixelFormat.h"

#include <cstdint>

namespace sender {

class TestPattern {
 public:
  static constexpr uint32_t kNumberMask = 0xFFFFFF;  // the stamp holds 24 bits of the number

  // Whether a frame holds both stamps and the picture between them: at least 32 pixels wide,
  // and taller than the two bands by 4 rows (each band an eighth of the width, at most 32 rows).
  static bool Fits(uint32_t width, uint32_t height);
  // Writes frame `number` into `out`, FrameBytes(format, width, height) bytes; RGB frames are
  // bottom-up. False when the size does not suit the format or the pattern.
  static bool Render(PixelFormat format, uint32_t width, uint32_t height, uint32_t number, uint8_t* out);
  // The frame number (24 bits) of a frame of this pattern, or -1 when a stamp is unreadable or
  // the two stamps differ (a torn frame).
  static int64_t ReadNumber(PixelFormat format, uint32_t width, uint32_t height, const uint8_t* frame);
};

}  // namespace sender
