/*
 * Checks the table of colour layouts and the functions that read it against expected values
 * written out by hand, so a change to the table has to be repeated here. The rows are compared
 * field by field first. The lookups and header mappings are then checked by pointer into that same
 * table, which makes the row order part of what is tested. The plane functions are run as a chain
 * in which each step works on the id, pointers and strides left by the one before. Class tests,
 * the choice of a best match and the text form of an id complete the set.
 */
#include "imagefilter/convert/CspInfo.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Taking a reference to char[5] accepts only literals of four characters plus the terminator, so a
// mistyped code of another length does not compile.
constexpr uint32_t F(const char (&s)[5]) { return CspFourcc(s[0], s[1], s[2], s[3]); }

// Compact expected form of one CspInfo. ExpectRow expands the shared chroma values to the four
// entries per plane that the real table stores.
struct Row {
  uint32_t id;
  const char* name;
  int bytes, bits, planes;
  uint32_t sx1, sy1;  // chroma shifts (planes 1 and 2 share them; 0 and 3 are always 0)
  uint32_t black0, blackUV;
  uint32_t fourcc, fourccAlt;
  uint32_t subtypeFirst;  // first field of the media subtype GUID, 0 for none
};

// Row i has the id 1 << i, so row 20 is 0x100000. The explicit size rejects surplus rows at
// compile time, while a missing one would be zero-filled and fail its comparison.
const Row kRows[CSP_INFO_COUNT] = {
    {0x1, "YV12", 1, 12, 3, 1, 1, 0, 128, F("YV12"), F("YV12"), F("YV12")},
    {0x2, "422P", 1, 18, 3, 1, 0, 0, 128, F("422P"), F("422P"), 0},
    {0x4, "444P", 1, 24, 3, 0, 0, 0, 128, F("444P"), F("444P"), 0},
    {0x8, "411P", 1, 17, 3, 2, 0, 0, 128, F("411P"), F("411P"), 0},
    {0x10, "410P", 1, 10, 3, 2, 2, 0, 128, F("410P"), F("410P"), 0},
    {0x20, "YUY2", 2, 16, 1, 0, 0, 0x8000, 0, F("YUY2"), F("YUY2"), F("YUY2")},
    {0x40, "UYVY", 2, 16, 1, 0, 0, 0x80, 0, F("UYVY"), F("UYVY"), F("UYVY")},
    {0x80, "YVYU", 2, 16, 1, 0, 0, 0x8000, 0, F("YVYU"), F("YVYU"), F("YVYU")},
    {0x100, "ABGR", 4, 32, 1, 0, 0, 0, 0, 0, 0, 0xE436EB7E},
    {0x200, "RGBA", 4, 32, 1, 0, 0, 0, 0, 0, 0, 0xE436EB7E},
    {0x400, "BGR32", 4, 32, 1, 0, 0, 0, 0, 0, 0, 0xE436EB7E},
    {0x800, "BGR24", 3, 24, 1, 0, 0, 0, 0, 0, 0, 0xE436EB7D},
    {0x1000, "BGR15", 2, 16, 1, 0, 0, 0, 0, 0, 0, 0xE436EB7C},
    {0x2000, "BGR16", 2, 16, 1, 0, 0, 0, 0, 0, 0, 0xE436EB7B},
    {0x4000, "RGB32", 4, 32, 1, 0, 0, 0, 0, 0, F("RGB3"), 0xE436EB7E},
    {0x8000, "RGB24", 3, 24, 1, 0, 0, 0, 0, 0, F("RGB2"), 0xE436EB7D},
    {0x10000, "RGB15", 2, 16, 1, 0, 0, 0, 0, 0, F("RGB5"), 0xE436EB7C},
    {0x20000, "RGB16", 2, 16, 1, 0, 0, 0, 0, 0, F("RGB6"), 0xE436EB7B},
    {0x40000, "pal8", 1, 8, 1, 0, 0, 0, 0, 0, 0, 0xE436EB7A},
    {0x80000, "cljr", 1, 16, 1, 0, 0, 0, 0, F("CLJR"), F("CLJR"), F("CLJR")},
    {0x100000, "NV12", 1, 12, 2, 0, 1, 0, 128, F("NV12"), F("NV12"), F("NV12")},
};

void ExpectRow(const Row& e, const CspInfo& got) {
  SCOPED_TRACE(e.name);
  EXPECT_EQ(e.id, got.id);
  EXPECT_STREQ(e.name, got.name);
  EXPECT_EQ(e.bytes, got.bytesPerPixel);
  EXPECT_EQ(e.bits, got.bitsPerPixel);
  EXPECT_EQ(e.planes, got.planes);
  // Planes 1 and 2 get the same chroma shift and black value; planes 0 and 3 never have a shift.
  // For YV12 the shifts become {0, 1, 1, 0} and black becomes {0, 128, 128, 0}.
  const uint32_t sx[4] = {0, e.sx1, e.sx1, 0}, sy[4] = {0, e.sy1, e.sy1, 0};
  const uint32_t black[4] = {e.black0, e.blackUV, e.blackUV, 0};
  for (int i = 0; i < 4; ++i) {
    // NV12's one chroma plane subsamples only vertically in the stored table.
    EXPECT_EQ(sx[i], got.shiftX[i]) << i;
    EXPECT_EQ(sy[i], got.shiftY[i]) << i;
    EXPECT_EQ(black[i], got.black[i]) << i;
  }
  EXPECT_EQ(e.fourcc, got.fourcc);
  EXPECT_EQ(e.fourccAlt, got.fourccAlt);
  // Layouts without a media subtype must hold a null pointer. Returning here keeps the code below
  // from reading through it.
  if (!e.subtypeFirst) {
    EXPECT_EQ(nullptr, got.subtype);
    return;
  }
  ASSERT_NE(nullptr, got.subtype);
  EXPECT_EQ(e.subtypeFirst, got.subtype->Data1);
  // The top byte tells the two GUID families apart. The RGB subtypes start with 0xE4, while a
  // FOURCC is made of ASCII characters, which stay below 0x80. Within a family only the first
  // field varies, so the rest can be compared with constants.
  if (e.subtypeFirst >> 24 == 0xE4) {
    const GUID rgb = {e.subtypeFirst, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    EXPECT_EQ(0, memcmp(&rgb, got.subtype, sizeof rgb));
  } else {
    const GUID fcc = {e.subtypeFirst, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
    EXPECT_EQ(0, memcmp(&fcc, got.subtype, sizeof fcc));
  }
}

TEST(CspInfoTable, EveryRowAndTheI420Descriptor) {
  for (int i = 0; i < CSP_INFO_COUNT; ++i) ExpectRow(kRows[i], CspInfoTable[i]);
  // The I420 descriptor keeps the id and name of YV12 and differs only in its codes and subtype,
  // all of which are IYUV.
  ExpectRow({0x1, "YV12", 1, 12, 3, 1, 1, 0, 128, F("IYUV"), F("IYUV"), F("IYUV")}, CspInfoI420);
}

// Flag 0x10000000 on YV12 selects the I420 descriptor, while 0x20000000 alone stays with table row
// 0. With several layout bits set the highest decides: 0x21 gives row 5, and the swap flag then
// changes nothing. An id with flags but no layout gives null.
TEST(CspInfoLookup, ById) {
  struct {
    uint32_t csp;
    const CspInfo* info;
  } cases[] = {
      {0x30000001, &CspInfoI420},        {0x10000001, &CspInfoI420},
      {0x90000001, &CspInfoI420},        {0x20000001, &CspInfoTable[0]},
      {0x1, &CspInfoTable[0]},           {0x21, &CspInfoTable[5]},  // highest bit wins
      {0x10000021, &CspInfoTable[5]},    {0x80004000, &CspInfoTable[14]},
      {0x100000, &CspInfoTable[20]},     {0x140000, &CspInfoTable[20]},
      {0, nullptr},                      {0x200000, nullptr},
      {0xF0000000, nullptr},             {0x0FE00000, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(c.info, GetCspInfo(c.csp)) << std::hex << c.csp;
}

// RGB3 is found through the alternate code, as its row has no main one. The comparison is
// case-sensitive, so "yuy2" finds nothing. NV12 gives null although its table row carries that
// code, so a caller cannot rely on this lookup for every row.
TEST(CspInfoLookup, ByFourcc) {
  struct {
    uint32_t fourcc;
    const CspInfo* info;
  } cases[] = {
      {F("RGB3"), &CspInfoTable[14]}, {0, &CspInfoTable[8]},  // first row with no FOURCC
      {F("I420"), &CspInfoI420},      {F("IYUV"), &CspInfoI420},
      {F("YV12"), &CspInfoTable[0]},  {F("CLJR"), &CspInfoTable[19]},
      {F("RGB6"), &CspInfoTable[17]}, {F("NV12"), nullptr},
      {F("NV21"), nullptr},           {F("yuy2"), nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(c.info, GetCspInfoByFourcc(c.fourcc)) << std::hex << c.fourcc;
}

// Fields not set here stay zero, and the positive default height describes a bottom-up bitmap in
// the Windows convention.
BITMAPINFOHEADER Header(uint32_t compression, int bits, int width, int height = 4) {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = WORD(bits);
  h.biCompression = compression;
  return h;
}

// Expected mapping of one bitmap header. The stride is in bytes and belongs to plane 0.
struct MapCase {
  uint32_t compression;
  int bits, width;
  uint32_t csp;  // 0: not mapped
  int32_t stride;
};

// RGB rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes and become 12, and 1366 pixels
// take 4098 and become 4100. YUV rows are not padded, so YUY2 at width 3 stays at 6. The RGB ids
// also carry the flip flag 0x80000000.
const MapCase kBitmapCases[] = {
    {BI_RGB, 32, 3, 0x80004000, 12},      {BI_RGB, 24, 3, 0x80008000, 12},
    {BI_RGB, 16, 3, 0x80020000, 8},       {BI_RGB, 15, 3, 0x80010000, 8},
    {BI_BITFIELDS, 16, 3, 0x80020000, 8}, {BI_BITFIELDS, 32, 5, 0x80004000, 20},
    {F("RGB6"), 16, 3, 0x80020000, 8},    {F("RGB5"), 16, 3, 0x80010000, 8},
    {F("YUY2"), 16, 3, CSP_YUY2, 6},      {F("YUYV"), 16, 3, CSP_YUY2, 6},
    {F("V422"), 16, 3, CSP_YUY2, 6},      {F("UYVY"), 16, 3, CSP_UYVY, 6},
    {F("HDYC"), 16, 3, CSP_UYVY, 6},      {F("YVYU"), 16, 3, CSP_YVYU, 6},
    {F("YV12"), 12, 3, 0x20000001, 3},    {F("I420"), 12, 3, 0x30000001, 3},
    {F("IYUV"), 12, 3, 0x30000001, 3},    {F("NV12"), 12, 3, CSP_NV12, 3},
    {BI_RGB, 24, 1366, 0x80008000, 4100}, {BI_RGB, 8, 3, 0, 0},
    {BI_RGB, 0, 3, 0, 0},                 {F("NV21"), 12, 3, 0, 0},
    {F("RGBA"), 32, 3, 0, 0},             {F("BGRA"), 32, 3, 0, 0},
    {BI_RGB, 32, 0x40000000, 0, 0},  // a row past 32 bits has no stride: refused
};

TEST(CspInfoBitmap, HeaderToIdAndStride) {
  for (const MapCase& c : kBitmapCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.compression << std::dec << " bits "
                                    << c.bits << " width " << c.width);
    BITMAPINFOHEADER h = Header(c.compression, c.bits, c.width);
    // The odd start values show whether a refused header leaves both outputs untouched, and
    // whether an accepted one writes all four strides.
    int32_t csp = 0x5A5A5A5A;
    int32_t strides[4] = {-7, -7, -7, -7};
    const CspInfo* info = BitmapInfoToCsp(&csp, strides, &h);
    if (!c.csp) {
      EXPECT_EQ(nullptr, info);
      EXPECT_EQ(0x5A5A5A5A, csp);
      for (int32_t s : strides) EXPECT_EQ(-7, s);
      continue;
    }
    EXPECT_EQ(GetCspInfo(c.csp), info);
    EXPECT_EQ(c.csp, uint32_t(csp));
    EXPECT_EQ(c.stride, strides[0]);
    // Chroma strides are returned as zero even for planar layouts. With a contiguous id,
    // SetupCspPlanes derives them later from stride 0.
    EXPECT_EQ(0, strides[1]);
    EXPECT_EQ(0, strides[2]);
    EXPECT_EQ(0, strides[3]);
  }
}

// FourccToCsp accepts less than BitmapInfoToCsp: BI_BITFIELDS, RGB5, RGB6, HDYC and NV12 give 0
// here although the other function maps them. Code that swaps one for the other changes which
// formats are taken.
TEST(CspInfoBitmap, NarrowMappingAndAcceptedList) {
  struct {
    uint32_t compression;
    int bits;
    uint32_t csp;
  } cases[] = {
      {BI_RGB, 15, 0x80010000}, {BI_RGB, 16, 0x80020000}, {BI_RGB, 24, 0x80008000},
      {BI_RGB, 32, 0x80004000}, {BI_RGB, 8, 0},           {F("I420"), 12, 0x30000001},
      {F("IYUV"), 12, 0x30000001}, {F("YV12"), 12, 0x20000001}, {F("YUY2"), 16, CSP_YUY2},
      {F("V422"), 16, CSP_YUY2}, {F("YUYV"), 16, CSP_YUY2}, {F("YVYU"), 16, CSP_YVYU},
      {F("UYVY"), 16, CSP_UYVY}, {BI_BITFIELDS, 16, 0},  {F("RGB5"), 16, 0},
      {F("RGB6"), 16, 0},        {F("HDYC"), 16, 0},      {F("NV12"), 12, 0},
  };
  for (const auto& c : cases) {
    BITMAPINFOHEADER h = Header(c.compression, c.bits, 8);
    EXPECT_EQ(c.csp, FourccToCsp(&h)) << std::hex << c.compression << " " << c.bits;
  }

  BITMAPINFOHEADER i420 = Header(F("I420"), 12, 8), yuy2 = Header(F("YUY2"), 16, 8);
  // With a list, a header is accepted only if its descriptor is in it; otherwise the result is 0,
  // as for an unknown format.
  const CspInfo* yv12Only[] = {&CspInfoTable[0]};
  const CspInfo* withI420[] = {&CspInfoTable[5], &CspInfoI420};
  // Pointer identity: the YV12 row does not stand for I420.
  EXPECT_EQ(0u, FourccToCsp(&i420, yv12Only, 1));
  EXPECT_EQ(0x30000001u, FourccToCsp(&i420, withI420, 2));
  EXPECT_EQ(uint32_t(CSP_YUY2), FourccToCsp(&yuy2, withI420, 2));
  EXPECT_EQ(0u, FourccToCsp(&yuy2, yv12Only, 1));
}

// For a 4 x 4 YV12 frame the Y plane takes 16 bytes, V follows at 16 and U at 20. Flipping moves
// each pointer to its last row and negates the stride: Y goes to 3 * 4 = 12, U to 20 + 2 = 22 and
// V to 16 + 2 = 18. Planar ids lose the flags that were carried out, while packed ids lose only
// the flip.
TEST(CspPlanes, ContiguousSwapAndFlip) {
  uint8_t buf[256];
  uint8_t* const p = buf + 64;
  struct Case {
    const char* what;
    uint32_t csp;
    int32_t stride0;
    uint32_t height;
    ptrdiff_t off[3];  // resulting plane offsets from p (Y, U, V)
    int32_t strides[3];
    uint32_t cspAfter;
  } cases[] = {
      {"I420 4x4", 0x30000001, 4, 4, {0, 16, 20}, {4, 2, 2}, CSP_YV12},
      {"YV12 4x4", 0x20000001, 4, 4, {0, 20, 16}, {4, 2, 2}, CSP_YV12},
      {"flipped YV12 4x4", CSP_YV12 | CSP_FLAG_CONTIGUOUS | CSP_FLAG_FLIP, 4, 4, {12, 22, 18},
       {-4, -2, -2}, CSP_YV12},
      {"interlaced I420 kept", 0x70000001, 4, 4, {0, 16, 20}, {4, 2, 2},
       CSP_YV12 | CSP_FLAG_INTERLACED},
      {"flipped RGB24 h10", CSP_RGB24 | CSP_FLAG_FLIP, 12, 10, {108, 0, 0}, {-12, 0, 0},
       CSP_RGB24},
      {"packed keeps its other flags", CSP_YUY2 | CSP_FLAG_CONTIGUOUS | CSP_FLAG_UVSWAP, 8, 4,
       {0, 0, 0}, {8, 0, 0}, CSP_YUY2 | CSP_FLAG_CONTIGUOUS | CSP_FLAG_UVSWAP},
      {"422P contiguous", CSP_422P | CSP_FLAG_CONTIGUOUS, 8, 4, {0, 48, 32}, {8, 4, 4}, CSP_422P},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t csp = c.csp;
    uint8_t* planes[4] = {p, c.csp & CSP_CLASS_PLANAR ? nullptr : p, nullptr, nullptr};
    int32_t strides[4] = {c.stride0, 0, 0, 0};
    const CspInfo* info = GetCspInfo(csp);
    // The order matters. The chroma pointers and strides must exist before they can be exchanged,
    // and the flip needs each plane's final stride to find its last row.
    SetupCspPlanes(&csp, info, c.height, planes, strides);
    SwapCspPlanes(&csp, planes, strides);
    FlipCspPlanes(&csp, info, planes, strides, c.height);
    EXPECT_EQ(c.cspAfter, csp);
    // Entries past the layout's own plane count are not compared. Packed layouts start with plane
    // 1 equal to p, and nothing is claimed about it afterwards.
    for (int i = 0; i < info->planes; ++i) {
      EXPECT_EQ(c.off[i], planes[i] - p) << "plane " << i;
      EXPECT_EQ(c.strides[i], strides[i]) << "plane " << i;
    }
  }
}

TEST(CspClasses, MasksAndPredicates) {
  EXPECT_TRUE(CspIsPlanar(CSP_410P));
  // NV12 keeps its chroma in a second plane, yet it is outside the planar class, so code that
  // branches on this predicate must handle it apart.
  EXPECT_FALSE(CspIsPlanar(CSP_NV12));
  EXPECT_TRUE(CspIsBgr(CSP_ABGR));
  EXPECT_FALSE(CspIsBgr(CSP_RGBA));
  EXPECT_TRUE(CspIsRgb(CSP_RGBA));
  EXPECT_TRUE(CspIsTable(CSP_YVYU));
  EXPECT_FALSE(CspIsTable(CSP_BGR24));
  // One call covers five ids, provided the predicate reports true when any bit falls in its class.
  EXPECT_FALSE(CspIsDirect(CSP_PAL8 | CSP_CLJR | CSP_NV12 | CSP_ABGR | CSP_RGBA));
  EXPECT_TRUE(CspIsDirect(CSP_BGR32));
}

// If the wanted set contains the layout itself, that wins; otherwise a fixed order per source
// layout decides. RGB16 offered RGB24 and RGB32 takes RGB32. The source's flags are kept in the
// answer, so flipped RGB24 becomes 0x80000001, flipped YV12. Zero means that nothing in the wanted
// set can be used.
TEST(CspBestMatchTest, PreferenceOrders) {
  struct {
    uint32_t csp, wanted, result;
  } cases[] = {
      {CSP_RGB24 | CSP_FLAG_FLIP, CSP_YV12 | CSP_YUY2, 0x80000001},
      {CSP_NV12, CSP_YV12, 0},
      {CSP_CLJR, CSP_YUY2, 0},
      {CSP_CLJR, CSP_YV12 | CSP_YUY2, CSP_YV12},
      {CSP_YV12 | CSP_FLAG_INTERLACED, CSP_YV12 | CSP_RGB32, CSP_YV12 | CSP_FLAG_INTERLACED},
      {CSP_YV12, CSP_RGB24 | CSP_BGR24 | CSP_UYVY, CSP_UYVY},
      {CSP_YUY2, CSP_YVYU | CSP_UYVY, CSP_UYVY},
      {CSP_YVYU, CSP_UYVY | CSP_YV12, CSP_UYVY},
      {CSP_RGB16, CSP_RGB24 | CSP_RGB32, CSP_RGB32},
      {CSP_BGR16, CSP_RGB15 | CSP_BGR15, CSP_BGR15},
      {CSP_RGB15 | CSP_FLAG_FLIP, CSP_RGB16 | CSP_ABGR, CSP_RGB16 | CSP_FLAG_FLIP},
      {CSP_PAL8, CSP_BGR32 | CSP_RGB24, CSP_BGR32},
      {CSP_PAL8, CSP_YVYU, CSP_YVYU},
      {CSP_ABGR, CSP_410P | CSP_YVYU, CSP_410P},
      {CSP_YUY2 | CSP_UYVY, CSP_YV12, 0},  // several layout bits have no order
      {CSP_RGB32, CSP_PAL8 | CSP_NV12, 0},
      {CSP_RGB32 | 0x01E00000, CSP_RGB32, CSP_RGB32 | 0x01E00000},  // bits 21..31 ride along
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.result, CspBestMatch(c.csp, c.wanted)) << std::hex << c.csp << " " << c.wanted;
}

// The layout name comes first, then the flags in a fixed order. I420 therefore prints as YV12 with
// its two flags, and an id without a layout prints as "unknown".
TEST(CspName, TextFormAndCutting) {
  struct {
    uint32_t csp;
    const char* text;
  } cases[] = {
      {0x30000001, "YV12,adj,VU"},
      {0x80004000, "RGB32,flipped"},
      {0xC0000000, "unknown,flipped,interlaced"},
      {0x20, "YUY2"},
      {0xF0040000, "pal8,flipped,interlaced,adj,VU"},
  };
  char buf[64];
  for (const auto& c : cases) EXPECT_STREQ(c.text, GetCspName(c.csp, buf, sizeof buf));

  char small[8];
  memset(small, 'x', sizeof small);
  // A size of 6 leaves room for five characters and the terminator, so "RGB32,flipped" is cut to
  // "RGB32". The byte after that must keep its 'x'.
  EXPECT_EQ(small, GetCspName(0x80004000, small, 6));
  EXPECT_STREQ("RGB32", small);
  EXPECT_EQ('x', small[6]);
  EXPECT_STREQ("", GetCspName(0x80004000, small, 1));
  // With size 0 there is no room even for a terminator. The call must still return the buffer
  // pointer.
  EXPECT_EQ(small, GetCspName(0x80004000, small, 0));
}

}  // namespace
