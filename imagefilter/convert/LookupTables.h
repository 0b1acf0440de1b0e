// Fixed-point tables (13 fraction bits, BT.601 studio range) of the portable YCbCr-to-RGB
// kernels. Zero until InitRgbYuvTables; every later call rewrites the same values, so a
// kernel reading them during a refill still reads valid entries.
#pragma once

#include <stdint.h>

extern int32_t YuvTabY[256];   // (i - 16) * 9535
extern int32_t YuvTabBU[256];  // (i - 128) * 16531
extern int32_t YuvTabGU[256];  // (i - 128) * 3203, subtracted
extern int32_t YuvTabGV[256];  // (i - 128) * 6660, subtracted
extern int32_t YuvTabRV[256];  // (i - 128) * 13074

void InitRgbYuvTables();
