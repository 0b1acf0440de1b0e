// Line filter: every odd row of a plane becomes the average of the rows above and below, a
// simple deinterlacer. No state; the rows of each plane follow each other without gaps.
#pragma once

#include <stdint.h>

namespace WImageFilter {

// One plane whose stride is its width. Rows 1, 3, ... up to (height / 2) - 2 of them: the last
// two odd rows of an even height stay. Planes of fewer than 6 rows or under 4 bytes are left.
void LineFilterPlane(uint8_t* plane, int width, int height);
// The luma plane and both quarter-size chroma planes of a tightly packed 4:2:0 frame.
void LineFilterYUV420(uint8_t* frame, int width, int height);
// One packed plane of (bitCount / 8) x width bytes per row.
void LineFilterPacked(uint8_t* frame, int width, int height, int bitCount);

}  // namespace WImageFilter
