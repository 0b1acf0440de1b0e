#include "testhost/HostObject.h"

#include <cstring>

namespace testhost {

namespace {
bool GuidLess(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

HRESULT Hand(IUnknown* obj, void** out) {
  *out = obj;
  if (!obj) return E_NOINTERFACE;
  obj->AddRef();
  return S_OK;
}
}  // namespace

HostObject::HostObject() : extra_(&GuidLess), services_(this) {}

HostObject::~HostObject() {
  if (network_) network_->Release();
  for (auto& entry : extra_) entry.second->Release();
}

HRESULT STDMETHODCALLTYPE HostObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  if (IsEqualGUID(iid, IID_IUnknown)) return Hand(this, out);
  if (IsEqualGUID(iid, IID_IScreenServices) && servicesOn_) return Hand(&services_, out);
  if (IsEqualGUID(iid, IID_ILogCentre) && logOn_) return Hand(static_cast<ILogCentre*>(&log_), out);
  auto it = extra_.find(iid);
  if (it != extra_.end()) return it->second->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE HostObject::AddRef() { return InterlockedIncrement(&refs_); }
ULONG STDMETHODCALLTYPE HostObject::Release() { return InterlockedDecrement(&refs_); }

HRESULT STDMETHODCALLTYPE HostObject::ScreenServicesImpl::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IScreenServices))
    return Hand(this, out);
  if (IsEqualGUID(iid, IID_IMemoryAllocator))
    return Hand(static_cast<IMemoryAllocator*>(&owner_->allocator_), out);
  if (IsEqualGUID(iid, IID_INetwork)) {
    std::lock_guard<std::mutex> hold(owner_->lock_);
    return Hand(owner_->network_, out);
  }
  return E_NOINTERFACE;
}

void HostObject::SetNetwork(INetwork* network) {
  if (network) network->AddRef();
  INetwork* old;
  {
    std::lock_guard<std::mutex> hold(lock_);
    old = network_;
    network_ = network;
  }
  if (old) old->Release();
}

void HostObject::SetInterface(const GUID& iid, IUnknown* obj) {
  if (obj) obj->AddRef();
  IUnknown* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = extra_.find(iid);
    if (it != extra_.end()) {
      old = it->second;
      extra_.erase(it);
    }
    if (obj) extra_.emplace(iid, obj);
  }
  if (old) old->Release();
}

void HostObject::EnableLogCentre(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  logOn_ = on;
}

void HostObject::EnableScreenServices(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  servicesOn_ = on;
}

}  // namespace testhost
