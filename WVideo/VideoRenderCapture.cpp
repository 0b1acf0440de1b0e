/*
 * Passes video samples to an application callback in place of drawing them. A type set through
 * ISampleGrabber narrows what CheckMediaType accepts while the graph connects, and the connected
 * type then takes its place in the same m_mt. Once samples flow, DoRenderSample hands them over in
 * the form chosen by SetCallback. The filter also owns a control window, which answers the window
 * and basic-video interfaces.
 */
#include "WVideo/VideoRenderCapture.h"

#include <stdlib.h>

#include <new>

#include "WVideo/VideoLog.h"
#include "imagefilter/TImage.h"

#define RENDERCAP_SOURCE WVIDEO_SOURCE_DIR "VideoRenderCapture"

namespace WVideo {

const CLSID CLSID_VideoRenderCapture = {0x94fddaa8, 0xfae4, 0x4bf2, {0xbb, 0xdd, 0xb4, 0xdb, 0xe5, 0x76, 0xd0, 0x4e}};

// The two null entries are the template's init and setup. The name belongs to the template alone,
// since CreateInstance gives the filter no object name.
const RenderCaptureTemplate g_RenderCaptureTemplate = {L"Video Renderer Capture", &CLSID_VideoRenderCapture,
                                                       &CVideoRenderCapture::CreateInstance, nullptr, nullptr};

// ---- window ----

CRenderCaptureWindow::CRenderCaptureWindow(const wchar_t* name, IUnknown* owner, HRESULT* result,
                                           CRITICAL_SECTION* lock, CVideoRenderCapture* renderer)
    : CBaseControlWindow(renderer, lock, name, owner, result), m_renderer(renderer) {
  // Only a failure is written to result, so success here cannot hide an error the base constructor
  // has already stored.
  HRESULT hr = PrepareWindow();
  if (FAILED(hr) && result) *result = hr;
}

// The window is given up here, while this class's part of the object still exists, and not left to
// the base destructor.
CRenderCaptureWindow::~CRenderCaptureWindow() { DoneWithWindow(); }

const wchar_t* CRenderCaptureWindow::GetClassWindowStyles(DWORD* classStyles, DWORD* windowStyles,
                                                          DWORD* extendedStyles) {
  // All three outputs are needed. If one is missing nothing is written, and the null return stands
  // in place of a class name.
  if (!classStyles || !windowStyles || !extendedStyles) return nullptr;
  *classStyles = CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNCLIENT;
  *windowStyles = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  *extendedStyles = 0;
  return L"TextRendererBaseClass";
}

BOOL CRenderCaptureWindow::OnClose() {
  CBaseControlWindow::OnClose();
  // The base class's answer is dropped: closing is reported as handled whatever it returned.
  return TRUE;
}

LRESULT CRenderCaptureWindow::OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CBaseControlWindow::OnReceiveMessage(hwnd, message, wParam, lParam);
}

// ---- filter ----

CVideoRenderCapture::CVideoRenderCapture(const wchar_t* name, IUnknown* outer, HRESULT* result)
    : CBaseVideoRenderer(CLSID_VideoRenderCapture, name, outer, result),
      m_window(nullptr, GetOwner(), result, &m_interfaceLock, this) {}

// Gives back the reference SetCallback took on the current callback.
CVideoRenderCapture::~CVideoRenderCapture() {
  if (m_callback) m_callback->Release();
  m_callback = nullptr;
  m_mt.Clear();
}

// A null return means no memory. An error from the constructors arrives through result together
// with a non-null filter, so a caller has to look at both.
dshowbase::CUnknown* WINAPI CVideoRenderCapture::CreateInstance(IUnknown* outer, HRESULT* result) {
  CVideoRenderCapture* filter = new (std::nothrow) CVideoRenderCapture(nullptr, outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT CVideoRenderCapture::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The cast selects the ISampleGrabber base; with several bases its address differs from that of
  // the renderer base.
  if (riid == IID_ISampleGrabber) return dshowbase::GetInterface(static_cast<ISampleGrabber*>(this), ppv);
  // These two are answered by the window object, which was built with the filter's GetOwner() as
  // its owner.
  if (riid == IID_IVideoWindow || riid == IID_IBasicVideo) return m_window.NonDelegatingQueryInterface(riid, ppv);
  return CBaseVideoRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CVideoRenderCapture::CheckMediaType(const dshowbase::CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
  // The length is checked before the cast below, as the header fields are read straight from the
  // format block.
  if (!mt->pbFormat || mt->cbFormat < sizeof(VIDEOINFOHEADER)) return E_FAIL;
  const BITMAPINFOHEADER& offered = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
  WVIDEO_LOG(RENDERCAP_SOURCE, "CVideoRenderCapture::CheckMediaType,width = %d,height = %d,bitcount = %d,compression = %u.\n",
             (int)offered.biWidth, (int)offered.biHeight, (int)offered.biBitCount, (unsigned)offered.biCompression);
  // The preferred (or connected) type's size narrows what is accepted; 0 accepts any.
  if (m_mt.HasFormat() && m_mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    // A zero in one dimension frees only that one: a wanted 640x0 takes 640x480 and 640x360 but
    // refuses 320x240. A wanted 640x480 takes 640x-480.
    const BITMAPINFOHEADER& wanted = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.pbFormat)->bmiHeader;
    // Magnitudes on both sides: a top-down type (negative height) must accept itself.
    if (wanted.biHeight != 0 && llabs(offered.biHeight) != llabs(wanted.biHeight)) return E_INVALIDARG;
    if (wanted.biWidth != 0 && llabs(offered.biWidth) != llabs(wanted.biWidth)) return E_INVALIDARG;
  }
  // Size alone is not enough: the image library must also know the pixel format.
  return TImage_Convert_CheckFormat(&offered) ? S_OK : E_INVALIDARG;
}

// Stores the type agreed for the connection. The check runs against the m_mt held before, and the
// stored type then narrows later checks until the grabber's SetMediaType replaces it.
HRESULT CVideoRenderCapture::SetMediaType(const dshowbase::CMediaType* mt) {
  if (!mt) return E_POINTER;
  HRESULT hr = CheckMediaType(mt);
  if (FAILED(hr)) return hr;
  dshowbase::CAutoLock hold(&m_interfaceLock);
  HRESULT copied = m_mt.Set(*mt);
  return FAILED(copied) ? copied : hr;
}

HRESULT CVideoRenderCapture::DoRenderSample(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  ISampleGrabberCB* callback = m_callback;
  // Without a callback samples are consumed and reported as rendered, so the graph runs on.
  if (!callback) return S_OK;
  // A sample without a start time is passed on at time 0.
  REFERENCE_TIME start = 0, end = 0;
  if (FAILED(sample->GetTime(&start, &end))) start = 0;
  // Reference time counts units of 100 ns, so a start of 5000000 becomes 0.5 seconds.
  double time = start / 10000000.0;
  // Method 0 passes the sample object; every other value selects the buffer form.
  if (m_method == 0) {
    callback->SampleCB(time, sample);
  } else {
    BYTE* data = nullptr;
    // The length is that of the valid data, which can be less than the buffer's capacity. The
    // callback receives a pointer into the sample itself, not a copy.
    long length = sample->GetActualDataLength();
    if (SUCCEEDED(sample->GetPointer(&data))) callback->BufferCB(time, data, length);
  }
  // The callback's own result is not looked at, so it cannot stop the stream by returning an
  // error.
  return S_OK;
}

void CVideoRenderCapture::OnReceiveFirstSample(IMediaSample* sample) { DoRenderSample(sample); }

// Sets the preferred type before connection. Only the kind is checked here; the size inside the
// format block is read later by CheckMediaType.
STDMETHODIMP CVideoRenderCapture::SetMediaType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
  return m_mt.Set(*mt);
}

STDMETHODIMP CVideoRenderCapture::GetConnectedMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  dshowbase::CAutoLock hold(&m_interfaceLock);
  // Before a connection this yields the preferred type, because both live in m_mt.
  return dshowbase::CopyMediaType(mt, &m_mt);
}

STDMETHODIMP CVideoRenderCapture::SetCallback(ISampleGrabberCB* callback, LONG method) {
  if (!callback) return E_POINTER;
  // Setting the same callback again changes only the method and leaves its reference count alone.
  if (callback != m_callback) {
    // The new callback is referenced before the old one is released, so m_callback never names an
    // object the filter holds no reference to.
    callback->AddRef();
    if (m_callback) m_callback->Release();
    m_callback = callback;
  }
  m_method = method;
  return S_OK;
}

}  // namespace WVideo
