// How a vector kernel shares a frame with the portable kernel of its slot: the vector steps
// take a core of whole steps from the top left, the portable kernel the columns to its right
// (over every row) and the rows below it.
#pragma once

#include "imagefilter/convert/CspKernelTypes.h"

struct SimdCore {
  int width, height;
};

// The core of whole stepX x stepY steps. Where a remainder is left, one more whole step goes
// with it, so the portable kernel's rules for a last odd column or row (the nearest chroma
// sample) see the same neighbours as in a pass over the whole frame.
SimdCore SimdCoreOf(int width, int height, int stepX, int stepY);

// Converts what lies outside core with portable. Chroma row k of the core serves luma rows
// 2k and 2k + 1 on average, so the rows below a core of height h start at chroma row h / 2.
void SimdFinishEdges(CspPackedKernel portable, int bytesPerPixel, uint8_t* packed, int packedStride,
                     uint8_t* y, uint8_t* u, uint8_t* v, int yStride, int uvStride, int width,
                     int height, SimdCore core);
