#include "WVideo/dshowbase/BaseVideoRenderer.h"

#include <string.h>

#include <new>

namespace dshowbase {

namespace {

const wchar_t kPinName[] = L"In";

class SinglePinEnum final : public CSingleInterface<IEnumPins, IID_IEnumPins> {
 public:
  SinglePinEnum(IBaseFilter* owner, IPin* pin, ULONG at = 0) : m_owner(owner), m_pin(pin), m_at(at) {
    m_owner->AddRef();
  }
  ~SinglePinEnum() { m_owner->Release(); }
  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (!pins) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    if (count > 0 && m_at == 0) {
      pins[n++] = m_pin;
      m_pin->AddRef();
      m_at = 1;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    ULONG left = 1 - m_at;
    m_at = count >= left ? 1 : m_at + count;
    return count <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    m_at = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) SinglePinEnum(m_owner, m_pin, m_at);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  IBaseFilter* m_owner;
  IPin* m_pin;
  ULONG m_at;
};

// The renderer proposes no types of its own; upstream offers them.
class EmptyTypeEnum final : public CSingleInterface<IEnumMediaTypes, IID_IEnumMediaTypes> {
 public:
  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (!types) return E_POINTER;
    if (fetched) *fetched = 0;
    return count == 0 ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override { return count == 0 ? S_OK : S_FALSE; }
  STDMETHODIMP Reset() override { return S_OK; }
  STDMETHODIMP Clone(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) EmptyTypeEnum();
    return *out ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

// ---- input pin ----

CRendererInputPin::CRendererInputPin(CBaseVideoRenderer* renderer) : m_renderer(renderer) {}

CRendererInputPin::~CRendererInputPin() {
  if (m_allocator) m_allocator->Release();
  if (m_peer) m_peer->Release();
}

STDMETHODIMP CRendererInputPin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The pin lives inside the filter: its references are the filter's.
STDMETHODIMP_(ULONG) CRendererInputPin::AddRef() { return m_renderer->AddRef(); }
STDMETHODIMP_(ULONG) CRendererInputPin::Release() { return m_renderer->Release(); }

STDMETHODIMP CRendererInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  CAutoLock hold(m_renderer->InterfaceLock());
  if (m_peer) return VFW_E_ALREADY_CONNECTED;
  if (m_renderer->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION dir;
  if (FAILED(connector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  CMediaType offered(*mt);
  if (FAILED(m_renderer->CheckMediaType(&offered))) return VFW_E_TYPE_NOT_ACCEPTED;
  HRESULT hr = m_renderer->SetMediaType(&offered);
  if (FAILED(hr)) return hr;
  m_mt = offered;
  m_peer = connector;
  m_peer->AddRef();
  return S_OK;
}

STDMETHODIMP CRendererInputPin::Disconnect() {
  CAutoLock hold(m_renderer->InterfaceLock());
  if (m_renderer->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!m_peer) return S_FALSE;
  m_peer->Release();
  m_peer = nullptr;
  if (m_allocator) m_allocator->Release();
  m_allocator = nullptr;
  m_mt.Clear();
  return S_OK;
}

STDMETHODIMP CRendererInputPin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  CAutoLock hold(m_renderer->InterfaceLock());
  *pin = m_peer;
  if (!m_peer) return VFW_E_NOT_CONNECTED;
  m_peer->AddRef();
  return S_OK;
}

STDMETHODIMP CRendererInputPin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CAutoLock hold(m_renderer->InterfaceLock());
  if (!m_peer) {
    memset(mt, 0, sizeof(*mt));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &m_mt);
}

STDMETHODIMP CRendererInputPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_renderer;
  m_renderer->AddRef();
  info->dir = PINDIR_INPUT;
  lstrcpynW(info->achName, kPinName, MAX_PIN_NAME);
  return S_OK;
}

STDMETHODIMP CRendererInputPin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = PINDIR_INPUT;
  return S_OK;
}

STDMETHODIMP CRendererInputPin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = (LPWSTR)CoTaskMemAlloc(sizeof(kPinName));
  if (!*id) return E_OUTOFMEMORY;
  memcpy(*id, kPinName, sizeof(kPinName));
  return S_OK;
}

STDMETHODIMP CRendererInputPin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CMediaType offered(*mt);
  return m_renderer->CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CRendererInputPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = new (std::nothrow) EmptyTypeEnum();
  return *types ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CRendererInputPin::EndOfStream() {
  m_renderer->EndOfStreamReached();
  return S_OK;
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
  CAutoLock hold(m_renderer->InterfaceLock());
  m_flushing = true;
  return S_OK;
}

STDMETHODIMP CRendererInputPin::EndFlush() {
  CAutoLock hold(m_renderer->InterfaceLock());
  m_flushing = false;
  return S_OK;
}

STDMETHODIMP CRendererInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CAutoLock hold(m_renderer->InterfaceLock());
  if (!m_allocator) {
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                  (void**)&m_allocator);
    if (FAILED(hr)) {
      m_allocator = nullptr;
      *allocator = nullptr;
      return hr;
    }
  }
  *allocator = m_allocator;
  m_allocator->AddRef();
  return S_OK;
}

STDMETHODIMP CRendererInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  if (!allocator) return E_POINTER;
  CAutoLock hold(m_renderer->InterfaceLock());
  allocator->AddRef();
  if (m_allocator) m_allocator->Release();
  m_allocator = allocator;
  return S_OK;
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  if (m_flushing) return S_FALSE;
  return m_renderer->Receive(sample);
}

STDMETHODIMP CRendererInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

// ---- filter ----

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID clsid, const wchar_t* name, IUnknown* outer, HRESULT*)
    : CUnknown(name, outer), m_clsid(clsid), m_pin(this) {
  InitializeCriticalSection(&m_interfaceLock);
  InitializeCriticalSection(&m_rendererLock);
}

CBaseVideoRenderer::~CBaseVideoRenderer() {
  if (m_clock) m_clock->Release();
  DeleteCriticalSection(&m_rendererLock);
  DeleteCriticalSection(&m_interfaceLock);
}

HRESULT CBaseVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
    return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseVideoRenderer::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::Stop() {
  CAutoLock hold(&m_interfaceLock);
  m_state = State_Stopped;
  m_firstSampleSeen = false;
  return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::Pause() {
  CAutoLock hold(&m_interfaceLock);
  if (m_state == State_Stopped) m_firstSampleSeen = false;
  m_state = State_Paused;
  return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::Run(REFERENCE_TIME start) {
  CAutoLock hold(&m_interfaceLock);
  if (m_state == State_Stopped) m_firstSampleSeen = false;
  m_start = start;
  m_state = State_Running;
  return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  CAutoLock hold(&m_interfaceLock);
  *state = m_state;
  return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::SetSyncSource(IReferenceClock* clock) {
  CAutoLock hold(&m_interfaceLock);
  if (clock) clock->AddRef();
  if (m_clock) m_clock->Release();
  m_clock = clock;
  return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock hold(&m_interfaceLock);
  *clock = m_clock;
  if (m_clock) m_clock->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  *pins = new (std::nothrow) SinglePinEnum(this, &m_pin);
  return *pins ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseVideoRenderer::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  if (wcscmp(id, kPinName) != 0) {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  return GetInterface(static_cast<IPin*>(&m_pin), (void**)pin);
}

STDMETHODIMP CBaseVideoRenderer::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  CAutoLock hold(&m_interfaceLock);
  lstrcpynW(info->achName, m_name, MAX_FILTER_NAME);
  info->pGraph = m_graph;
  if (m_graph) m_graph->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock hold(&m_interfaceLock);
  m_graph = graph;
  lstrcpynW(m_name, name ? name : L"", MAX_FILTER_NAME);
  return S_OK;
}

HRESULT CBaseVideoRenderer::Receive(IMediaSample* sample) {
  // Both locks are held around the derived class's rendering: a state change waits until the
  // sample in hand is done.
  CAutoLock hold(&m_interfaceLock);
  if (m_state == State_Stopped) return VFW_E_WRONG_STATE;
  CAutoLock render(&m_rendererLock);
  if (m_state == State_Paused) {
    // A paused renderer takes one sample and holds the stream back after it.
    if (m_firstSampleSeen) return S_OK;
    m_firstSampleSeen = true;
    OnReceiveFirstSample(sample);
    return S_OK;
  }
  m_firstSampleSeen = true;
  HRESULT hr = DoRenderSample(sample);
  return FAILED(hr) ? hr : S_OK;
}

void CBaseVideoRenderer::EndOfStreamReached() {
  CAutoLock hold(&m_interfaceLock);
  if (m_state != State_Running || !m_graph) return;
  IMediaEventSink* sink = nullptr;
  if (SUCCEEDED(m_graph->QueryInterface(IID_IMediaEventSink, (void**)&sink)) && sink) {
    sink->Notify(EC_COMPLETE, S_OK, (LONG_PTR) static_cast<IBaseFilter*>(this));
    sink->Release();
  }
}

}  // namespace dshowbase
