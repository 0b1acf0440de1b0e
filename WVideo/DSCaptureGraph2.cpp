// The driver's second graph builder: the stream ends in the library's render-capture filter.
#include <new>
#include <string.h>

#include "WVideo/DSCapture.h"
#include "WVideo/DSCaptureCommon.h"
#include "WVideo/VideoFourcc.h"
#include "WVideo/VideoRenderCapture.h"

namespace WVideo {

// Builds the graph in one pass: it creates a fresh filter, adds it to m_graph, lets m_builder
// connect m_capFilter to it and stores the connected format in m_format. One filter is held
// through two references, m_grabberFilter for graph work and m_grabber for media types. The graph,
// the builder and the capture filter must exist beforehand. A failure once the filter has been
// obtained leaves both references in place, and TearDownGraph releases them.
int CVideoCaptureWin::BuildCaptureGraph2(const VideoCapParam* param) {
  if (!param || !m_graph || !m_builder || !m_capFilter) return 0;
  WVIDEO_LOG(DSCAP_SOURCE, "INF:CVideoCaptureWin::BuildCaptureGraph2 stmid[%d].\n", m_stmid);
  VIDEOINFOHEADER wanted = {};
  SetVideoFormat(param->width, param->height, param->frameRate, &wanted, 0);
  BuildVideoInput();

  // References from an earlier build are given up before the members are overwritten, or they
  // would leak.
  if (m_grabberFilter) m_grabberFilter->Release();
  m_grabberFilter = nullptr;
  if (m_grabber) m_grabber->Release();
  m_grabber = nullptr;
  HRESULT hr = S_OK;
  CVideoRenderCapture* filter = new (std::nothrow) CVideoRenderCapture(L"Video Render Capture", nullptr, &hr);
  if (filter) {
    // The driver keeps one reference, taken as IBaseFilter; the construction's own goes.
    if (SUCCEEDED(hr)) filter->NonDelegatingQueryInterface(IID_IBaseFilter, (void**)&m_grabberFilter);
    filter->NonDelegatingRelease();
  }
  if (m_grabberFilter) m_grabberFilter->QueryInterface(IID_ISampleGrabber, (void**)&m_grabber);
  // One test covers a failed allocation, a failed construction and a missing interface, since each
  // leaves m_grabber null.
  if (!m_grabber) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::BuildCaptureGraph2 stmid[%d] Failed to create video render capture.\n",
               m_stmid);
    if (m_grabberFilter) m_grabberFilter->Release();
    m_grabberFilter = nullptr;
    return 0;
  }
  hr = m_graph->AddFilter(m_grabberFilter, L"Video Render Capture");
  if (FAILED(hr)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::BuildCaptureGraph2 stmid[%d] Failed to add video render capture filter.\n",
               m_stmid);
    return 0;
  }
  AM_MEDIA_TYPE prepared = {};
  prepared.majortype = MEDIATYPE_Video;
  // No particular subtype is named; the one really connected is read back after rendering.
  prepared.subtype = GUID_NULL;
  prepared.formattype = FORMAT_VideoInfo;
  prepared.cbFormat = sizeof(VIDEOINFO);
  prepared.pbFormat = (BYTE*)CoTaskMemAlloc(sizeof(VIDEOINFO));
  if (!prepared.pbFormat) return 0;
  memset(prepared.pbFormat, 0, sizeof(VIDEOINFO));
  VIDEOINFOHEADER* vih = reinterpret_cast<VIDEOINFOHEADER*>(prepared.pbFormat);
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  hr = E_FAIL;
  // The first attempt asks for the requested size, the second for 0 x 0. With four table entries
  // that makes at most eight RenderStream calls.
  for (int attempt = 1; attempt <= 2 && FAILED(hr); ++attempt) {
    if (attempt == 1) {
      vih->bmiHeader.biWidth = param->width;
      vih->bmiHeader.biHeight = param->height;
    } else {
      vih->bmiHeader.biWidth = 0;
      vih->bmiHeader.biHeight = 0;
      WVIDEO_LOG(DSCAP_SOURCE, "INF:CVideoCaptureWin::BuildCaptureGraph2 stmid[%d] set any capture size.\n",
                 m_stmid);
    }
    m_grabber->SetMediaType(&prepared);
    for (int k = 0; k < CapturePinTableCount; ++k) {
      const CapturePinKind& kind = CapturePinTable[k];
      hr = m_builder->RenderStream(kind.category, kind.mediaType, m_capFilter, nullptr,
                                   m_grabberFilter);
      // Success ends both loops, because the outer one runs only while hr is a failure.
      if (SUCCEEDED(hr)) break;
    }
  }
  // Freed before the result is looked at, so both outcomes release the block.
  FreeMediaTypeFormat(prepared);
  if (FAILED(hr)) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::BuildCaptureGraph2 stmid[%d] Can't build the graph",
               m_stmid);
    return 0;
  }
  AM_MEDIA_TYPE mt = {};
  BITMAPINFOHEADER connected = {};
  REFERENCE_TIME interval = 0;
  if (!ReadGrabberType(&mt, &connected, &interval)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::BuildCaptureGraph2 stmid[%d] Could not read the connected media type\n",
               m_stmid);
    return 0;
  }
  m_format = connected;
  // These two subtypes are recorded as a FOURCC in biCompression, so code that sees only m_format
  // can recognise them.
  if (mt.subtype == MEDIASUBTYPE_RGB555) m_format.biCompression = kFourccRgb5;
  if (mt.subtype == MEDIASUBTYPE_YV12) m_format.biCompression = kFourccYv12;
  // A GUID in registry form takes 38 characters and a NUL, 39 in all.
  char major[40], sub[40];
  WVIDEO_LOG(DSCAP_SOURCE,
             "INF:CVideoCaptureWin::BuildCaptureGraph2 stmid[%d] Capture format:Major type = %s,Sub Type = %s,"
             "Width = %d,\t\t\tHeight = %d,Bitcount = %d,Compression = %u,Framerate = %d\n",
             m_stmid, GuidRegistryText(mt.majortype, major), GuidRegistryText(mt.subtype, sub),
             (int)m_format.biWidth, (int)m_format.biHeight, (int)m_format.biBitCount,
             (unsigned)m_format.biCompression, FrameRateOf(interval));
  FreeMediaTypeFormat(mt);
  // Armed last, when m_format already describes the connected stream.
  ArmGrabber();
  return 1;
}

}  // namespace WVideo
