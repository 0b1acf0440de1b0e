// Helpers shared by the capture driver's sources: the log path, a counted COM reference that
// releases itself, and media-type clean-up.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <dvdmedia.h>

#include "WVideo/VideoLog.h"
#include "WVideo/dshowbase/DShowUnknown.h"

#define DSCAP_SOURCE WVIDEO_SOURCE_DIR "DSCapture"

namespace WVideo {

// Holds one reference; Release on scope exit. &p hands out the slot for an out parameter.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* p) : m_p(p) {}
  ~ComRef() { Reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  void Reset() {
    if (m_p) m_p->Release();
    m_p = nullptr;
  }
  T** operator&() {
    Reset();
    return &m_p;
  }
  T* operator->() const { return m_p; }
  T* Get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  T* Detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

 private:
  T* m_p = nullptr;
};

inline void FreeMediaTypeFormat(AM_MEDIA_TYPE& mt) { dshowbase::FreeMediaType(mt); }

inline void DeleteMediaTypePtr(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaTypeFormat(*mt);
  CoTaskMemFree(mt);
}

// A media type from IAMStreamConfig / IEnumMediaTypes, freed on scope exit.
class MediaTypePtr {
 public:
  MediaTypePtr() = default;
  ~MediaTypePtr() { DeleteMediaTypePtr(m_p); }
  MediaTypePtr(const MediaTypePtr&) = delete;
  MediaTypePtr& operator=(const MediaTypePtr&) = delete;
  AM_MEDIA_TYPE** operator&() {
    DeleteMediaTypePtr(m_p);
    m_p = nullptr;
    return &m_p;
  }
  AM_MEDIA_TYPE* operator->() const { return m_p; }
  AM_MEDIA_TYPE* Get() const { return m_p; }

 private:
  AM_MEDIA_TYPE* m_p = nullptr;
};

// True when the type carries a whole VIDEOINFOHEADER.
inline const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* mt) {
  if (!mt || mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
      mt->cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
}

// 10 000 000 / AvgTimePerFrame, or 0 for no interval.
inline int FrameRateOf(REFERENCE_TIME avgTimePerFrame) {
  return avgTimePerFrame > 0 ? (int)(10000000LL / avgTimePerFrame) : 0;
}

// The connected header and frame interval, from either video format block.
inline bool ReadConnectedFormat(const AM_MEDIA_TYPE& mt, BITMAPINFOHEADER* header,
                         REFERENCE_TIME* interval) {
  if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    *header = vih->bmiHeader;
    *interval = vih->AvgTimePerFrame;
    return true;
  }
  if (mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat &&
      mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const VIDEOINFOHEADER2* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    *header = vih->bmiHeader;
    *interval = vih->AvgTimePerFrame;
    return true;
  }
  return false;
}

// Reads one text property of a device's bag into v (cleared first). S_OK only for a string;
// on any failure v is left empty, holding nothing to free.
HRESULT ReadBagText(IPropertyBag* bag, const wchar_t* name, VARIANT* v);

// GUID as registry text with braces (38 characters) into buffer of at least 40.
inline const char* GuidRegistryText(const GUID& guid, char* buffer) {
  wchar_t wide[40] = {};
  StringFromGUID2(guid, wide, 40);
  int i = 0;
  for (; wide[i] && i < 39; ++i) buffer[i] = (char)wide[i];
  buffer[i] = 0;
  return buffer;
}

}  // namespace WVideo
