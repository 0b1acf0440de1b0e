/*
 * Keeps a map from caption id to an image-library writer and draws all of them into a frame. The
 * last format set is stored, so writers made later receive it as well as those already there.
 * Methods that touch the map hold the list lock throughout. The flat functions at the end ignore
 * null handles, turn the scale fraction into a float and call the methods.
 */
#include "WVideo/VideoTextWriter.h"

#include <cstring>
#include <new>

#include "imagefilter/TImageFilters.h"

namespace WVideo {

namespace {
const COLORREF kSimpleColour = 0xFF8000;
const float kSimpleScale = 0.1f;
}  // namespace

// The casts come before the division, as integers would lose the fraction: 1 and 20 give 0.05, not
// 0.
float CaptionScale(int numerator, int denominator) {
  return denominator ? static_cast<float>(numerator) / static_cast<float>(denominator) : 0.0f;
}

// Captions made before the first SetFormat get this zeroed format, then the real one when it is
// set.
CVideoTextWriter::CVideoTextWriter() { memset(&m_format, 0, sizeof m_format); }

// The map holds plain pointers, so erasing entries would not free the writers; Clear does.
CVideoTextWriter::~CVideoTextWriter() { Clear(); }

void CVideoTextWriter::SetTextEx(int id, const wchar_t* text, COLORREF colour, int x, int y,
                                 float scale) {
  WBASELIB::WAutoLock hold(&m_lock);
  auto it = m_captions.find(id);
  if (it != m_captions.end()) {
    if (!text) {
      // The writer goes first, while its entry still exists to hold the pointer.
      TImage_TextWriter_Destroy(&it->second.writer);
      m_captions.erase(it);
      return;
    }
    // The existing writer is reused and keeps the format it was given earlier.
    TImage_TextWriter_SetText(it->second.writer, text, colour, x, y);
    it->second.scale = scale;
    return;
  }
  // Removing an id that is not in the list does nothing.
  if (!text) return;
  void* writer = TImage_TextWriter_Create();
  if (!writer) return;
  // A caption added in mid-stream gets the stored format here, so it needs no further SetFormat
  // call.
  TImage_TextWriter_SetFormat(writer, &m_format);
  TImage_TextWriter_SetText(writer, text, colour, x, y);
  try {
    m_captions.emplace(id, Caption{writer, scale});
  } catch (...) {
    // If the map cannot grow, it does not own the new writer, which is destroyed here. The
    // exception ends here too and does not cross the flat interface.
    TImage_TextWriter_Destroy(&writer);
  }
}

void CVideoTextWriter::SetText(const wchar_t* text, COLORREF colour, int x, int y, float scale) {
  // Shares caption 0 with SetTextSimple, so each replaces the other's text, and a null text
  // removes it.
  SetTextEx(0, text, colour, x, y, scale);
}

void CVideoTextWriter::SetTextSimple(const wchar_t* text) {
  SetTextEx(0, text, kSimpleColour, 0, 0, kSimpleScale);
}

void CVideoTextWriter::SetFormat(const BITMAPINFOHEADER* format) {
  if (!format) return;
  WBASELIB::WAutoLock hold(&m_lock);
  m_format = *format;
  for (auto& entry : m_captions) TImage_TextWriter_SetFormat(entry.second.writer, &m_format);
}

// Draws into the caller's frame in place. The lock is held until the last caption is done, so a
// SetTextEx call can wait that long. Where captions overlap, the higher id is drawn later.
void CVideoTextWriter::Draw(uint8_t* frame, int stride) {
  if (!frame) return;
  WBASELIB::WAutoLock hold(&m_lock);
  for (auto& entry : m_captions) TImage_TextWriter_DrawDefault(entry.second.writer, frame, stride);
}

// The stored format survives, so captions added afterwards still receive it.
void CVideoTextWriter::Clear() {
  WBASELIB::WAutoLock hold(&m_lock);
  for (auto& entry : m_captions) TImage_TextWriter_Destroy(&entry.second.writer);
  m_captions.clear();
}

int CVideoTextWriter::GetCount() {
  WBASELIB::WAutoLock hold(&m_lock);
  return static_cast<int>(m_captions.size());
}

int CVideoTextWriter::CheckFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) {
  return TImage_TextWriter_CheckFormat(in, out);
}

}  // namespace WVideo

using WVideo::CVideoTextWriter;

namespace {
// The cast undoes the conversion to void* without any check, so a handle must come from
// WVideo_TextWriter_Create.
CVideoTextWriter* AsList(void* handle) { return static_cast<CVideoTextWriter*>(handle); }
}  // namespace

extern "C" {

void* WVideo_TextWriter_Create() { return new (std::nothrow) CVideoTextWriter(); }

void WVideo_TextWriter_Destroy(void* handle) {
  if (!handle) return;
  AsList(handle)->Clear();
  delete AsList(handle);
}

void WVideo_TextWriter_Clear(void* handle) {
  if (handle) AsList(handle)->Clear();
}

int WVideo_TextWriter_GetCount(void* handle) { return handle ? AsList(handle)->GetCount() : 0; }

int WVideo_TextWriter_CheckFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) {
  return CVideoTextWriter::CheckFormat(in, out);
}

void WVideo_TextWriter_SetFormat(void* handle, const BITMAPINFOHEADER* format) {
  if (handle) AsList(handle)->SetFormat(format);
}

// The scale pair stands before the position here but after it in the method, so the arguments
// change order on the way.
void WVideo_TextWriter_SetTextEx(void* handle, int id, const wchar_t* text, COLORREF colour,
                                 int scaleNum, int scaleDen, int x, int y) {
  if (handle)
    AsList(handle)->SetTextEx(id, text, colour, x, y, WVideo::CaptionScale(scaleNum, scaleDen));
}

void WVideo_TextWriter_SetText(void* handle, const wchar_t* text, COLORREF colour, int scaleNum,
                               int scaleDen, int x, int y) {
  if (handle) AsList(handle)->SetText(text, colour, x, y, WVideo::CaptionScale(scaleNum, scaleDen));
}

void WVideo_TextWriter_SetTextSimple(void* handle, const wchar_t* text) {
  if (handle) AsList(handle)->SetTextSimple(text);
}

void WVideo_TextWriter_Draw(void* handle, uint8_t* frame, int stride) {
  if (handle) AsList(handle)->Draw(frame, stride);
}

}  // extern "C"
