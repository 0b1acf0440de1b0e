/*
 * Implements reference counting and interface lookup for aggregatable COM objects, and deep
 * copying of media types. The non-delegating methods act on the object itself, while the public
 * interfaces go to the owner chosen in the constructor. CMediaType sends its copies and
 * assignments through Set, which clears the old contents and then has CopyMediaType duplicate the
 * format block and take a reference on pUnk.
 */
#include "WVideo/dshowbase/DShowUnknown.h"

#include <string.h>

namespace dshowbase {

// With no outer object, the owner is this object's own non-delegating interface viewed as
// IUnknown. That works only because its three methods match IUnknown's in order and signature, so
// the order must stay.
CUnknown::CUnknown(const wchar_t* name, IUnknown* outer)
    : m_name(name), m_owner(outer ? outer : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this))) {}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown) {
    *ppv = static_cast<INonDelegatingUnknown*>(this);
    NonDelegatingAddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return (ULONG)InterlockedIncrement(&m_refs); }

ULONG CUnknown::NonDelegatingRelease() {
  LONG n = InterlockedDecrement(&m_refs);
  if (n == 0) {
    // Guard against re-entry while the destructor releases what it holds.
    m_refs = 1;
    delete this;
    return 0;
  }
  return (ULONG)n;
}

HRESULT GetInterface(IUnknown* itf, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = itf;
  itf->AddRef();
  return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat != 0 && mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  if (src->cbFormat != 0 && src->pbFormat) {
    dst->pbFormat = (BYTE*)CoTaskMemAlloc(src->cbFormat);
    if (!dst->pbFormat) {
      // The structure copy brought over src's pUnk without a reference. Dropping it keeps a later
      // FreeMediaType from releasing one that was never taken.
      dst->cbFormat = 0;
      dst->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    dst->cbFormat = 0;
    dst->pbFormat = nullptr;
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

CMediaType::CMediaType() {
  memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : CMediaType() { Set(other); }
CMediaType::CMediaType(const CMediaType& other) : CMediaType() { Set(other); }
CMediaType::~CMediaType() { Clear(); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  Set(other);
  return *this;
}
CMediaType& CMediaType::operator=(const CMediaType& other) {
  Set(other);
  return *this;
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& other) {
  // Self-assignment must stop here, or Clear would free the source before the copy.
  if (&other == static_cast<AM_MEDIA_TYPE*>(this)) return S_OK;
  Clear();
  HRESULT hr = CopyMediaType(this, &other);
  if (FAILED(hr)) memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  return hr;
}

void CMediaType::Clear() {
  FreeMediaType(*this);
  memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
}

}  // namespace dshowbase
