// Cuts a frame into rectangles and encodes each as an image block, raw or as its own zlib
// stream. The frame is seen as the receiver sees it: `height` rows of width x bitCount / 8
// bytes (so a 4:2:0 frame's chroma planes continue the rows), each rectangle copied row by row.
#pragma once

#include "sender/WireFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sender {

enum class TileEncoding { Raw, Zlib, Mixed };  // Mixed: raw and zlib tiles alternate

struct TileSettings {
  TileEncoding encoding = TileEncoding::Raw;
  uint32_t tileWidth = 64;
  uint32_t tileHeight = 64;
  int zlibLevel = 1;
  bool fullFlush = false;  // end each stream with Z_FULL_FLUSH instead of Z_SYNC_FLUSH
};

struct ImageBlock {
  uint8_t encoding;
  uint16_t x, y, w, h;
  Bytes data;
};

// The receiver inflates into a buffer of this size; a compressed rectangle must fit it.
constexpr uint32_t kMaxInflatedBlock = 262144;

class TileEncoder {
 public:
  TileEncoder(uint32_t width, uint32_t height, uint8_t bitCount, const TileSettings& settings);
  ~TileEncoder();
  TileEncoder(const TileEncoder&) = delete;
  TileEncoder& operator=(const TileEncoder&) = delete;

  // False for a geometry no block can carry (zero sizes, sizes beyond 16 bits, a bit count
  // other than 12, 16, 24 or 32).
  bool Valid() const { return valid_; }
  uint64_t FrameBytes() const;

  // Appends blocks for every tile of `frame` that differs from `previous` (every tile when
  // previous is null). A tile too big for one message is sent as several rectangles. Each
  // compressed rectangle is a complete zlib stream head and body, flushed, never finished.
  bool Encode(const uint8_t* frame, const uint8_t* previous, std::vector<ImageBlock>* out);

 private:
  bool Emit(const uint8_t* frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool zlib,
            std::vector<ImageBlock>* out);
  bool Deflate(const Bytes& raw, Bytes* packed);

  uint32_t width_, height_, bitCount_;
  uint32_t granule_;  // x and w are multiples of it so that x x bitCount / 8 is whole
  TileSettings settings_;
  bool valid_ = false;
  struct Zlib;
  std::unique_ptr<Zlib> z_;
  Bytes rows_;
};

}  // namespace sender
