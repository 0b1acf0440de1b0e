// Flat interface of the image converter: an opaque handle per converter plus two
// handle-free format helpers. Used inside the module only.
#pragma once

#include <windows.h>
#include <stdint.h>

// Format codes of TImage_FillFormat.
enum TImageFormatCode {
    TIMAGE_FMT_I420 = 1,
    TIMAGE_FMT_YV12 = 2,
    TIMAGE_FMT_YUYV = 3,
    TIMAGE_FMT_UYVY = 4,
    TIMAGE_FMT_RGB555 = 5,
    TIMAGE_FMT_RGB565 = 6,
    TIMAGE_FMT_RGB24 = 7,
    TIMAGE_FMT_RGB32 = 8,
    TIMAGE_FMT_NV21 = 9,
    TIMAGE_FMT_NV12 = 10,
    TIMAGE_FMT_RGBA = 11,
    TIMAGE_FMT_BGRA = 12,
};

extern "C" {

// A new converter, or null when it cannot be allocated.
void* TImage_Convert_Create();
// Deletes *handle; the caller's variable keeps its value (callers clear it themselves).
void TImage_Convert_Destroy(void** handle);
// 1 when the converter is ready for the pair, else 0.
int TImage_Convert_SetFormat(void* handle, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out,
                             int flip);
// Converts one frame; stride is the luma row stride in bytes.
int TImage_Convert_Process(void* handle, const uint8_t* src, int srcSize, int srcStride, uint8_t* dst,
                           int dstStride);
int TImage_Convert_ProcessInPlace(void* handle, uint8_t* buffer, int size, int stride);
// 1 when the converter accepts the header's compression at all (a pair may still be refused).
int TImage_Convert_CheckFormat(const BITMAPINFOHEADER* format);
// Fills a header for a TImageFormatCode; 0 for an unknown code or a size whose bit count x
// width x height does not fit in 64 bits.
int TImage_FillFormat(int code, int width, int height, BITMAPINFOHEADER* out);

}  // extern "C"
