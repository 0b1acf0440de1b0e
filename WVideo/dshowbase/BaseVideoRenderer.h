// Our video renderer base: a filter with one input pin that takes samples from an upstream
// output pin (allocator negotiation included) and hands each one, while the graph runs or on
// the first one while paused, to the derived class. Samples are rendered on arrival.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "WVideo/dshowbase/DShowUnknown.h"

namespace dshowbase {

class CBaseVideoRenderer;

// Holds a critical section for a scope.
class CAutoLock {
 public:
  explicit CAutoLock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
  ~CAutoLock() { LeaveCriticalSection(m_cs); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CRITICAL_SECTION* m_cs;
};

class CRendererInputPin : public IPin, public IMemInputPin {
 public:
  explicit CRendererInputPin(CBaseVideoRenderer* renderer);
  ~CRendererInputPin();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IPin
  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
  STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

  bool IsConnected() const { return m_peer != nullptr; }
  IMemAllocator* Allocator() const { return m_allocator; }

 private:
  CBaseVideoRenderer* m_renderer;
  IPin* m_peer = nullptr;
  CMediaType m_mt;
  IMemAllocator* m_allocator = nullptr;
  bool m_flushing = false;
};

class CBaseVideoRenderer : public CUnknown, public IBaseFilter {
 public:
  CBaseVideoRenderer(REFCLSID clsid, const wchar_t* name, IUnknown* outer, HRESULT* result);
  ~CBaseVideoRenderer() override;

  DSHOWBASE_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist / IMediaFilter / IBaseFilter
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // What a derived renderer supplies.
  virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
  virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  virtual void OnReceiveFirstSample(IMediaSample*) {}

  // Called by the input pin on the streaming thread.
  HRESULT Receive(IMediaSample* sample);
  void EndOfStreamReached();

  CRITICAL_SECTION* InterfaceLock() { return &m_interfaceLock; }
  CRITICAL_SECTION* RendererLock() { return &m_rendererLock; }
  FILTER_STATE State() const { return m_state; }
  IPin* InputPin() { return &m_pin; }

 protected:
  CRITICAL_SECTION m_interfaceLock;
  CRITICAL_SECTION m_rendererLock;

 private:
  CLSID m_clsid;
  FILTER_STATE m_state = State_Stopped;
  bool m_firstSampleSeen = false;
  REFERENCE_TIME m_start = 0;
  IReferenceClock* m_clock = nullptr;
  IFilterGraph* m_graph = nullptr;  // not referenced: the graph holds us
  wchar_t m_name[MAX_FILTER_NAME] = {};
  CRendererInputPin m_pin;
};

}  // namespace dshowbase
