// Test helpers of the image library: deterministic random data, buffers and planes with guard
// bytes around every row, YV12 and packed frames, a scoped override of the processor flags,
// and thin wrappers over libyuv as an independent reference.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>
#include <libyuv.h>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/CspInfo.h"

namespace imgtest {

// xorshift32: the same sequence on every run and platform.
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint8_t Byte() { return uint8_t(Next() >> 24); }
  void Fill(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = Byte();
  }

 private:
  uint32_t state_;
};

// The byte every guard position holds; varies with the position so a shifted copy shows.
inline uint8_t GuardByte(size_t i) { return uint8_t(0xA5 ^ (i * 31)); }

// size bytes with guard bytes before and after; Data() is 64-aligned plus misalign.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size, size_t misalign = 0, size_t guard = 64)
      : size_(size), guard_(guard), misalign_(misalign), store_(size + 2 * guard + misalign + 64) {
    for (size_t i = 0; i < store_.size(); ++i) store_[i] = GuardByte(i);
    uintptr_t base = reinterpret_cast<uintptr_t>(store_.data()) + guard;
    base = (base + 63) & ~uintptr_t(63);
    data_ = reinterpret_cast<uint8_t*>(base) + misalign;
  }
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  // True when no byte outside [Data(), Data() + Size()) changed.
  bool GuardsIntact() const {
    for (size_t i = 0; i < store_.size(); ++i) {
      const uint8_t* p = store_.data() + i;
      if (p >= data_ && p < data_ + size_) continue;
      if (store_[i] != GuardByte(i)) return false;
    }
    return true;
  }

 private:
  size_t size_, guard_, misalign_;
  std::vector<uint8_t> store_;
  uint8_t* data_;
};

// rows rows of rowBytes bytes, stride apart (default rowBytes + 16), with guard bytes after
// every row and around the plane. Rows start as guard pattern too, so unwritten bytes show.
class GuardedPlane {
 public:
  GuardedPlane(int rowBytes, int rows, int stride = -1, int guard = 32)
      : rowBytes_(rowBytes), rows_(rows), stride_(stride < 0 ? rowBytes + 16 : stride),
        guard_(guard), store_(size_t(guard) * 2 + size_t(stride_) * (rows > 0 ? rows : 0) + 1) {
    for (size_t i = 0; i < store_.size(); ++i) store_[i] = GuardByte(i);
  }
  int RowBytes() const { return rowBytes_; }
  int Rows() const { return rows_; }
  int Stride() const { return stride_; }
  uint8_t* Row(int i) { return store_.data() + guard_ + size_t(stride_) * i; }
  const uint8_t* Row(int i) const { return store_.data() + guard_ + size_t(stride_) * i; }
  uint8_t* Top() { return Row(0); }
  // The last row, for walking the plane bottom-up with -Stride().
  uint8_t* Bottom() { return Row(rows_ > 0 ? rows_ - 1 : 0); }
  void Random(Rng& rng) {
    for (int r = 0; r < rows_; ++r) rng.Fill(Row(r), size_t(rowBytes_));
  }
  void Fill(uint8_t value) {
    for (int r = 0; r < rows_; ++r) memset(Row(r), value, size_t(rowBytes_));
  }
  bool GuardsIntact() const {
    for (size_t i = 0; i < store_.size(); ++i) {
      long off = long(i) - guard_;
      bool inside = off >= 0 && rows_ > 0 && off / stride_ < rows_ && off % stride_ < rowBytes_;
      if (!inside && store_[i] != GuardByte(i)) return false;
    }
    return true;
  }
  // Row contents only, top row first.
  std::vector<uint8_t> Contents() const {
    std::vector<uint8_t> out;
    for (int r = 0; r < rows_; ++r) out.insert(out.end(), Row(r), Row(r) + rowBytes_);
    return out;
  }

 private:
  int rowBytes_, rows_, stride_, guard_;
  std::vector<uint8_t> store_;
};

// Planar 4:2:0 in three guarded planes; chroma width/2 by height/2 (the library's layout).
struct Yv12Frame {
  Yv12Frame(int width, int height, int yStride = -1, int uvStride = -1)
      : width(width), height(height), y(width, height, yStride),
        u(width / 2, height / 2, uvStride), v(width / 2, height / 2, uvStride) {}
  void Random(Rng& rng) {
    y.Random(rng);
    u.Random(rng);
    v.Random(rng);
  }
  bool GuardsIntact() const { return y.GuardsIntact() && u.GuardsIntact() && v.GuardsIntact(); }
  int width, height;
  GuardedPlane y, u, v;
};

// Equal byte sequences; a mismatch names its first offset instead of printing both whole.
inline testing::AssertionResult SameBytes(const std::vector<uint8_t>& want,
                                          const std::vector<uint8_t>& got) {
  if (want.size() != got.size())
    return testing::AssertionFailure() << "size " << got.size() << ", want " << want.size();
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i])
      return testing::AssertionFailure() << "byte " << i << " is " << int(got[i]) << ", want "
                                         << int(want[i]);
  return testing::AssertionSuccess();
}

// Saves the processor flags and copy routines, and puts them back at the end of the scope.
class ScopedCpuFlags {
 public:
  explicit ScopedCpuFlags(uint32_t flags)
      : flags_(ImgCpuFlags), copy_(ImgFastCopy), plane_(ImgPlaneCopy) {
    ImgApplyCpuFlags(flags);
  }
  ~ScopedCpuFlags() {
    ImgCpuFlags = flags_;
    ImgFastCopy = copy_;
    ImgPlaneCopy = plane_;
  }

 private:
  uint32_t flags_;
  ImgCopyFn copy_;
  ImgPlaneCopyFn plane_;
};

// libyuv as the reference. Byte orders: libyuv "ARGB" is memory B,G,R,A (our RGB32), "RGB24"
// B,G,R (our RGB24), "RGBA" A,B,G,R (our ABGR), "ABGR" R,G,B,A (our RGBA), "RGB565" our RGB16,
// "ARGB1555" our RGB15. Returns false for a layout without a reference.
struct LibyuvReference {
  uint32_t layout;
  int (*toI420)(const uint8_t* src, int srcStride, uint8_t* y, int yStride, uint8_t* u,
                int uStride, uint8_t* v, int vStride, int width, int height);
  int (*fromI420)(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                  int vStride, uint8_t* dst, int dstStride, int width, int height);
};

inline const LibyuvReference* FindLibyuvReference(uint32_t csp) {
  using namespace libyuv;
  static const LibyuvReference kReferences[] = {
      {CSP_RGB32, ARGBToI420, I420ToARGB},         {CSP_RGB24, RGB24ToI420, I420ToRGB24},
      {CSP_RGB16, RGB565ToI420, I420ToRGB565},     {CSP_RGB15, ARGB1555ToI420, I420ToARGB1555},
      {CSP_ABGR, RGBAToI420, I420ToRGBA},          {CSP_RGBA, ABGRToI420, I420ToABGR},
      {CSP_YUY2, YUY2ToI420, I420ToYUY2},          {CSP_UYVY, UYVYToI420, I420ToUYVY},
  };
  for (const LibyuvReference& r : kReferences)
    if (r.layout == (csp & CSP_MASK_LAYOUT)) return &r;
  return nullptr;
}

inline bool LibyuvPackedToI420(uint32_t csp, const uint8_t* src, int srcStride, uint8_t* y,
                               int yStride, uint8_t* u, uint8_t* v, int uvStride, int width,
                               int height) {
  const LibyuvReference* r = FindLibyuvReference(csp);
  return r && r->toI420(src, srcStride, y, yStride, u, uvStride, v, uvStride, width, height) == 0;
}

// The reverse direction. libyuv writes alpha 255 where the library writes 0.
inline bool LibyuvI420ToPacked(uint32_t csp, const uint8_t* y, int yStride, const uint8_t* u,
                               const uint8_t* v, int uvStride, uint8_t* dst, int dstStride,
                               int width, int height) {
  const LibyuvReference* r = FindLibyuvReference(csp);
  return r &&
         r->fromI420(y, yStride, u, uvStride, v, uvStride, dst, dstStride, width, height) == 0;
}

}  // namespace imgtest
