// The library's own end-of-graph filter: a video renderer that draws nothing and hands every
// sample to a sample-grabber callback. Being a renderer it runs under the graph's clock and
// counts as the rendered end of a capture stream; being an ISampleGrabber it takes the same
// preferred type and callback as the platform's grabber, so the driver can use either.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include "WVideo/dshowbase/BaseControlWindow.h"
#include "WVideo/dshowbase/BaseVideoRenderer.h"

namespace WVideo {

// {94FDDAA8-FAE4-4BF2-BBDD-B4DBE576D04E}
extern const CLSID CLSID_VideoRenderCapture;

class CVideoRenderCapture;

class CRenderCaptureWindow : public dshowbase::CBaseControlWindow {
 public:
  CRenderCaptureWindow(const wchar_t* name, IUnknown* owner, HRESULT* result, CRITICAL_SECTION* lock,
                       CVideoRenderCapture* renderer);
  ~CRenderCaptureWindow() override;

  const wchar_t* GetClassWindowStyles(DWORD* classStyles, DWORD* windowStyles, DWORD* extendedStyles) override;
  BOOL OnClose() override;
  LRESULT OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CVideoRenderCapture* m_renderer;
};

class CVideoRenderCapture : public dshowbase::CBaseVideoRenderer, public ISampleGrabber {
 public:
  CVideoRenderCapture(const wchar_t* name, IUnknown* outer, HRESULT* result);
  ~CVideoRenderCapture() override;

  // The class factory's creation function: a filter without object name; null without memory.
  static CUnknown* WINAPI CreateInstance(IUnknown* outer, HRESULT* result);

  DSHOWBASE_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Renderer overrides.
  HRESULT CheckMediaType(const dshowbase::CMediaType* mt) override;
  HRESULT SetMediaType(const dshowbase::CMediaType* mt) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  void OnReceiveFirstSample(IMediaSample* sample) override;

  // ISampleGrabber
  STDMETHODIMP SetOneShot(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP SetBufferSamples(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentBuffer(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentSample(IMediaSample**) override { return E_NOTIMPL; }
  STDMETHODIMP SetCallback(ISampleGrabberCB* callback, LONG method) override;

  CRenderCaptureWindow& Window() { return m_window; }

 private:
  CRenderCaptureWindow m_window;
  dshowbase::CMediaType m_mt;
  ISampleGrabberCB* m_callback = nullptr;
  LONG m_method = 0;
};

// What a class factory needs to make the filter.
struct RenderCaptureTemplate {
  const wchar_t* name;
  const CLSID* clsid;
  dshowbase::CUnknown*(WINAPI* create)(IUnknown* outer, HRESULT* result);
  void (*init)(BOOL loading, const CLSID* clsid);
  const void* setup;
};
extern const RenderCaptureTemplate g_RenderCaptureTemplate;

}  // namespace WVideo
