// Our host's configuration-centre component: values set by the test (or the host program)
// and counts moved only by AddInt64 / SubInt64, under one lock, kept within the process.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "hostsdk/ConfigCenter.h"

namespace testhost {

class ConfigCenter final : public ::ConfigCenter {
 public:
  // The owner holds the object; references are counted but the last Release does not
  // delete it.
  ConfigCenter() = default;
  ConfigCenter(const ConfigCenter&) = delete;
  ConfigCenter& operator=(const ConfigCenter&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved13() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return E_NOTIMPL; }
  int32_t STDMETHODCALLTYPE GetInt(const char* key, int32_t* out) override;
  HRESULT STDMETHODCALLTYPE Reserved16() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved17() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved18() override { return E_NOTIMPL; }
  int32_t STDMETHODCALLTYPE GetInt64(const char* key, int64_t* out) override;
  HRESULT STDMETHODCALLTYPE Reserved20() override { return E_NOTIMPL; }
  int64_t STDMETHODCALLTYPE AddInt64(const char* key, int64_t delta) override;
  int64_t STDMETHODCALLTYPE SubInt64(const char* key, int64_t delta) override;

  void SetValue(const std::string& key, int64_t value);
  void RemoveValue(const std::string& key);
  int64_t Count(const std::string& key) const;
  ULONG RefCount() const { return static_cast<ULONG>(refs_); }

 private:
  mutable std::mutex lock_;
  std::map<std::string, int64_t> values_;
  std::map<std::string, int64_t> counts_;
  volatile LONG refs_ = 1;
};

}  // namespace testhost
