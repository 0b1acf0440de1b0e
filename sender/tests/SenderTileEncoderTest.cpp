#include "sender/TestPattern.h"
#include "sender/TileEncoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using sender::ImageBlock;
using sender::PixelFormat;
using sender::TileEncoder;
using sender::TileEncoding;
using sender::TileSettings;

// The receiver's rules for one block, kept strict: the rectangle inside the frame, raw data of
// exactly the rectangle's size, compressed data inflated by one inflate call with Z_FULL_FLUSH
// into a 262144-byte buffer that must end in Z_OK and give at least the rectangle's bytes.
bool ApplyBlock(uint32_t width, uint32_t height, uint32_t bits, const ImageBlock& b, std::vector<uint8_t>* frame,
                std::string* why) {
  if (b.x >= width || b.y >= height || b.x + b.w > width || b.y + b.h > height) return *why = "outside", false;
  const uint64_t rowBytes = static_cast<uint64_t>(b.w) * bits / 8, need = rowBytes * b.h;
  if (b.data.empty() || b.data.size() > sender::kMaxBlockData) return *why = "data size", false;
  std::vector<uint8_t> rows;
  if (b.encoding == 0) {
    if (b.data.size() != need) return *why = "raw size", false;
    rows = b.data;
  } else {
    rows.assign(sender::kMaxInflatedBlock, 0);
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return *why = "inflateInit", false;
    s.next_in = const_cast<Bytef*>(b.data.data());
    s.avail_in = static_cast<uInt>(b.data.size());
    s.next_out = rows.data();
    s.avail_out = static_cast<uInt>(rows.size());
    int rc = inflate(&s, Z_FULL_FLUSH);
    uint64_t produced = rows.size() - s.avail_out;
    inflateEnd(&s);
    if (rc != Z_OK) return *why = "inflate gave " + std::to_string(rc), false;
    if (produced < need) return *why = "short inflate", false;
  }
  const uint64_t stride = static_cast<uint64_t>(width) * bits / 8;
  for (uint32_t r = 0; r < b.h; ++r)
    std::copy(rows.begin() + r * rowBytes, rows.begin() + (r + 1) * rowBytes,
              frame->begin() + (b.y + r) * stride + static_cast<uint64_t>(b.x) * bits / 8);
  return true;
}

TEST(SenderTileEncoder, FramesRebuildByteIdenticalUnderTheReceiversRules) {
  struct Case {
    PixelFormat format;
    uint32_t w, h;
    TileEncoding encoding;
    uint32_t tileW, tileH;
    bool fullFlush;
  };
  const Case cases[] = {
      {PixelFormat::I420, 176, 144, TileEncoding::Raw, 64, 64, false},     // tiles not dividing the frame
      {PixelFormat::I420, 176, 144, TileEncoding::Zlib, 33, 20, false},    // odd tile width, rounded
      {PixelFormat::YV12, 320, 240, TileEncoding::Mixed, 80, 60, true},
      {PixelFormat::YUY2, 320, 240, TileEncoding::Zlib, 64, 64, true},
      {PixelFormat::UYVY, 100, 60, TileEncoding::Raw, 16, 16, false},
      {PixelFormat::RGB24, 320, 240, TileEncoding::Mixed, 128, 32, false},
      {PixelFormat::RGB32, 1920, 1080, TileEncoding::Raw, 256, 256, false},   // too big: split
      {PixelFormat::RGB32, 1920, 1080, TileEncoding::Zlib, 512, 512, false},  // beyond the inflate buffer
      {PixelFormat::RGB32, 64, 48, TileEncoding::Zlib, 64, 48, false},        // one tile
  };
  for (const Case& c : cases) {
    const sender::FormatInfo& fi = sender::Describe(c.format);
    SCOPED_TRACE(std::string(fi.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " tile " +
                 std::to_string(c.tileW) + "x" + std::to_string(c.tileH));
    TileSettings ts;
    ts.encoding = c.encoding;
    ts.tileWidth = c.tileW;
    ts.tileHeight = c.tileH;
    ts.fullFlush = c.fullFlush;
    TileEncoder enc(c.w, c.h, fi.bitCount, ts);
    ASSERT_TRUE(enc.Valid());
    std::vector<uint8_t> frame(static_cast<size_t>(enc.FrameBytes()));
    ASSERT_TRUE(sender::TestPattern::Render(c.format, c.w, c.h, 3, frame.data()));
    if (c.encoding != TileEncoding::Raw) {
      // Noise in one corner, so some tiles compress badly and must still fit a message.
      std::mt19937 rng(1);
      for (size_t i = 0; i < frame.size() / 8; ++i) frame[i] = static_cast<uint8_t>(rng());
    }
    std::vector<ImageBlock> blocks;
    ASSERT_TRUE(enc.Encode(frame.data(), nullptr, &blocks));
    std::vector<uint8_t> rebuilt(frame.size(), 0);
    bool sawRaw = false, sawZlib = false;
    for (const ImageBlock& b : blocks) {
      std::string why;
      ASSERT_TRUE(ApplyBlock(c.w, c.h, fi.bitCount, b, &rebuilt, &why)) << why << " at " << b.x << "," << b.y;
      (b.encoding ? sawZlib : sawRaw) = true;
    }
    EXPECT_TRUE(rebuilt == frame);
    EXPECT_EQ(c.encoding != TileEncoding::Zlib, sawRaw);
    EXPECT_EQ(c.encoding != TileEncoding::Raw, sawZlib);
  }
}

TEST(SenderTileEncoder, OnlyChangedTilesAreSent) {
  const uint32_t w = 256, h = 128;
  TileSettings ts;
  ts.encoding = TileEncoding::Zlib;
  TileEncoder enc(w, h, 32, ts);
  std::vector<uint8_t> before(w * h * 4, 10), after = before;
  std::vector<ImageBlock> blocks;
  ASSERT_TRUE(enc.Encode(after.data(), before.data(), &blocks));
  EXPECT_TRUE(blocks.empty());
  // One pixel in the tile at column 2, row 1 (64x64 tiles).
  after[(70 * w + 150) * 4] = 99;
  ASSERT_TRUE(enc.Encode(after.data(), before.data(), &blocks));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(128, blocks[0].x);
  EXPECT_EQ(64, blocks[0].y);
  EXPECT_EQ(64, blocks[0].w);
  EXPECT_EQ(64, blocks[0].h);
  blocks.clear();
  ASSERT_TRUE(enc.Encode(after.data(), nullptr, &blocks));
  EXPECT_EQ(8u, blocks.size()) << "without a previous frame every tile goes";
}

TEST(SenderTileEncoder, RefusesGeometriesNoBlockCanCarry) {
  TileSettings ts;
  EXPECT_FALSE(TileEncoder(0, 10, 32, ts).Valid());
  EXPECT_FALSE(TileEncoder(70000, 10, 32, ts).Valid());
  EXPECT_FALSE(TileEncoder(10, 10, 8, ts).Valid());
  EXPECT_FALSE(TileEncoder(11, 10, 12, ts).Valid()) << "odd width cannot be cut on whole bytes at 12 bits";
  EXPECT_TRUE(TileEncoder(10, 10, 24, ts).Valid());
}

}  // namespace
