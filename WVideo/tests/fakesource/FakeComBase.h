// COM plumbing the fake filters share: reference counting, pin and class-object boilerplate,
// and media type copies. Everything here lives only as long as the test apartment.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <functional>
#include <vector>

namespace fakecap {

// A deep copy of a media type's format block; the copy holds no pUnk.
void CopyType(AM_MEDIA_TYPE* to, const AM_MEDIA_TYPE* from);

// An object answering IUnknown and one interface, made with one reference, deleted at zero.
template <class Itf, const IID& kIid>
class RefCounted : public Itf {
 public:
  virtual ~RefCounted() {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == kIid) {
      *ppv = static_cast<Itf*>(this);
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

 private:
  std::atomic<ULONG> m_refs{1};
};

// A filter's QueryInterface: IUnknown, IBaseFilter, IMediaFilter and IPersist give the filter;
// extraIid gives extra when extra is set.
HRESULT FilterQueryInterface(IBaseFilter* filter, REFIID riid, REFIID extraIid, void* extra, void** ppv);

// The IBaseFilter answers of a fake that is not a device: no class, no clock, no pin names.
// Made with one reference, deleted at zero.
class PlainFakeFilter : public IBaseFilter {
 public:
  virtual ~PlainFakeFilter() {}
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
  STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
  STDMETHODIMP GetSyncSource(IReferenceClock** c) override {
    *c = nullptr;
    return S_OK;
  }
  STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  std::atomic<ULONG> refs{1};
};

// A pin whose references belong to its filter; the stream notifications are accepted and
// ignored. Interfaces beyond IPin come from Extra.
class FakePin : public IPin {
 public:
  // name: the pin's name and id; nullptr gives an empty name and no id.
  FakePin(IBaseFilter* filter, PIN_DIRECTION dir, const wchar_t* name = nullptr)
      : m_filter(filter), m_dir(dir), m_name(name) {}
  virtual ~FakePin() {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return m_filter->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return m_filter->Release(); }
  virtual void* Extra(REFIID) { return nullptr; }

  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

 protected:
  // ConnectedTo's answer for a pin whose peer is `peer` (nullptr: not connected).
  static HRESULT AnswerPeer(IPin* peer, IPin** out);

  IBaseFilter* m_filter;
  PIN_DIRECTION m_dir;
  const wchar_t* m_name;
};

// Enumerates a fixed list of pins, holding their filter.
class PinEnum final : public RefCounted<IEnumPins, IID_IEnumPins> {
 public:
  PinEnum(IBaseFilter* owner, std::vector<IPin*> pins, size_t at = 0);
  ~PinEnum() override;
  STDMETHODIMP Next(ULONG count, IPin** out, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** out) override;

 private:
  IBaseFilter* m_owner;
  std::vector<IPin*> m_pins;
  size_t m_at;
};

// A class object registered in this apartment; each CreateInstance takes a fresh object from
// make (made with one reference). Revoked when destroyed.
class FakeClassRegistration {
 public:
  FakeClassRegistration(const CLSID& clsid, std::function<IUnknown*()> make);
  ~FakeClassRegistration();
  FakeClassRegistration(const FakeClassRegistration&) = delete;
  FakeClassRegistration& operator=(const FakeClassRegistration&) = delete;
  bool Registered() const { return m_cookie != 0; }

 private:
  DWORD m_cookie = 0;
};

}  // namespace fakecap
