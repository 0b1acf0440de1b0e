// What the in-place filters of planar 4:2:0 frames share: the accepted format, a working copy
// of the frame the engine reads from, and the engine itself, dropped together when the format
// changes.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <string.h>

#include <new>

#include "imagefilter/TimgPicture.h"

namespace WImageFilter {

// True for the compressions the planar filters accept: "YV12", "I420", "IYUV".
bool IsFilterPlanarFormat(const BITMAPINFOHEADER* format);

template <typename Engine>
class CImgPlanarFilter {
 public:
  CImgPlanarFilter() : m_picture(nullptr), m_engine(nullptr) {
    memset(&m_format, 0, sizeof(m_format));
  }
  virtual ~CImgPlanarFilter() { FreeEngine(); }

  // 1 for "YV12", "I420" and "IYUV"; a different header drops the engine and the picture.
  int SetFormat(const BITMAPINFOHEADER* format) {
    if (!IsFilterPlanarFormat(format)) return 0;
    if (memcmp(format, &m_format, sizeof(m_format)) != 0) FreeEngine();
    m_format = *format;
    return 1;
  }

 protected:
  // The frame's planes, with the working picture ready for them; false when the frame does
  // not match the format or the picture cannot be had.
  bool PrepareFrame(uint8_t* frame, int imageSize, int stride, uint8_t* planes[3],
                    int32_t strides[3]) {
    if (!frame || imageSize != int(m_format.biSizeImage)) return false;
    if (!IsFilterPlanarFormat(&m_format)) return false;
    if (!Yuv420FramePlanes(frame, imageSize, stride, m_format.biWidth, m_format.biHeight, planes,
                           strides))
      return false;
    if (!m_picture) {
      m_picture = new (std::nothrow) TimgPicture();
      if (!m_picture) return false;
      if (!m_picture->Init(&m_format)) {
        delete m_picture;
        m_picture = nullptr;
        return false;
      }
    }
    return true;
  }

  void FreeEngine() {
    if (m_engine) {
      m_engine->Release();
      delete m_engine;
      m_engine = nullptr;
    }
    delete m_picture;
    m_picture = nullptr;
  }

  BITMAPINFOHEADER m_format;
  TimgPicture* m_picture;
  Engine* m_engine;

 private:
  CImgPlanarFilter(const CImgPlanarFilter&) = delete;
  CImgPlanarFilter& operator=(const CImgPlanarFilter&) = delete;
};

}  // namespace WImageFilter
