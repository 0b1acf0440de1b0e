// The frame formats a sender can announce, with the numbers that travel in the format message.
#pragma once

#include <cstdint>
#include <string>

namespace sender {

enum class PixelFormat { I420, YV12, YUY2, UYVY, RGB24, RGB32 };

struct FormatInfo {
  const char* name;
  uint32_t fourcc;   // 0 for plain RGB, as a bitmap header carries it
  uint8_t bitCount;
  bool planar;       // 4:2:0 planes: width and height must be even
};

const FormatInfo& Describe(PixelFormat format);
// Case-sensitive names as on the command line ("I420", "RGB32", ...).
bool ParsePixelFormat(const std::string& name, PixelFormat* out);
// Bytes of one frame, or 0 when the size does not suit the format.
uint64_t FrameBytes(PixelFormat format, uint32_t width, uint32_t height);

}  // namespace sender
