#include "sender/PixelFormat.h"

namespace sender {

namespace {

constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

const FormatInfo kFormats[] = {
    {"I420", Fourcc('I', '4', '2', '0'), 12, true},
    {"YV12", Fourcc('Y', 'V', '1', '2'), 12, true},
    {"YUY2", Fourcc('Y', 'U', 'Y', '2'), 16, false},
    {"UYVY", Fourcc('U', 'Y', 'V', 'Y'), 16, false},
    {"RGB24", 0, 24, false},
    {"RGB32", 0, 32, false},
};
static_assert(Fourcc('I', '4', '2', '0') == 0x30323449, "FOURCC byte order");

}  // namespace

const FormatInfo& Describe(PixelFormat format) { return kFormats[static_cast<int>(format)]; }

bool ParsePixelFormat(const std::string& name, PixelFormat* out) {
  for (int i = 0; i < 6; ++i) {
    if (name == kFormats[i].name) {
      *out = static_cast<PixelFormat>(i);
      return true;
    }
  }
  return false;
}

uint64_t FrameBytes(PixelFormat format, uint32_t width, uint32_t height) {
  const FormatInfo& f = Describe(format);
  if (width == 0 || height == 0) return 0;
  if (f.planar && (width % 2 || height % 2)) return 0;
  if (f.bitCount == 16 && width % 2) return 0;  // packed YUV pairs pixels
  return static_cast<uint64_t>(width) * height * f.bitCount / 8;
}

}  // namespace sender
