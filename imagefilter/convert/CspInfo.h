// Colour-space ids, layout descriptors and the plane set-up of one frame side.
//
// An id is one layout bit (bits 0..20) plus flag bits that say how the frame sits in memory.
// Logical plane order is always 0 = Y, 1 = U (Cb), 2 = V (Cr); a PAL8 frame carries its palette
// as plane 3. Everything here is constant data and pure functions.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

// Layouts; the bit number is the row of CspInfoTable.
constexpr uint32_t CSP_YV12 = 0x1;
constexpr uint32_t CSP_422P = 0x2;
constexpr uint32_t CSP_444P = 0x4;
constexpr uint32_t CSP_411P = 0x8;
constexpr uint32_t CSP_410P = 0x10;
constexpr uint32_t CSP_YUY2 = 0x20;
constexpr uint32_t CSP_UYVY = 0x40;
constexpr uint32_t CSP_YVYU = 0x80;
constexpr uint32_t CSP_ABGR = 0x100;    // bytes A, B, G, R
constexpr uint32_t CSP_RGBA = 0x200;    // bytes R, G, B, A
constexpr uint32_t CSP_BGR32 = 0x400;   // bytes R, G, B, x
constexpr uint32_t CSP_BGR24 = 0x800;   // bytes R, G, B
constexpr uint32_t CSP_BGR15 = 0x1000;
constexpr uint32_t CSP_BGR16 = 0x2000;
constexpr uint32_t CSP_RGB32 = 0x4000;  // bytes B, G, R, x (32-bit DIB)
constexpr uint32_t CSP_RGB24 = 0x8000;  // bytes B, G, R (24-bit DIB)
constexpr uint32_t CSP_RGB15 = 0x10000; // words x1r5g5b5
constexpr uint32_t CSP_RGB16 = 0x20000; // words r5g6b5
constexpr uint32_t CSP_PAL8 = 0x40000;
constexpr uint32_t CSP_CLJR = 0x80000;
constexpr uint32_t CSP_NV12 = 0x100000;

constexpr uint32_t CSP_MASK_LAYOUT = 0x1FFFFF;

constexpr uint32_t CSP_FLAG_UVSWAP = 0x10000000;      // U plane lies before V
constexpr uint32_t CSP_FLAG_CONTIGUOUS = 0x20000000;  // one buffer: plane 0 and stride 0 only
constexpr uint32_t CSP_FLAG_INTERLACED = 0x40000000;  // two fields, line by line
constexpr uint32_t CSP_FLAG_FLIP = 0x80000000;        // stored bottom-up

constexpr uint32_t CSP_I420 = CSP_YV12 | CSP_FLAG_UVSWAP;  // 0x10000001

// Layout classes: a layout belongs when id AND mask is nonzero.
constexpr uint32_t CSP_CLASS_PLANAR = 0x1F;
constexpr uint32_t CSP_CLASS_BGR = 0x3D00;
constexpr uint32_t CSP_CLASS_RGB = 0x3C200;
constexpr uint32_t CSP_CLASS_ANY_RGB = 0x3FF00;
constexpr uint32_t CSP_CLASS_TABLE = 0x3C3E1;
constexpr uint32_t CSP_CLASS_DIRECT = 0x3FCFF;

// Four ASCII characters read as a little-endian number.
constexpr uint32_t CspFourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}

struct CspInfo {
  uint32_t id;             // the layout bit
  const char* name;
  int32_t bytesPerPixel;   // of plane 0, for strides
  int32_t bitsPerPixel;    // nominal, whole frame
  int32_t planes;          // 1 to 3
  uint32_t shiftX[4];      // plane width = frame width >> shiftX
  uint32_t shiftY[4];
  uint32_t black[4];       // per plane; packed YUV: the 16-bit pattern of one pixel
  uint32_t fourcc;         // 0 for the RGB layouts
  uint32_t fourccAlt;      // key of GetCspInfoByFourcc
  const GUID* subtype;     // DirectShow media subtype, or null
};
static_assert(sizeof(CspInfo) == 80, "CspInfo layout");
static_assert(offsetof(CspInfo, shiftX) == 20 && offsetof(CspInfo, black) == 52 &&
                  offsetof(CspInfo, subtype) == 76,
              "CspInfo layout");

constexpr int CSP_INFO_COUNT = 21;
extern const CspInfo CspInfoTable[CSP_INFO_COUNT];  // row = bit number of the id
extern const CspInfo CspInfoI420;                   // id CSP_YV12, FOURCC "IYUV"

// The I420 descriptor when (csp AND 0x101FFFFF) is 0x10000001, else the row of the highest
// layout bit; null without a layout bit.
const CspInfo* GetCspInfo(uint32_t csp);
// "IYUV"/"I420": the I420 descriptor; else the first of rows 0..19 whose fourccAlt matches.
const CspInfo* GetCspInfoByFourcc(uint32_t fourcc);

// Maps a bitmap header to an id (*csp) and the stride of plane 0 (strides[1..3] = 0); returns
// the descriptor, or null for an unmapped format (then nothing is written).
const CspInfo* BitmapInfoToCsp(int32_t* csp, int32_t strides[4], const BITMAPINFOHEADER* header);
// A narrower mapping; with accepted non-empty the id is returned only when its descriptor is
// one of the listed pointers. 0 when unmapped or not accepted.
uint32_t FourccToCsp(const BITMAPINFOHEADER* header, const CspInfo* const* accepted = nullptr,
                     int acceptedCount = 0);

// The layout in wanted that csp's preference order ranks first, with csp's flag bits; 0 if none.
uint32_t CspBestMatch(uint32_t csp, uint32_t wanted);

// "name[,flipped][,interlaced][,adj][,VU]", cut to size and terminated; returns buffer.
char* GetCspName(uint32_t csp, char* buffer, size_t size);

inline uint32_t CspIsBgr(uint32_t csp) { return csp & CSP_CLASS_BGR; }
inline uint32_t CspIsRgb(uint32_t csp) { return csp & CSP_CLASS_RGB; }
inline uint32_t CspIsPlanar(uint32_t csp) { return csp & CSP_CLASS_PLANAR; }
inline uint32_t CspIsDirect(uint32_t csp) { return csp & CSP_CLASS_DIRECT; }
inline uint32_t CspIsTable(uint32_t csp) { return csp & CSP_CLASS_TABLE; }

// Plane set-up of one frame side, applied in this order; each clears the flag it handles.
// A planar contiguous frame derives planes 1 and 2 (V follows Y, as in YV12).
void SetupCspPlanes(uint32_t* csp, const CspInfo* info, uint32_t height, uint8_t* planes[4],
                    int32_t strides[4]);
// A planar frame with U before V: exchanges planes and strides 1 and 2.
void SwapCspPlanes(uint32_t* csp, uint8_t* planes[4], int32_t strides[4]);
// A bottom-up frame: each plane points at its last row in memory and its stride is negated.
void FlipCspPlanes(uint32_t* csp, const CspInfo* info, uint8_t* planes[4], int32_t strides[4],
                   uint32_t height);
