#include "WVideo/tests/fakesource/FakeDecoder.h"

#include <string.h>

namespace fakecap {

namespace {

const DWORD kYUY2 = 0x32595559;

void CopyType(AM_MEDIA_TYPE* to, const AM_MEDIA_TYPE* from) {
  *to = *from;
  to->pUnk = nullptr;
  if (from->cbFormat) {
    to->pbFormat = (BYTE*)CoTaskMemAlloc(from->cbFormat);
    memcpy(to->pbFormat, from->pbFormat, from->cbFormat);
  }
}

void FreeFormat(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
}

class Decoder;

class DecPin : public IPin {
 public:
  DecPin(Decoder* owner, PIN_DIRECTION dir) : m_owner(owner), m_dir(dir) {}
  virtual ~DecPin() {}
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
    *dir = m_dir;
    return S_OK;
  }
  STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
  STDMETHODIMP ConnectedTo(IPin** pin) override {
    *pin = peer;
    if (!peer) return VFW_E_NOT_CONNECTED;
    peer->AddRef();
    return S_OK;
  }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override {
    if (!peer) return VFW_E_NOT_CONNECTED;
    CopyType(mt, &type);
    return S_OK;
  }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }

  IPin* peer = nullptr;
  AM_MEDIA_TYPE type = {};

 protected:
  Decoder* m_owner;
  PIN_DIRECTION m_dir;
};

class InPin : public DecPin, public IMemInputPin {
 public:
  explicit InPin(Decoder* owner) : DecPin(owner, PINDIR_INPUT) {}
  ~InPin() override;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPin) *ppv = static_cast<IPin*>(this);
    else if (riid == IID_IMemInputPin) *ppv = static_cast<IMemInputPin*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return DecPin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return DecPin::Release(); }
  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP Disconnect() override {
    if (!peer) return S_FALSE;
    peer->Release();
    peer = nullptr;
    FreeFormat(type);
    if (alloc) alloc->Release();
    alloc = nullptr;
    return S_OK;
  }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP GetAllocator(IMemAllocator** out) override {
    if (!alloc && FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                          (void**)&alloc)))
      return E_FAIL;
    *out = alloc;
    alloc->AddRef();
    return S_OK;
  }
  STDMETHODIMP NotifyAllocator(IMemAllocator* a, BOOL) override {
    a->AddRef();
    if (alloc) alloc->Release();
    alloc = a;
    return S_OK;
  }
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** s, long n, long* done) override {
    *done = 0;
    while (*done < n && Receive(s[*done]) == S_OK) ++*done;
    return S_OK;
  }
  STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }
  // IPin's QueryInterface is the one above; IMemInputPin's forwards to it.

  IMemAllocator* alloc = nullptr;
};

class OutPin : public DecPin {
 public:
  explicit OutPin(Decoder* owner) : DecPin(owner, PINDIR_OUTPUT) {}
  ~OutPin() override { Disconnect(); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPin) {
      *ppv = static_cast<IPin*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  STDMETHODIMP Disconnect() override {
    if (!peer) return S_FALSE;
    if (alloc) alloc->Release();
    alloc = nullptr;
    if (input) input->Release();
    input = nullptr;
    peer->Release();
    peer = nullptr;
    FreeFormat(type);
    return S_OK;
  }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }

  IMemInputPin* input = nullptr;
  IMemAllocator* alloc = nullptr;
};

class Decoder final : public IBaseFilter, public IIPDVDec {
 public:
  Decoder(const GUID& inputSubtype, bool dv, std::shared_ptr<DecoderRecord> rec)
      : inputSubtype(inputSubtype), dv(dv), record(std::move(rec)), in(this), out(this) {
    ++record->made;
    ++record->alive;
  }
  ~Decoder() {
    --record->alive;
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
      *ppv = static_cast<IBaseFilter*>(this);
    else if (riid == IID_IIPDVDec && dv)
      *ppv = static_cast<IIPDVDec*>(this);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = CLSID_NULL;
    return S_OK;
  }
  STDMETHODIMP Stop() override {
    running = false;
    if (out.alloc) out.alloc->Decommit();
    return S_OK;
  }
  STDMETHODIMP Pause() override {
    if (out.alloc) out.alloc->Commit();
    return S_OK;
  }
  STDMETHODIMP Run(REFERENCE_TIME) override {
    if (out.alloc) out.alloc->Commit();
    running = true;
    return S_OK;
  }
  STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override {
    *s = running ? State_Running : State_Stopped;
    return S_OK;
  }
  STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
  STDMETHODIMP GetSyncSource(IReferenceClock** c) override {
    *c = nullptr;
    return S_OK;
  }
  STDMETHODIMP EnumPins(IEnumPins** e) override;
  STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    info->achName[0] = 0;
    info->pGraph = graph;
    if (graph) graph->AddRef();
    return S_OK;
  }
  STDMETHODIMP JoinFilterGraph(IFilterGraph* g, LPCWSTR) override {
    graph = g;
    return S_OK;
  }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_IPDisplay(int* v) override {
    *v = display;
    return S_OK;
  }
  STDMETHODIMP put_IPDisplay(int v) override {
    display = v;
    record->display = v;
    return S_OK;
  }

  // The output frame: YUY2 at the input size, scaled down for DV display resolutions.
  void OutputSize(LONG* w, LONG* h) {
    const BITMAPINFOHEADER& b = reinterpret_cast<VIDEOINFOHEADER*>(in.type.pbFormat)->bmiHeader;
    int shift = !dv ? 0 : display == DVRESOLUTION_HALF ? 1 : display == DVRESOLUTION_QUARTER ? 2
                                                                 : display == DVRESOLUTION_DC ? 3 : 0;
    *w = b.biWidth >> shift;
    *h = (b.biHeight < 0 ? -b.biHeight : b.biHeight) >> shift;
  }

  GUID inputSubtype;
  bool dv;
  std::shared_ptr<DecoderRecord> record;
  std::atomic<ULONG> refs{1};
  bool running = false;
  int display = DVRESOLUTION_FULL;
  IFilterGraph* graph = nullptr;
  InPin in;
  OutPin out;
};

class PinList final : public IEnumPins {
 public:
  PinList(Decoder* d, ULONG at = 0) : m_d(d), m_at(at) { m_d->AddRef(); }
  virtual ~PinList() { m_d->Release(); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IEnumPins) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override {
    ULONG n = 0;
    while (n < count && m_at < 2) {
      pins[n] = m_at == 0 ? static_cast<IPin*>(&m_d->in) : static_cast<IPin*>(&m_d->out);
      pins[n++]->AddRef();
      ++m_at;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG c) override {
    m_at += c;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    m_at = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins** out) override {
    *out = new PinList(m_d, m_at);
    return S_OK;
  }

 private:
  Decoder* m_d;
  ULONG m_at;
  std::atomic<ULONG> m_refs{1};
};

ULONG DecPin::AddRef() { return m_owner->AddRef(); }
ULONG DecPin::Release() { return m_owner->Release(); }
HRESULT DecPin::QueryPinInfo(PIN_INFO* info) {
  info->pFilter = m_owner;
  m_owner->AddRef();
  info->dir = m_dir;
  info->achName[0] = 0;
  return S_OK;
}

InPin::~InPin() { Disconnect(); }

HRESULT InPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  if (peer) return VFW_E_ALREADY_CONNECTED;
  if (mt->subtype != m_owner->inputSubtype || mt->formattype != FORMAT_VideoInfo || !mt->pbFormat)
    return VFW_E_TYPE_NOT_ACCEPTED;
  CopyType(&type, mt);
  peer = connector;
  peer->AddRef();
  return S_OK;
}

HRESULT InPin::Receive(IMediaSample* sample) {
  ++m_owner->record->framesIn;
  OutPin& out = m_owner->out;
  if (!m_owner->running || !out.input || !out.alloc) return S_OK;
  IMediaSample* dst = nullptr;
  if (FAILED(out.alloc->GetBuffer(&dst, nullptr, nullptr, 0)) || !dst) return S_FALSE;
  LONG w, h;
  m_owner->OutputSize(&w, &h);
  LONG size = w * h * 2;
  BYTE* data = nullptr;
  dst->GetPointer(&data);
  if (data && dst->GetSize() >= size) {
    memset(data, 0x80, size);
    dst->SetActualDataLength(size);
  }
  REFERENCE_TIME start, end;
  if (SUCCEEDED(sample->GetTime(&start, &end))) dst->SetTime(&start, &end);
  HRESULT hr = out.input->Receive(dst);
  dst->Release();
  return hr;
}

HRESULT OutPin::Connect(IPin* receiver, const AM_MEDIA_TYPE*) {
  if (!receiver) return E_POINTER;
  if (peer) return VFW_E_ALREADY_CONNECTED;
  if (!m_owner->in.peer) return VFW_E_NOT_CONNECTED;
  LONG w, h;
  m_owner->OutputSize(&w, &h);
  AM_MEDIA_TYPE mt = {};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_YUY2;
  mt.bFixedSizeSamples = TRUE;
  mt.lSampleSize = w * h * 2;
  mt.formattype = FORMAT_VideoInfo;
  mt.cbFormat = sizeof(VIDEOINFOHEADER);
  mt.pbFormat = (BYTE*)CoTaskMemAlloc(sizeof(VIDEOINFOHEADER));
  VIDEOINFOHEADER* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
  memset(vih, 0, sizeof(*vih));
  vih->AvgTimePerFrame = 333333;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = w;
  vih->bmiHeader.biHeight = h;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 16;
  vih->bmiHeader.biCompression = kYUY2;
  vih->bmiHeader.biSizeImage = w * h * 2;
  if (FAILED(receiver->ReceiveConnection(this, &mt))) {
    FreeFormat(mt);
    return VFW_E_NO_ACCEPTABLE_TYPES;
  }
  type = mt;
  peer = receiver;
  peer->AddRef();
  HRESULT hr = peer->QueryInterface(IID_IMemInputPin, (void**)&input);
  if (SUCCEEDED(hr) && FAILED(input->GetAllocator(&alloc))) {
    alloc = nullptr;
    hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, (void**)&alloc);
  }
  ALLOCATOR_PROPERTIES want = {2, w * h * 2, 1, 0}, got = {};
  if (SUCCEEDED(hr)) hr = alloc->SetProperties(&want, &got);
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(alloc, FALSE);
  if (FAILED(hr)) {
    receiver->Disconnect();
    Disconnect();
  }
  return hr;
}

HRESULT Decoder::EnumPins(IEnumPins** e) {
  *e = new PinList(this);
  return S_OK;
}

class DecoderFactory final : public IClassFactory {
 public:
  DecoderFactory(const GUID& sub, bool dv, std::shared_ptr<DecoderRecord> rec)
      : m_sub(sub), m_dv(dv), m_rec(std::move(rec)) {}
  virtual ~DecoderFactory() {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Decoder* d = new Decoder(m_sub, m_dv, m_rec);
    HRESULT hr = d->QueryInterface(riid, ppv);
    d->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  GUID m_sub;
  bool m_dv;
  std::shared_ptr<DecoderRecord> m_rec;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

FakeDecoderClass::FakeDecoderClass(const CLSID& clsid, const GUID& inputSubtype, bool dv) {
  DecoderFactory* f = new DecoderFactory(inputSubtype, dv, record);
  if (FAILED(CoRegisterClassObject(clsid, f, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie))) m_cookie = 0;
  f->Release();
}

FakeDecoderClass::~FakeDecoderClass() {
  if (m_cookie) CoRevokeClassObject(m_cookie);
}

}  // namespace fakecap
