/*
 * Simulates DirectShow video capture devices whose behaviour is steered by a shared DeviceConfig.
 * DeviceRegistry registers a device in the video input category along with a class object, and
 * that class object builds filters holding the same config, so a test can change settings and read
 * counters while a filter is live. The filter owns its pins; its capture pin offers the configured
 * formats, negotiates an allocator when connected, and pushes frames from its own thread between
 * Run and Stop. DeviceRegistry::Lock must succeed before devices are added, because it deletes the
 * registrations it finds from earlier runs. Counters touched by the streaming thread are guarded
 * by the config's lock.
 */
#include "WVideo/tests/fakesource/FakeCaptureDevice.h"

#include <dvdmedia.h>
#include <string.h>

#include <atomic>
#include <stdexcept>

#include "WVideo/tests/fakesource/FakeComBase.h"

namespace fakecap {

namespace {

// Places the code in Data1 of the standard FOURCC media subtype GUID. YUY2, packed as 0x32595559,
// gives 32595559-0000-0010-8000-00AA00389B71, which equals MEDIASUBTYPE_YUY2.
GUID FourccSubtype(DWORD fourcc) {
  GUID g = {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  return g;
}

// An explicit subtype wins, then a nonzero compression code, and last the bit depth. Compression 0
// is BI_RGB, which says nothing about depth, so bitCount decides there; a depth other than 16 or
// 24 becomes RGB32.
GUID SubtypeOf(const Capability& cap) {
  if (cap.subtype != GUID_NULL) return cap.subtype;
  if (cap.compression != 0) return FourccSubtype(cap.compression);
  switch (cap.bitCount) {
    case 16: return MEDIASUBTYPE_RGB565;
    case 24: return MEDIASUBTYPE_RGB24;
    default: return MEDIASUBTYPE_RGB32;
  }
}

// Bytes in one frame. A negative height marks a top-down image, so its sign is dropped first: 320
// x -240 at 24 bits gives 320 * 240 * 24 / 8 = 230400.
DWORD TrueSize(const Capability& cap) {
  LONG h = cap.height < 0 ? -cap.height : cap.height;
  return (DWORD)(cap.width * h * cap.bitCount / 8);
}

// Checks the format block's type and length before casting it, so a VIDEOINFOHEADER2 type does not
// match. Height is compared with its sign, so 240 and -240 are different formats. Subtype and
// frame interval are not compared.
bool SameType(const AM_MEDIA_TYPE* a, const Capability& cap) {
  if (!a || a->formattype != FORMAT_VideoInfo || a->cbFormat < sizeof(VIDEOINFOHEADER) || !a->pbFormat)
    return false;
  const BITMAPINFOHEADER& b = reinterpret_cast<const VIDEOINFOHEADER*>(a->pbFormat)->bmiHeader;
  return b.biWidth == cap.width && b.biHeight == cap.height && b.biCompression == cap.compression &&
         b.biBitCount == cap.bitCount;
}

// Family id of the fake devices. Add fills the last two bytes of Data4 for each device, while
// Data1 and Data2 stay fixed so that RemoveStale can recognise devices of another process.
const CLSID kFakeClsidBase = {0x5a1e0000, 0x7c3d, 0x4b8e, {0x9f, 0x21, 0x4d, 0x6a, 0x10, 0x00, 0x00, 0x00}};

// Pin base: every pin answers its category through IKsPropertySet.
class PinBase : public FakePin, public IKsPropertySet {
 public:
  PinBase(IBaseFilter* filter, PIN_DIRECTION dir, const wchar_t* name) : FakePin(filter, dir, name) {}
  // Both base classes bring in IUnknown, so these three forward to FakePin to keep one identity
  // and one reference count for the whole pin.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return FakePin::QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return FakePin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return FakePin::Release(); }
  // The cast has to happen before the pointer turns into void*, because the IKsPropertySet part
  // lies at a different address than the FakePin part.
  void* Extra(REFIID riid) override {
    return riid == IID_IKsPropertySet ? static_cast<IKsPropertySet*>(this) : nullptr;
  }
  virtual const GUID& Category() = 0;

  // IKsPropertySet: the pin category only.
  STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // The buffer must hold a whole GUID; a larger one is accepted and the size actually written
    // goes into returned, which may be null.
    if (!data || size < sizeof(GUID)) return E_POINTER;
    *static_cast<GUID*>(data) = Category();
    if (returned) *returned = sizeof(GUID);
    return S_OK;
  }
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
  }
};

// Owns the types passed to it: they must come from CoTaskMemAlloc, and the destructor frees them
// with their format blocks.
class MediaTypeEnum final : public RefCounted<IEnumMediaTypes, IID_IEnumMediaTypes> {
 public:
  MediaTypeEnum(std::vector<AM_MEDIA_TYPE*> types, size_t at = 0) : m_types(std::move(types)), m_at(at) {}
  ~MediaTypeEnum() {
    for (AM_MEDIA_TYPE* t : m_types) FreeFakeType(t);
  }
  // Hands out fresh copies that the caller has to free, so the enumerator's own types survive.
  // With two types left and count 3, it stores two, sets fetched to 2 and returns S_FALSE.
  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_at < m_types.size()) {
      AM_MEDIA_TYPE* t = (AM_MEDIA_TYPE*)CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
      CopyType(t, m_types[m_at++]);
      out[n++] = t;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    // The position may pass the end; Next tests with less-than and then yields nothing until
    // Reset.
    m_at += count;
    return m_at <= m_types.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    m_at = 0;
    return S_OK;
  }
  // Each type is copied because both enumerators free their own list. The clone starts at the
  // current position, not at the beginning.
  STDMETHODIMP Clone(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    std::vector<AM_MEDIA_TYPE*> copy;
    for (AM_MEDIA_TYPE* t : m_types) {
      AM_MEDIA_TYPE* c = (AM_MEDIA_TYPE*)CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
      CopyType(c, t);
      copy.push_back(c);
    }
    *out = new MediaTypeEnum(std::move(copy), m_at);
    return S_OK;
  }

 private:
  std::vector<AM_MEDIA_TYPE*> m_types;
  size_t m_at;
};

// A pin that takes no connection of ours: the analogue video input (its peer fixed by the
// device's set-up) or a preview output that is never connected.
class FixedPin : public PinBase {
 public:
  FixedPin(IBaseFilter* f, PIN_DIRECTION dir, const wchar_t* name, const GUID& category, IPin* peer)
      : PinBase(f, dir, name), m_category(category), m_peer(peer) {}
  const GUID& Category() override { return m_category; }
  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
    // With a peer set the pin reports itself as taken; without one it refuses the call outright.
    return m_peer ? VFW_E_ALREADY_CONNECTED : E_UNEXPECTED;
  }
  STDMETHODIMP Disconnect() override { return S_FALSE; }
  STDMETHODIMP ConnectedTo(IPin** pin) override { return AnswerPeer(m_peer, pin); }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_FALSE; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    *out = new MediaTypeEnum({});
    return S_OK;
  }

 private:
  GUID m_category;
  // Held without a reference of its own, so the peer must outlive this pin.
  IPin* m_peer;
};

// A pin enumerator that answers VFW_E_ENUM_OUT_OF_SYNC while the device's count says so, as a
// filter whose pins changed under the caller would.
class SyncCheckedPinEnum final : public RefCounted<IEnumPins, IID_IEnumPins> {
 public:
  // Takes over the caller's reference to inner: there is no AddRef here, and the destructor does
  // the Release.
  SyncCheckedPinEnum(IEnumPins* inner, std::shared_ptr<DeviceConfig> config)
      : m_inner(inner), m_config(std::move(config)) {}
  ~SyncCheckedPinEnum() override { m_inner->Release(); }
  STDMETHODIMP Next(ULONG count, IPin** out, ULONG* fetched) override {
    {
      // The count sits in the shared config, so it is used up across the enumerators of the
      // device. With pinEnumOutOfSync at 2, two Next calls fail and the third reaches the inner
      // enumerator. Skip and Reset do not consume it. The inner call runs after the lock is
      // released.
      std::lock_guard<std::mutex> hold(m_config->lock);
      if (m_config->pinEnumOutOfSync > 0) {
        --m_config->pinEnumOutOfSync;
        if (fetched) *fetched = 0;
        return VFW_E_ENUM_OUT_OF_SYNC;
      }
    }
    return m_inner->Next(count, out, fetched);
  }
  STDMETHODIMP Skip(ULONG count) override { return m_inner->Skip(count); }
  STDMETHODIMP Reset() override { return m_inner->Reset(); }
  STDMETHODIMP Clone(IEnumPins** out) override {
    if (!out) return E_POINTER;
    IEnumPins* inner = nullptr;
    HRESULT hr = m_inner->Clone(&inner);
    if (FAILED(hr)) return hr;
    *out = new SyncCheckedPinEnum(inner, m_config);
    return S_OK;
  }

 private:
  IEnumPins* m_inner;
  std::shared_ptr<DeviceConfig> m_config;
};

// The connection's type with its block rewritten as a VIDEOINFOHEADER2.
void ToVideoInfo2(AM_MEDIA_TYPE* mt) {
  const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
  VIDEOINFOHEADER2* v2 = (VIDEOINFOHEADER2*)CoTaskMemAlloc(sizeof(VIDEOINFOHEADER2));
  memset(v2, 0, sizeof(*v2));
  v2->rcSource = vih->rcSource;
  v2->rcTarget = vih->rcTarget;
  v2->AvgTimePerFrame = vih->AvgTimePerFrame;
  v2->bmiHeader = vih->bmiHeader;
  // Freed only now, since vih points into this block until the last field has been copied.
  CoTaskMemFree(mt->pbFormat);
  mt->formattype = FORMAT_VideoInfo2;
  mt->cbFormat = sizeof(VIDEOINFOHEADER2);
  mt->pbFormat = (BYTE*)v2;
}

// The device's one streaming pin. A nonnull m_peer means connected, and a nonnull m_thread means
// streaming. The format comes from caps[currentCap] in the shared config, while m_mt keeps the
// type agreed at connection time.
class CapturePin : public PinBase, public IAMStreamConfig, public IAMVideoProcAmp, public IAMAnalogVideoDecoder {
 public:
  CapturePin(IBaseFilter* f, std::shared_ptr<DeviceConfig> config)
      : PinBase(f, PINDIR_OUTPUT, L"Capture"), m_config(std::move(config)) {}
  ~CapturePin() override { Disconnect(); }

  STDMETHODIMP_(ULONG) AddRef() override { return PinBase::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return PinBase::Release(); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return PinBase::QueryInterface(riid, ppv); }
  // The config switches are read on each query, so a test can make an interface appear or vanish
  // without building a new filter.
  void* Extra(REFIID riid) override {
    if (void* itf = PinBase::Extra(riid)) return itf;
    if (riid == IID_IAMStreamConfig && m_config->streamConfig) return static_cast<IAMStreamConfig*>(this);
    if (riid == IID_IAMVideoProcAmp && m_config->exposeProcAmp) return static_cast<IAMVideoProcAmp*>(this);
    if (riid == IID_IAMAnalogVideoDecoder && m_config->exposeDecoder) return static_cast<IAMAnalogVideoDecoder*>(this);
    return nullptr;
  }
  const GUID& Category() override { return PIN_CATEGORY_CAPTURE; }

  // The caller owns the result. The at() call throws when currentCap is out of range, so callers
  // first make sure that caps is not empty.
  AM_MEDIA_TYPE* CurrentType() {
    const Capability& cap = m_config->caps.at(m_config->currentCap);
    return NewFakeType(cap, m_config->reportedSizeImage);
  }

  // The caller's type is checked for its major type alone; the device then offers its own current
  // type to the receiver. Refusals by the receiver are reported as VFW_E_NO_ACCEPTABLE_TYPES,
  // whatever code it gave.
  STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override {
    if (!receiver) return E_POINTER;
    if (m_peer) return VFW_E_ALREADY_CONNECTED;
    if (m_config->caps.empty() || m_config->refuseConnection) return VFW_E_NO_ACCEPTABLE_TYPES;
    AM_MEDIA_TYPE* ours = CurrentType();
    if (m_config->videoInfo2) ToVideoInfo2(ours);
    // The device produces its set format only.
    if (mt && mt->majortype != GUID_NULL && mt->majortype != MEDIATYPE_Video) {
      FreeFakeType(ours);
      return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    HRESULT hr = receiver->ReceiveConnection(this, ours);
    if (FAILED(hr)) {
      FreeFakeType(ours);
      return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    // Peer and type must be stored before the allocator is negotiated, because NegotiateAllocator
    // reads both. From here Disconnect owns the clean-up, including freeing the type.
    m_peer = receiver;
    m_peer->AddRef();
    m_mt = ours;
    hr = NegotiateAllocator();
    if (FAILED(hr)) {
      // The receiver has already accepted the connection, so both ends must be undone or it would
      // stay connected to a pin that is not.
      receiver->Disconnect();
      Disconnect();
      return hr;
    }
    return S_OK;
  }
  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  // Releases the allocator and the input that Push uses, so streaming has to be stopped first. A
  // second call finds no peer and returns S_FALSE, which lets the destructor call it in either
  // state.
  STDMETHODIMP Disconnect() override {
    if (!m_peer) return S_FALSE;
    if (m_alloc) m_alloc->Release();
    m_alloc = nullptr;
    if (m_input) m_input->Release();
    m_input = nullptr;
    m_peer->Release();
    m_peer = nullptr;
    FreeFakeType(m_mt);
    m_mt = nullptr;
    return S_OK;
  }
  STDMETHODIMP ConnectedTo(IPin** pin) override { return AnswerPeer(m_peer, pin); }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override {
    if (!mt) return E_POINTER;
    if (!m_peer) return VFW_E_NOT_CONNECTED;
    CopyType(mt, m_mt);
    return S_OK;
  }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override {
    return mt && !m_config->caps.empty() && SameType(mt, m_config->caps[m_config->currentCap]) ? S_OK : S_FALSE;
  }
  // The current format comes first and carries the configured biSizeImage; the others follow in
  // list order with their computed size. With three formats and currentCap 1 the order is 1, 0, 2.
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    std::vector<AM_MEDIA_TYPE*> types;
    if (!m_config->caps.empty()) {
      types.push_back(CurrentType());
      for (size_t i = 0; i < m_config->caps.size(); ++i)
        if ((int)i != m_config->currentCap) types.push_back(NewFakeType(m_config->caps[i], (DWORD)-1));
    }
    *out = new MediaTypeEnum(std::move(types));
    return S_OK;
  }

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* mt) override {
    if (!mt) return E_POINTER;
    // Thrown before anything changes, so currentCap and the call log stay as they were.
    if (m_config->throwInSetFormat) throw std::runtime_error("device fault in SetFormat");
    // The first match wins, so of two entries that differ only in interval the earlier one is
    // selected. The index is also logged, which shows a test the order of successful calls.
    for (size_t i = 0; i < m_config->caps.size(); ++i) {
      if (SameType(mt, m_config->caps[i])) {
        m_config->currentCap = (int)i;
        m_config->setFormatCalls.push_back((int)i);
        return S_OK;
      }
    }
    return VFW_E_INVALIDMEDIATYPE;
  }
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** mt) override {
    if (!mt) return E_POINTER;
    if (m_config->caps.empty()) return E_FAIL;
    *mt = CurrentType();
    return S_OK;
  }
  // The record size is whatever the test configured, so it can differ from the real structure
  // size.
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override {
    if (!count || !size) return E_POINTER;
    *count = (int)m_config->caps.size();
    *size = m_config->capsRecordSize;
    return S_OK;
  }
  // scc must have room for a whole VIDEO_STREAM_CONFIG_CAPS, whatever size was reported; it is
  // filled with zeros. An index outside the list gives S_FALSE and leaves both outputs alone.
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* scc) override {
    if (!mt || !scc) return E_POINTER;
    if (index < 0 || index >= (int)m_config->caps.size()) return S_FALSE;
    *mt = NewFakeType(m_config->caps[index], (DWORD)-1);
    memset(scc, 0, sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
  }

  // IAMVideoProcAmp
  ProcAmpRange* Range(LONG p) {
    for (ProcAmpRange& r : m_config->procAmp)
      if (r.property == p) return &r;
    return nullptr;
  }
  STDMETHODIMP GetRange(LONG p, LONG* mn, LONG* mx, LONG* step, LONG* def, LONG* flags) override {
    ProcAmpRange* r = Range(p);
    if (!r) return E_PROP_ID_UNSUPPORTED;
    *mn = r->min;
    *mx = r->max;
    *step = r->step;
    *def = r->def;
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
  }
  STDMETHODIMP Set(LONG p, LONG value, LONG flags) override {
    ProcAmpRange* r = Range(p);
    if (!r) return E_PROP_ID_UNSUPPORTED;
    // The value is stored without a range check. The two logs grow together, so the same index in
    // procAmpSets and procAmpSetFlags belongs to the same call.
    r->current = value;
    m_config->procAmpSets.push_back({p, value});
    m_config->procAmpSetFlags.push_back(flags);
    return S_OK;
  }
  STDMETHODIMP Get(LONG p, LONG* value, LONG* flags) override {
    ProcAmpRange* r = Range(p);
    if (!r) return E_PROP_ID_UNSUPPORTED;
    *value = r->current;
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
  }
  // IKsPropertySet's Set/Get share the names; forward explicitly.
  STDMETHODIMP Set(REFGUID a, DWORD b, LPVOID c, DWORD d, LPVOID e, DWORD f) override {
    return PinBase::Set(a, b, c, d, e, f);
  }
  STDMETHODIMP Get(REFGUID a, DWORD b, LPVOID c, DWORD d, LPVOID e, DWORD f, DWORD* g) override {
    return PinBase::Get(a, b, c, d, e, f, g);
  }

  // IAMAnalogVideoDecoder
  STDMETHODIMP get_AvailableTVFormats(LONG* f) override {
    *f = m_config->acceptedTvFormats;
    return S_OK;
  }
  STDMETHODIMP put_TVFormat(LONG f) override {
    // Logged before the throw and the check, so failed attempts show up in the list as well.
    m_config->tvFormatsTried.push_back(f);
    if (m_config->throwInTvFormat) throw std::runtime_error("device fault in put_TVFormat");
    // A format passes when it shares a bit with the accepted mask. With NTSC_M and PAL_B accepted
    // (0x11), PAL_B (0x10) passes, while PAL_D (0x20) and 0 give E_INVALIDARG.
    if ((m_config->acceptedTvFormats & f) == 0) return E_INVALIDARG;
    m_config->currentTvFormat = f;
    return S_OK;
  }
  STDMETHODIMP get_TVFormat(LONG* f) override {
    *f = m_config->currentTvFormat;
    return S_OK;
  }
  // These answers are constants: a locked signal of 525 lines is reported whatever TV format is
  // set.
  STDMETHODIMP get_HorizontalLocked(LONG* v) override { *v = 1; return S_OK; }
  STDMETHODIMP put_VCRHorizontalLocking(LONG) override { return S_OK; }
  STDMETHODIMP get_VCRHorizontalLocking(LONG* v) override { *v = 0; return S_OK; }
  STDMETHODIMP get_NumberOfLines(LONG* v) override { *v = 525; return S_OK; }
  STDMETHODIMP put_OutputEnable(LONG) override { return S_OK; }
  STDMETHODIMP get_OutputEnable(LONG* v) override { *v = 1; return S_OK; }

  // Uses the receiver's allocator if it offers one, else the standard memory allocator. On
  // failure, whatever was obtained stays in the members, and Connect releases it through
  // Disconnect.
  HRESULT NegotiateAllocator() {
    if (FAILED(m_peer->QueryInterface(IID_IMemInputPin, (void**)&m_input)) || !m_input) return E_NOINTERFACE;
    if (FAILED(m_input->GetAllocator(&m_alloc)) || !m_alloc) {
      m_alloc = nullptr;
      if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                  (void**)&m_alloc)))
        return E_FAIL;
    }
    const BITMAPINFOHEADER& b = m_mt->formattype == FORMAT_VideoInfo2
                                    ? reinterpret_cast<VIDEOINFOHEADER2*>(m_mt->pbFormat)->bmiHeader
                                    : reinterpret_cast<VIDEOINFOHEADER*>(m_mt->pbFormat)->bmiHeader;
    // Two buffers, each as large as the bigger of the reported and the true image size. If the
    // config reports 0 for 320 x 240 at 24 bits, the buffers still hold 230400 bytes, so Push can
    // write a full frame.
    ALLOCATOR_PROPERTIES want = {2, (LONG)(b.biSizeImage > TrueSize(m_config->caps[m_config->currentCap])
                                               ? b.biSizeImage
                                               : TrueSize(m_config->caps[m_config->currentCap])),
                                 1, 0};
    ALLOCATOR_PROPERTIES got = {};
    HRESULT hr = m_alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return m_input->NotifyAllocator(m_alloc, FALSE);
  }

  // Streaming, driven by the filter.
  void StartStreaming() {
    // Does nothing when no allocator was agreed or the thread already runs, so repeated Run calls
    // keep one thread.
    if (!m_alloc || m_thread) return;
    // Must precede the thread: GetBuffer fails on an uncommitted allocator, and Push would then
    // leave its loop at once.
    m_alloc->Commit();
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_thread = CreateThread(nullptr, 0, &CapturePin::ThreadMain, this, 0, nullptr);
  }
  // Must not be called from the push thread, which would wait for itself.
  void StopStreaming() {
    if (!m_thread) return;
    SetEvent(m_stop);
    // GetBuffer may be blocked waiting for a free buffer, where the event is not noticed;
    // decommitting makes it fail and so ends the loop. The event is set first so that a thread in
    // its timed wait wakes too.
    if (m_alloc) m_alloc->Decommit();
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseHandle(m_stop);
    // Cleared so that a later Run can start a new thread.
    m_thread = nullptr;
    m_stop = nullptr;
  }
  static DWORD WINAPI ThreadMain(LPVOID self) {
    static_cast<CapturePin*>(self)->Push();
    return 0;
  }
  void Push() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Copied once at the start, so the frame size and timing of a running stream do not follow a
    // later SetFormat.
    const Capability cap = m_config->caps[m_config->currentCap];
    const DWORD size = TrueSize(cap);
    LONGLONG frame = 0;
    // The wait serves as both frame pacing and stop check: a timeout means no stop was asked for.
    // The first frame therefore comes one interval after the start.
    while (WaitForSingleObject(m_stop, m_config->frameIntervalMs) == WAIT_TIMEOUT) {
      IMediaSample* sample = nullptr;
      if (FAILED(m_alloc->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) break;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      if (data && (DWORD)sample->GetSize() >= size) {
        // Fills the frame with the low byte of its number, so neighbouring frames differ: frame 2
        // is all 0x02, and frame 257 is all 0x01.
        memset(data, (int)(frame & 0xFF), size);
        sample->SetActualDataLength(size);
      }
      // Times derive from the format's interval in 100 ns units, not from frameIntervalMs. With
      // interval 333333, frame 2 runs from 666666 to 999999.
      REFERENCE_TIME start = frame * cap.interval, end = start + cap.interval;
      sample->SetTime(&start, &end);
      m_input->Receive(sample);
      sample->Release();
      ++frame;
      // Taken at the end of the loop body, so the lock is not held during Receive or the wait. The
      // frame counts even if the receiver rejected it.
      std::lock_guard<std::mutex> hold(m_config->lock);
      ++m_config->framesPushed;
    }
    CoUninitialize();
  }

 private:
  std::shared_ptr<DeviceConfig> m_config;
  IPin* m_peer = nullptr;
  IMemInputPin* m_input = nullptr;
  IMemAllocator* m_alloc = nullptr;
  AM_MEDIA_TYPE* m_mt = nullptr;
  HANDLE m_thread = nullptr;
  HANDLE m_stop = nullptr;
};

class FakeFilter final : public IBaseFilter, public IAMFilterMiscFlags {
 public:
  // The pins are created here and deleted in the destructor. The optional ones depend on the
  // config at this moment; setting previewPin or analogUpstream later does not affect an existing
  // filter.
  FakeFilter(std::shared_ptr<DeviceConfig> config, const CLSID& clsid) : m_config(config), m_clsid(clsid) {
    m_capture = new CapturePin(this, config);
    if (config->analogUpstream)
      m_analog = new FixedPin(this, PINDIR_INPUT, L"Analog Video In", PIN_CATEGORY_ANALOGVIDEOIN,
                              config->analogUpstream);
    if (config->previewPin) m_preview = new FixedPin(this, PINDIR_OUTPUT, L"Preview", PIN_CATEGORY_PREVIEW, nullptr);
    std::lock_guard<std::mutex> hold(config->lock);
    ++config->filtersAlive;
  }
  ~FakeFilter() {
    // The push thread uses the capture pin's allocator and input, so it must have ended before the
    // pin is deleted.
    m_capture->StopStreaming();
    delete m_capture;
    delete m_analog;
    delete m_preview;
    std::lock_guard<std::mutex> hold(m_config->lock);
    --m_config->filtersAlive;
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return FilterQueryInterface(this, riid, IID_IAMFilterMiscFlags, static_cast<IAMFilterMiscFlags*>(this), ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because m_refs is gone once the object has been deleted.
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP GetClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = m_clsid;
    return S_OK;
  }
  STDMETHODIMP Stop() override {
    m_capture->StopStreaming();
    m_state = State_Stopped;
    return S_OK;
  }
  STDMETHODIMP Pause() override {
    // Records the state only; frames begin in Run and end in Stop.
    m_state = State_Paused;
    return S_OK;
  }
  STDMETHODIMP Run(REFERENCE_TIME) override {
    m_capture->StartStreaming();
    m_state = State_Running;
    std::lock_guard<std::mutex> hold(m_config->lock);
    ++m_config->runs;
    return S_OK;
  }
  STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override {
    if (!state) return E_POINTER;
    *state = m_state;
    // A live source has no data to cue while paused, which DirectShow expresses with
    // VFW_S_CANT_CUE, a success code.
    return m_state == State_Paused ? VFW_S_CANT_CUE : S_OK;
  }
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override {
    if (m_clock) m_clock->Release();
    m_clock = clock;
    if (m_clock) m_clock->AddRef();
    return S_OK;
  }
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override {
    if (!clock) return E_POINTER;
    *clock = m_clock;
    if (m_clock) m_clock->AddRef();
    return S_OK;
  }
  STDMETHODIMP EnumPins(IEnumPins** out) override {
    if (!out) return E_POINTER;
    std::vector<IPin*> pins;
    if (m_analog) pins.push_back(m_analog);
    pins.push_back(m_capture);
    if (m_preview) pins.push_back(m_preview);
    *out = new SyncCheckedPinEnum(new PinEnum(this, pins), m_config);
    return S_OK;
  }
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    if (wcscmp(id, L"Capture") == 0) *pin = m_capture;
    else if (m_analog && wcscmp(id, L"Analog Video In") == 0) *pin = m_analog;
    if (!*pin) return VFW_E_NOT_FOUND;
    (*pin)->AddRef();
    return S_OK;
  }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    if (!info) return E_POINTER;
    lstrcpynW(info->achName, m_name, MAX_FILTER_NAME);
    info->pGraph = m_graph;
    // The caller receives a counted graph pointer and must release it.
    if (m_graph) m_graph->AddRef();
    return S_OK;
  }
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    m_graph = graph;  // not referenced: the graph holds us
    lstrcpynW(m_name, name ? name : L"", MAX_FILTER_NAME);
    return S_OK;
  }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

 private:
  std::shared_ptr<DeviceConfig> m_config;
  CLSID m_clsid;
  // Starts at 1: whoever creates the filter owns the first reference.
  std::atomic<ULONG> m_refs{1};
  CapturePin* m_capture;
  FixedPin* m_analog = nullptr;
  FixedPin* m_preview = nullptr;
  FILTER_STATE m_state = State_Stopped;
  IReferenceClock* m_clock = nullptr;
  IFilterGraph* m_graph = nullptr;
  wchar_t m_name[MAX_FILTER_NAME] = {};
};

}  // namespace

// Both blocks come from CoTaskMemAlloc, to match FreeFakeType and the COM rules for media types.
// An override of (DWORD)-1 means the computed size; other values, 0 included, go into biSizeImage
// as given. lSampleSize keeps the true size either way.
AM_MEDIA_TYPE* NewFakeType(const Capability& cap, DWORD sizeImageOverride) {
  AM_MEDIA_TYPE* mt = (AM_MEDIA_TYPE*)CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
  memset(mt, 0, sizeof(*mt));
  mt->majortype = MEDIATYPE_Video;
  mt->subtype = SubtypeOf(cap);
  mt->bFixedSizeSamples = TRUE;
  mt->formattype = FORMAT_VideoInfo;
  mt->cbFormat = sizeof(VIDEOINFOHEADER);
  mt->pbFormat = (BYTE*)CoTaskMemAlloc(sizeof(VIDEOINFOHEADER));
  VIDEOINFOHEADER* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  memset(vih, 0, sizeof(*vih));
  vih->AvgTimePerFrame = cap.interval;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = cap.width;
  vih->bmiHeader.biHeight = cap.height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = cap.bitCount;
  vih->bmiHeader.biCompression = cap.compression;
  vih->bmiHeader.biSizeImage = sizeImageOverride == (DWORD)-1 ? TrueSize(cap) : sizeImageOverride;
  mt->lSampleSize = TrueSize(cap);
  return mt;
}

void FreeFakeType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  if (mt->pbFormat) CoTaskMemFree(mt->pbFormat);
  if (mt->pUnk) mt->pUnk->Release();
  CoTaskMemFree(mt);
}

// Gives a filter without touching the registry of devices. The caller owns the single reference.
IBaseFilter* CreateFakeCaptureFilter(std::shared_ptr<DeviceConfig> config) {
  return new FakeFilter(std::move(config), kFakeClsidBase);
}

struct DeviceRegistry::Entry {
  std::shared_ptr<DeviceConfig> config;
  CLSID clsid;
  std::unique_ptr<FakeClassRegistration> classObject;
};

// The mutex is named, so test processes that use the same name exclude each other. It is created
// unowned; Lock acquires it.
DeviceRegistry::DeviceRegistry() {
  m_mutex = CreateMutexW(nullptr, FALSE, L"TessarynFakeCaptureDevices");
}

DeviceRegistry::~DeviceRegistry() {
  // The devices are removed while the mutex is still held, so the next holder does not meet them.
  // ReleaseMutex works only on the owning thread, so destroy the registry on the thread that
  // called Lock.
  Clear();
  if (m_locked) ReleaseMutex(m_mutex);
  if (m_mutex) CloseHandle(m_mutex);
}

// Needs COM initialised on the calling thread for the clean-up. A repeated call returns true
// without waiting again, so one release is enough. After two minutes without the mutex it returns
// false.
bool DeviceRegistry::Lock() {
  if (m_locked) return true;
  if (!m_mutex) return false;
  DWORD r = WaitForSingleObject(m_mutex, 120000);
  // An abandoned mutex also belongs to us: its previous owner ended without releasing it, which is
  // when leftovers are likely.
  m_locked = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  if (m_locked) RemoveStale();
  return m_locked;
}

// Registrations left behind by a test process that ended early: nobody else holds the lock,
// so every fake device still in the category is stale.
void DeviceRegistry::RemoveStale() {
  ICreateDevEnum* devEnum = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              (void**)&devEnum)))
    return;
  IEnumMoniker* monikers = nullptr;
  std::vector<std::pair<std::wstring, CLSID>> stale;
  // An empty category yields S_FALSE and no enumerator, hence the exact comparison with S_OK.
  if (devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK && monikers) {
    IMoniker* m = nullptr;
    while (monikers->Next(1, &m, nullptr) == S_OK && m) {
      IPropertyBag* bag = nullptr;
      if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)&bag)) && bag) {
        VARIANT name, clsid;
        VariantInit(&name);
        VariantInit(&clsid);
        name.vt = VT_BSTR;
        clsid.vt = VT_BSTR;
        CLSID id;
        // Matches Data1 and Data2 only, because the last bytes of the id vary by process and
        // device.
        if (bag->Read(L"FriendlyName", &name, nullptr) == S_OK && name.vt == VT_BSTR &&
            bag->Read(L"CLSID", &clsid, nullptr) == S_OK && clsid.vt == VT_BSTR &&
            SUCCEEDED(CLSIDFromString(clsid.bstrVal, &id)) && id.Data1 == kFakeClsidBase.Data1 &&
            id.Data2 == kFakeClsidBase.Data2)
          stale.push_back({name.bstrVal, id});
        VariantClear(&name);
        VariantClear(&clsid);
        bag->Release();
      }
      m->Release();
      m = nullptr;
    }
    monikers->Release();
  }
  devEnum->Release();
  if (stale.empty()) return;
  IFilterMapper2* mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              (void**)&mapper)))
    return;
  // Done after the enumeration has finished, so the category does not change while it is being
  // walked.
  for (auto& s : stale) mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, s.first.c_str(), s.second);
  mapper->Release();
}

// Returns the config shared with later filters, or null when a step fails. COM must be
// initialised.
std::shared_ptr<DeviceConfig> DeviceRegistry::Add(const std::wstring& friendlyName, const std::wstring& devicePath,
                                                  std::vector<Capability> caps) {
  auto config = std::make_shared<DeviceConfig>();
  config->friendlyName = friendlyName;
  config->devicePath = devicePath;
  config->caps = std::move(caps);
  std::unique_ptr<Entry> e(new Entry);
  e->config = config;
  e->clsid = kFakeClsidBase;
  // Makes the id distinct: the third device of process 0x1A2C ends in the bytes 2C 03.
  e->clsid.Data4[7] = (BYTE)(1 + m_entries.size());
  e->clsid.Data4[6] = (BYTE)(GetCurrentProcessId() & 0xFF);

  IFilterMapper2* mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              (void**)&mapper)))
    return nullptr;
  REGFILTER2 rf = {};
  rf.dwVersion = 1;
  // This merit keeps the fake device out of the graph builder's automatic choice of filters.
  rf.dwMerit = MERIT_DO_NOT_USE;
  rf.cPins = 0;
  IMoniker* moniker = nullptr;
  // The friendly name doubles as the instance name. Clear unregisters by config->friendlyName, so
  // a test must leave that field unchanged.
  HRESULT hr = mapper->RegisterFilter(e->clsid, friendlyName.c_str(), &moniker, &CLSID_VideoInputDeviceCategory,
                                      friendlyName.c_str(), &rf);
  mapper->Release();
  if (FAILED(hr) || !moniker) return nullptr;
  // With no path given, the DevicePath property is left out altogether.
  if (!devicePath.empty()) {
    IPropertyBag* bag = nullptr;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)&bag)) && bag) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocString(devicePath.c_str());
      bag->Write(L"DevicePath", &v);
      VariantClear(&v);
      bag->Release();
    }
  }
  moniker->Release();
  // The lambda holds the config by shared pointer, so filters made through COM share it with the
  // test, and a filter may outlive its registry entry.
  e->classObject.reset(new FakeClassRegistration(e->clsid, [config, clsid = e->clsid]() -> IUnknown* {
    return static_cast<IBaseFilter*>(new FakeFilter(config, clsid));
  }));
  if (!e->classObject->Registered()) return nullptr;
  m_entries.push_back(std::move(e));
  return config;
}

void DeviceRegistry::Clear() {
  IFilterMapper2* mapper = nullptr;
  CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, (void**)&mapper);
  for (auto& e : m_entries) {
    // A missing mapper skips only the unregistering; the class objects are dropped regardless.
    // Once the list is emptied, Add numbers devices from 1 again.
    if (mapper) mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, e->config->friendlyName.c_str(), e->clsid);
    e->classObject.reset();
  }
  if (mapper) mapper->Release();
  m_entries.clear();
}

}  // namespace fakecap
