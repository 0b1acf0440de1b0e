/*
 * Offers the converter as plain C functions on an opaque handle, together with helpers for bitmap
 * headers. A caller creates a handle, sets a format pair, converts frames and destroys the handle;
 * these calls cast it back and forward to the converter's virtual methods. The header helpers need
 * no handle and work from two constant tables.
 */
#include "imagefilter/TImage.h"

#include <string.h>

#include <new>

#include "imagefilter/ImgConverter.h"
#include "imagefilter/convert/CspInfo.h"

using WImageFilter::CImgConverter;
using WImageFilter::CImgConverterBase;

static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header layout");

namespace {

// A cast from void* adjusts nothing, so the handle must hold a CImgConverterBase pointer.
// TImage_Convert_Create therefore converts to the base before returning it.
CImgConverterBase* AsConverter(void* handle) { return static_cast<CImgConverterBase*>(handle); }

struct FormatRow {
  uint32_t compression;
  WORD planes;
  WORD bitCount;
};

// Indexed by TImageFormatCode - 1.
const FormatRow kFormats[12] = {
    {CspFourcc('I', '4', '2', '0'), 3, 12}, {CspFourcc('Y', 'V', '1', '2'), 3, 12},
    {CspFourcc('Y', 'U', 'Y', 'V'), 1, 16}, {CspFourcc('U', 'Y', 'V', 'Y'), 1, 16},
    {CspFourcc('R', 'G', 'B', '5'), 1, 16}, {CspFourcc('R', 'G', 'B', '6'), 1, 16},
    {BI_RGB, 1, 24},                        {BI_RGB, 1, 32},
    {CspFourcc('N', 'V', '2', '1'), 2, 12}, {CspFourcc('N', 'V', '1', '2'), 2, 12},
    {CspFourcc('R', 'G', 'B', 'A'), 1, 32}, {CspFourcc('B', 'G', 'R', 'A'), 1, 32},
};

// This list is wider than kFormats: "IYUV", "YUY2" and BI_BITFIELDS, for example, are accepted
// although no format code produces them.
const uint32_t kAccepted[] = {
    BI_RGB,
    BI_BITFIELDS,
    CspFourcc('R', 'G', 'B', '5'),
    CspFourcc('R', 'G', 'B', '6'),
    CspFourcc('R', 'G', 'B', 'A'),
    CspFourcc('B', 'G', 'R', 'A'),
    CspFourcc('I', '4', '2', '0'),
    CspFourcc('I', 'Y', 'U', 'V'),
    CspFourcc('Y', 'V', '1', '2'),
    CspFourcc('Y', 'U', 'Y', 'V'),
    CspFourcc('Y', 'U', 'Y', '2'),
    CspFourcc('V', '4', '2', '2'),
    CspFourcc('Y', 'V', 'Y', 'U'),
    CspFourcc('U', 'Y', 'V', 'Y'),
    CspFourcc('H', 'D', 'Y', 'C'),
    CspFourcc('N', 'V', '2', '1'),
    CspFourcc('N', 'V', '1', '2'),
};

}  // namespace

extern "C" {

void* TImage_Convert_Create() {
  // The nothrow form reports a failed allocation of the object as a null handle, which the other
  // calls answer with 0 or ignore.
  return static_cast<CImgConverterBase*>(new (std::nothrow) CImgConverter());
}

void TImage_Convert_Destroy(void** handle) {
  if (!handle || !*handle) return;
  delete AsConverter(*handle);
}

int TImage_Convert_SetFormat(void* handle, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out,
                             int flip) {
  if (!handle) return 0;
  return AsConverter(handle)->SetFormat(in, out, flip);
}

int TImage_Convert_Process(void* handle, const uint8_t* src, int srcSize, int srcStride, uint8_t* dst,
                           int dstStride) {
  if (!handle) return 0;
  return AsConverter(handle)->Convert(src, srcSize, srcStride, dst, dstStride);
}

int TImage_Convert_ProcessInPlace(void* handle, uint8_t* buffer, int size, int stride) {
  if (!handle) return 0;
  return AsConverter(handle)->ConvertInPlace(buffer, size, stride);
}

int TImage_Convert_CheckFormat(const BITMAPINFOHEADER* format) {
  if (!format) return 0;
  // Only the compression is compared, so a 1 says nothing about bit count or dimensions.
  for (uint32_t c : kAccepted)
    if (format->biCompression == c) return 1;
  return 0;
}

int TImage_FillFormat(int code, int width, int height, BITMAPINFOHEADER* out) {
  if (!out) return 0;
  memset(out, 0, sizeof(*out));
  out->biSize = sizeof(BITMAPINFOHEADER);
  out->biWidth = width;
  out->biHeight = height;
  out->biPlanes = 1;
  // The check comes after the basic fields are set, so a refused code still leaves a header with
  // its size, dimensions and one plane, but zero compression and image size.
  if (code < 1 || code > 12) return 0;
  const FormatRow& row = kFormats[code - 1];
  // The image size is the signed 32-bit truncation of bit count x width x height / 8; a size
  // whose product does not fit even in 64 bits has none and is refused like an unknown code.
  int64_t bits = 0;
  // Bit count times width always fits in 64 bits; only the multiplication by height can overflow.
  if (__builtin_mul_overflow(int64_t(row.bitCount) * width, int64_t(height), &bits)) return 0;
  out->biCompression = row.compression;
  out->biPlanes = row.planes;
  out->biBitCount = row.bitCount;
  // Code 1 at 1920 x 1080 gives 24883200 bits, or 3110400 bytes. Rows are not padded: 24-bit
  // pixels at 5 x 2 give 30 bytes.
  out->biSizeImage = DWORD(int32_t(bits / 8));
  return 1;
}

}  // extern "C"
