#include "testhost/ConfigCenter.h"

namespace testhost {

HRESULT STDMETHODCALLTYPE ConfigCenter::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ConfigCenter)) {
    *out = static_cast<::ConfigCenter*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ConfigCenter::AddRef() { return InterlockedIncrement(&refs_); }

ULONG STDMETHODCALLTYPE ConfigCenter::Release() { return InterlockedDecrement(&refs_); }

int32_t STDMETHODCALLTYPE ConfigCenter::GetInt(const char* key, int32_t* out) {
  int64_t v = 0;
  if (!GetInt64(key, &v)) return 0;
  if (out) *out = static_cast<int32_t>(v);
  return 1;
}

int32_t STDMETHODCALLTYPE ConfigCenter::GetInt64(const char* key, int64_t* out) {
  if (!key) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = values_.find(key);
  if (it == values_.end()) return 0;
  if (out) *out = it->second;
  return 1;
}

int64_t STDMETHODCALLTYPE ConfigCenter::AddInt64(const char* key, int64_t delta) {
  if (!key) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  return counts_[key] += delta;
}

int64_t STDMETHODCALLTYPE ConfigCenter::SubInt64(const char* key, int64_t delta) {
  if (!key) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  return counts_[key] -= delta;
}

void ConfigCenter::SetValue(const std::string& key, int64_t value) {
  std::lock_guard<std::mutex> hold(lock_);
  values_[key] = value;
}

void ConfigCenter::RemoveValue(const std::string& key) {
  std::lock_guard<std::mutex> hold(lock_);
  values_.erase(key);
}

int64_t ConfigCenter::Count(const std::string& key) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace testhost
