#include <gtest/gtest.h>
#include <windows.h>

#include "testhost/HostObject.h"

using testhost::HostObject;

namespace {
// Only counts references; no operation is called here.
class StubNetwork final : public INetwork {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  uint32_t STDMETHODCALLTYPE Listen(uint32_t, uint32_t, const NetNotifyTarget*) override { return 0; }
  void STDMETHODCALLTYPE StopListen(uint32_t) override {}
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  int32_t STDMETHODCALLTYPE Send(uint32_t, const void*, uint32_t) override { return 0; }
  NetEvent* STDMETHODCALLTYPE GetEvent(uint32_t, uint32_t) override { return nullptr; }
  void STDMETHODCALLTYPE FreeEvent(uint32_t, NetEvent*) override {}
  void STDMETHODCALLTYPE SetOption(uint32_t, uint32_t, void*, uint32_t*) override {}
  HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE Close(uint32_t) override {}
  ULONG refs = 1;
};

template <typename T>
HRESULT Ask(IUnknown* from, const GUID& iid, T** out) {
  return from->QueryInterface(iid, reinterpret_cast<void**>(out));
}
}  // namespace

TEST(HostObject, ScreenServicesLeadToNetworkAndAllocator) {
  HostObject host;
  IScreenServices* services = nullptr;
  ASSERT_EQ(Ask(&host, IID_IScreenServices, &services), S_OK);
  INetwork* network = nullptr;
  EXPECT_EQ(Ask(services, IID_INetwork, &network), E_NOINTERFACE);  // no network set yet
  EXPECT_EQ(network, nullptr);

  StubNetwork fake;
  ULONG netRefs = fake.refs;
  host.SetNetwork(&fake);
  ASSERT_EQ(Ask(services, IID_INetwork, &network), S_OK);
  EXPECT_EQ(network, static_cast<INetwork*>(&fake));
  network->Release();

  IMemoryAllocator* allocator = nullptr;
  ASSERT_EQ(Ask(services, IID_IMemoryAllocator, &allocator), S_OK);
  EXPECT_EQ(allocator, static_cast<IMemoryAllocator*>(&host.Allocator()));
  allocator->Release();
  services->Release();

  host.SetNetwork(nullptr);
  EXPECT_EQ(fake.refs, netRefs);
  EXPECT_EQ(host.ServicesRefCount(), 1u);
  EXPECT_EQ(host.Allocator().RefCount(), 1u);
}

TEST(HostObject, ServicesCanBeSwitchedOffAndExtended) {
  HostObject host;
  void* out = reinterpret_cast<void*>(1);
  host.EnableLogCentre(false);
  EXPECT_EQ(host.QueryInterface(IID_ILogCentre, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  host.EnableScreenServices(false);
  EXPECT_EQ(host.QueryInterface(IID_IScreenServices, &out), E_NOINTERFACE);
  host.EnableLogCentre(true);
  ILogCentre* centre = nullptr;
  ASSERT_EQ(Ask(&host, IID_ILogCentre, &centre), S_OK);
  EXPECT_EQ(centre, static_cast<ILogCentre*>(&host.Log()));
  centre->Release();

  // Any further service: answered while set, gone when cleared, references balanced.
  const GUID iid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  testhost::MemoryAllocator extra;  // stands in for any COM object answering IUnknown
  EXPECT_EQ(host.QueryInterface(iid, &out), E_NOINTERFACE);
  host.SetInterface(iid, &extra);
  EXPECT_EQ(host.QueryInterface(iid, &out), E_NOINTERFACE);  // the object itself is asked
  host.SetInterface(IID_IMemoryAllocator, &extra);
  IMemoryAllocator* got = nullptr;
  ASSERT_EQ(Ask(&host, IID_IMemoryAllocator, &got), S_OK);
  EXPECT_EQ(got, static_cast<IMemoryAllocator*>(&extra));
  got->Release();
  host.SetInterface(iid, nullptr);
  host.SetInterface(IID_IMemoryAllocator, nullptr);
  EXPECT_EQ(host.QueryInterface(IID_IMemoryAllocator, &out), E_NOINTERFACE);
  EXPECT_EQ(extra.RefCount(), 1u);
  EXPECT_EQ(host.RefCount(), 1u);
}
