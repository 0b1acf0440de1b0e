#include "WVideo/tests/fakesource/FakeComBase.h"

#include <string.h>

namespace fakecap {

void CopyType(AM_MEDIA_TYPE* to, const AM_MEDIA_TYPE* from) {
  *to = *from;
  to->pUnk = nullptr;
  if (from->cbFormat) {
    to->pbFormat = (BYTE*)CoTaskMemAlloc(from->cbFormat);
    memcpy(to->pbFormat, from->pbFormat, from->cbFormat);
  }
}

HRESULT FilterQueryInterface(IBaseFilter* filter, REFIID riid, REFIID extraIid, void* extra, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
    *ppv = filter;
  else if (riid == extraIid)
    *ppv = extra;
  if (!*ppv) return E_NOINTERFACE;
  filter->AddRef();
  return S_OK;
}

HRESULT FakePin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = riid == IID_IUnknown || riid == IID_IPin ? static_cast<IPin*>(this) : Extra(riid);
  if (!*ppv) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HRESULT FakePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_filter;
  m_filter->AddRef();
  info->dir = m_dir;
  lstrcpynW(info->achName, m_name ? m_name : L"", MAX_PIN_NAME);
  return S_OK;
}

HRESULT FakePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = m_dir;
  return S_OK;
}

HRESULT FakePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  if (!m_name) return E_NOTIMPL;
  size_t n = (wcslen(m_name) + 1) * sizeof(wchar_t);
  *id = (LPWSTR)CoTaskMemAlloc(n);
  memcpy(*id, m_name, n);
  return S_OK;
}

HRESULT FakePin::AnswerPeer(IPin* peer, IPin** out) {
  if (!out) return E_POINTER;
  *out = peer;
  if (!peer) return VFW_E_NOT_CONNECTED;
  peer->AddRef();
  return S_OK;
}

PinEnum::PinEnum(IBaseFilter* owner, std::vector<IPin*> pins, size_t at)
    : m_owner(owner), m_pins(std::move(pins)), m_at(at) {
  m_owner->AddRef();
}

PinEnum::~PinEnum() { m_owner->Release(); }

HRESULT PinEnum::Next(ULONG count, IPin** out, ULONG* fetched) {
  if (!out) return E_POINTER;
  ULONG n = 0;
  while (n < count && m_at < m_pins.size()) {
    out[n] = m_pins[m_at++];
    out[n++]->AddRef();
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT PinEnum::Skip(ULONG count) {
  m_at += count;
  return m_at <= m_pins.size() ? S_OK : S_FALSE;
}

HRESULT PinEnum::Reset() {
  m_at = 0;
  return S_OK;
}

HRESULT PinEnum::Clone(IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = new PinEnum(m_owner, m_pins, m_at);
  return S_OK;
}

namespace {

class ClassFactory final : public RefCounted<IClassFactory, IID_IClassFactory> {
 public:
  explicit ClassFactory(std::function<IUnknown*()> make) : m_make(std::move(make)) {}
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* object = m_make();
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  std::function<IUnknown*()> m_make;
};

}  // namespace

FakeClassRegistration::FakeClassRegistration(const CLSID& clsid, std::function<IUnknown*()> make) {
  ClassFactory* factory = new ClassFactory(std::move(make));
  if (FAILED(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie)))
    m_cookie = 0;
  factory->Release();
}

FakeClassRegistration::~FakeClassRegistration() {
  if (m_cookie) CoRevokeClassObject(m_cookie);
}

}  // namespace fakecap
