// Portable half of the processor support: detection, selection, plain copies, aligned memory
// and the load-time configuration. The vector copies live in ImgCpuMmx.cpp.
#include "imagefilter/ImgCpu.h"

#include <malloc.h>
#include <string.h>

#include <cpuid.h>

int ImgCopyCrt(void* dst, const void* src, int bytes) {
  // The guard matters because a negative count turned into size_t would become an enormous length.
  if (bytes > 0) memcpy(dst, src, size_t(bytes));
  return bytes;
}

// These three start from constants, so they hold usable values before any constructor runs. A
// static object elsewhere in the module that copies before g_globalConfig is built still gets a
// working routine.
uint32_t ImgCpuFlags = 0;
ImgCopyFn ImgFastCopy = ImgCopyCrt;
ImgPlaneCopyFn ImgPlaneCopy = ImgPlaneCopyPlain;

int ImgCopyPlain(void* dst, const void* src, int bytes) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  int left = bytes;
  // Negative counts also land here: the loop body never runs and the count is returned unchanged.
  if (left <= 3) {
    while (left-- > 0) *d++ = *s++;
    return bytes;
  }
  // The loop leaves the count itself alone, since whole words do not affect its low two bits. For
  // 7 bytes it moves one word, the test of bit 1 moves two bytes and the test of bit 0 moves the
  // last.
  for (int words = left / 4; words > 0; --words, d += 4, s += 4) memcpy(d, s, 4);
  if (left & 2) {
    memcpy(d, s, 2);
    d += 2;
    s += 2;
  }
  if (left & 1) *d = *s;
  return bytes;
}

void ImgPlaneCopyPlain(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int rowBytes,
                       int rows) {
  if (rows <= 0 || rowBytes <= 0) return;
  // Merging the rows is allowed only when neither side has padding; otherwise the bytes between
  // destination rows would be overwritten.
  if (dstStride == srcStride && srcStride == rowBytes) {
    // One block; the product is formed wide so it cannot wrap.
    memcpy(dst, src, size_t((long long)srcStride * rows));
    return;
  }
  for (int i = 0; i < rows; ++i)
    memcpy(dst + (ptrdiff_t)i * dstStride, src + (ptrdiff_t)i * srcStride, size_t(rowBytes));
}

namespace {

class ProcessorCpuid : public ImgCpuidSource {
 public:
  bool HasCpuid() override {
    // The ID bit of EFLAGS can be toggled only where CPUID exists.
    uint32_t before, after;
    // The first push keeps the original flags for the final popfl, so the toggled bit does not
    // outlive the test and the stack ends balanced.
    __asm__ volatile(
        "pushfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %0\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "popfl"
        : "=&r"(after), "=&r"(before)
        :
        : "cc");
    return ((after ^ before) & 0x200000) != 0;
  }
  void Cpuid(uint32_t leaf, uint32_t regs[4]) override {
    __cpuid(leaf, regs[0], regs[1], regs[2], regs[3]);
  }
};

}  // namespace

uint32_t DetectCpuFlagsFrom(ImgCpuidSource& source) {
  if (!source.HasCpuid()) return 0;
  uint32_t r[4];
  source.Cpuid(0, r);
  char vendor[13];
  memcpy(vendor, &r[1], 4);  // EBX, EDX, ECX
  memcpy(vendor + 4, &r[3], 4);
  memcpy(vendor + 8, &r[2], 4);
  vendor[12] = 0;
  // A highest basic leaf of 0 means that leaf 1, which holds the feature bits, cannot be asked.
  if (r[0] == 0) return 0;

  uint32_t flags = 0;
  source.Cpuid(1, r);
  uint32_t edx = r[3];
  if (edx & (1u << 4)) flags |= IMG_CPU_TSC;
  if (edx & (1u << 23)) flags |= IMG_CPU_MMX;
  // SSE brings the MMX extensions with it, so one bit sets both flags.
  if (edx & (1u << 25)) flags |= IMG_CPU_MMXEXT | IMG_CPU_SSE;
  if (edx & (1u << 26)) flags |= IMG_CPU_SSE2;

  source.Cpuid(0x80000000u, r);
  // The answer is the highest extended leaf; anything not above the base value means 0x80000001
  // does not exist.
  if (r[0] <= 0x80000000u) return flags;
  source.Cpuid(0x80000001u, r);
  // The extended bits count for this vendor only; for others the word from leaf 1 stands.
  if (strcmp(vendor, "AuthenticAMD") == 0) {
    edx = r[3];
    if (edx & (1u << 31)) flags |= IMG_CPU_3DNOW;
    if (edx & (1u << 30)) flags |= IMG_CPU_3DNOWEXT;
    if (edx & (1u << 22)) flags |= IMG_CPU_MMXEXT;
  }
  return flags;
}

uint32_t DetectCpuFlags() {
  ProcessorCpuid cpu;
  return DetectCpuFlagsFrom(cpu);
}

uint32_t ImgProcessorFlags() {
  // The static is filled on the first call, so a word forced through ImgApplyCpuFlags never shows
  // up here.
  static const uint32_t flags = DetectCpuFlags();
  return flags;
}

ImgCopyFn ImgSelectFastCopy(uint32_t flags) {
  if (flags & IMG_CPU_MMXEXT) return ImgCopyMmxExt;
  if (flags & IMG_CPU_MMX) return ImgCopyMmx;
  return ImgCopyPlain;
}

ImgPlaneCopyFn ImgSelectPlaneCopy(uint32_t flags) {
  if (flags & IMG_CPU_MMXEXT) return ImgPlaneCopyMmxExt;
  if (flags & IMG_CPU_MMX) return ImgPlaneCopyMmx;
  return ImgPlaneCopyPlain;
}

void ImgApplyCpuFlags(uint32_t flags) {
  ImgCpuFlags = flags;
  ImgFastCopy = ImgSelectFastCopy(flags);
  ImgPlaneCopy = ImgSelectPlaneCopy(flags);
}

void* ImgAlignedMalloc(int size, uint8_t alignment) {
  // A uint8_t cannot hold 256, hence 0 stands for it. The power-of-two test clears the lowest set
  // bit: 48 & 47 leaves 32 and is refused, 16 & 15 leaves 0 and passes.
  size_t align = alignment ? alignment : 256;
  // The platform allocator accepts only powers of two; anything else is refused here.
  if (size < 0 || (align & (align - 1)) != 0) return nullptr;
  return _aligned_malloc(size_t(size), align);
}

void* ImgAlignedCalloc(int count, int size, uint8_t alignment) {
  if (count < 0 || size < 0) return nullptr;
  // Formed in 64 bits, 65536 x 65536 is seen as too large; in 32 bits it would wrap to 0.
  long long total = (long long)count * size;
  if (total > 0x7FFFFFFF) return nullptr;
  void* block = ImgAlignedMalloc(int(total), alignment);
  if (block) memset(block, 0, size_t(total));
  return block;
}

void ImgAlignedFree(void* block) {
  if (block) _aligned_free(block);
}

namespace WImageFilter {

TGlobalConfig::TGlobalConfig() { ImgApplyCpuFlags(DetectCpuFlags()); }

TGlobalConfig::~TGlobalConfig() {}

// The one instance, built during the module's static initialisation.
static TGlobalConfig g_globalConfig;

}  // namespace WImageFilter
