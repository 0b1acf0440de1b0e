// Our own small DirectShow filter layer (the platform's filter class library is not part of
// the toolchain): delegating IUnknown for aggregatable objects, and a media-type holder.
#pragma once

#include <windows.h>
#include <dshow.h>

namespace dshowbase {

// The object's own IUnknown; the public interfaces forward to GetOwner(), which is the outer
// object when aggregated and this one otherwise.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  CUnknown(const wchar_t* name, IUnknown* outer);
  virtual ~CUnknown() {}
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  IUnknown* GetOwner() const { return m_owner; }
  const wchar_t* ObjectName() const { return m_name; }

 private:
  const wchar_t* m_name;
  IUnknown* m_owner;
  volatile LONG m_refs = 1;
};

// Hands out one interface with a reference (through the object's owner).
HRESULT GetInterface(IUnknown* itf, void** ppv);

// A stand-alone helper object (an enumerator and the like) answering IUnknown and one
// interface; made with one reference, deleted when the last goes.
template <class Itf, const IID& kIid>
class CSingleInterface : public Itf {
 public:
  virtual ~CSingleInterface() {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == kIid) return GetInterface(static_cast<Itf*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&m_refs); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&m_refs);
    if (n == 0) delete this;
    return (ULONG)n;
  }

 private:
  volatile LONG m_refs = 1;
};

// The three IUnknown methods of every interface of a CUnknown-derived class.
#define DSHOWBASE_DECLARE_IUNKNOWN                                                          \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                          \
    return GetOwner()->QueryInterface(riid, ppv);                                           \
  }                                                                                         \
  STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                  \
  STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// An AM_MEDIA_TYPE that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  CMediaType(const AM_MEDIA_TYPE& other);
  CMediaType(const CMediaType& other);
  ~CMediaType();
  CMediaType& operator=(const AM_MEDIA_TYPE& other);
  CMediaType& operator=(const CMediaType& other);

  // Copies other (format block included); E_OUTOFMEMORY when the block cannot be had.
  HRESULT Set(const AM_MEDIA_TYPE& other);
  void Clear();
  ULONG FormatLength() const { return cbFormat; }
  BYTE* Format() const { return pbFormat; }
  bool HasFormat() const { return cbFormat != 0 && pbFormat != nullptr; }
};

// Frees a type's format block (and its pUnk) but not the structure.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Copies src into dst (dst's old contents are not freed).
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);

}  // namespace dshowbase
