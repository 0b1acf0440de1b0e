/*
 * Recognises planar 4:2:0 headers by their compression code alone; dimensions, plane count and bit
 * count are not examined.
 */
#include "imagefilter/ImgPlanarFilter.h"

#include "imagefilter/convert/CspInfo.h"

namespace WImageFilter {

bool IsFilterPlanarFormat(const BITMAPINFOHEADER* format) {
  if (!format) return false;
  const uint32_t c = format->biCompression;
  return c == CspFourcc('Y', 'V', '1', '2') || c == CspFourcc('I', '4', '2', '0') ||
         c == CspFourcc('I', 'Y', 'U', 'V');
}

}  // namespace WImageFilter
