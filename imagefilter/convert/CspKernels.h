// The process-wide table of conversion kernels between planar YV12 and the packed layouts,
// and the two dispatchers that the conversion engine runs through it.
//
// Every slot holds its portable kernel after InitCspKernels, or a hand-written vector kernel
// that the processor flags select. A refill stores every slot once, with its final kernel
// (a single pointer store), and never a kernel this processor lacks, so a conversion
// overlapping a refill in another thread runs the slot's old or new kernel, both runnable.
#pragma once

#include <stdint.h>

#include "imagefilter/convert/CspKernelTypes.h"

struct CspKernelTable {
  // Packed to YV12, progressive.
  CspPackedKernel Rgb15ToYv12, Rgb16ToYv12, Rgb24ToYv12, Rgb32ToYv12, AbgrToYv12, RgbaToYv12,
      Yuy2ToYv12, UyvyToYv12;
  // Packed to YV12, interlaced.
  CspPackedKernel Rgb15ToYv12Interlaced, Rgb16ToYv12Interlaced, Rgb24ToYv12Interlaced,
      Rgb32ToYv12Interlaced, AbgrToYv12Interlaced, RgbaToYv12Interlaced, Yuy2ToYv12Interlaced,
      UyvyToYv12Interlaced;
  // YV12 to packed, progressive.
  CspPackedKernel Yv12ToRgb15, Yv12ToRgb16, Yv12ToRgb24, Yv12ToRgb32, Yv12ToAbgr, Yv12ToRgba,
      Yv12ToYuy2, Yv12ToUyvy;
  // YV12 to packed, interlaced.
  CspPackedKernel Yv12ToRgb15Interlaced, Yv12ToRgb16Interlaced, Yv12ToRgb24Interlaced,
      Yv12ToRgb32Interlaced, Yv12ToAbgrInterlaced, Yv12ToRgbaInterlaced, Yv12ToYuy2Interlaced,
      Yv12ToUyvyInterlaced;
  CspPlanarCopyKernel Yv12ToYv12;
  // Filled like the others; no dispatcher reads it.
  CspPackedKernel Nv21ToYv12;
};
static_assert(sizeof(CspKernelTable) == 34 * sizeof(void*), "one pointer per slot");

// Null until the first InitCspKernels; a dispatch that meets a null slot fills the table for
// ImgCpuFlags first rather than call it.
extern CspKernelTable CspKernels;

// The table a flag word selects: the portable kernels, then the MMX kernels (bit 0), the
// 3DNow kernels (bit 4) and the MMX-extension kernels (bit 1), each group over the one
// before. Only bits 0, 1 and 4 are looked at; the processor is not asked.
CspKernelTable SelectCspKernels(uint32_t cpuFlags);

// Builds the portable kernels' lookup tables and stores in every slot its kernel of
// SelectCspKernels(cpuFlags & ImgProcessorFlags()): a forced word never installs a kernel
// whose instructions this processor lacks. Always 0.
int InitCspKernels(uint32_t cpuFlags);

// One packed frame src into the YV12 planes (Y, U, V). Only the layout bits of csp are
// looked at; interlaced nonzero selects the interlaced slot; CSP_YVYU runs the YUY2 slot with
// U and V exchanged. 0 when done or when csp has no layout bits, -1 for a layout without
// slots (nothing is touched then).
int CspImageInput(uint8_t* const planes[3], int width, int height, int yStride, int uvStride,
                  const uint8_t* src, int srcStride, uint32_t csp, uint32_t interlaced);

// The YV12 planes (strides[0] for Y, strides[1] for U and V) into the packed frame at
// dstPlanes[0], or for CSP_YV12 into three planes (a plane copy, whatever interlaced says).
// Results as for CspImageInput.
int CspImageOutput(const uint8_t* const srcPlanes[3], int width, int height,
                   const int srcStrides[2], uint8_t* const dstPlanes[3], const int dstStrides[2],
                   uint32_t csp, uint32_t interlaced);

// Runs kernel over the frame. A hand-written kernel (one that is not portableKernel) whose
// packed rows are narrower than the width rounded up to 16 pixels, which includes every
// negative stride, gets only the width's whole 16-pixel blocks; portableKernel converts the
// last width mod 16 pixels. A width or height of 0 or below converts nothing.
void RunPackedKernel(uint8_t* packed, int packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int yStride, int uvStride, int width, int height, CspPackedKernel kernel,
                     CspPackedKernel portableKernel, int bytesPerPixel);
