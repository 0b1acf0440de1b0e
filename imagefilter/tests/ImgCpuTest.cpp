/*
 * Checks processor detection, the choice of copy routines that follows from it, and the routines
 * themselves. Detection is driven through a scripted CPUID source, so one machine can stand for
 * many processors, and then runs on the real one. The chosen routines live in global function
 * pointers, which the selection tests read once the flag word is set. The copy routines are called
 * directly on guarded memory, where bytes outside the requested range must stay as they were. The
 * last test covers the aligned allocator.
 */
#include "imagefilter/ImgCpu.h"

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "imagefilter/tests/TestFrames.h"

using imgtest::GuardedBuffer;
using imgtest::GuardedPlane;
using imgtest::Rng;

namespace {

// A processor described by its answers to the leaves the detection reads.
class FakeCpuid : public ImgCpuidSource {
 public:
  // vendor must hold at least 12 characters, because that many are copied and no terminator is
  // kept.
  FakeCpuid(bool has, const char* vendor, uint32_t maxLeaf, uint32_t edx1, uint32_t maxExt,
            uint32_t edxExt)
      : has_(has), maxLeaf_(maxLeaf), edx1_(edx1), maxExt_(maxExt), edxExt_(edxExt) {
    memcpy(vendor_, vendor, 12);
  }
  bool HasCpuid() override { return has_; }
  void Cpuid(uint32_t leaf, uint32_t regs[4]) override {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    leaves.push_back(leaf);
    if (leaf == 0) {
      regs[0] = maxLeaf_;
      // CPUID hands out the vendor name in the order EBX, EDX, ECX: GenuineIntel is split into
      // Genu, ineI and ntel. Swapping the last two would scramble the name the detection compares.
      memcpy(&regs[1], vendor_, 4);      // EBX
      memcpy(&regs[3], vendor_ + 4, 4);  // EDX
      memcpy(&regs[2], vendor_ + 8, 4);  // ECX
    } else if (leaf == 1) {
      regs[3] = edx1_;
    } else if (leaf == 0x80000000u) {
      regs[0] = maxExt_;
    } else if (leaf == 0x80000001u) {
      regs[3] = edxExt_;
    }
  }
  std::vector<uint32_t> leaves;

 private:
  bool has_;
  char vendor_[12];
  uint32_t maxLeaf_, edx1_, maxExt_, edxExt_;
};

constexpr uint32_t kTsc = 1u << 4, kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;
constexpr uint32_t k3dnow = 1u << 31, k3dnowExt = 1u << 30, kAmdMmxExt = 1u << 22;

struct DetectCase {
  const char* what;
  bool hasCpuid;
  const char* vendor;
  uint32_t maxLeaf, edx1, maxExt, edxExt;
  uint32_t flags;
};

// The flag bits can be read off the rows. 0x4F and 0x73 share 0x43, for TSC, MMX and the MMX
// extensions; Intel adds 0x0C for SSE and SSE2, AMD adds 0x30 for the two 3DNow bits. The first
// two rows offer MMX and SSE bits that must be ignored, since leaf 1 is not available.
// AuthenticAMX differs from the AMD name in its last letter alone.
const DetectCase kDetectCases[] = {
    {"no CPUID", false, "GenuineIntel", 5, kMmx | kSse, 0x80000008, 0, 0},
    {"highest leaf 0", true, "GenuineIntel", 0, kMmx | kSse, 0x80000008, 0, 0},
    {"Intel SSE2 gives MMX ext with SSE", true, "GenuineIntel", 2, kTsc | kMmx | kSse | kSse2,
     0x80000008, k3dnow | k3dnowExt | kAmdMmxExt, 0x4F},
    {"Intel MMX only", true, "GenuineIntel", 1, kMmx, 0x80000000, 0, 0x01},
    {"AMD 3DNow and its MMX ext", true, "AuthenticAMD", 1, kMmx | kTsc, 0x80000001,
     k3dnow | k3dnowExt | kAmdMmxExt, 0x73},
    {"AMD MMX ext bit alone", true, "AuthenticAMD", 1, kMmx, 0x80000001, kAmdMmxExt, 0x03},
    {"AMD without extended leaf 1", true, "AuthenticAMD", 1, kMmx, 0x80000000, k3dnow, 0x01},
    {"other vendor never gets 3DNow", true, "CyrixInstead", 1, kMmx, 0x80000001,
     k3dnow | k3dnowExt | kAmdMmxExt, 0x01},
    {"vendor compared whole", true, "AuthenticAMX", 1, 0, 0x80000001, k3dnow, 0},
};

TEST(ImgCpuDetect, FlagWordFromCpuidAnswers) {
  for (const DetectCase& c : kDetectCases) {
    FakeCpuid cpu(c.hasCpuid, c.vendor, c.maxLeaf, c.edx1, c.maxExt, c.edxExt);
    EXPECT_EQ(c.flags, DetectCpuFlagsFrom(cpu)) << c.what;
  }
}

TEST(ImgCpuDetect, ThisProcessorAndLoadTimeChoice) {
  uint32_t flags = DetectCpuFlags();
  // The build machine has MMX and SSE (so MMX extensions) and no 3DNow.
  EXPECT_EQ(IMG_CPU_MMX | IMG_CPU_MMXEXT | IMG_CPU_SSE,
            flags & (IMG_CPU_MMX | IMG_CPU_MMXEXT | IMG_CPU_SSE | IMG_CPU_3DNOW));
  EXPECT_EQ(0u, flags & ~0x7Fu);
  // The static configuration ran before main and installed what the word selects.
  EXPECT_EQ(flags, ImgCpuFlags);
  EXPECT_EQ(ImgSelectFastCopy(flags), ImgFastCopy);
  EXPECT_EQ(ImgSelectPlaneCopy(flags), ImgPlaneCopy);
  // Destroying a configuration object leaves the globals alone.
  { WImageFilter::TGlobalConfig another; }
  EXPECT_EQ(flags, ImgCpuFlags);
}

// In these rows the two low bits decide: 0x02 picks the MmxExt pair even without 0x01, 0x7D lacks
// 0x02 and gets Mmx, and 0x18 has neither and stays plain.
TEST(ImgCpuDetect, SelectionByFlagWord) {
  struct {
    uint32_t flags;
    ImgCopyFn copy;
    ImgPlaneCopyFn plane;
  } cases[] = {
      {0x00, ImgCopyPlain, ImgPlaneCopyPlain},  {0x01, ImgCopyMmx, ImgPlaneCopyMmx},
      {0x03, ImgCopyMmxExt, ImgPlaneCopyMmxExt}, {0x02, ImgCopyMmxExt, ImgPlaneCopyMmxExt},
      {0x7D, ImgCopyMmx, ImgPlaneCopyMmx},      {0x18, ImgCopyPlain, ImgPlaneCopyPlain},
  };
  for (const auto& c : cases) {
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before
    // the checks below read the globals.
    imgtest::ScopedCpuFlags forced(c.flags);
    EXPECT_EQ(c.flags, ImgCpuFlags);
    EXPECT_EQ(c.copy, ImgFastCopy) << c.flags;
    EXPECT_EQ(c.plane, ImgPlaneCopy) << c.flags;
  }
}

struct CopyVariant {
  const char* name;
  ImgCopyFn fn;
};
const CopyVariant kCopies[] = {{"plain", ImgCopyPlain}, {"mmx", ImgCopyMmx},
                               {"mmxext", ImgCopyMmxExt}, {"crt", ImgCopyCrt}};

TEST(ImgCpuCopy, MatchesMemcpyAtEverySizeAndAlignment) {
  const int kMax = 300;
  Rng rng(7);
  for (const CopyVariant& v : kCopies) {
    for (int da = 0; da < 16; ++da) {
      for (int sa = 0; sa < 16; ++sa) {
        GuardedBuffer src(kMax, sa), dst(kMax, da);
        rng.Fill(src.Data(), kMax);
        for (int n = 0; n <= kMax; ++n) {
          // The complement differs from the source at every position, so a byte the copy missed
          // cannot pass by luck. It has to be rewritten for each n, as the previous copy left its
          // bytes equal to the source.
          for (int i = 0; i < kMax; ++i) dst.Data()[i] = uint8_t(~src.Data()[i]);
          ASSERT_EQ(n, v.fn(dst.Data(), src.Data(), n)) << v.name;
          ASSERT_EQ(0, memcmp(dst.Data(), src.Data(), size_t(n)))
              << v.name << " n=" << n << " dst+" << da << " src+" << sa;
          // Bytes from n on must still hold the complement, which catches a copy that rounds its
          // length up to a whole vector.
          for (int i = n; i < kMax; ++i)
            ASSERT_EQ(uint8_t(~src.Data()[i]), dst.Data()[i]) << v.name << " n=" << n;
          ASSERT_TRUE(dst.GuardsIntact() && src.GuardsIntact()) << v.name << " n=" << n;
        }
      }
    }
  }
}

// A negative count comes back unchanged as the return value, and the 0x11 pattern shows that no
// byte was written. Taken as unsigned, -5 would be a huge length.
TEST(ImgCpuCopy, NegativeCountCopiesNothing) {
  for (const CopyVariant& v : kCopies) {
    GuardedBuffer src(16), dst(16);
    memset(dst.Data(), 0x11, 16);
    EXPECT_EQ(-5, v.fn(dst.Data(), src.Data(), -5)) << v.name;
    EXPECT_EQ(std::vector<uint8_t>(16, 0x11), std::vector<uint8_t>(dst.Data(), dst.Data() + 16));
    EXPECT_TRUE(dst.GuardsIntact()) << v.name;
  }
}

TEST(ImgCpuCopy, OneMebibyteWithGuards) {
  const int kSize = 1 << 20;
  Rng rng(11);
  for (const CopyVariant& v : kCopies) {
    for (int da : {0, 3}) {
      GuardedBuffer src(kSize, 5), dst(kSize, da);
      rng.Fill(src.Data(), kSize);
      EXPECT_EQ(kSize, v.fn(dst.Data(), src.Data(), kSize));
      EXPECT_EQ(0, memcmp(dst.Data(), src.Data(), kSize)) << v.name;
      EXPECT_TRUE(dst.GuardsIntact()) << v.name;
    }
  }
}

TEST(ImgCpuCopy, FloatingPointUsableAfterVectorCopies) {
  // A missing EMMS would leave the x87 stack tagged full and this arithmetic NaN.
  uint8_t a[256], b[256];
  memset(a, 1, sizeof a);
  ImgCopyMmx(b, a, 256);
  // volatile makes the compiler do each multiplication at run time, after the copy before it,
  // instead of folding it to a constant.
  volatile double x = 1.5;
  EXPECT_EQ(3.0, x * 2);
  ImgCopyMmxExt(b, a, 256);
  EXPECT_EQ(4.5, x * 3);
  ImgPlaneCopyMmx(b, 128, a, 128, 128, 2);
  EXPECT_EQ(6.0, x * 4);
  ImgPlaneCopyMmxExt(b, 128, a, 128, 128, 2);
  EXPECT_EQ(7.5, x * 5);
}

struct PlaneVariant {
  const char* name;
  ImgPlaneCopyFn fn;
};
const PlaneVariant kPlaneCopies[] = {
    {"plain", ImgPlaneCopyPlain}, {"mmx", ImgPlaneCopyMmx}, {"mmxext", ImgPlaneCopyMmxExt}};

// rowBytes + dstMisalign must not exceed dstStride, or the shifted rows would overlap: 203 + 3 =
// 206 fits in 217, and 1366 * 4 + 5 fits in 1366 * 4 + 8.
struct PlaneCase {
  int rowBytes, rows, srcStride, dstStride, dstMisalign;
  bool bottomUp;  // both sides walked with negative strides from their last row
};

const PlaneCase kPlaneCases[] = {
    {0, 4, 16, 16, 0, false},       {40, 0, 48, 48, 0, false},  // nothing to copy
    {64, 5, 64, 64, 0, false},      // strides equal to the row: one block
    {63, 3, 80, 72, 0, false},      {64, 3, 80, 72, 0, false},  // byte path / 8-byte path
    {65, 3, 80, 72, 0, false},      {200, 4, 256, 264, 0, false},  // all multiples of 8
    {200, 4, 256, 264, 1, false},   {203, 4, 211, 217, 3, false},  // odd destination address
    {137, 3, 150, 160, 7, false},   {1366 * 4, 3, 1366 * 4, 1366 * 4 + 8, 5, false},
    {15, 5, 16, 17, 0, false},      {17, 5, 33, 20, 2, false},  // MMX 16-byte steps and tail
    {130, 4, 136, 144, 0, true},    {77, 3, 80, 96, 1, true},
};

TEST(ImgCpuPlaneCopy, EveryVariantCopiesRowsToTheSameIndex) {
  Rng rng(3);
  for (const PlaneVariant& v : kPlaneCopies) {
    for (const PlaneCase& c : kPlaneCases) {
      GuardedPlane src(c.rowBytes, c.rows, c.srcStride);
      src.Random(rng);
      // dstMisalign shifts the whole destination plane inside a larger guarded plane.
      GuardedPlane outer(c.rowBytes + c.dstMisalign, c.rows, c.dstStride);
      std::vector<uint8_t> before(outer.Contents());
      // With both sides started at their last row and walked upwards, row r still lands on row r,
      // so one comparison serves both directions.
      uint8_t* d = c.bottomUp ? outer.Bottom() : outer.Top();
      const uint8_t* s = c.bottomUp ? src.Bottom() : src.Top();
      int ds = c.bottomUp ? -c.dstStride : c.dstStride;
      int ss = c.bottomUp ? -c.srcStride : c.srcStride;
      v.fn(d + c.dstMisalign, ds, s, ss, c.rowBytes, c.rows);
      ASSERT_TRUE(outer.GuardsIntact()) << v.name << " rowBytes " << c.rowBytes;
      for (int r = 0; r < c.rows; ++r) {
        const uint8_t* got = outer.Row(r);
        // The snapshot holds rows back to back without stride padding, so row r starts at r times
        // the row width including the shift.
        const uint8_t* old = before.data() + size_t(r) * (c.rowBytes + c.dstMisalign);
        EXPECT_EQ(0, memcmp(got, old, size_t(c.dstMisalign))) << v.name << " row " << r;
        EXPECT_EQ(0, memcmp(got + c.dstMisalign, src.Row(r), size_t(c.rowBytes)))
            << v.name << " rowBytes " << c.rowBytes << " row " << r;
      }
    }
  }
}

TEST(ImgCpuPlaneCopy, NothingWrittenForZeroOrNegativeSizes) {
  for (const PlaneVariant& v : kPlaneCopies) {
    GuardedPlane dst(64, 2), src(64, 2);
    src.Fill(9);
    std::vector<uint8_t> before(dst.Contents());
    v.fn(dst.Top(), dst.Stride(), src.Top(), src.Stride(), 0, 2);
    v.fn(dst.Top(), dst.Stride(), src.Top(), src.Stride(), 64, 0);
    v.fn(dst.Top(), dst.Stride(), src.Top(), src.Stride(), -1, 2);
    // Row and strides are all -64, so a check for strides equal to the row would hold here; the
    // sizes have to be rejected before such a shortcut multiplies them.
    v.fn(dst.Top(), -64, src.Top(), -64, -64, 2);
    EXPECT_EQ(before, dst.Contents()) << v.name;
    EXPECT_TRUE(dst.GuardsIntact()) << v.name;
  }
}

// Alignment 0 stands for 256, which does not fit in the uint8_t argument; 128 is the largest power
// of two that does. A size of 0 still has to return an aligned, non-null pointer.
TEST(ImgCpuAligned, AllocationFamily) {
  struct {
    int size;
    uint8_t alignment;
    uintptr_t expectAlign;
  } cases[] = {{1, 0, 256}, {1000, 0, 256}, {0, 0, 256}, {100, 16, 16}, {100, 128, 128},
               {100, 8, 8}};
  for (const auto& c : cases) {
    void* p = ImgAlignedMalloc(c.size, c.alignment);
    ASSERT_NE(nullptr, p) << c.size;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % c.expectAlign) << c.size;
    if (c.size) memset(p, 0xCC, size_t(c.size));
    ImgAlignedFree(p);
  }
  EXPECT_EQ(nullptr, ImgAlignedMalloc(-1, 0));
  EXPECT_EQ(nullptr, ImgAlignedMalloc(64, 24));  // not a power of two

  // Calloc zeroes, even a block that recycled dirty memory.
  for (int round = 0; round < 3; ++round) {
    // Dirtying and freeing 4096 bytes, then asking for 64 * 64 = 4096, makes it likely that the
    // heap returns the same block.
    uint8_t* p = static_cast<uint8_t*>(ImgAlignedMalloc(4096, 0));
    memset(p, 0xAB, 4096);
    ImgAlignedFree(p);
    uint8_t* z = static_cast<uint8_t*>(ImgAlignedCalloc(64, 64, 0));
    ASSERT_NE(nullptr, z);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(z) % 256);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(0, z[i]) << i;
    ImgAlignedFree(z);
  }
  // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits. As a size of 0 succeeds, the overflow
  // has to be caught before the allocation.
  EXPECT_EQ(nullptr, ImgAlignedCalloc(0x10000, 0x10000, 0));  // product overflows
  EXPECT_EQ(nullptr, ImgAlignedCalloc(-2, 8, 0));
  EXPECT_EQ(nullptr, ImgAlignedCalloc(0x7FFFFFFF, 1, 0));  // refused by the allocator
  ImgAlignedFree(nullptr);
}

}  // namespace
