// The library's own colour-space conversion engine: resolves each frame side's planes, picks
// one conversion mode per pair of colour-space ids and runs that mode's kernel. A fixed frame
// size for its whole life; it never scales.
#pragma once

#include <stdint.h>

#include "imagefilter/convert/CspKernelTypes.h"
#include "imagefilter/convert/InterleaveKernels.h"
#include "imagefilter/convert/PackedKernels.h"

struct CspInfo;

namespace WImageFilter {

// Modes of TcspConverter (GetCspModeName gives their labels).
enum CspMode : int32_t {
  CSP_MODE_NONE = 0,
  CSP_MODE_YV12_TO_YUY2 = 1,   // interpolating interleave kernel
  CSP_MODE_YV12_OUTPUT = 2,    // kernel table, YV12 to a packed layout or YV12
  CSP_MODE_YUY2_TO_YV12 = 3,   // averaging interleave kernel
  CSP_MODE_RGB32_TO_YUY2 = 4,
  CSP_MODE_RGB24_TO_YUY2 = 5,
  CSP_MODE_YUY2_TO_RGB32 = 6,
  CSP_MODE_YUY2_TO_RGB24 = 7,
  CSP_MODE_UYVY_TO_RGB32 = 8,
  CSP_MODE_UYVY_TO_RGB24 = 9,
  CSP_MODE_PAL8 = 10,
  CSP_MODE_CLJR = 11,
  CSP_MODE_YV12_INPUT = 12,    // kernel table, a packed layout to YV12
  CSP_MODE_FALLBACK = 15,      // two nested engines through a temporary frame
};

class TcspConverter {
 public:
  // height is rounded down to even.
  TcspConverter(uint32_t width, int32_t height);
  ~TcspConverter();

  // Converts one width x height frame. Returns the height when a mode ran, 0 when the pair has
  // no conversion (then nothing is written). The caller's arrays are not changed.
  int32_t Convert(uint32_t cspIn, uint8_t* const srcPlanes[4], const int32_t srcStrides[4],
                  uint32_t cspOut, uint8_t* const dstPlanes[4], const int32_t dstStrides[4]);

  // Chooses the mode for the pair as Convert would, without converting, so a caller can learn
  // early whether the pair converts. The choice is cached for the next Convert. Returns the mode.
  int32_t Prepare(uint32_t cspIn, uint32_t cspOut);

  // Frees the temporary frame and the nested engines; the next Convert chooses its mode afresh.
  void Release();

  int32_t Mode() const { return m_mode; }
  uint32_t Width() const { return m_width; }
  uint32_t Height() const { return m_height; }
  // The mode that a pair of ids (as they stand after plane set-up) selects, 0 when none.
  static int32_t SelectMode(uint32_t in, uint32_t out);

 private:
  TcspConverter(const TcspConverter&) = delete;
  TcspConverter& operator=(const TcspConverter&) = delete;

  void ReleaseTemporaries();
  bool LookUp(uint32_t cspIn, uint32_t cspOut);
  void Choose(uint32_t in, uint32_t out);
  bool SetUpFallback(uint32_t in, uint32_t out);
  void ConvertCljr(const uint8_t* src, int32_t srcStride, uint8_t* const dst[3],
                   const int32_t dstStrides[3]) const;

  uint32_t m_width;
  uint32_t m_height;
  const CspInfo* m_inputInfo;
  const CspInfo* m_outputInfo;
  uint32_t m_cachedIn;
  uint32_t m_cachedOut;
  int32_t m_mode;
  Yv12ToYuy2BlendFn m_packKernel;
  Yuy2ToYv12BlendFn m_unpackKernel;
  CspPaletteRow m_paletteRow;
  RgbToYuy2Fn m_rgbToYuy2;      // modes 4 and 5
  PackedToRgbFn m_packedToRgb;  // modes 6 to 9
  uint32_t m_tempCsp;
  uint8_t* m_tempPlanes[3];
  int32_t m_tempStrides[3];
  TcspConverter* m_first;
  TcspConverter* m_second;
};

// A constant label per mode, for diagnostics.
const char* GetCspModeName(int32_t mode);

}  // namespace WImageFilter
