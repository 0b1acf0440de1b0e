/*
 * Describes pixel layouts as constant data and translates ids, FOURCCs and bitmap headers into
 * those descriptors. The bit number of a layout is its row in both CspInfoTable and kOrders, and
 * LayoutRow turns an id into that row for GetCspInfo and CspBestMatch. I420 stands apart: it is
 * YV12 with the swap flag and has its own descriptor outside the table. The last three functions
 * turn a frame side into plain top-down planes; they run as set-up, swap, flip, because the later
 * steps work on the planes the earlier ones produced. Nothing here keeps mutable state.
 */
#include "imagefilter/convert/CspInfo.h"

#include <stdio.h>
#include <string.h>

namespace {

// The array parameter admits just four characters plus the terminator, so a code of another length
// does not compile. Being constexpr, the result can serve as a case label. FCC("YV12") is
// 0x32315659, with the first character in the lowest byte.
constexpr uint32_t FCC(const char (&s)[5]) { return CspFourcc(s[0], s[1], s[2], s[3]); }

// DirectShow media subtypes: FOURCC ones are {fourcc-0000-0010-8000-00AA00389B71}, the RGB ones
// {E436EB7A..E436EB7E-524F-11CE-9F53-0020AF0BA770}.
constexpr GUID FourccSubtype(uint32_t fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr GUID RgbSubtype(uint32_t first) {
  return GUID{first, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}

const GUID kSubtypeYV12 = FourccSubtype(FCC("YV12"));
const GUID kSubtypeIYUV = FourccSubtype(FCC("IYUV"));
const GUID kSubtypeYUY2 = FourccSubtype(FCC("YUY2"));
const GUID kSubtypeUYVY = FourccSubtype(FCC("UYVY"));
const GUID kSubtypeYVYU = FourccSubtype(FCC("YVYU"));
const GUID kSubtypeCLJR = FourccSubtype(FCC("CLJR"));
const GUID kSubtypeNV12 = FourccSubtype(FCC("NV12"));
const GUID kSubtypeRGB8 = RgbSubtype(0xE436EB7A);
const GUID kSubtypeRGB565 = RgbSubtype(0xE436EB7B);
const GUID kSubtypeRGB555 = RgbSubtype(0xE436EB7C);
const GUID kSubtypeRGB24 = RgbSubtype(0xE436EB7D);
// The table stores the addresses of these objects. One subtype can belong to several rows: ABGR,
// RGBA, BGR32 and RGB32 share this one, so a subtype does not identify a layout.
const GUID kSubtypeRGB32 = RgbSubtype(0xE436EB7E);

}  // namespace

// Expands to the shiftX, shiftY and black members of a row. Plane 0 keeps full size, and black is
// luma 0 with neutral chroma 128. PLANAR_YUV(1, 1) makes the chroma of a 720 x 480 frame 360 x
// 240; PLANAR_YUV(2, 0) makes it 180 x 480.
#define PLANAR_YUV(sx, sy) {0, sx, sx, 0}, {0, sy, sy, 0}, {0, 128, 128, 0}
// The black pattern is a little-endian word. 0x8000 is stored as bytes 00 80, luma then chroma, as
// YUY2 and YVYU need; 0x80 is stored as 80 00 for UYVY, where chroma comes first.
#define PACKED(black) {0, 0, 0, 0}, {0, 0, 0, 0}, {black, 0, 0, 0}

// Row order must follow the bit numbers of the ids, since GetCspInfo indexes by bit and does not
// compare the id member. A new layout needs a row here, an entry in kOrders and a place in
// CSP_MASK_LAYOUT.
const CspInfo CspInfoTable[CSP_INFO_COUNT] = {
    {CSP_YV12, "YV12", 1, 12, 3, PLANAR_YUV(1, 1), FCC("YV12"), FCC("YV12"), &kSubtypeYV12},
    {CSP_422P, "422P", 1, 18, 3, PLANAR_YUV(1, 0), FCC("422P"), FCC("422P"), nullptr},
    {CSP_444P, "444P", 1, 24, 3, PLANAR_YUV(0, 0), FCC("444P"), FCC("444P"), nullptr},
    {CSP_411P, "411P", 1, 17, 3, PLANAR_YUV(2, 0), FCC("411P"), FCC("411P"), nullptr},
    {CSP_410P, "410P", 1, 10, 3, PLANAR_YUV(2, 2), FCC("410P"), FCC("410P"), nullptr},
    {CSP_YUY2, "YUY2", 2, 16, 1, PACKED(0x8000), FCC("YUY2"), FCC("YUY2"), &kSubtypeYUY2},
    {CSP_UYVY, "UYVY", 2, 16, 1, PACKED(0x80), FCC("UYVY"), FCC("UYVY"), &kSubtypeUYVY},
    {CSP_YVYU, "YVYU", 2, 16, 1, PACKED(0x8000), FCC("YVYU"), FCC("YVYU"), &kSubtypeYVYU},
    {CSP_ABGR, "ABGR", 4, 32, 1, PACKED(0), 0, 0, &kSubtypeRGB32},
    {CSP_RGBA, "RGBA", 4, 32, 1, PACKED(0), 0, 0, &kSubtypeRGB32},
    {CSP_BGR32, "BGR32", 4, 32, 1, PACKED(0), 0, 0, &kSubtypeRGB32},
    {CSP_BGR24, "BGR24", 3, 24, 1, PACKED(0), 0, 0, &kSubtypeRGB24},
    {CSP_BGR15, "BGR15", 2, 16, 1, PACKED(0), 0, 0, &kSubtypeRGB555},
    {CSP_BGR16, "BGR16", 2, 16, 1, PACKED(0), 0, 0, &kSubtypeRGB565},
    {CSP_RGB32, "RGB32", 4, 32, 1, PACKED(0), 0, FCC("RGB3"), &kSubtypeRGB32},
    {CSP_RGB24, "RGB24", 3, 24, 1, PACKED(0), 0, FCC("RGB2"), &kSubtypeRGB24},
    {CSP_RGB15, "RGB15", 2, 16, 1, PACKED(0), 0, FCC("RGB5"), &kSubtypeRGB555},
    {CSP_RGB16, "RGB16", 2, 16, 1, PACKED(0), 0, FCC("RGB6"), &kSubtypeRGB565},
    {CSP_PAL8, "pal8", 1, 8, 1, PACKED(0), 0, 0, &kSubtypeRGB8},
    {CSP_CLJR, "cljr", 1, 16, 1, PACKED(0), FCC("CLJR"), FCC("CLJR"), &kSubtypeCLJR},
    {CSP_NV12, "NV12", 1, 12, 2, {0, 0, 0, 0}, {0, 1, 1, 0}, {0, 128, 128, 0}, FCC("NV12"),
     FCC("NV12"), &kSubtypeNV12},
};

// Differs from the YV12 row just in its FOURCCs and subtype. Its id is CSP_YV12 too, so the U/V
// order has to be read from the swap flag of the frame's id, not from this descriptor.
const CspInfo CspInfoI420 = {
    CSP_YV12, "YV12", 1, 12, 3, PLANAR_YUV(1, 1), FCC("IYUV"), FCC("IYUV"), &kSubtypeIYUV};

#undef PLANAR_YUV
#undef PACKED

namespace {

// The mask keeps the layout bits and the swap flag, so an interlaced, contiguous or flipped I420
// still matches, while an id with a further layout bit does not.
inline bool IsI420(uint32_t csp) { return (csp & 0x101FFFFF) == CSP_I420; }

// Row of the highest layout bit, or -1.
int LayoutRow(uint32_t csp) {
  // Counts shifts until no bit is left: 0x20 takes six and gives row 5, YUY2, and 0x21 gives row 5
  // as well. The mask ends at bit 20, the last row, so the range test below matters once the mask
  // outgrows the table.
  uint32_t bits = csp & CSP_MASK_LAYOUT;
  if (!bits) return -1;
  int row = -1;
  for (; bits; bits >>= 1) ++row;
  return row < CSP_INFO_COUNT ? row : -1;
}

}  // namespace

const CspInfo* GetCspInfo(uint32_t csp) {
  // This test has to come first, because LayoutRow ignores the swap flag and would return the YV12
  // row.
  if (IsI420(csp)) return &CspInfoI420;
  int row = LayoutRow(csp);
  return row < 0 ? nullptr : &CspInfoTable[row];
}

const CspInfo* GetCspInfoByFourcc(uint32_t fourcc) {
  // No table row carries either of these codes, so they are matched by hand.
  if (fourcc == FCC("IYUV") || fourcc == FCC("I420")) return &CspInfoI420;
  for (int row = 0; row < 20; ++row)  // the NV12 row is not searched
    if (CspInfoTable[row].fourccAlt == fourcc) return &CspInfoTable[row];
  return nullptr;
}

namespace {

// These bitmap rows are taken as stored bottom-up, hence the flip flag. Other bit counts, 8
// included, give 0, which both callers treat as unmapped.
uint32_t RgbByBitCount(int bits) {
  switch (bits) {
    case 15: return CSP_RGB15 | CSP_FLAG_FLIP;
    case 16: return CSP_RGB16 | CSP_FLAG_FLIP;
    case 24: return CSP_RGB24 | CSP_FLAG_FLIP;
    case 32: return CSP_RGB32 | CSP_FLAG_FLIP;
  }
  return 0;
}

}  // namespace

// Fills the outputs after the last check, so a failure leaves them untouched. A flipped id has its
// top bit set and so becomes negative in *csp: RGB32 with the flip flag is 0x80004000.
const CspInfo* BitmapInfoToCsp(int32_t* csp, int32_t strides[4], const BITMAPINFOHEADER* header) {
  if (!csp || !strides || !header) return nullptr;
  uint32_t id = 0;
  switch (header->biCompression) {
    case BI_RGB:
    case BI_BITFIELDS: id = RgbByBitCount(header->biBitCount); break;
    case FCC("RGB5"): id = CSP_RGB15 | CSP_FLAG_FLIP; break;
    case FCC("RGB6"): id = CSP_RGB16 | CSP_FLAG_FLIP; break;
    case FCC("YUY2"):
    case FCC("YUYV"):
    case FCC("V422"): id = CSP_YUY2; break;
    case FCC("UYVY"):
    case FCC("HDYC"): id = CSP_UYVY; break;
    case FCC("YVYU"): id = CSP_YVYU; break;
    case FCC("YV12"): id = CSP_YV12 | CSP_FLAG_CONTIGUOUS; break;
    case FCC("I420"):
    case FCC("IYUV"): id = CSP_I420 | CSP_FLAG_CONTIGUOUS; break;
    case FCC("NV12"): id = CSP_NV12; break;
  }
  const CspInfo* info = id ? GetCspInfo(id) : nullptr;
  if (!info) return nullptr;
  // The product is formed in 64 bits so that a huge biWidth reaches the range test below instead
  // of overflowing.
  long long stride = (long long)info->bytesPerPixel * header->biWidth;
  // RGB rows are padded to a multiple of 4 bytes: 5 pixels of RGB24 take 15 bytes and give a
  // stride of 16. YUV rows get no padding, so YV12 of width 5 has stride 5.
  if (id & CSP_CLASS_ANY_RGB) stride = (stride + 3) & ~3LL;
  // A width whose row does not fit a 32-bit stride has no usable mapping.
  if (stride > 0x7FFFFFFF || stride < -0x7FFFFFFF) return nullptr;
  *csp = int32_t(id);
  strides[0] = int32_t(stride);
  strides[1] = strides[2] = strides[3] = 0;
  return info;
}

// Unlike BitmapInfoToCsp, this leaves BI_BITFIELDS, RGB5, RGB6, HDYC and NV12 unmapped. The filter
// compares addresses, so accepted must hold pointers to the descriptors themselves, not copies.
// I420 passes when &CspInfoI420 is listed; the YV12 row does not cover it.
uint32_t FourccToCsp(const BITMAPINFOHEADER* header, const CspInfo* const* accepted,
                     int acceptedCount) {
  if (!header) return 0;
  uint32_t id = 0;
  switch (header->biCompression) {
    case BI_RGB: id = RgbByBitCount(header->biBitCount); break;
    case FCC("I420"):
    case FCC("IYUV"): id = CSP_I420 | CSP_FLAG_CONTIGUOUS; break;
    case FCC("YV12"): id = CSP_YV12 | CSP_FLAG_CONTIGUOUS; break;
    case FCC("YUY2"):
    case FCC("V422"):
    case FCC("YUYV"): id = CSP_YUY2; break;
    case FCC("YVYU"): id = CSP_YVYU; break;
    case FCC("UYVY"): id = CSP_UYVY; break;
  }
  if (!id || !accepted || acceptedCount <= 0) return id;
  const CspInfo* info = GetCspInfo(id);
  for (int i = 0; i < acceptedCount; ++i)
    if (accepted[i] == info) return id;
  return 0;
}

// Preference order of each layout, best first, 0-terminated.
static const uint32_t kOrderYv12[] = {CSP_422P, CSP_444P, CSP_411P, CSP_410P, CSP_YUY2, CSP_UYVY,
                                      CSP_YVYU, CSP_ABGR, CSP_RGBA, CSP_BGR32, CSP_RGB32,
                                      CSP_BGR24, CSP_RGB24, CSP_BGR16, CSP_RGB16, CSP_BGR15,
                                      CSP_RGB15, 0};
// No list names its own layout, because CspBestMatch settles that case before it reads a list.
// PAL8, CLJR and NV12 are in none of them, so they can be returned just as a layout already shared
// with wanted.
static const uint32_t kOrder422p[] = {CSP_YV12, CSP_444P, CSP_411P, CSP_410P, CSP_YUY2, CSP_UYVY,
                                      CSP_YVYU, CSP_ABGR, CSP_RGBA, CSP_BGR32, CSP_RGB32,
                                      CSP_BGR24, CSP_RGB24, CSP_BGR16, CSP_RGB16, CSP_BGR15,
                                      CSP_RGB15, 0};
static const uint32_t kOrder444p[] = {CSP_YV12, CSP_422P, CSP_411P, CSP_410P, CSP_YUY2, CSP_UYVY,
                                      CSP_YVYU, CSP_ABGR, CSP_RGBA, CSP_BGR32, CSP_RGB32,
                                      CSP_BGR24, CSP_RGB24, CSP_BGR16, CSP_RGB16, CSP_BGR15,
                                      CSP_RGB15, 0};
static const uint32_t kOrder411p[] = {CSP_YV12, CSP_422P, CSP_444P, CSP_410P, CSP_YUY2, CSP_UYVY,
                                      CSP_YVYU, CSP_ABGR, CSP_RGBA, CSP_BGR32, CSP_RGB32,
                                      CSP_BGR24, CSP_RGB24, CSP_BGR16, CSP_RGB16, CSP_BGR15,
                                      CSP_RGB15, 0};
static const uint32_t kOrder410p[] = {CSP_YV12, CSP_422P, CSP_444P, CSP_411P, CSP_YUY2, CSP_UYVY,
                                      CSP_YVYU, CSP_ABGR, CSP_RGBA, CSP_BGR32, CSP_RGB32,
                                      CSP_BGR24, CSP_RGB24, CSP_BGR16, CSP_RGB16, CSP_BGR15,
                                      CSP_RGB15, 0};
// Packed YUV sources try the other packed byte orders first, then the planar layouts, then RGB.
static const uint32_t kOrderYuy2[] = {CSP_UYVY, CSP_YVYU, CSP_YV12, CSP_422P, CSP_444P, CSP_411P,
                                      CSP_410P, CSP_ABGR, CSP_RGBA, CSP_BGR32, CSP_RGB32,
                                      CSP_BGR24, CSP_RGB24, CSP_BGR16, CSP_RGB16, CSP_BGR15,
                                      CSP_RGB15, 0};
static const uint32_t kOrderUyvy[] = {CSP_YUY2, CSP_YVYU, CSP_YV12, CSP_422P, CSP_444P, CSP_411P,
                                      CSP_410P, CSP_ABGR, CSP_RGBA, CSP_BGR32, CSP_RGB32,
                                      CSP_BGR24, CSP_RGB24, CSP_BGR16, CSP_RGB16, CSP_BGR15,
                                      CSP_RGB15, 0};
static const uint32_t kOrderYvyu[] = {CSP_YUY2, CSP_UYVY, CSP_YV12, CSP_422P, CSP_444P, CSP_411P,
                                      CSP_410P, CSP_ABGR, CSP_RGBA, CSP_BGR32, CSP_RGB32,
                                      CSP_BGR24, CSP_RGB24, CSP_BGR16, CSP_RGB16, CSP_BGR15,
                                      CSP_RGB15, 0};
// Puts the YUV layouts after the RGB ones for an RGB source. It already contains the terminating
// 0, so it must be the last item of a list.
#define YUV_ORDER_TAIL CSP_YV12, CSP_422P, CSP_444P, CSP_411P, CSP_410P, CSP_YUY2, CSP_UYVY, CSP_YVYU, 0
// Sources with 8 bits per channel rank the 32-bit and 24-bit layouts ahead of the 15-bit and
// 16-bit ones, which hold less colour.
static const uint32_t kOrderAbgr[] = {CSP_RGBA, CSP_BGR32, CSP_RGB32, CSP_BGR24, CSP_RGB24,
                                      CSP_BGR16, CSP_RGB16, CSP_BGR15, CSP_RGB15, YUV_ORDER_TAIL};
static const uint32_t kOrderRgba[] = {CSP_ABGR, CSP_BGR32, CSP_RGB32, CSP_BGR24, CSP_RGB24,
                                      CSP_BGR16, CSP_RGB16, CSP_BGR15, CSP_RGB15, YUV_ORDER_TAIL};
static const uint32_t kOrderBgr32[] = {CSP_ABGR, CSP_RGBA, CSP_RGB32, CSP_BGR24, CSP_RGB24,
                                       CSP_BGR16, CSP_RGB16, CSP_BGR15, CSP_RGB15, YUV_ORDER_TAIL};
static const uint32_t kOrderBgr24[] = {CSP_RGB24, CSP_BGR32, CSP_ABGR, CSP_RGBA, CSP_RGB32,
                                       CSP_BGR16, CSP_RGB16, CSP_BGR15, CSP_RGB15, YUV_ORDER_TAIL};
static const uint32_t kOrderBgr15[] = {CSP_BGR32, CSP_ABGR, CSP_RGBA, CSP_BGR24, CSP_BGR16,
                                       CSP_RGB32, CSP_RGB24, CSP_RGB15, CSP_RGB16, YUV_ORDER_TAIL};
static const uint32_t kOrderBgr16[] = {CSP_BGR32, CSP_BGR24, CSP_BGR15, CSP_ABGR, CSP_RGBA,
                                       CSP_RGB32, CSP_RGB24, CSP_RGB15, CSP_RGB16, YUV_ORDER_TAIL};
static const uint32_t kOrderRgb32[] = {CSP_ABGR, CSP_RGBA, CSP_BGR32, CSP_BGR24, CSP_RGB24,
                                       CSP_BGR15, CSP_BGR16, CSP_RGB15, CSP_RGB16, YUV_ORDER_TAIL};
static const uint32_t kOrderRgb24[] = {CSP_BGR24, CSP_ABGR, CSP_RGBA, CSP_BGR32, CSP_RGB32,
                                       CSP_BGR15, CSP_BGR16, CSP_RGB15, CSP_RGB16, YUV_ORDER_TAIL};
static const uint32_t kOrderRgb15[] = {CSP_BGR15, CSP_RGB32, CSP_RGB24, CSP_RGB16, CSP_ABGR,
                                       CSP_RGBA, CSP_BGR32, CSP_BGR24, CSP_BGR16, YUV_ORDER_TAIL};
static const uint32_t kOrderRgb16[] = {CSP_RGB15, CSP_RGB32, CSP_RGB24, CSP_ABGR, CSP_RGBA,
                                       CSP_BGR32, CSP_BGR24, CSP_BGR15, CSP_BGR16, YUV_ORDER_TAIL};
// The RGB entries are the eight layouts for which PaletteRowFor has a kernel; ABGR and RGBA are
// absent from both.
static const uint32_t kOrderPal8[] = {CSP_RGB32, CSP_BGR32, CSP_RGB24, CSP_BGR24, CSP_RGB15,
                                      CSP_BGR15, CSP_RGB16, CSP_BGR16, YUV_ORDER_TAIL};
// YV12 is the one layout that SelectMode converts CLJR to directly.
static const uint32_t kOrderCljr[] = {CSP_YV12, 0};
#undef YUV_ORDER_TAIL

// Indexed by layout row; NV12 has no order.
static const uint32_t* const kOrders[CSP_INFO_COUNT] = {
    kOrderYv12,  kOrder422p,  kOrder444p,  kOrder411p,  kOrder410p, kOrderYuy2,  kOrderUyvy,
    kOrderYvyu,  kOrderAbgr,  kOrderRgba,  kOrderBgr32, kOrderBgr24, kOrderBgr15, kOrderBgr16,
    kOrderRgb32, kOrderRgb24, kOrderRgb15, kOrderRgb16, kOrderPal8, kOrderCljr,  nullptr};

// A layout present in both arguments wins outright; otherwise the source's list decides. Example:
// RGB24 with the flip flag against YUY2 | RGB32 passes over BGR24, ABGR, RGBA and BGR32 and
// returns RGB32 with the flip flag. Flag bits in wanted have no effect.
uint32_t CspBestMatch(uint32_t csp, uint32_t wanted) {
  uint32_t flags = csp & ~CSP_MASK_LAYOUT;
  uint32_t common = csp & wanted & CSP_MASK_LAYOUT;
  if (common) return common | flags;
  uint32_t layout = csp & CSP_MASK_LAYOUT;
  if (!layout || (layout & (layout - 1))) return 0;  // none, or several layout bits
  // One layout bit is set at this point, so LayoutRow gives 0 to 20 and the index is valid.
  const uint32_t* order = kOrders[LayoutRow(layout)];
  if (!order) return 0;
  for (; *order; ++order)
    if (*order & wanted) return *order | flags;
  return 0;
}

char* GetCspName(uint32_t csp, char* buffer, size_t size) {
  // A size of 0 would make size - 1 wrap around at the terminator below.
  if (!buffer || size == 0) return buffer;
  const CspInfo* info = GetCspInfo(csp);
  const char* name = info ? info->name : "unknown";
  // I420 shows as YV12 plus the swap mark: with the contiguous flag it prints "YV12,adj,VU".
  snprintf(buffer, size, "%s%s%s%s%s", name, (csp & CSP_FLAG_FLIP) ? ",flipped" : "",
           (csp & CSP_FLAG_INTERLACED) ? ",interlaced" : "",
           (csp & CSP_FLAG_CONTIGUOUS) ? ",adj" : "", (csp & CSP_FLAG_UVSWAP) ? ",VU" : "");
  buffer[size - 1] = 0;
  return buffer;
}

// For YV12 at 720 x 480 with stride 720, plane 2 starts at 345600, both chroma strides are 360,
// and plane 1 starts 240 * 360 bytes later, at 432000. For I420 the two chroma pointers come out
// exchanged, which the swap step then corrects. This must precede the flip, since the offsets
// count from the first row in memory.
void SetupCspPlanes(uint32_t* csp, const CspInfo* info, uint32_t height, uint8_t* planes[4],
                    int32_t strides[4]) {
  if (!(*csp & CSP_CLASS_PLANAR) || !(*csp & CSP_FLAG_CONTIGUOUS) || !info) return;
  *csp &= ~CSP_FLAG_CONTIGUOUS;
  planes[2] = planes[0] + ptrdiff_t(height >> info->shiftY[0]) * strides[0];
  strides[1] = strides[0] >> info->shiftX[1];
  planes[1] = planes[2] + ptrdiff_t(height >> info->shiftY[1]) * strides[1];
  strides[2] = strides[0] >> info->shiftX[2];
}

// Needs planes 1 and 2 filled in, so a contiguous frame has to pass SetupCspPlanes first.
void SwapCspPlanes(uint32_t* csp, uint8_t* planes[4], int32_t strides[4]) {
  if (!(*csp & CSP_CLASS_PLANAR) || !(*csp & CSP_FLAG_UVSWAP)) return;
  *csp &= ~CSP_FLAG_UVSWAP;
  uint8_t* p = planes[1];
  planes[1] = planes[2];
  planes[2] = p;
  int32_t s = strides[1];
  strides[1] = strides[2];
  strides[2] = s;
}

// With 480 rows and stride 720, plane 0 moves by 479 * 720 = 344880 bytes and its stride becomes
// -720; a YV12 chroma plane of stride 360 moves by 239 * 360 = 86040. A null descriptor leaves the
// flag set, as the plane count and shifts are then unknown.
void FlipCspPlanes(uint32_t* csp, const CspInfo* info, uint8_t* planes[4], int32_t strides[4],
                   uint32_t height) {
  if (!(*csp & CSP_FLAG_FLIP) || !info) return;
  *csp &= ~CSP_FLAG_FLIP;
  for (int i = 0; i < info->planes && i < 4; ++i) {
    // The cast makes the arithmetic signed, so a stride that is already negative moves the pointer
    // backwards.
    planes[i] += (ptrdiff_t(height >> info->shiftY[i]) - 1) * strides[i];
    strides[i] = -strides[i];
  }
}
