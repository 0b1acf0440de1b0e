// The host object our test host hands to the plug-in: answers IScreenServices (which in turn
// answers INetwork and IMemoryAllocator) and ILogCentre, each of which can be switched off to
// play a host without that service. Further interfaces are added with SetInterface.
#pragma once

#include <map>
#include <mutex>

#include "hostsdk/HostInterfaces.h"
#include "testhost/LogCentre.h"
#include "testhost/MemoryAllocator.h"

namespace testhost {

class HostObject final : public IUnknown {
 public:
  // The owner holds the object; COM references are counted but the last Release does not
  // delete it (nor its services).
  HostObject();
  ~HostObject();
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // The network IScreenServices answers with (held with a reference; null: none).
  void SetNetwork(INetwork* network);
  // Answer iid with obj (held with a reference); null removes the entry.
  void SetInterface(const GUID& iid, IUnknown* obj);
  void EnableLogCentre(bool on);
  void EnableScreenServices(bool on);

  LogCentre& Log() { return log_; }
  MemoryAllocator& Allocator() { return allocator_; }
  IScreenServices* Services() { return &services_; }
  ULONG RefCount() const { return refs_; }
  ULONG ServicesRefCount() const { return services_.RefCount(); }

 private:
  class ScreenServicesImpl final : public IScreenServices {
   public:
    explicit ScreenServicesImpl(HostObject* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&refs_); }
    ULONG RefCount() const { return refs_; }

   private:
    HostObject* owner_;
    LONG refs_ = 1;
  };

  mutable std::mutex lock_;
  LONG refs_ = 1;
  bool logOn_ = true;
  bool servicesOn_ = true;
  INetwork* network_ = nullptr;
  std::map<GUID, IUnknown*, bool (*)(const GUID&, const GUID&)> extra_;
  LogCentre log_;
  MemoryAllocator allocator_;
  ScreenServicesImpl services_;
};

}  // namespace testhost
