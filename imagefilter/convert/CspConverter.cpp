/*
 * Converts a frame between two colour-space ids by resolving its planes, choosing a mode and
 * running that mode's kernel. Convert and Prepare follow the same path: LookUp finds the two
 * descriptors, the plane set-up strips the memory flags from the ids, and Choose runs when the
 * resulting pair differs from the cached one. Choose leaves behind a mode and its kernel pointer,
 * which Convert dispatches on, so an unchanged pair skips the selection. Some pairs without a
 * direct kernel run through a temporary frame and two nested converters, which the outer one owns.
 * This cached state has no locking.
 */
#include "imagefilter/convert/CspConverter.h"

#include <limits.h>
#include <string.h>

#include <new>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/CspInfo.h"
#include "imagefilter/convert/CspKernels.h"
#include "imagefilter/convert/OutputKernels.h"
#include "imagefilter/convert/PackedKernels.h"

namespace WImageFilter {

namespace {

// The vector kernels leave the MMX state to the engine.
inline void EmptyMmxState() {
  // emms marks the x87 registers, which MMX shares, as free again; without it, later x87
  // floating-point code can meet a full register stack and give wrong results. The flag test keeps
  // the instruction off processors that lack MMX.
  if (ImgCpuFlags & IMG_CPU_MMX) __asm__ __volatile__("emms");
}

// Returns null for a layout without a palette kernel. SelectMode uses that as its test for the
// palette mode, so a case added here also opens the layout there.
CspPaletteRow PaletteRowFor(uint32_t outLayout) {
  switch (outLayout) {
    case CSP_RGB32: return Pal8RowToRgb32;
    case CSP_RGB24: return Pal8RowToRgb24;
    case CSP_RGB15: return Pal8RowToRgb15;
    case CSP_RGB16: return Pal8RowToRgb16;
    case CSP_BGR32: return Pal8RowToBgr32;
    case CSP_BGR24: return Pal8RowToBgr24;
    case CSP_BGR15: return Pal8RowToBgr15;
    case CSP_BGR16: return Pal8RowToBgr16;
  }
  return nullptr;
}

// Reads a byte stream most significant bit first; bytes past its end read as 0.
class CspBitReader {
 public:
  CspBitReader(const uint8_t* data, int64_t bytes) : m_data(data), m_bytes(bytes), m_pos(0) {}
  // Loads four bytes from the current byte on, shifts out the bits already used and keeps the top
  // n. Up to 7 bits may be used already, so n must be 1 to 25. Example: at bit position 5 with
  // bytes 07 C0 00 00, GetBits(5) shifts 0x07C00000 left by 5 to 0xF8000000, then right by 27, and
  // returns 31.
  uint32_t GetBits(int n) {
    const int64_t at = m_pos >> 3;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = (word << 8) | (at + i < m_bytes ? m_data[at + i] : 0u);
    m_pos += n;
    return (word << (int(m_pos - n) & 7)) >> (32 - n);
  }

 private:
  const uint8_t* m_data;
  int64_t m_bytes;
  int64_t m_pos;
};

}  // namespace

// Both cached ids start at 0xFFFFFFFF, which no id equals after set-up because the flip bit is
// gone by then, so the first Convert or Prepare has to choose a mode. An even height gives whole
// chroma rows in YV12; 481 becomes 480.
TcspConverter::TcspConverter(uint32_t width, int32_t height)
    : m_width(width),
      m_height(uint32_t(height) & ~1u),
      m_inputInfo(nullptr),
      m_outputInfo(nullptr),
      m_cachedIn(0xFFFFFFFFu),
      m_cachedOut(0xFFFFFFFFu),
      m_mode(CSP_MODE_NONE),
      m_packKernel(nullptr),
      m_unpackKernel(nullptr),
      m_paletteRow(nullptr),
      m_rgbToYuy2(nullptr),
      m_packedToRgb(nullptr),
      m_tempCsp(0),
      m_first(nullptr),
      m_second(nullptr) {
  for (int i = 0; i < 3; ++i) {
    m_tempPlanes[i] = nullptr;
    m_tempStrides[i] = 0;
  }
}

TcspConverter::~TcspConverter() { Release(); }

void TcspConverter::Release() {
  ReleaseTemporaries();
  // A fallback without its temporaries cannot run: the next conversion chooses afresh.
  m_cachedIn = m_cachedOut = 0xFFFFFFFFu;
  m_mode = CSP_MODE_NONE;
}

// Leaves m_mode and the cached ids alone, so the caller has to reset them: a fallback mode kept
// after this would run on null engines.
void TcspConverter::ReleaseTemporaries() {
  for (int i = 0; i < 3; ++i) {
    ImgAlignedFree(m_tempPlanes[i]);
    m_tempPlanes[i] = nullptr;
    m_tempStrides[i] = 0;
  }
  delete m_first;  // each destructor releases its own nested engines
  delete m_second;
  m_first = m_second = nullptr;
}

// The tests run from special to general. YV12 to YUY2 and YUY2 to YV12 also satisfy the table
// tests, so they must come first to reach the interleave kernels. YV12 to YV12 counts as a table
// output, since the table class includes YV12.
int32_t TcspConverter::SelectMode(uint32_t in, uint32_t out) {
  const uint32_t I = in & CSP_MASK_LAYOUT, O = out & CSP_MASK_LAYOUT;
  if (I == CSP_YV12 && O == CSP_YUY2) return CSP_MODE_YV12_TO_YUY2;
  if (I == CSP_YV12 && (O & CSP_CLASS_TABLE)) return CSP_MODE_YV12_OUTPUT;
  if (I == CSP_YUY2 && O == CSP_YV12) return CSP_MODE_YUY2_TO_YV12;
  if (I == CSP_RGB32 && O == CSP_YUY2) return CSP_MODE_RGB32_TO_YUY2;
  if (I == CSP_RGB24 && O == CSP_YUY2) return CSP_MODE_RGB24_TO_YUY2;
  if (I == CSP_YUY2 && O == CSP_RGB32) return CSP_MODE_YUY2_TO_RGB32;
  if (I == CSP_YUY2 && O == CSP_RGB24) return CSP_MODE_YUY2_TO_RGB24;
  if (I == CSP_UYVY && O == CSP_RGB32) return CSP_MODE_UYVY_TO_RGB32;
  if (I == CSP_UYVY && O == CSP_RGB24) return CSP_MODE_UYVY_TO_RGB24;
  if (I == CSP_PAL8 && PaletteRowFor(O)) return CSP_MODE_PAL8;
  if (I == CSP_CLJR && O == CSP_YV12) return CSP_MODE_CLJR;
  if ((I & CSP_CLASS_TABLE) && I != CSP_YV12 && O == CSP_YV12) return CSP_MODE_YV12_INPUT;
  // A side outside the direct class, such as ABGR, PAL8 or CLJR, may still convert in two steps:
  // ABGR to RGB32 runs through YV12. When both sides are direct and no test above matched, as for
  // RGB32 to RGB24, there is no conversion.
  if (!(I & CSP_CLASS_DIRECT) || !(O & CSP_CLASS_DIRECT)) return CSP_MODE_FALLBACK;
  return CSP_MODE_NONE;
}

// Returns true when the descriptors were fetched again. YV12 and I420 share a layout bit, so a
// switch between them keeps the old descriptor; that works because their shifts and plane counts
// are equal and the U/V order comes from the id's flag.
bool TcspConverter::LookUp(uint32_t cspIn, uint32_t cspOut) {
  if (m_inputInfo && m_outputInfo && m_inputInfo->id == (cspIn & CSP_MASK_LAYOUT) &&
      m_outputInfo->id == (cspOut & CSP_MASK_LAYOUT))
    return false;
  m_inputInfo = GetCspInfo(cspIn);
  m_outputInfo = GetCspInfo(cspOut);
  return true;
}

// Readies two legs through a temporary frame: PAL8 goes by way of RGB32, for which a palette
// kernel exists, other inputs by way of YV12. On false, planes and engines made so far are still
// held, and Choose frees them.
bool TcspConverter::SetUpFallback(uint32_t in, uint32_t out) {
  const uint32_t W = m_width, H = m_height;
  m_tempCsp = ((in & CSP_MASK_LAYOUT) == CSP_PAL8) ? CSP_RGB32 : CSP_YV12;
  m_tempCsp |= (in | out) & CSP_FLAG_INTERLACED;
  // A leg that would need the fallback again would nest without end, and a leg without a
  // mode would leave the output unwritten: such pairs have no conversion, and Convert returns
  // 0 for them rather than the height, so that a failure is not reported as success.
  const int32_t firstMode = SelectMode(in, m_tempCsp), secondMode = SelectMode(m_tempCsp, out);
  if (firstMode == CSP_MODE_NONE || firstMode == CSP_MODE_FALLBACK ||
      secondMode == CSP_MODE_NONE || secondMode == CSP_MODE_FALLBACK)
    return false;

  int64_t sizes[3] = {0, 0, 0};
  if ((m_tempCsp & CSP_MASK_LAYOUT) == CSP_RGB32) {
    // Rounding W down to 16 pixels and adding 32 leaves 17 to 32 spare pixels per row. W = 720
    // gives 47 * 64 = 3008 bytes, or 752 pixels. The 64-bit arithmetic lets the INT_MAX test below
    // see an oversized frame.
    const int64_t stride = (int64_t(W >> 4) + 2) * 64;
    sizes[0] = stride * H;
    m_tempStrides[0] = int32_t(stride);
  } else {
    const int64_t stride = (int64_t(W >> 4) + 2) * 16;
    sizes[0] = stride * H;
    // For 720 x 480 the luma stride is 752 and plane 0 takes 360960 bytes; a chroma plane has
    // stride 376 and 240 rows, so 90240 bytes.
    sizes[1] = sizes[2] = (stride / 2 * H) >> 1;
    m_tempStrides[0] = int32_t(stride);
    m_tempStrides[1] = m_tempStrides[2] = int32_t(stride / 2);
  }
  for (int i = 0; i < 3; ++i) {
    if (sizes[i] == 0) continue;
    if (sizes[i] > INT_MAX) return false;
    m_tempPlanes[i] = static_cast<uint8_t*>(ImgAlignedMalloc(int(sizes[i]), 0));
    if (!m_tempPlanes[i]) return false;
  }
  m_first = new (std::nothrow) TcspConverter(W, int32_t(H));
  m_second = new (std::nothrow) TcspConverter(W, int32_t(H));
  if (!m_first || !m_second) return false;
  return m_first->Prepare(in, m_tempCsp) != CSP_MODE_NONE &&
         m_second->Prepare(m_tempCsp, out) != CSP_MODE_NONE;
}

// Drops the former pair's temporaries first and writes m_mode last. When the fallback set-up
// fails, the pair stays cached with CSP_MODE_NONE, so repeating the same single-layout ids does
// not allocate again.
void TcspConverter::Choose(uint32_t in, uint32_t out) {
  ReleaseTemporaries();
  m_cachedIn = in;
  m_cachedOut = out;
  m_mode = CSP_MODE_NONE;
  m_packKernel = nullptr;
  m_unpackKernel = nullptr;
  m_paletteRow = nullptr;
  m_rgbToYuy2 = nullptr;
  m_packedToRgb = nullptr;
  const int32_t mode = SelectMode(in, out);
  switch (mode) {
    case CSP_MODE_YV12_TO_YUY2:
    case CSP_MODE_YUY2_TO_YV12: {
      const InterleaveKernels k =
          SelectInterleaveKernels(ImgCpuFlags, (in & CSP_FLAG_INTERLACED) != 0);
      m_packKernel = k.pack;
      m_unpackKernel = k.unpack;
      break;
    }
    case CSP_MODE_YV12_OUTPUT:
    case CSP_MODE_YV12_INPUT:
      InitCspKernels(ImgCpuFlags);
      break;
    case CSP_MODE_RGB32_TO_YUY2: m_rgbToYuy2 = SelectPackedKernels(ImgCpuFlags).rgb32ToYuy2; break;
    case CSP_MODE_RGB24_TO_YUY2: m_rgbToYuy2 = SelectPackedKernels(ImgCpuFlags).rgb24ToYuy2; break;
    case CSP_MODE_YUY2_TO_RGB32: m_packedToRgb = SelectPackedKernels(ImgCpuFlags).yuy2ToRgb32; break;
    case CSP_MODE_YUY2_TO_RGB24: m_packedToRgb = SelectPackedKernels(ImgCpuFlags).yuy2ToRgb24; break;
    case CSP_MODE_UYVY_TO_RGB32: m_packedToRgb = SelectPackedKernels(ImgCpuFlags).uyvyToRgb32; break;
    case CSP_MODE_UYVY_TO_RGB24: m_packedToRgb = SelectPackedKernels(ImgCpuFlags).uyvyToRgb24; break;
    case CSP_MODE_PAL8:
      m_paletteRow = PaletteRowFor(out & CSP_MASK_LAYOUT);
      break;
    case CSP_MODE_FALLBACK:
      if (!SetUpFallback(in, out)) {
        ReleaseTemporaries();
        return;
      }
      break;
  }
  m_mode = mode;
}

int32_t TcspConverter::Prepare(uint32_t cspIn, uint32_t cspOut) {
  const bool changed = LookUp(cspIn, cspOut);
  if ((!m_inputInfo && (cspIn & CSP_FLAG_FLIP)) || (!m_outputInfo && (cspOut & CSP_FLAG_FLIP)))
    return CSP_MODE_NONE;
  // The ids as the plane set-up leaves them; the planes themselves do not matter here.
  static uint8_t dummy;
  // Strides of 0 make the offsets in the set-up functions 0, so the pointers stay on dummy.
  uint8_t* planes[4] = {&dummy, &dummy, &dummy, &dummy};
  int32_t strides[4] = {0, 0, 0, 0};
  uint32_t in = cspIn, out = cspOut;
  if (m_inputInfo) {
    SetupCspPlanes(&in, m_inputInfo, m_height, planes, strides);
    SwapCspPlanes(&in, planes, strides);
    FlipCspPlanes(&in, m_inputInfo, planes, strides, m_height);
  }
  if (m_outputInfo) {
    SetupCspPlanes(&out, m_outputInfo, m_height, planes, strides);
    SwapCspPlanes(&out, planes, strides);
    FlipCspPlanes(&out, m_outputInfo, planes, strides, m_height);
  }
  // LookUp compares layouts, not flags, so the id tests are needed too: a change of the interlaced
  // flag alone can call for other kernels. They also force a new choice after Release, which keeps
  // the descriptors.
  if (changed || in != m_cachedIn || out != m_cachedOut) Choose(in, out);
  if (out == 0) return CSP_MODE_NONE;
  return m_mode;
}

// Four pixels take 32 bits: four 5-bit lumas, rightmost pixel first, then 6-bit U and V. The
// shifts widen them to 8 bits, so luma peaks at 31 * 8 = 248 and chroma at 63 * 4 = 252. The
// reader is not repositioned between rows; srcStride just bounds the stream.
void TcspConverter::ConvertCljr(const uint8_t* src, int32_t srcStride, uint8_t* const dst[3],
                                const int32_t dstStrides[3]) const {
  if (srcStride <= 0) return;  // the stream runs forward from plane 0
  const uint32_t W = m_width, H = m_height, chromaWidth = W >> 1;
  CspBitReader reader(src, int64_t(H) * srcStride);
  for (uint32_t y = 0; y < H; ++y) {
    uint8_t* luma = dst[0] + int32_t(y) * dstStrides[0];
    // Two luma rows share a chroma row; the odd row writes last, so its chroma is kept.
    uint8_t* cu = dst[1] + int32_t(y >> 1) * dstStrides[1];
    uint8_t* cv = dst[2] + int32_t(y >> 1) * dstStrides[2];
    for (uint32_t x = 0; x < W; x += 4) {
      for (int i = 3; i >= 0; --i) {
        // The bits are read before the bounds test so that a group cut by the right edge still
        // consumes its 32 bits. With W = 6 the second group reads four lumas and stores two.
        const uint8_t value = uint8_t(reader.GetBits(5) << 3);
        if (x + i < W) luma[x + i] = value;
      }
      const uint8_t u = uint8_t(reader.GetBits(6) << 2);
      const uint8_t v = uint8_t(reader.GetBits(6) << 2);
      for (uint32_t c = x / 2; c < x / 2 + 2 && c < chromaWidth; ++c) {
        cu[c] = u;
        cv[c] = v;
      }
    }
  }
}

int32_t TcspConverter::Convert(uint32_t cspIn, uint8_t* const srcPlanes[4],
                               const int32_t srcStrides[4], uint32_t cspOut,
                               uint8_t* const dstPlanes[4], const int32_t dstStrides[4]) {
  const bool changed = LookUp(cspIn, cspOut);
  // The set-up of a bottom-up side needs its descriptor.
  if ((!m_inputInfo && (cspIn & CSP_FLAG_FLIP)) || (!m_outputInfo && (cspOut & CSP_FLAG_FLIP)))
    return 0;
  uint8_t* sp[4];
  uint8_t* dp[4];
  int32_t ss[4], ds[4];
  memcpy(sp, srcPlanes, sizeof(sp));
  memcpy(ss, srcStrides, sizeof(ss));
  memcpy(dp, dstPlanes, sizeof(dp));
  memcpy(ds, dstStrides, sizeof(ds));
  uint32_t in = cspIn, out = cspOut;
  if (m_inputInfo) {
    SetupCspPlanes(&in, m_inputInfo, m_height, sp, ss);
    SwapCspPlanes(&in, sp, ss);
    FlipCspPlanes(&in, m_inputInfo, sp, ss, m_height);
  }
  if (m_outputInfo) {
    SetupCspPlanes(&out, m_outputInfo, m_height, dp, ds);
    SwapCspPlanes(&out, dp, ds);
    FlipCspPlanes(&out, m_outputInfo, dp, ds, m_height);
  }
  if (changed || in != m_cachedIn || out != m_cachedOut) Choose(in, out);
  if (out == 0) return 0;

  const int W = int(m_width), H = int(m_height);
  switch (m_mode) {
    case CSP_MODE_YV12_TO_YUY2:
      m_packKernel(sp[0], sp[1], sp[2], W, ss[0], ss[1], dp[0], ds[0], H);
      break;
    case CSP_MODE_YUY2_TO_YV12:
      m_unpackKernel(sp[0], W * 2, ss[0], dp[0], dp[1], dp[2], ds[0], ds[1], H);
      break;
    case CSP_MODE_YV12_OUTPUT: {
      const uint8_t* const planes[3] = {sp[0], sp[1], sp[2]};
      CspImageOutput(planes, W, H, ss, dp, ds, out & ~CSP_FLAG_INTERLACED,
                     out & CSP_FLAG_INTERLACED);
      EmptyMmxState();
      break;
    }
    case CSP_MODE_YV12_INPUT: {
      uint8_t* const planes[3] = {dp[0], dp[1], dp[2]};
      CspImageInput(planes, W, H, ds[0], ds[1], sp[0], ss[0], in, in & CSP_FLAG_INTERLACED);
      EmptyMmxState();
      break;
    }
    case CSP_MODE_RGB32_TO_YUY2:
    case CSP_MODE_RGB24_TO_YUY2:
      m_rgbToYuy2(sp[0], dp[0], ss[0], ds[0], W, H, YUV_MATRIX_BT601);
      break;
    case CSP_MODE_YUY2_TO_RGB32:
    case CSP_MODE_YUY2_TO_RGB24:
    case CSP_MODE_UYVY_TO_RGB32:
    case CSP_MODE_UYVY_TO_RGB24:
      // The kernel gets no row count, but the address one stride past the last row and the row
      // length in bytes, 1440 for 720 pixels.
      m_packedToRgb(sp[0], dp[0], sp[0] + H * ss[0], ss[0], ds[0], W * 2, YUV_MATRIX_BT601);
      break;
    case CSP_MODE_PAL8:
      // Plane 3 is the palette. A flip does not move it, because the PAL8 descriptor counts one
      // plane.
      for (int r = 0; r < H; ++r)
        m_paletteRow(sp[0] + r * ss[0], dp[0] + r * ds[0], unsigned(W), sp[3]);
      break;
    case CSP_MODE_CLJR:
      ConvertCljr(sp[0], ss[0], dp, ds);
      break;
    case CSP_MODE_FALLBACK: {
      uint8_t* tp[4] = {m_tempPlanes[0], m_tempPlanes[1], m_tempPlanes[2], nullptr};
      const int32_t ts[4] = {m_tempStrides[0], m_tempStrides[1], m_tempStrides[2], 0};
      // A flip or swap already applied is cleared from in and out, so the nested engines do not
      // apply it twice. Their results need no check here, as SetUpFallback prepared both legs.
      m_first->Convert(in, sp, ss, m_tempCsp, tp, ts);
      m_second->Convert(m_tempCsp, tp, ts, out, dp, ds);
      break;
    }
    default:
      return 0;
  }
  return H;
}

// Returns string literals, which the caller must not free. 13 has no label and gives "unknown"; 14
// has one although CspMode does not define it.
const char* GetCspModeName(int32_t mode) {
  switch (mode) {
    case 0: return "none";
    case 1: return "blend_ConvertYV12toYUY2";
    case 2: return "csp_image_output";
    case 3: return "blend_ConvertYUY2toYV12";
    case 4: return "mmx_ConvertRGB32toYUY2";
    case 5: return "mmx_ConvertRGB24toYUY2";
    case 6: return "mmx_ConvertYUY2toRGB32";
    case 7: return "mmx_ConvertYUY2toRGB24";
    case 8: return "mmx_ConvertUYVYtoRGB32";
    case 9: return "mmx_ConvertUYVYtoRGB24";
    case 10: return "palette8torgb";
    case 11: return "CLJR";
    case 12: return "csp_image_input";
    case 14: return "reserved";
    case 15: return "fallback";
  }
  return "unknown";
}

}  // namespace WImageFilter
