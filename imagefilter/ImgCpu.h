// Processor features, the process-wide copy routines and aligned memory of the image library.
//
// The flag word and the two copy pointers are chosen once, when the module loads
// (WImageFilter::TGlobalConfig), and only read afterwards.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Bits of ImgCpuFlags.
enum : uint32_t {
  IMG_CPU_MMX = 0x01,
  IMG_CPU_MMXEXT = 0x02,  // prefetch, non-temporal 8-byte stores, byte average
  IMG_CPU_SSE = 0x04,
  IMG_CPU_SSE2 = 0x08,
  IMG_CPU_3DNOW = 0x10,
  IMG_CPU_3DNOWEXT = 0x20,
  IMG_CPU_TSC = 0x40,
};

// Copies bytes from src to dst, front to back (a negative count copies nothing); returns
// bytes. No overlap.
typedef int (*ImgCopyFn)(void* dst, const void* src, int bytes);
// Copies rows rows of rowBytes bytes; row i of src lands in row i of dst (never flipped);
// nothing when either count is 0 or less. No overlap.
typedef void (*ImgPlaneCopyFn)(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                               int rowBytes, int rows);

extern uint32_t ImgCpuFlags;
extern ImgCopyFn ImgFastCopy;
extern ImgPlaneCopyFn ImgPlaneCopy;

// The runtime's memcpy behind the block-copy signature: ImgFastCopy before the choice is made.
int ImgCopyCrt(void* dst, const void* src, int bytes);

int ImgCopyPlain(void* dst, const void* src, int bytes);
int ImgCopyMmx(void* dst, const void* src, int bytes);
int ImgCopyMmxExt(void* dst, const void* src, int bytes);

void ImgPlaneCopyPlain(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int rowBytes,
                       int rows);
void ImgPlaneCopyMmx(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int rowBytes,
                     int rows);
void ImgPlaneCopyMmxExt(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                        int rowBytes, int rows);

// What the processor answers; a seam so the detection rules can be checked for any vendor.
class ImgCpuidSource {
 public:
  virtual ~ImgCpuidSource() {}
  // False when the ID bit of the flags register cannot be toggled (no CPUID instruction).
  virtual bool HasCpuid() = 0;
  // regs receives EAX, EBX, ECX, EDX of the leaf.
  virtual void Cpuid(uint32_t leaf, uint32_t regs[4]) = 0;
};

// The flag word from the given source / from this processor.
uint32_t DetectCpuFlagsFrom(ImgCpuidSource& source);
uint32_t DetectCpuFlags();
// DetectCpuFlags of this processor, asked once and never forced: what a kernel table may
// install at most, whatever word it is handed.
uint32_t ImgProcessorFlags();

// The routine pair that a flag word selects: MMX extensions, else MMX, else plain.
ImgCopyFn ImgSelectFastCopy(uint32_t flags);
ImgPlaneCopyFn ImgSelectPlaneCopy(uint32_t flags);

// Stores flags as ImgCpuFlags and installs the copy routines it selects. The load-time
// configuration calls it with the detected word; tests call it to force each variant.
void ImgApplyCpuFlags(uint32_t flags);

// size bytes aligned to alignment bytes (0 means 256; a power of two otherwise); null on
// failure, also for a negative size. Release with ImgAlignedFree only.
void* ImgAlignedMalloc(int size, uint8_t alignment);
// ImgAlignedMalloc of count*size bytes, zeroed; null also when the product overflows.
void* ImgAlignedCalloc(int count, int size, uint8_t alignment);
// Null is ignored.
void ImgAlignedFree(void* block);

namespace WImageFilter {

// Built once, during the module's static initialisation: detects the processor and installs
// the copy routines. Destroying it changes nothing.
class TGlobalConfig {
 public:
  TGlobalConfig();
  virtual ~TGlobalConfig();

 private:
  TGlobalConfig(const TGlobalConfig&) = delete;
  TGlobalConfig& operator=(const TGlobalConfig&) = delete;
};

}  // namespace WImageFilter
