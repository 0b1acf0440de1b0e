/*
 * Exposes the caption writer and the picture filters as plain C functions over void* handles. A
 * create call allocates the C++ object, the other calls cast the handle back and forward their
 * arguments, and a destroy call deletes it. The handle carries no type tag, so it must go back to
 * the same family of functions that created it. The two line filter calls keep no object and work
 * straight on the frame.
 */
#include "imagefilter/TImageFilters.h"

#include <string.h>

#include <new>

#include "imagefilter/ColorEnhance.h"
#include "imagefilter/Denoise.h"
#include "imagefilter/LineFilter.h"
#include "imagefilter/Sharpen.h"
#include "imagefilter/TextWriter.h"
#include "imagefilter/convert/CspInfo.h"

using namespace WImageFilter;

// The format check below copies a header by this size.
static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header layout");

namespace {

CColorEnhancement* AsEnhance(void* h) { return static_cast<CColorEnhancement*>(h); }
CImgDenoiseFilter* AsDenoise(void* h) { return static_cast<CImgDenoiseFilter*>(h); }
CImgSharpenFilter* AsSharpen(void* h) { return static_cast<CImgSharpenFilter*>(h); }
// The cast back from void* must name the exact pointer type that was stored, here the base class
// and not CImgTextWriter.
CImgTextWriterBase* AsWriter(void* h) { return static_cast<CImgTextWriterBase*>(h); }

}  // namespace

extern "C" {

// The nothrow form turns a failed allocation into a null handle, so no bad_alloc crosses the C
// interface from it.
void* TImage_ColorEnhance_Create() { return new (std::nothrow) CColorEnhancement(); }

// Deleting null has no effect, so a null handle needs no test here.
void TImage_ColorEnhance_Destroy(void* handle) { delete AsEnhance(handle); }

void TImage_ColorEnhance_Process(void* handle, uint8_t* frame, int imageSize, int stride) {
  if (handle) AsEnhance(handle)->Process(frame, imageSize, stride);
}

int TImage_ColorEnhance_SetFormat(void* handle, const BITMAPINFOHEADER* format) {
  return handle ? AsEnhance(handle)->SetFormat(format) : 0;
}

void* TImage_Denoise_Create() { return new (std::nothrow) CImgDenoiseFilter(); }

void TImage_Denoise_Destroy(void* handle) { delete AsDenoise(handle); }

void TImage_Denoise_Process(void* handle, uint8_t* frame, int imageSize, int stride) {
  if (handle) AsDenoise(handle)->Process(frame, imageSize, stride);
}

int TImage_Denoise_SetFormat(void* handle, const BITMAPINFOHEADER* format) {
  return handle ? AsDenoise(handle)->SetFormat(format) : 0;
}

void TImage_Denoise_SetLevel(void* handle, int level) {
  if (handle) AsDenoise(handle)->SetLevel(level);
}

void TImage_LineFilter_Process(uint8_t* frame, int width, int height, int bitCount) {
  LineFilterPacked(frame, width, height, bitCount);
}

void TImage_LineFilter_ProcessYUV420(uint8_t* frame, int width, int height) {
  LineFilterYUV420(frame, width, height);
}

void* TImage_Sharpen_Create() { return new (std::nothrow) CImgSharpenFilter(); }

void TImage_Sharpen_Destroy(void* handle) { delete AsSharpen(handle); }

void TImage_Sharpen_Process(void* handle, uint8_t* frame, int imageSize, int stride) {
  if (handle) AsSharpen(handle)->Process(frame, imageSize, stride);
}

int TImage_Sharpen_SetFormat(void* handle, const BITMAPINFOHEADER* format) {
  return handle ? AsSharpen(handle)->SetFormat(format) : 0;
}

void* TImage_TextWriter_Create() {
  // Converting to the base before the pointer becomes void* matches the cast in AsWriter; the
  // virtual destructor lets the delete through the base reach the derived class.
  return static_cast<CImgTextWriterBase*>(new (std::nothrow) CImgTextWriter());
}

// Unlike the other destroy functions this one takes the address of the handle, so a second call
// with the same variable does nothing.
void TImage_TextWriter_Destroy(void** handle) {
  if (!handle || !*handle) return;
  delete AsWriter(*handle);
  *handle = nullptr;
}

int TImage_TextWriter_Draw(void* handle, uint8_t* frame, int stride, int offsetX, int offsetY,
                           int fontSize) {
  return handle ? AsWriter(handle)->Draw(frame, stride, offsetX, offsetY, fontSize) : 0;
}

int TImage_TextWriter_DrawDefault(void* handle, uint8_t* frame, int stride) {
  return handle ? AsWriter(handle)->DrawDefault(frame, stride) : 0;
}

int TImage_TextWriter_CheckFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) {
  if (!in) return 0;
  // The answer is settled from the input header before out is written.
  const int result = IsFilterPlanarFormat(in) ? 1 : 0;
  if (out) {
    memcpy(out, in, sizeof(BITMAPINFOHEADER));
    // A refused format becomes a 4:2:0 proposal that keeps the other fields of the input, width
    // and height included.
    if (!result) {
      out->biCompression = CspFourcc('I', '4', '2', '0');
      out->biPlanes = 3;
      out->biBitCount = 12;
      // The product is formed unsigned so that a large size wraps instead of overflowing a signed
      // int. 640 x 480 gives 3686400 / 8 = 460800 bytes.
      out->biSizeImage = DWORD(int32_t(uint32_t(out->biWidth) * uint32_t(out->biHeight) * 12u) / 8);
    }
  }
  return result;
}

void TImage_TextWriter_SetFormat(void* handle, const BITMAPINFOHEADER* format) {
  if (handle) AsWriter(handle)->SetFormat(format);
}

void TImage_TextWriter_SetText(void* handle, const wchar_t* text, COLORREF colour, int x, int y) {
  if (handle) AsWriter(handle)->SetText(text, colour, x, y);
}

void TImage_TextWriter_SetTextDefault(void* handle, const wchar_t* text) {
  if (handle) AsWriter(handle)->SetTextDefault(text);
}

}  // extern "C"
