// The host object the library's initialisation is handed in the tests.
#pragma once

#include <windows.h>

#include "hostsdk/ConfigCenter.h"

namespace videotest {

// A host object that offers a ConfigCenter, or nothing; `queries` counts the questions.
class FakeHost : public IUnknown {
 public:
  explicit FakeHost(::ConfigCenter* center) : m_center(center) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    ++queries;
    *out = nullptr;
    if (iid == IID_ConfigCenter && m_center) {
      m_center->AddRef();
      *out = m_center;
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  int queries = 0;

 private:
  ::ConfigCenter* m_center;
};

}  // namespace videotest
