#include "sender/TileEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace sender {

struct TileEncoder::Zlib {
  z_stream stream{};
  bool ready = false;
  ~Zlib() {
    if (ready) deflateEnd(&stream);
  }
};

TileEncoder::TileEncoder(uint32_t width, uint32_t height, uint8_t bitCount, const TileSettings& settings)
    : width_(width), height_(height), bitCount_(bitCount), granule_(bitCount == 12 ? 2 : 1),
      settings_(settings), z_(new Zlib) {
  settings_.tileWidth = std::max(granule_, settings_.tileWidth - settings_.tileWidth % granule_);
  settings_.tileHeight = std::max(1u, settings_.tileHeight);
  bool bits = bitCount == 12 || bitCount == 16 || bitCount == 24 || bitCount == 32;
  valid_ = bits && width > 0 && height > 0 && width <= 65535 && height <= 65535 && width % granule_ == 0;
  if (valid_ && settings_.encoding != TileEncoding::Raw) {
    z_->ready = deflateInit(&z_->stream, settings_.zlibLevel) == Z_OK;
    valid_ = z_->ready;
  }
}

TileEncoder::~TileEncoder() = default;

uint64_t TileEncoder::FrameBytes() const { return static_cast<uint64_t>(width_) * height_ * bitCount_ / 8; }

bool TileEncoder::Deflate(const Bytes& raw, Bytes* packed) {
  z_stream& s = z_->stream;
  if (deflateReset(&s) != Z_OK) return false;  // a fresh stream, header included, per rectangle
  packed->resize(deflateBound(&s, static_cast<uLong>(raw.size())) + 64);
  s.next_in = const_cast<Bytef*>(raw.data());
  s.avail_in = static_cast<uInt>(raw.size());
  s.next_out = packed->data();
  s.avail_out = static_cast<uInt>(packed->size());
  // The flush leaves the stream open: the receiver's single inflate call must end in Z_OK,
  // which a finished stream (Z_STREAM_END) would not give.
  int rc = deflate(&s, settings_.fullFlush ? Z_FULL_FLUSH : Z_SYNC_FLUSH);
  if (rc != Z_OK || s.avail_in != 0 || s.avail_out == 0) return false;
  packed->resize(packed->size() - s.avail_out);
  return true;
}

bool TileEncoder::Emit(const uint8_t* frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool zlib,
                       std::vector<ImageBlock>* out) {
  const uint64_t stride = static_cast<uint64_t>(width_) * bitCount_ / 8;
  const uint64_t rowBytes = static_cast<uint64_t>(w) * bitCount_ / 8;
  const uint64_t total = rowBytes * h;
  bool fits = zlib ? total <= kMaxInflatedBlock : total <= kMaxBlockData;
  if (fits) {
    rows_.resize(static_cast<size_t>(total));
    for (uint32_t r = 0; r < h; ++r)
      std::memcpy(rows_.data() + r * rowBytes, frame + (y + r) * stride + static_cast<uint64_t>(x) * bitCount_ / 8,
                  static_cast<size_t>(rowBytes));
    ImageBlock b{static_cast<uint8_t>(zlib ? kEncodingZlib : kEncodingRaw), static_cast<uint16_t>(x),
                 static_cast<uint16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), {}};
    if (!zlib) {
      b.data = rows_;
      out->push_back(std::move(b));
      return true;
    }
    if (!Deflate(rows_, &b.data)) return false;
    if (b.data.size() <= kMaxBlockData) {
      out->push_back(std::move(b));
      return true;
    }
    // Incompressible enough to overflow one message: halve it like an oversized raw block.
  }
  if (h > 1) {
    uint32_t top = h / 2;
    return Emit(frame, x, y, w, top, zlib, out) && Emit(frame, x, y + top, w, h - top, zlib, out);
  }
  if (w > granule_) {
    uint32_t left = std::max(granule_, (w / 2) - (w / 2) % granule_);
    return Emit(frame, x, y, left, h, zlib, out) && Emit(frame, x + left, y, w - left, h, zlib, out);
  }
  return false;
}

bool TileEncoder::Encode(const uint8_t* frame, const uint8_t* previous, std::vector<ImageBlock>* out) {
  if (!valid_ || !frame || !out) return false;
  const uint64_t stride = static_cast<uint64_t>(width_) * bitCount_ / 8;
  uint32_t index = 0;
  for (uint32_t y = 0; y < height_; y += settings_.tileHeight) {
    const uint32_t h = std::min(settings_.tileHeight, height_ - y);
    for (uint32_t x = 0; x < width_; x += settings_.tileWidth, ++index) {
      const uint32_t w = std::min(settings_.tileWidth, width_ - x);
      if (previous) {
        const uint64_t off = static_cast<uint64_t>(x) * bitCount_ / 8, len = static_cast<uint64_t>(w) * bitCount_ / 8;
        bool same = true;
        for (uint32_t r = 0; r < h && same; ++r)
          same = std::memcmp(frame + (y + r) * stride + off, previous + (y + r) * stride + off, len) == 0;
        if (same) continue;
      }
      bool zlib = settings_.encoding == TileEncoding::Zlib ||
                  (settings_.encoding == TileEncoding::Mixed && index % 2 == 1);
      if (!Emit(frame, x, y, w, h, zlib, out)) return false;
    }
  }
  return true;
}

}  // namespace sender
