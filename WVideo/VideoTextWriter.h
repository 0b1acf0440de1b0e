// The captions burnt into a stream's frames: any number of texts, each known by an id and
// drawn by its own caption writer of the image library, in ascending id order. Id 0 is the
// caption of the simple forms. Captions change on the caller's thread and are drawn on the
// processing thread; the list lock keeps a caption from changing while it is drawn.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>

#include "base/WLock.h"

namespace WVideo {

class CVideoTextWriter {
 public:
  CVideoTextWriter();
  virtual ~CVideoTextWriter();
  CVideoTextWriter(const CVideoTextWriter&) = delete;
  CVideoTextWriter& operator=(const CVideoTextWriter&) = delete;

  // A null text removes caption `id`; otherwise the caption is made or changed.
  void SetTextEx(int id, const wchar_t* text, COLORREF colour, int x, int y, float scale);
  void SetText(const wchar_t* text, COLORREF colour, int x, int y, float scale);
  // Caption 0 in orange at the top left.
  void SetTextSimple(const wchar_t* text);
  // The format of the frames to draw on; given to every caption, present and future.
  void SetFormat(const BITMAPINFOHEADER* format);
  void Draw(uint8_t* frame, int stride);
  void Clear();
  int GetCount();

  // Nonzero when `in` is planar 4:2:0; `out` receives `in`, or "I420" of its size otherwise.
  static int CheckFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out);

 private:
  struct Caption {
    void* writer;  // image-library caption writer, owned
    float scale;   // kept for callers; drawing sizes the font from the frame height
  };

  WBASELIB::WLock m_lock;
  std::map<int, Caption> m_captions;
  BITMAPINFOHEADER m_format;
};

}  // namespace WVideo

// Flat interface; a handle is a CVideoTextWriter*. The scale is numerator / denominator.
extern "C" {
void* WVideo_TextWriter_Create();
void WVideo_TextWriter_Destroy(void* handle);
void WVideo_TextWriter_Clear(void* handle);
int WVideo_TextWriter_GetCount(void* handle);
int WVideo_TextWriter_CheckFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out);
void WVideo_TextWriter_SetFormat(void* handle, const BITMAPINFOHEADER* format);
void WVideo_TextWriter_SetTextEx(void* handle, int id, const wchar_t* text, COLORREF colour,
                                 int scaleNum, int scaleDen, int x, int y);
void WVideo_TextWriter_SetText(void* handle, const wchar_t* text, COLORREF colour, int scaleNum,
                               int scaleDen, int x, int y);
void WVideo_TextWriter_SetTextSimple(void* handle, const wchar_t* text);
void WVideo_TextWriter_Draw(void* handle, uint8_t* frame, int stride);
}

namespace WVideo {
// numerator / denominator as the captions keep it; 0 for a zero denominator.
float CaptionScale(int numerator, int denominator);
}  // namespace WVideo
