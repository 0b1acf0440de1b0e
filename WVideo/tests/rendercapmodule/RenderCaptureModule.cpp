// The render-capture filter built into a module of its own, as the plug-in carries it: the
// tests load it to see where the filter's window class lives and that it goes with the module.
#include <windows.h>
#include <dshow.h>

#include <new>

#include "WVideo/VideoRenderCapture.h"

// A new filter as IBaseFilter, with one reference; E_OUTOFMEMORY or the construction's failure.
extern "C" HRESULT __stdcall RenderCaptureModule_Create(IBaseFilter** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  HRESULT hr = S_OK;
  WVideo::CVideoRenderCapture* filter = new (std::nothrow) WVideo::CVideoRenderCapture(L"Module", nullptr, &hr);
  if (!filter) return E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(IID_IBaseFilter, (void**)out);
  filter->NonDelegatingRelease();
  return hr;
}
