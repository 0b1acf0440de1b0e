// Shared helpers of the filter tests: contiguous 4:2:0 frames inside guard bytes, headers, and a
// small PNG writer for artifacts a person can look at.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "imagefilter/tests/TestFrames.h"

namespace filtertest {

// Builds the inputs of the filter tests and saves their results: a header describing a 4:2:0
// frame, the frame itself in one guarded block, and a PNG file. A test passes the header to a
// filter, lets it work on Data() with the frame's stride, then compares a Bytes() snapshot and
// checks the guards. A negative size or stride asks for the value derived from the dimensions.
inline BITMAPINFOHEADER Header420(int width, int height, const char* fourcc = "I420",
                                  int imageSize = -1) {
  BITMAPINFOHEADER h;
  memset(&h, 0, sizeof(h));
  h.biSize = sizeof(h);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 3;
  h.biBitCount = 12;
  h.biCompression = CspFourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
  // Zero is passed through as given; a negative size means the computed one, such as 320 x 240 x 3
  // / 2 = 115200.
  h.biSizeImage = DWORD(imageSize >= 0 ? imageSize : width * height * 3 / 2);
  return h;
}

// One contiguous frame as the library lays it out for luma stride S: Y (height rows of S),
// then two chroma planes of height / 2 rows of S / 2 at height x S and height x S x 5 / 4.
class Frame420 {
 public:
  // The parameter may still be -1 in the initialisers, so buf is sized from this->stride, which is
  // already resolved.
  Frame420(int width, int height, int stride = -1)
      : width(width), height(height), stride(stride < 0 ? width : stride),
        buf(size_t(this->stride) * height * 3 / 2) {}
  int Size() const { return int(buf.Size()); }
  uint8_t* Data() { return buf.Data(); }
  uint8_t* Y(int row = 0) { return buf.Data() + size_t(row) * stride; }
  // For 320 x 240 with stride 320, this plane starts at 76800 and C2 at 96000, and the frame ends
  // at 115200.
  uint8_t* C1(int row = 0) { return buf.Data() + size_t(height) * stride + size_t(row) * (stride / 2); }
  uint8_t* C2(int row = 0) {
    return buf.Data() + size_t(height) * stride * 5 / 4 + size_t(row) * (stride / 2);
  }
  uint8_t& y(int x, int r) { return Y(r)[x]; }
  // Writes the visible columns only; with stride 352 and width 320, the last 32 bytes of each luma
  // row keep the guard pattern.
  void Fill(uint8_t yv, uint8_t c1, uint8_t c2) {
    for (int r = 0; r < height; ++r) memset(Y(r), yv, size_t(width));
    for (int r = 0; r < height / 2; ++r) {
      memset(C1(r), c1, size_t(width / 2));
      memset(C2(r), c2, size_t(width / 2));
    }
  }
  void Random(imgtest::Rng& rng) { rng.Fill(buf.Data(), buf.Size()); }
  // The copy includes stride padding, so comparing two snapshots also shows stray writes there,
  // which GuardsIntact() does not look at.
  std::vector<uint8_t> Bytes() const {
    return std::vector<uint8_t>(buf.Data(), buf.Data() + buf.Size());
  }
  bool GuardsIntact() const { return buf.GuardsIntact(); }

  // These must stay declared before buf, because members are initialised in declaration order and
  // buf needs the stride.
  int width, height, stride;

 private:
  imgtest::GuardedBuffer buf;
};

// RGB PNG with stored (uncompressed) deflate blocks: no codec needed to write it.
inline bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb) {
  // Both inversions of the CRC happen inside, so a fresh checksum starts from c = 0.
  auto crc32 = [](const uint8_t* p, size_t n, uint32_t c) {
    c = ~c;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  std::vector<uint8_t> raw;
  for (int r = 0; r < height; ++r) {
    // Each PNG scanline begins with a filter byte; 0 means the pixels are stored unfiltered.
    raw.push_back(0);
    raw.insert(raw.end(), rgb + size_t(r) * width * 3, rgb + size_t(r + 1) * width * 3);
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  // A stored block holds at most 65535 bytes: a 320 x 240 image has 240 x 961 = 230640 raw bytes
  // and takes four blocks. Empty input still gets one final block.
  for (size_t at = 0; at < raw.size() || at == 0;) {
    size_t n = raw.size() - at > 65535 ? 65535 : raw.size() - at;
    bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    // Deflate wants the length followed by its one's complement, both low byte first.
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
    if (last) break;
  }
  // Adler-32 covers the uncompressed bytes, not the block headers, and is stored high byte first.
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  uint32_t adler = (b << 16) | a;
  for (int s = 24; s >= 0; s -= 8) z.push_back(uint8_t(adler >> s));
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    // The length counts the data alone, while the CRC covers type and data.
    uint32_t n = uint32_t(data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(n >> s));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    uint32_t c = crc32(body.data(), body.size(), 0);
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(c >> s));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {uint32_t(width), uint32_t(height)})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
  // Eight bits per sample, colour type 2 (RGB), then default compression and filtering, no
  // interlace.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose comes first in the condition so the file is closed even after a short write.
  return fclose(f) == 0 && ok;
}

}  // namespace filtertest
