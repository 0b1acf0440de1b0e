#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/hostlog/HostLog.h"
#include "testhost/HostObject.h"

using testhost::HostObject;

namespace {

const char kSource[] = "..\\..\\..\\..\\Tessaryns\\ScreenPlugin\\RemoteScreenDevice";

// The registration is process-wide: every test leaves it undone.
class HostLog : public ::testing::Test {
 protected:
  void TearDown() override {
    HostLogUnregister();
    HostComponentRelease();
  }
  HostObject host;
};

// A second host component that hands out one counted object.
class FakeComponent final : public IHostComponent2 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IHostComponent2) && !IsEqualGUID(iid, IID_IUnknown))
      return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE Create4(uint32_t, uint32_t, uint32_t, void** out) override {
    ++creates;
    if (FAILED(result)) return result;
    object.AddRef();
    *out = &object;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Create5(uint32_t a, uint32_t b, uint32_t c, uint32_t, void** out) override {
    return Create4(a, b, c, out);
  }
  struct Object final : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    LONG refs = 0;
  } object;
  LONG refs = 1;
  int creates = 0;
  HRESULT result = S_OK;
};

}  // namespace

TEST_F(HostLog, RegistersOnceAndWritesFormattedRecords) {
  ULONG before = host.Log().RefCount();
  EXPECT_EQ(HostLogRegister(&host, "Tessaryn_Screen", 1), S_OK);
  ASSERT_EQ(host.Log().Registrations().size(), 1u);
  auto reg = host.Log().Registrations()[0];
  EXPECT_EQ(reg.name, "Tessaryn_Screen");
  EXPECT_EQ(reg.flag, 1);
  EXPECT_EQ(reg.arg2, 2);
  EXPECT_EQ(reg.arg3, 0);
  EXPECT_EQ(host.Log().RefCount(), before + 1);  // the centre is held

  // Already registered: refused, nothing asked of the centre.
  EXPECT_EQ(HostLogRegister(&host, "Tessaryn_Screen", 1), E_FAIL);
  EXPECT_EQ(host.Log().Registrations().size(), 1u);

  HostLogWrite(2, kSource, 42, L"port %d text %ls\n", 1088, L"abc");
  auto records = host.Log().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].module, reg.module);
  EXPECT_EQ(records[0].level, 2);
  EXPECT_EQ(records[0].source, kSource);
  EXPECT_EQ(records[0].line, 42);
  EXPECT_EQ(records[0].text, L"port 1088 text abc\n");
  EXPECT_EQ(host.Log().OpenRecords(), 0u);

  EXPECT_EQ(HostLogUnregister(), 0);
  EXPECT_EQ(host.Log().Unregistrations(), std::vector<int>{reg.module});
  EXPECT_EQ(host.Log().RefCount(), before);
  HostLogWrite(2, kSource, 43, L"after");
  EXPECT_EQ(host.Log().Records().size(), 1u);
}

TEST_F(HostLog, WritesOnlyAtOrAboveTheModulesLevel) {
  ASSERT_EQ(HostLogRegister(&host, "Tessaryn_Screen", 1), S_OK);
  struct Case {
    int moduleLevel;
    bool written;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {7, false}};
  for (const Case& c : cases) {
    host.Log().ClearRecords();
    host.Log().SetLevel(c.moduleLevel);
    HostLogWrite(2, kSource, 1, L"x");
    EXPECT_EQ(host.Log().Records().size(), c.written ? 1u : 0u) << "level " << c.moduleLevel;
  }
}

TEST_F(HostLog, HostWithoutLogCentreStaysSilent) {
  host.EnableLogCentre(false);
  EXPECT_EQ(HostLogRegister(&host, "Tessaryn_Screen", 1), E_NOINTERFACE);
  HostLogWrite(2, kSource, 1, L"x");
  EXPECT_TRUE(host.Log().Records().empty());
  EXPECT_EQ(HostLogUnregister(), 0);
  EXPECT_TRUE(host.Log().Unregistrations().empty());

  // The failed attempt held nothing: a host with the service registers afterwards.
  host.EnableLogCentre(true);
  EXPECT_EQ(HostLogRegister(&host, "Tessaryn_Screen", 1), S_OK);
}

TEST_F(HostLog, RegistrationRefusedByTheCentreReleasesIt) {
  ULONG before = host.Log().RefCount();
  host.Log().SetRegisterFails(true);
  EXPECT_EQ(HostLogRegister(&host, "Tessaryn_Screen", 1), E_INVALIDARG);
  EXPECT_EQ(host.Log().RefCount(), before);
  HostLogWrite(0, kSource, 1, L"x");
  EXPECT_TRUE(host.Log().Records().empty());
  EXPECT_EQ(HostLogUnregister(), 0);
  EXPECT_TRUE(host.Log().Unregistrations().empty());

  host.Log().SetRegisterFails(false);
  EXPECT_EQ(HostLogRegister(&host, "Tessaryn_Screen", 1), S_OK);
}

TEST_F(HostLog, BadArgumentsAndMissingRecordsChangeNothing) {
  EXPECT_EQ(HostLogRegister(nullptr, "Tessaryn_Screen", 1), E_FAIL);
  EXPECT_EQ(HostLogRegister(&host, nullptr, 1), E_FAIL);
  ILogManager* manager = nullptr;
  int module = 0;
  EXPECT_EQ(HostLogQueryCentre(&host, "m", 1, nullptr, &module), E_FAIL);
  EXPECT_EQ(HostLogQueryCentre(&host, "m", 1, &manager, nullptr), E_FAIL);
  EXPECT_TRUE(host.Log().Registrations().empty());

  EXPECT_EQ(HostLogUnregister(), 0);  // nothing registered
  EXPECT_TRUE(host.Log().Unregistrations().empty());

  ASSERT_EQ(HostLogRegister(&host, "Tessaryn_Screen", 1), S_OK);
  host.Log().SetBeginRecordFails(true);
  HostLogWrite(2, kSource, 1, L"x");
  EXPECT_TRUE(host.Log().Records().empty());

  LogRecordPtr none(nullptr, 1, 2, kSource, 1);  // no manager: no record, Format does nothing
  EXPECT_FALSE(none.HasRecord());
  none.Format(L"%d", 5);
}

TEST_F(HostLog, WritersSurviveConcurrentUnregistration) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i)
    writers.emplace_back([&] {
      while (!stop) HostLogWrite(2, kSource, 7, L"tick %d", 1);
    });
  for (int round = 0; round < 200; ++round) {
    HostLogRegister(&host, "Tessaryn_Screen", 1);
    HostLogUnregister();
  }
  stop = true;
  for (auto& t : writers) t.join();
  EXPECT_EQ(host.Log().OpenRecords(), 0u);
  EXPECT_TRUE(host.Log().RegisteredModules().empty());
}

TEST_F(HostLog, CentrePassThroughsAskAfreshAndRelease) {
  ULONG before = host.Log().RefCount();
  int arg = 0;
  EXPECT_EQ(HostLogCentreCall6(nullptr, &arg, 1), E_FAIL);
  EXPECT_EQ(HostLogCentreCall6(&host, nullptr, 1), E_FAIL);
  host.Log().SetCallResult(S_FALSE);
  EXPECT_EQ(HostLogCentreCall6(&host, &arg, 5), S_FALSE);
  EXPECT_EQ(HostLogCentreCall7(&host, &arg, 6), S_FALSE);
  auto calls = host.Log().Calls();
  uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&arg));
  EXPECT_EQ(calls, (std::vector<uint32_t>{6, a, 5, 7, a, 6}));
  EXPECT_EQ(host.Log().RefCount(), before);
  host.EnableLogCentre(false);
  EXPECT_EQ(HostLogCentreCall7(&host, &arg, 6), E_NOINTERFACE);
}

TEST_F(HostLog, SecondComponentObjectIsMadeOnceAndReleased) {
  EXPECT_EQ(HostComponentCreate4(&host, 1, 2, 3), E_NOINTERFACE);
  FakeComponent component;
  host.SetInterface(IID_IHostComponent2, &component);
  component.result = E_OUTOFMEMORY;
  EXPECT_EQ(HostComponentCreate5(&host, 1, 2, 3, 4), E_OUTOFMEMORY);
  EXPECT_EQ(HostComponentObject(), nullptr);
  component.result = S_OK;
  EXPECT_EQ(HostComponentCreate4(&host, 1, 2, 3), S_OK);
  EXPECT_EQ(HostComponentObject(), &component.object);
  EXPECT_EQ(HostComponentCreate5(&host, 1, 2, 3, 4), S_OK);  // already held: not called
  EXPECT_EQ(component.creates, 2);
  EXPECT_EQ(component.refs, 2);  // ours plus the host's
  HostComponentRelease();
  EXPECT_EQ(component.object.refs, 0);
  EXPECT_EQ(HostComponentObject(), nullptr);
  host.SetInterface(IID_IHostComponent2, nullptr);
  EXPECT_EQ(component.refs, 1);
}
