// Flat interface of the image library's caption text writer and picture filters: opaque
// handles, a null handle does nothing and yields 0. Used inside the module only.
#pragma once

#include <windows.h>
#include <stdint.h>

extern "C" {

void* TImage_ColorEnhance_Create();
void TImage_ColorEnhance_Destroy(void* handle);
void TImage_ColorEnhance_Process(void* handle, uint8_t* frame, int imageSize, int stride);
int TImage_ColorEnhance_SetFormat(void* handle, const BITMAPINFOHEADER* format);

void* TImage_Denoise_Create();
void TImage_Denoise_Destroy(void* handle);
void TImage_Denoise_Process(void* handle, uint8_t* frame, int imageSize, int stride);
int TImage_Denoise_SetFormat(void* handle, const BITMAPINFOHEADER* format);
void TImage_Denoise_SetLevel(void* handle, int level);

// Odd rows become the average of their neighbours: one packed plane / a packed 4:2:0 frame.
void TImage_LineFilter_Process(uint8_t* frame, int width, int height, int bitCount);
void TImage_LineFilter_ProcessYUV420(uint8_t* frame, int width, int height);

void* TImage_Sharpen_Create();
void TImage_Sharpen_Destroy(void* handle);
void TImage_Sharpen_Process(void* handle, uint8_t* frame, int imageSize, int stride);
int TImage_Sharpen_SetFormat(void* handle, const BITMAPINFOHEADER* format);

void* TImage_TextWriter_Create();
// Deletes *handle and sets the caller's variable to null.
void TImage_TextWriter_Destroy(void** handle);
int TImage_TextWriter_Draw(void* handle, uint8_t* frame, int stride, int offsetX, int offsetY,
                           int fontSize);
int TImage_TextWriter_DrawDefault(void* handle, uint8_t* frame, int stride);
// 1 when the writer draws on in's format. out (optional) receives in, or an "I420" header of
// in's size when the result is 0.
int TImage_TextWriter_CheckFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out);
void TImage_TextWriter_SetFormat(void* handle, const BITMAPINFOHEADER* format);
void TImage_TextWriter_SetText(void* handle, const wchar_t* text, COLORREF colour, int x, int y);
void TImage_TextWriter_SetTextDefault(void* handle, const wchar_t* text);

}  // extern "C"
