// 3D denoise of planar 4:2:0 frames: along rows, along columns and against the previous frame,
// each plane in place. A front end keeps the strengths and a copy of the frame; one of two
// engines (16-bit state, or 8-bit) does the filtering.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "imagefilter/ImgPlanarFilter.h"
#include "imagefilter/TimgPicture.h"

namespace WImageFilter {

class TimgFilterDenoise3d {
 public:
  TimgFilterDenoise3d();

  virtual void InitCoefs(int table, double strength) = 0;
  virtual void DenoisePlane(const TimgPicture* picture, int width, int height,
                            uint8_t* const srcPlanes[3], const int32_t srcStrides[3],
                            uint8_t* const dstPlanes[3], const int32_t dstStrides[3]) = 0;
  // Recomputes the tables when the strengths (hundredths: luma, chroma, temporal) changed,
  // then filters the picture into the destination planes. Always 0.
  virtual int Process(const TimgPicture* picture, uint8_t* const dstPlanes[3],
                      const int32_t dstStrides[3], const int strengths[3]);
  virtual void Release();
  virtual ~TimgFilterDenoise3d();

 protected:
  int m_lastLuma;
  int m_lastChroma;
  int m_lastTemporal;
};

// What both engines keep: four coefficient tables, one line of running values and a
// per-plane history, all freed together.
template <typename Line, typename State, int TableSize>
class TimgFilterDenoise3dTables : public TimgFilterDenoise3d {
 public:
  static const int kTableSize = TableSize;

  TimgFilterDenoise3dTables();
  ~TimgFilterDenoise3dTables() override;

  // Walks the planes the picture has; a plane whose history cannot be had is left as it is.
  void DenoisePlane(const TimgPicture* picture, int width, int height,
                    uint8_t* const srcPlanes[3], const int32_t srcStrides[3],
                    uint8_t* const dstPlanes[3], const int32_t dstStrides[3]) override;
  void Release() override;

  const int32_t* Table(int index) const { return m_coefs[index]; }

 protected:
  // Plane p, wp x hp: src through the line and the history into dst. freshState: the history
  // was just allocated and holds nothing yet.
  virtual void FilterPlane(int p, int wp, int hp, const uint8_t* src, int srcStride, uint8_t* dst,
                           int dstStride, bool freshState) = 0;

  int32_t m_stateStride[3];
  int32_t m_coefs[4][kTableSize];
  Line* m_line;
  State* m_state[3];
  int m_lineWidth;

 private:
  // False when the line for this width cannot be had.
  bool EnsureLine(int width);
  // False when plane p's history (wp x hp) cannot be had.
  bool AllocState(int p, int wp, int hp);
};

// 8192-entry tables over differences in 1/4096 steps of a 16.16 value, and 16-bit state, so
// slow changes survive the rounding.
class TimgFilterDenoise3dHQ : public TimgFilterDenoise3dTables<int32_t, uint16_t, 8192> {
 public:
  void InitCoefs(int table, double strength) override;

 private:
  void FilterPlane(int p, int wp, int hp, const uint8_t* src, int srcStride, uint8_t* dst,
                   int dstStride, bool freshState) override;
};

// 512-entry tables over byte differences and byte state.
class TimgFilterDenoise3dNormal : public TimgFilterDenoise3dTables<uint8_t, uint8_t, 512> {
 public:
  void InitCoefs(int table, double strength) override;

 private:
  void FilterPlane(int p, int wp, int hp, const uint8_t* src, int srcStride, uint8_t* dst,
                   int dstStride, bool freshState) override;
};

class CImgDenoiseFilter : public CImgPlanarFilter<TimgFilterDenoise3d> {
 public:
  CImgDenoiseFilter();

  // 1 for "YV12", "I420" and "IYUV"; a different header drops the engine and its history.
  using CImgPlanarFilter::SetFormat;
  // Strengths from the level, clamped to 0 .. kMaxLevel; they take effect at the next frame.
  void SetLevel(int level);
  // The strongest level whose strengths all stay below 255 (the temporal one, level x 20
  // hundredths, is the largest): at 255 the coefficient curves are no longer defined.
  static const int kMaxLevel = 1274;
  // Filters the frame in place when imageSize is the format's image size and the level is not 0.
  void Process(uint8_t* frame, int imageSize, int stride);

  int Level() const { return m_level; }
  int LumaStrength() const { return m_luma; }
  int ChromaStrength() const { return m_chroma; }
  int TemporalStrength() const { return m_temporal; }
  // The engine in use, or null before the first frame.
  TimgFilterDenoise3d* Engine() const { return m_engine; }

 private:
  int m_level;
  int m_highQuality;
  int m_luma;
  int m_chroma;
  int m_temporal;
};

}  // namespace WImageFilter
