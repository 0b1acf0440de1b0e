// The portable side of the vector kernels: splitting a frame between the vector steps and
// the portable kernel of the slot.
#include <stdint.h>

#include "imagefilter/convert/SimdKernelsEdges.h"

namespace {

// Rounds size down to a multiple of step, then gives back one more step if anything is left over:
// with step 8, 16 stays 16, 21 gives 8 and 13 gives 0. A nonzero remainder beside a nonzero core
// is therefore longer than one step.
int WholeSteps(int size, int step) {
  if (size <= 0) return 0;
  int whole = size - size % step;
  if (whole < size && whole >= step) whole -= step;
  return whole;
}

}  // namespace

SimdCore SimdCoreOf(int width, int height, int stepX, int stepY) {
  return SimdCore{WholeSteps(width, stepX), WholeSteps(height, stepY)};
}

void SimdFinishEdges(CspPackedKernel portable, int bytesPerPixel, uint8_t* packed, int packedStride,
                     uint8_t* y, uint8_t* u, uint8_t* v, int yStride, int uvStride, int width,
                     int height, SimdCore core) {
  if (width <= 0 || height <= 0) return;
  if (core.width == 0 || core.height == 0) {
    portable(packed, packedStride, y, u, v, yStride, uvStride, width, height);
    return;
  }
  // The right strip runs the full height, so the bottom strip below spans core.width only and no
  // pixel is converted twice. An even cx keeps cx / 2 on the matching chroma sample.
  if (core.width < width) {
    const int cx = core.width;
    portable(packed + intptr_t(cx) * bytesPerPixel, packedStride, y + cx, u + cx / 2, v + cx / 2,
             yStride, uvStride, width - cx, height);
  }
  if (core.height < height) {
    const int cy = core.height;
    portable(packed + intptr_t(cy) * packedStride, packedStride, y + intptr_t(cy) * yStride,
             u + intptr_t(cy / 2) * uvStride, v + intptr_t(cy / 2) * uvStride, yStride, uvStride,
             core.width, height - cy);
  }
}
