// What a connect request leaves behind in the socket's reassembly block once it is handled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScreenPlugin/ScrTransMsgProcessor.h"
#include "ScreenPlugin/tests/ScrTransMsgTestRecorder.h"
#include "testhost/MemoryAllocator.h"

namespace {

// Hands out the real allocator's blocks and remembers the last one, so a test can look at
// the bytes a block keeps after the processor is done with a message.
class WatchingAllocator final : public IMemoryAllocator {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Alloc(uint32_t size, IMemoryBlock** out) override {
    const HRESULT hr = inner.Alloc(size, out);
    if (SUCCEEDED(hr)) last = *out;
    return hr;
  }
  testhost::MemoryAllocator inner;
  IMemoryBlock* last = nullptr;  // borrowed: alive while the processor holds the socket
};

std::vector<uint8_t> ConnectReq(const char* text) {
  std::vector<uint8_t> m(36, 0);
  m[0] = 36;
  m[2] = ScreenPlugin::SCRTRANS_CONNECT_REQ;
  memcpy(&m[4], text, strlen(text));
  return m;
}

TEST(AuditScrTrans, TheAccessTextDoesNotLingerInTheReassemblyBlock) {
  WatchingAllocator alloc;
  scrtrans_test::Recorder rec;
  ScreenPlugin::CScrTransMsgProcessor proc;
  proc.Init(nullptr, &alloc, &rec);  // receiving needs no network
  const char kText[] = "Qm4#zT8";
  const std::vector<uint8_t> msg = ConnectReq(kText);
  ASSERT_EQ(proc.OnReceive(msg.data(), uint32_t(msg.size()), 7), 1);
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_NE(rec.calls[0].find(kText), std::string::npos) << "the callback sees the text";

  ASSERT_NE(alloc.last, nullptr);
  uint8_t* storage = nullptr;
  ASSERT_TRUE(SUCCEEDED(alloc.last->GetPointer(&storage)));
  const std::string kept(reinterpret_cast<const char*>(storage), 36);
  EXPECT_EQ(kept.find(kText), std::string::npos) << "the text stays in the block after its call";
  proc.Reset();
}

}  // namespace
