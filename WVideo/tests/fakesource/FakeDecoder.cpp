#include "WVideo/tests/fakesource/FakeDecoder.h"

#include <string.h>

namespace fakecap {

namespace {

const DWORD kYUY2 = 0x32595559;

void FreeFormat(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
}

class Decoder;

class DecPin : public FakePin {
 public:
  DecPin(Decoder* owner, PIN_DIRECTION dir);
  STDMETHODIMP ConnectedTo(IPin** pin) override { return AnswerPeer(peer, pin); }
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
};

class InPin : public DecPin, public IMemInputPin {
 public:
  explicit InPin(Decoder* owner) : DecPin(owner, PINDIR_INPUT) {}
  ~InPin() override;
  // IMemInputPin's IUnknown is the pin's.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return DecPin::QueryInterface(riid, ppv); }
  void* Extra(REFIID riid) override { return riid == IID_IMemInputPin ? static_cast<IMemInputPin*>(this) : nullptr; }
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

  IMemAllocator* alloc = nullptr;
};

class OutPin : public DecPin {
 public:
  explicit OutPin(Decoder* owner) : DecPin(owner, PINDIR_OUTPUT) {}
  ~OutPin() override { Disconnect(); }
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

class Decoder final : public PlainFakeFilter, public IIPDVDec {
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
    return FilterQueryInterface(this, riid, IID_IIPDVDec, dv ? static_cast<IIPDVDec*>(this) : nullptr, ppv);
  }
  // The second interface's IUnknown is the filter's.
  STDMETHODIMP_(ULONG) AddRef() override { return PlainFakeFilter::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return PlainFakeFilter::Release(); }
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
  STDMETHODIMP EnumPins(IEnumPins** e) override;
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
  bool running = false;
  int display = DVRESOLUTION_FULL;
  IFilterGraph* graph = nullptr;
  InPin in;
  OutPin out;
};

DecPin::DecPin(Decoder* owner, PIN_DIRECTION dir) : FakePin(owner, dir), m_owner(owner) {}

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
  *e = new PinEnum(this, {static_cast<IPin*>(&in), static_cast<IPin*>(&out)});
  return S_OK;
}

}  // namespace

FakeDecoderClass::FakeDecoderClass(const CLSID& clsid, const GUID& inputSubtype, bool dv)
    : m_class(clsid, [inputSubtype, dv, rec = record]() -> IUnknown* {
        return static_cast<IBaseFilter*>(new Decoder(inputSubtype, dv, rec));
      }) {}

}  // namespace fakecap
