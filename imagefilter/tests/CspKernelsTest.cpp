/*
 * Checks the colour conversion kernels at three levels: the table a flag word selects, the split
 * of a narrow row between a slot's kernel and its portable twin, and the two dispatchers that
 * choose a slot by layout and scan. Selection tests compare function addresses, split and dispatch
 * tests record the arguments a kernel receives, and the rest convert random frames and compare
 * bytes. The dispatchers read the process-wide CspKernels, so a test fills it with InitCspKernels
 * first, or clears it on purpose, and the fixture refills it afterwards. Two tests refill it from
 * a second thread while the first one reads it.
 */
#include <gtest/gtest.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "imagefilter/ImgCpu.h"
#include "imagefilter/convert/CspInfo.h"
#include "imagefilter/convert/CspKernels.h"
#include "imagefilter/convert/InputKernels.h"
#include "imagefilter/convert/LookupTables.h"
#include "imagefilter/convert/OutputKernels.h"
#include "imagefilter/convert/SimdKernels.h"
#include "imagefilter/tests/TestFrames.h"

using imgtest::GuardedPlane;
using imgtest::Rng;
using imgtest::Yv12Frame;

namespace {

// A pointer to member names a slot without naming a table, so one loop can compare the same slot
// in a local table and in CspKernels.
typedef CspPackedKernel CspKernelTable::*Slot;

struct SlotInfo {
  const char* name;
  Slot slot;
  CspPackedKernel portable;
};
// The macro builds the string, the member and the portable function from one name, so a slot and
// its portable kernel must share that name up to the _C suffix or the entry does not compile.
#define SLOT(name) \
  { #name, &CspKernelTable::name, name##_C }
// Yv12ToYv12 is not in this list because its type is CspPlanarCopyKernel, which Slot cannot point
// to. Tests that walk the list check that slot separately, and a new packed slot is checked only
// once it is added here.
const SlotInfo kSlots[] = {
    SLOT(Rgb15ToYv12),
    SLOT(Rgb16ToYv12),
    SLOT(Rgb24ToYv12),
    SLOT(Rgb32ToYv12),
    SLOT(AbgrToYv12),
    SLOT(RgbaToYv12),
    SLOT(Yuy2ToYv12),
    SLOT(UyvyToYv12),
    SLOT(Rgb15ToYv12Interlaced),
    SLOT(Rgb16ToYv12Interlaced),
    SLOT(Rgb24ToYv12Interlaced),
    SLOT(Rgb32ToYv12Interlaced),
    SLOT(AbgrToYv12Interlaced),
    SLOT(RgbaToYv12Interlaced),
    SLOT(Yuy2ToYv12Interlaced),
    SLOT(UyvyToYv12Interlaced),
    SLOT(Yv12ToRgb15),
    SLOT(Yv12ToRgb16),
    SLOT(Yv12ToRgb24),
    SLOT(Yv12ToRgb32),
    SLOT(Yv12ToAbgr),
    SLOT(Yv12ToRgba),
    SLOT(Yv12ToYuy2),
    SLOT(Yv12ToUyvy),
    SLOT(Yv12ToRgb15Interlaced),
    SLOT(Yv12ToRgb16Interlaced),
    SLOT(Yv12ToRgb24Interlaced),
    SLOT(Yv12ToRgb32Interlaced),
    SLOT(Yv12ToAbgrInterlaced),
    SLOT(Yv12ToRgbaInterlaced),
    SLOT(Yv12ToYuy2Interlaced),
    SLOT(Yv12ToUyvyInterlaced),
    SLOT(Nv21ToYv12),
};
#undef SLOT

// Puts the table back to what this processor gets, whatever a test installed.
class CspKernelsTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT has left the test body early, so a recording kernel or a
  // cleared slot does not reach the next test.
  void TearDown() override { InitCspKernels(DetectCpuFlags()); }
};

// SelectCspKernels returns a table by value and the test compares addresses without calling a
// kernel, so the 3DNow words can be checked on a processor that has no 3DNow.
TEST_F(CspKernelsTest, FlagWordsSelectTheirKernels) {
  struct Expect {
    uint32_t flags;
    // Holds just the slots that differ from the portable kernel; a slot not listed must still hold
    // its portable one, so a kernel installed in the wrong slot fails as well.
    std::vector<std::pair<Slot, CspPackedKernel>> replaced;
    CspPlanarCopyKernel copy;
  };
  const std::vector<std::pair<Slot, CspPackedKernel>> mmxOthers = {
      {&CspKernelTable::Rgb24ToYv12, Rgb24ToYv12_Mmx},
      {&CspKernelTable::Rgb32ToYv12, Rgb32ToYv12_Mmx},
      {&CspKernelTable::Yv12ToRgb24, Yv12ToRgb24_Mmx},
      {&CspKernelTable::Yv12ToRgb32, Yv12ToRgb32_Mmx},
      {&CspKernelTable::Yv12ToYuy2, Yv12ToYuy2_Mmx},
      {&CspKernelTable::Yv12ToUyvy, Yv12ToUyvy_Mmx},
      {&CspKernelTable::Yv12ToYuy2Interlaced, Yv12ToYuy2Interlaced_Mmx},
      {&CspKernelTable::Yv12ToUyvyInterlaced, Yv12ToUyvyInterlaced_Mmx}};
  // Takes the base list by value, so each case appends its own YUY2 and UYVY kernels to a copy and
  // mmxOthers stays the same for the next case.
  auto with = [&](std::vector<std::pair<Slot, CspPackedKernel>> base, CspPackedKernel yuy2,
                  CspPackedKernel uyvy) {
    base.push_back({&CspKernelTable::Yuy2ToYv12, yuy2});
    base.push_back({&CspKernelTable::UyvyToYv12, uyvy});
    return base;
  };
  // Bits 0, 1 and 4 act separately. Bit 4 changes only the YUY2 and UYVY inputs, so 0x11 keeps the
  // MMX plane copy. Bit 1 wins over bit 4 in those two slots, so 0x13 gives the same table as
  // 0x03. Bits 1 and 4 also work without bit 0: 0x02 installs three kernels and leaves the RGB
  // slots portable.
  const Expect cases[] = {
      {0x00, {}, Yv12ToYv12_C},
      {0x01, with(mmxOthers, Yuy2ToYv12_Mmx, UyvyToYv12_Mmx), Yv12ToYv12_Mmx},
      {0x03, with(mmxOthers, Yuy2ToYv12_MmxExt, UyvyToYv12_MmxExt), Yv12ToYv12_MmxExt},
      {0x11, with(mmxOthers, Yuy2ToYv12_3DNow, UyvyToYv12_3DNow), Yv12ToYv12_Mmx},
      {0x13, with(mmxOthers, Yuy2ToYv12_MmxExt, UyvyToYv12_MmxExt), Yv12ToYv12_MmxExt},
      {0x10, with({}, Yuy2ToYv12_3DNow, UyvyToYv12_3DNow), Yv12ToYv12_C},
      {0x02, with({}, Yuy2ToYv12_MmxExt, UyvyToYv12_MmxExt), Yv12ToYv12_MmxExt},
      // Only bits 0, 1 and 4 are looked at.
      {0xFFFFFFECu, {}, Yv12ToYv12_C},
  };
  for (const Expect& e : cases) {
    const CspKernelTable table = SelectCspKernels(e.flags);
    for (const SlotInfo& s : kSlots) {
      CspPackedKernel want = s.portable;
      for (const auto& r : e.replaced) {
        if (r.first == s.slot) want = r.second;
      }
      EXPECT_EQ(table.*(s.slot), want) << s.name << " flags " << std::hex << e.flags;
    }
    EXPECT_EQ(table.Yv12ToYv12, e.copy) << "flags " << std::hex << e.flags;
  }
}

// The process-wide table gets what the word selects within this processor's features: a word
// naming 3DNow on a processor without it must not install kernels that fault when run.
TEST_F(CspKernelsTest, InitInstallsOnlyWhatThisProcessorRuns) {
  const uint32_t cpu = DetectCpuFlags();
  for (uint32_t flags : {0x00u, 0x01u, 0x02u, 0x03u, 0x10u, 0x11u, 0x13u, 0xFFFFFFFFu}) {
    // A different word first, so every slot is really rewritten.
    InitCspKernels(~flags & 0x13);
    EXPECT_EQ(InitCspKernels(flags), 0);
    // The expected table comes from the masked word. On a processor with bits 0 and 1 but not 4,
    // the word 0x13 must install what 0x03 selects, and 0x10 must install the portable table.
    const CspKernelTable want = SelectCspKernels(flags & cpu);
    for (const SlotInfo& s : kSlots) {
      EXPECT_EQ(CspKernels.*(s.slot), want.*(s.slot)) << s.name << " flags " << std::hex << flags;
      // Names the two 3DNow kernels directly, so this check does not depend on SelectCspKernels,
      // which produced the expected table above.
      if (!(cpu & IMG_CPU_3DNOW)) {
        EXPECT_NE(CspKernels.*(s.slot), Yuy2ToYv12_3DNow) << s.name;
        EXPECT_NE(CspKernels.*(s.slot), UyvyToYv12_3DNow) << s.name;
      }
    }
    EXPECT_EQ(CspKernels.Yv12ToYv12, want.Yv12ToYv12) << "flags " << std::hex << flags;
  }
  EXPECT_EQ(YuvTabY[255], 239 * 9535);
  EXPECT_EQ(YuvTabRV[0], -1673472);
}

// The arguments of the last call of each recording kernel.
struct Call {
  int count;
  uint8_t *packed, *y, *u, *v;
  int packedStride, yStride, uvStride, width, height;
};
// A kernel is a plain function pointer and has nowhere to carry state, so the recorders write to
// globals. They are not synchronized, so only tests that convert on a single thread may use them.
Call g_kernel, g_portable;
void Record(Call& c, uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
            int yStride, int uvStride, int width, int height) {
  // The new value is built completely before it is assigned, so count goes up from its old value
  // while the other fields are replaced. Assigning Call{} sets the count back to 0.
  c = Call{c.count + 1, packed, y, u, v, packedStride, yStride, uvStride, width, height};
}
void RecordingKernel(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height) {
  Record(g_kernel, packed, packedStride, y, u, v, yStride, uvStride, width, height);
}
// A second function with its own address and its own record lets a test tell which of the two
// kernels handled which columns.
void RecordingPortable(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                       int yStride, int uvStride, int width, int height) {
  Record(g_portable, packed, packedStride, y, u, v, yStride, uvStride, width, height);
}

// A kernel gets the whole row when the packed stride reaches the width rounded up to 16 pixels;
// otherwise it gets the whole 16-pixel blocks and the portable kernel gets the rest. For 100
// pixels of 3 bytes the limit is 112 * 3 = 336: stride 336 passes all 100 columns, while 335 gives
// 96 and 4.
TEST_F(CspKernelsTest, RunPackedKernelSplitsNarrowRows) {
  struct Case {
    int width, packedStride, bytesPerPixel;
    int kernelWidth, portableWidth;  // 0: not called
  };
  // A negative stride is below any rounded width, so bottom-up rows are split, yet 16 pixels at
  // stride -32 leave no remainder and the portable kernel is not called. Ten pixels hold no whole
  // block and go to the portable kernel alone. A width of zero or less calls neither.
  const Case cases[] = {
      {100, 300, 3, 96, 4},  {100, 335, 3, 96, 4}, {100, 336, 3, 100, 0}, {10, 30, 3, 0, 10},
      {100, -300, 3, 96, 4}, {20, 40, 2, 16, 4},   {20, 80, 4, 16, 4},    {32, 64, 2, 32, 0},
      {16, -32, 2, 16, 0},   {0, 300, 3, 0, 0},    {-5, 300, 3, 0, 0},
  };
  // The recorders keep the pointers and never read through them, so these arrays only supply
  // distinct addresses to compare.
  uint8_t packed[4], y[4], u[4], v[4];
  for (const Case& c : cases) {
    g_kernel = Call{};
    g_portable = Call{};
    RunPackedKernel(packed, c.packedStride, y, u, v, 200, 100, c.width, 6, RecordingKernel,
                    RecordingPortable, c.bytesPerPixel);
    const std::string what =
        "width " + std::to_string(c.width) + " stride " + std::to_string(c.packedStride);
    EXPECT_EQ(g_kernel.count, c.kernelWidth ? 1 : 0) << what;
    EXPECT_EQ(g_portable.count, c.portableWidth ? 1 : 0) << what;
    if (c.kernelWidth) {
      EXPECT_EQ(g_kernel.width, c.kernelWidth) << what;
      EXPECT_EQ(g_kernel.packed, packed) << what;
      EXPECT_EQ(g_kernel.y, y) << what;
      EXPECT_EQ(g_kernel.height, 6) << what;
    }
    if (c.portableWidth) {
      // Columns the first kernel took, which is where the portable part must start. With 100 and 4
      // it is 96: the packed pointer moves by 96 * 3 = 288 bytes, Y by 96 and the half-width
      // chroma planes by 48. When the first kernel was not called it is 0.
      const int main = c.width - c.portableWidth;
      EXPECT_EQ(g_portable.width, c.portableWidth) << what;
      EXPECT_EQ(g_portable.packed, packed + main * c.bytesPerPixel) << what;
      EXPECT_EQ(g_portable.y, y + main) << what;
      EXPECT_EQ(g_portable.u, u + main / 2) << what;
      EXPECT_EQ(g_portable.v, v + main / 2) << what;
      EXPECT_EQ(g_portable.packedStride, c.packedStride) << what;
      EXPECT_EQ(g_portable.yStride, 200) << what;
      EXPECT_EQ(g_portable.uvStride, 100) << what;
      EXPECT_EQ(g_portable.height, 6) << what;
    }
  }
  // The portable kernel in the slot is never split.
  g_portable = Call{};
  // Stride -300 would split these 100 pixels into 96 and 4 for a different kernel. With the
  // portable kernel in both places there must be one call for the full width.
  RunPackedKernel(packed, -300, y, u, v, 200, 100, 100, 6, RecordingPortable, RecordingPortable, 3);
  EXPECT_EQ(g_portable.count, 1);
  EXPECT_EQ(g_portable.width, 100);
}

// Which slot a dispatcher runs, with which chroma planes: the layout bits pick the row, only
// the interlaced argument picks the scan, and YVYU exchanges U and V.
TEST_F(CspKernelsTest, DispatchersPickTheSlotByLayoutAndScan) {
  struct Case {
    uint32_t csp;
    uint32_t interlaced;
    bool input;
    Slot slot;
    // When set, the kernel must receive the V plane as its u argument and the U plane as its v
    // argument. YVYU has no slots of its own and reuses the YUY2 ones this way.
    bool swapped;
  };
  // Some cases set CSP_FLAG_INTERLACED in the layout word but pass 0 as the argument, or the other
  // way round. They would land in the wrong slot if a dispatcher took the scan from the word.
  const Case cases[] = {
      {CSP_YUY2, 0, true, &CspKernelTable::Yuy2ToYv12, false},
      {CSP_YVYU, 0, true, &CspKernelTable::Yuy2ToYv12, true},
      {CSP_YVYU | CSP_FLAG_INTERLACED, 1, true, &CspKernelTable::Yuy2ToYv12Interlaced, true},
      {CSP_RGB24 | CSP_FLAG_INTERLACED | CSP_FLAG_FLIP, 0, true, &CspKernelTable::Rgb24ToYv12,
       false},
      {CSP_RGB16, 1, true, &CspKernelTable::Rgb16ToYv12Interlaced, false},
      {CSP_ABGR, 0, true, &CspKernelTable::AbgrToYv12, false},
      {CSP_UYVY, 0, false, &CspKernelTable::Yv12ToUyvy, false},
      {CSP_YVYU, 0, false, &CspKernelTable::Yv12ToYuy2, true},
      {CSP_YVYU, 1, false, &CspKernelTable::Yv12ToYuy2Interlaced, true},
      {CSP_RGB32 | CSP_FLAG_FLIP, 0, false, &CspKernelTable::Yv12ToRgb32, false},
      {CSP_RGBA, 1, false, &CspKernelTable::Yv12ToRgbaInterlaced, false},
      {CSP_RGB15 | CSP_FLAG_INTERLACED, 0, false, &CspKernelTable::Yv12ToRgb15, false},
  };
  uint8_t packed[4], y[4], u[4], v[4];
  uint8_t* planes[3] = {y, u, v};
  uint8_t* packedPlanes[3] = {packed, nullptr, nullptr};
  // The strides are luma then chroma. A width of 32 is a multiple of 16 and the packed stride of
  // 4096 is far beyond it, so the row is not split and one recorded call must show the full width.
  const int strides[2] = {64, 32}, packedStrides[2] = {4096, 0};
  for (const Case& c : cases) {
    // The refill removes the recorder that the previous case left in its slot. Without it, a wrong
    // pick of that earlier slot would still be counted as a call.
    InitCspKernels(0);
    CspKernels.*(c.slot) = RecordingKernel;
    g_kernel = Call{};
    const int result = c.input
                           ? CspImageInput(planes, 32, 4, 64, 32, packed, 4096, c.csp, c.interlaced)
                           : CspImageOutput(planes, 32, 4, strides, packedPlanes, packedStrides,
                                            c.csp, c.interlaced);
    const std::string what = "csp " + std::to_string(c.csp) + (c.input ? " in" : " out");
    EXPECT_EQ(result, 0) << what;
    // Stops here when no call was recorded, since the fields checked below would only hold the
    // zeros of the reset.
    ASSERT_EQ(g_kernel.count, 1) << what;
    EXPECT_EQ(g_kernel.packed, packed) << what;
    EXPECT_EQ(g_kernel.y, y) << what;
    EXPECT_EQ(g_kernel.u, c.swapped ? v : u) << what;
    EXPECT_EQ(g_kernel.v, c.swapped ? u : v) << what;
    EXPECT_EQ(g_kernel.width, 32) << what;
  }
}

// A layout without a kernel must return -1, and a word without layout bits must return 0, both
// leaving the buffers alone. Callers can therefore tell an unsupported layout from nothing to do.
TEST_F(CspKernelsTest, LayoutsWithoutSlotsTouchNothing) {
  InitCspKernels(0x03);
  Rng rng(3);
  const int w = 32, h = 4;
  Yv12Frame planes(w, h);
  planes.Random(rng);
  GuardedPlane packed(w * 4, h);
  packed.Random(rng);
  const auto before = packed.Contents();
  const auto yBefore = planes.y.Contents();
  uint8_t* p[3] = {planes.y.Top(), planes.u.Top(), planes.v.Top()};
  uint8_t* d[3] = {packed.Top(), nullptr, nullptr};
  const int s[2] = {planes.y.Stride(), planes.u.Stride()}, ds[2] = {packed.Stride(), 0};
  for (uint32_t csp : {CSP_BGR32, CSP_BGR24, CSP_PAL8, CSP_NV12, CSP_422P}) {
    EXPECT_EQ(CspImageInput(p, w, h, s[0], s[1], packed.Top(), packed.Stride(), csp, 0), -1);
    EXPECT_EQ(CspImageOutput(p, w, h, s, d, ds, csp, 0), -1);
  }
  // YV12 is refused as an input layout although the output dispatcher accepts it and copies the
  // planes.
  EXPECT_EQ(CspImageInput(p, w, h, s[0], s[1], packed.Top(), packed.Stride(), CSP_YV12, 0), -1);
  // Flip and interlace bits do not name a layout, so a word holding only those behaves like 0.
  for (uint32_t csp : {0u, CSP_FLAG_FLIP | CSP_FLAG_INTERLACED}) {
    EXPECT_EQ(CspImageInput(p, w, h, s[0], s[1], packed.Top(), packed.Stride(), csp, 1), 0);
    EXPECT_EQ(CspImageOutput(p, w, h, s, d, ds, csp, 1), 0);
  }
  EXPECT_EQ(packed.Contents(), before);
  EXPECT_EQ(planes.y.Contents(), yBefore);
  EXPECT_TRUE(packed.GuardsIntact() && planes.GuardsIntact());
}

// Width 70 is not a multiple of 16 and makes the chroma rows 35 bytes, an odd length, so the copy
// kernels must also finish partial blocks. The destination strides of 110 and 59 leave padding
// after each row that has to be skipped.
TEST_F(CspKernelsTest, Yv12OutputCopiesEachPlaneToItsIndex) {
  Rng rng(8);
  const int w = 70, h = 6;
  Yv12Frame src(w, h);
  src.Random(rng);
  for (uint32_t flags : {0x00u, 0x01u, 0x03u}) {
    // InitCspKernels masks the word with the processor's features, so without this skip a missing
    // feature would test a lesser kernel again under the wrong flag value.
    if ((DetectCpuFlags() & flags) != flags) continue;
    InitCspKernels(flags);
    // The plane copy has a single slot for both scans, so the interlaced argument must not change
    // the result.
    for (uint32_t interlaced : {0u, 1u}) {
      Yv12Frame dst(w, h, w + 40, w / 2 + 24);
      const uint8_t* sp[3] = {src.y.Top(), src.u.Top(), src.v.Top()};
      uint8_t* dp[3] = {dst.y.Top(), dst.u.Top(), dst.v.Top()};
      const int ss[2] = {src.y.Stride(), src.u.Stride()}, ds[2] = {dst.y.Stride(), dst.u.Stride()};
      EXPECT_EQ(CspImageOutput(sp, w, h, ss, dp, ds, CSP_YV12 | CSP_FLAG_INTERLACED, interlaced),
                0);
      EXPECT_TRUE(dst.GuardsIntact());
      EXPECT_EQ(dst.y.Contents(), src.y.Contents()) << flags;
      EXPECT_EQ(dst.u.Contents(), src.u.Contents()) << flags;
      EXPECT_EQ(dst.v.Contents(), src.v.Contents()) << flags;
    }
  }
}

// A dispatch before any fill (the table as the module is loaded) fills it instead of calling
// a null slot.
TEST_F(CspKernelsTest, DispatchBeforeAnyFillFillsTheTable) {
  Rng rng(12);
  const int w = 32, h = 4;
  GuardedPlane src(w * 2, h);
  src.Random(rng);
  Yv12Frame ref(w, h), out(w, h);
  // The reference comes from a direct call of the portable kernel and does not go through the
  // table, which is about to be cleared.
  Yuy2ToYv12_C(src.Top(), src.Stride(), ref.y.Top(), ref.u.Top(), ref.v.Top(), ref.y.Stride(),
               ref.u.Stride(), w, h);
  // Value initialization makes every slot null, the state of a static table before its first fill.
  CspKernels = CspKernelTable{};
  uint8_t* planes[3] = {out.y.Top(), out.u.Top(), out.v.Top()};
  EXPECT_EQ(CspImageInput(planes, w, h, out.y.Stride(), out.u.Stride(), src.Top(), src.Stride(),
                          CSP_YUY2, 0),
            0);
  EXPECT_EQ(out.y.Contents(), ref.y.Contents());
  EXPECT_EQ(out.u.Contents(), ref.u.Contents());
  // These two slots have no part in a YUY2 input; finding them set shows that the dispatch filled
  // the whole table and not just the slot it needed.
  EXPECT_NE(CspKernels.Yv12ToRgb24, nullptr);
  EXPECT_NE(CspKernels.Yv12ToYv12, nullptr);
}

// Another converter refilling the table while this one converts: every frame still runs a
// valid kernel of its slot, so it comes out as without the refill. The refill's word names
// every group, 3DNow included, whatever this processor has: neither a group that a later one
// overrides nor one the processor lacks may ever be seen in a slot.
TEST_F(CspKernelsTest, RefillWhileConvertingKeepsEveryFrameRight) {
  Rng rng(6);
  const int w = 64, h = 8;
  GuardedPlane src(w * 2, h);
  src.Random(rng);
  InitCspKernels(0);
  Yv12Frame ref(w, h);
  uint8_t* refPlanes[3] = {ref.y.Top(), ref.u.Top(), ref.v.Top()};
  // The reference frame is made before the second thread starts, while the table is known to hold
  // the portable kernels.
  CspImageInput(refPlanes, w, h, ref.y.Stride(), ref.u.Stride(), src.Top(), src.Stride(), CSP_YUY2,
                0);
  std::atomic<bool> stop(false);
  std::thread refill([&] {
    // Alternates between two words so that the slots keep changing; repeating one word would soon
    // rewrite equal values and test nothing.
    for (uint32_t i = 0; !stop.load(); ++i) InitCspKernels((i & 1) ? 0x13 : 0x00);
  });
  int wrong = 0;
  // Counts a mismatch instead of using ASSERT. An ASSERT returns from the test, and destroying a
  // std::thread that has not been joined ends the process.
  for (int n = 0; n < 3000 && wrong == 0; ++n) {
    Yv12Frame out(w, h);
    uint8_t* planes[3] = {out.y.Top(), out.u.Top(), out.v.Top()};
    CspImageInput(planes, w, h, out.y.Stride(), out.u.Stride(), src.Top(), src.Stride(), CSP_YUY2,
                  0);
    if (out.y.Contents() != ref.y.Contents() || out.u.Contents() != ref.u.Contents() ||
        out.v.Contents() != ref.v.Contents()) {
      ++wrong;
    }
  }
  stop.store(true);
  refill.join();
  EXPECT_EQ(wrong, 0);
}

// What a converter in another thread can load from a slot during refills: only the slot's
// kernel before or after, never a passing one (a group that a later group overrides, or the
// portable kernel in between).
TEST_F(CspKernelsTest, ARefillShowsEachSlotOnlyItsOldOrNewKernel) {
  // The two tables between which the refill switches. The second is masked as InitCspKernels masks
  // it, so these are the only values a slot may show.
  const CspKernelTable a = SelectCspKernels(0), b = SelectCspKernels(0x13 & DetectCpuFlags());
  InitCspKernels(0);
  std::atomic<bool> stop(false);
  std::thread refill([&] {
    for (uint32_t i = 0; !stop.load(); ++i) InitCspKernels((i & 1) ? 0x13 : 0x00);
  });
  int passing = 0;
  for (int n = 0; n < 200000 && passing == 0; ++n) {
    for (const SlotInfo& s : kSlots) {
      // The other thread writes this slot at the same time, so it is loaded atomically and only
      // once, and both comparisons see one value. Relaxed order is enough because the pointer is
      // compared and not called.
      const CspPackedKernel k = __atomic_load_n(&(CspKernels.*(s.slot)), __ATOMIC_RELAXED);
      if (k != a.*(s.slot) && k != b.*(s.slot)) {
        // ADD_FAILURE records the error without leaving the function, so control still reaches the
        // stop and join below.
        ADD_FAILURE() << s.name << " held a passing kernel";
        ++passing;
      }
    }
    const CspPlanarCopyKernel c = __atomic_load_n(&CspKernels.Yv12ToYv12, __ATOMIC_RELAXED);
    if (c != a.Yv12ToYv12 && c != b.Yv12ToYv12) {
      ADD_FAILURE() << "Yv12ToYv12 held a passing kernel";
      ++passing;
    }
  }
  stop.store(true);
  refill.join();
}

struct Layout {
  uint32_t csp;
  int bytesPerPixel;
};
const Layout kLayouts[] = {{CSP_YUY2, 2},  {CSP_UYVY, 2},  {CSP_YVYU, 2},
                           {CSP_ABGR, 4},  {CSP_RGBA, 4},  {CSP_RGB32, 4},
                           {CSP_RGB24, 3}, {CSP_RGB15, 2}, {CSP_RGB16, 2}};

// Packed rows of a frame side: the first row to process and its stride.
struct PackedSide {
  uint8_t* first;
  int stride;
};
// For a bottom-up side processing starts at the last row in memory and steps back. With 8 rows of
// stride 300 the first row lies 2100 bytes after the top one and the stride is -300.
PackedSide Side(GuardedPlane& p, int sign) {
  return sign > 0 ? PackedSide{p.Top(), p.Stride()} : PackedSide{p.Bottom(), -p.Stride()};
}

// The hand-written kernels against the portable ones through both dispatchers: identical
// bytes, except YV12 to RGB24 and RGB32 whose vector columns lie within -1..+2 of the
// portable values (the columns split off to the portable kernel are identical).
TEST_F(CspKernelsTest, HandWrittenKernelsMatchPortableThroughTheDispatchers) {
  Rng rng(4321);
  const int h = 8;
  // 16 and 1920 are whole numbers of 16-pixel blocks; 20, 100 and 1366 leave 4, 4 and 6 columns
  // over for the portable kernel when a row is split.
  for (int w : {16, 20, 100, 1366, 1920}) {
    Yv12Frame planes(w, h);
    planes.Random(rng);
    for (const Layout& l : kLayouts) {
      // Exact rows (split unless a multiple of 16), rows padded past the rounded width
      // (whole), and bottom-up (always split); planes top-down or bottom-up.
      struct Variant {
        int packedStride, packedSign, planeSign;
      };
      // For 20 pixels of 3 bytes, exact is 60 and padded is 51 / 16 * 16 * 3 = 144, which is past
      // the rounded width of 96.
      const int exact = w * l.bytesPerPixel, padded = (w + 31) / 16 * 16 * l.bytesPerPixel;
      const Variant variants[] = {{exact, 1, 1}, {padded, 1, -1}, {exact, -1, 1}};
      GuardedPlane source(w * l.bytesPerPixel, h);
      source.Random(rng);
      for (const Variant& var : variants) {
        for (uint32_t interlaced : {0u, 1u}) {
          std::vector<uint8_t> refPacked, refY, refU, refV;
          // The word 0 has to stay first: its portable pass fills the references that the other
          // passes compare with. It is never skipped, because no processor feature is needed for
          // it.
          for (uint32_t flags : {0x00u, 0x01u, 0x03u}) {
            if ((DetectCpuFlags() & flags) != flags) continue;
            InitCspKernels(flags);
            const std::string what =
                std::string("csp ") + std::to_string(l.csp) + " width " + std::to_string(w) +
                " stride " + std::to_string(var.packedSign * var.packedStride) + " planes " +
                std::to_string(var.planeSign) + (interlaced ? " interlaced" : "") + " flags " +
                std::to_string(flags);
            auto planeRow = [&](GuardedPlane& p) {
              return var.planeSign > 0 ? p.Top() : p.Bottom();
            };
            // Packed to YV12.
            GuardedPlane src(w * l.bytesPerPixel, h, var.packedStride);
            // The same pixels are copied row by row into a buffer with this variant's stride, so
            // the flag passes convert equal input.
            for (int r = 0; r < h; ++r) {
              std::copy(source.Row(r), source.Row(r) + w * l.bytesPerPixel, src.Row(r));
            }
            Yv12Frame out(w, h);
            uint8_t* dst[3] = {planeRow(out.y), planeRow(out.u), planeRow(out.v)};
            PackedSide in = Side(src, var.packedSign);
            ASSERT_EQ(CspImageInput(dst, w, h, var.planeSign * out.y.Stride(),
                                    var.planeSign * out.u.Stride(), in.first, in.stride, l.csp,
                                    interlaced),
                      0);
            ASSERT_TRUE(out.GuardsIntact()) << what;
            // YV12 to packed.
            GuardedPlane packed(w * l.bytesPerPixel, h, var.packedStride);
            const uint8_t* sp[3] = {planeRow(planes.y), planeRow(planes.u), planeRow(planes.v)};
            const int ss[2] = {var.planeSign * planes.y.Stride(),
                               var.planeSign * planes.u.Stride()};
            PackedSide outSide = Side(packed, var.packedSign);
            uint8_t* dp[3] = {outSide.first, nullptr, nullptr};
            const int ds[2] = {outSide.stride, 0};
            ASSERT_EQ(CspImageOutput(sp, w, h, ss, dp, ds, l.csp, interlaced), 0);
            ASSERT_TRUE(packed.GuardsIntact()) << what;

            if (flags == 0) {
              refPacked = packed.Contents();
              refY = out.y.Contents();
              refU = out.u.Contents();
              refV = out.v.Contents();
              continue;
            }
            ASSERT_EQ(out.y.Contents(), refY) << what;
            ASSERT_EQ(out.u.Contents(), refU) << what;
            ASSERT_EQ(out.v.Contents(), refV) << what;
            const std::vector<uint8_t> got = packed.Contents();
            // Only progressive RGB24 and RGB32 output has a hand-written kernel that rounds
            // differently. The interlaced forms stay portable under these flag words and must
            // match exactly.
            const bool differs = !interlaced && (l.csp == CSP_RGB24 || l.csp == CSP_RGB32);
            if (!differs) {
              ASSERT_EQ(got, refPacked) << what;
              continue;
            }
            // Columns the vector kernel converted: all of them when the row reaches the
            // rounded width, else the whole 16-pixel blocks.
            const int rounded = (w + 15) / 16 * 16 * l.bytesPerPixel;
            const int signedStride = var.packedSign * var.packedStride;
            // Repeats the split rule of RunPackedKernel. For 100 RGB24 pixels the exact stride 300
            // is below 336 and gives 96, the padded stride 384 gives 100, and the bottom-up stride
            // -300 gives 96 again.
            const int vectorColumns = signedStride < rounded ? w & ~15 : w;
            for (size_t i = 0; i < got.size(); ++i) {
              // Contents holds rows of w * bytesPerPixel bytes without padding. At width 100 and 3
              // bytes, byte 304 is 4 into the second row: column 1, channel 1.
              const int column = int(i % size_t(w * l.bytesPerPixel)) / l.bytesPerPixel;
              const int channel = int(i % size_t(w * l.bytesPerPixel)) % l.bytesPerPixel;
              // Portable minus vector, so the accepted range lets a vector byte be at most 1 above
              // or 2 below the portable one.
              const int diff = int(refPacked[i]) - int(got[i]);
              // The fourth byte of an RGB32 pixel carries no colour rounding and must be equal
              // even in vector columns.
              if (column >= vectorColumns || channel == 3) {
                ASSERT_EQ(diff, 0) << what << " byte " << i;
              } else {
                ASSERT_TRUE(diff >= -1 && diff <= 2) << what << " byte " << i << " diff " << diff;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
