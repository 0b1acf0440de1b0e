/*
 * Fills five tables with scaled, offset products, so that the RGB kernels look up each term
 * instead of multiplying.
 */
#include "imagefilter/convert/LookupTables.h"

int32_t YuvTabY[256];
int32_t YuvTabBU[256];
int32_t YuvTabGU[256];
int32_t YuvTabGV[256];
int32_t YuvTabRV[256];

void InitRgbYuvTables() {
  for (int32_t i = 0; i < 256; ++i) {
    YuvTabY[i] = (i - 16) * 9535;
    YuvTabBU[i] = (i - 128) * 16531;
    YuvTabGU[i] = (i - 128) * 3203;
    YuvTabGV[i] = (i - 128) * 6660;
    YuvTabRV[i] = (i - 128) * 13074;
  }
}
