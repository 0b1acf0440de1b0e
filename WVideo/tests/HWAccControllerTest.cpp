/*
 * Checks how CHWAccController hands out hardware codec places against a limit, with the counts
 * kept in a ConfigCenter component rather than in the controller. A claim raises the component's
 * count and is granted if the limit allows it; a release lowers it again. Encoder and decoder have
 * separate keys, limits and lists of unsupported ids. The flat setters work on the global
 * g_HWAccController and first compare the request with a limit stored in the component. The last
 * test calls that component by vtable slot.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "WVideo/VideoCode/HWAccController.h"
#include "WVideo/tests/CodecTestSupport.h"
#include "hostsdk/ConfigCenter.h"
#include "testhost/ConfigCenter.h"

using codectest::Logged;

namespace {

const char* kEnc = CONFIG_KEY_GPU_ENC_NUM;
const char* kDec = CONFIG_KEY_GPU_DEC_NUM;

class HWAccController : public ::testing::Test {
 protected:
  void SetUp() override {
    codectest::StartCapture();
    c.SetConfigCenter(&center);
  }
  // The flat setter test points the global controller at a component on its own stack, so the
  // pointer is cleared here even if an assertion ended that test early.
  void TearDown() override {
    g_HWAccController.SetConfigCenter(nullptr);
    WVideo::SetLogSink(nullptr);
  }
  // Declared before the controller, so it is destroyed after it and the controller's pointer stays
  // valid for its whole life.
  testhost::ConfigCenter center;
  CHWAccController c;
};

}  // namespace

TEST_F(HWAccController, WithoutComponentEveryClaimIsRefused) {
  CHWAccController bare;
  bare.SetMaxHWAccEncoder(4);
  EXPECT_EQ(bare.IncreaseCurHWAccEncoder(), 0);
  EXPECT_EQ(bare.IncreaseCurHWAccDecoder(), 0);
  bare.DecreaseCurHWAccEncoder();  // nothing to release, nothing happens
  EXPECT_EQ(center.Count(kEnc), 0);
  // Taken away again, the controller behaves as without one; its limit stays.
  c.SetMaxHWAccEncoder(1);
  c.SetConfigCenter(nullptr);
  EXPECT_EQ(c.IncreaseCurHWAccEncoder(), 0);
  EXPECT_EQ(c.GetMaxHWAccEncoder(), 1u);
}

TEST_F(HWAccController, NoLimitSetRefusesAndLeavesCountAsItWas) {
  EXPECT_EQ(c.IncreaseCurHWAccEncoder(), 0);
  EXPECT_EQ(center.Count(kEnc), 0);
  // The limit starts at 0. The logged 1 beside a final count of 0 shows the order: the claim
  // raises the count first, finds it above the limit and takes it back.
  EXPECT_TRUE(
      Logged("ERR:CHWAccController:IncreaseCurHWAccEncoder CurrentHWAccEncoder[1] overflow!\n"));
}

TEST_F(HWAccController, LimitGrantsThatManyAtOnce) {
  c.SetMaxHWAccEncoder(2);
  EXPECT_EQ(c.IncreaseCurHWAccEncoder(), 1);
  EXPECT_EQ(c.IncreaseCurHWAccEncoder(), 1);
  // The third claim brings the count to 3, above 2, and is undone; the release then leaves 1,
  // which makes room for one more.
  EXPECT_EQ(c.IncreaseCurHWAccEncoder(), 0);
  EXPECT_EQ(center.Count(kEnc), 2);
  c.DecreaseCurHWAccEncoder();
  EXPECT_EQ(center.Count(kEnc), 1);
  EXPECT_EQ(c.IncreaseCurHWAccEncoder(), 1);
  EXPECT_EQ(center.Count(kDec), 0);  // the decoder count is its own
  EXPECT_TRUE(Logged("INF:CHWAccController::SetMaxHWAccEncoder Set max hw-acc-encoder:2, previous:0.\n"));
  EXPECT_TRUE(Logged("INF:CHWAccController:IncreaseCurHWAccEncoderline CurrentHWAccEncoder[2].\n"));
  EXPECT_TRUE(Logged("INF:CHWAccController:DecreaseCurHWAccEncoder CurrentHWAccEncoder[1].\n"));
}

TEST_F(HWAccController, DecoderTwinUsesItsOwnKeyAndLimit) {
  c.SetMaxHWAccDecoder(1);
  // Refused because the encoder limit is still 0: the decoder's limit of 1 does not serve it.
  EXPECT_EQ(c.IncreaseCurHWAccEncoder(), 0);
  EXPECT_EQ(c.IncreaseCurHWAccDecoder(), 1);
  EXPECT_EQ(c.IncreaseCurHWAccDecoder(), 0);
  EXPECT_EQ(center.Count(kDec), 1);
  c.DecreaseCurHWAccDecoder();
  EXPECT_EQ(center.Count(kDec), 0);
  EXPECT_TRUE(Logged("INF:CHWAccController:IncreaseCurHWAccDecoder CurrentHWAccDecoder[1].\n"));
  EXPECT_TRUE(Logged("ERR:CHWAccController:IncreaseCurHWAccDecoder CurrentHWAccDecoder[2] overflow!\n"));
  EXPECT_TRUE(Logged("INF:CHWAccEncodeControl:DecreaseCurHWAccDecoder CurrentHWAccDecoder[0].\n"));
}

TEST_F(HWAccController, ReleaseAtZeroNeverLeavesTheCountNegative) {
  c.DecreaseCurHWAccEncoder();
  c.DecreaseCurHWAccDecoder();
  EXPECT_EQ(center.Count(kEnc), 0);
  EXPECT_EQ(center.Count(kDec), 0);
}

TEST_F(HWAccController, LimitMinusOneGrantsAnyNumber) {
  c.SetMaxHWAccEncoder(-1);
  // ASSERT stops the loop at the first refusal instead of reporting up to a hundred.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(c.IncreaseCurHWAccEncoder(), 1);
  EXPECT_EQ(center.Count(kEnc), 100);
}

// Eight threads each try 300 claims. A claim above the limit raises the shared count briefly
// before it is undone, so another thread may be refused meanwhile; the test therefore checks an
// upper bound and not an exact number of grants.
TEST_F(HWAccController, ConcurrentClaimsNeverPassTheLimit) {
  const int kLimit = 3;
  c.SetMaxHWAccEncoder(kLimit);
  WVideo::SetLogSink(nullptr);  // keeps the threads from serialising on the capture lock
  std::atomic<int> held{0}, most{0}, grants{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        if (!c.IncreaseCurHWAccEncoder()) continue;
        ++grants;
        int now = ++held;
        int seen = most.load();
        // A failed exchange reloads `seen`, so the loop ends once this thread has stored its value
        // or another has stored one at least as high.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        // Lowered before the release. The other way round, a new claimant could be counted while
        // this one still was, and `most` could reach 4 with 3 places really held.
        --held;
        c.DecreaseCurHWAccEncoder();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), kLimit);
  // Without a single grant the bound above would hold trivially.
  EXPECT_GT(grants.load(), 0);
  // Zero shows that the grants were released and the refused claims were taken back.
  EXPECT_EQ(center.Count(kEnc), 0);
}

TEST_F(HWAccController, UnsupportedEncoderIdsAreASet) {
  c.SetUnSupportedEncCodecID(9);
  c.SetUnSupportedEncCodecID(9);
  EXPECT_EQ(c.IsUnSupportedEncCodecID(9), 1);
  EXPECT_EQ(c.IsUnSupportedEncCodecID(3), 0);
  EXPECT_EQ(c.IsUnSupportedDecCodecID(9), 0);
  // Setting an id twice logs twice, although the id is held once.
  EXPECT_EQ(codectest::TextsStartingWith("INF:CHWAccController:SetUnSupportedEncCodecID codecId[9].\n").size(), 2u);
}

// The flat setters: a limit stored in the component wins over the caller's; one with high
// bits set is refused with a line of its own.
TEST_F(HWAccController, FlatSetterYieldsToStoredLimit) {
  struct Case {
    bool stored;
    int64_t value;
    int request;
    uint32_t expected;
    const char* refusedTail;  // the refusal's words, per setter; null: no refusal
  };
  const Case cases[] = {
      {true, 2, 4, 0, nullptr},        // a different stored limit wins: nothing changes
      {true, 4, 4, 4, nullptr},        // the same stored limit: set
      {false, 0, 4, 4, nullptr},       // key absent: set
      {true, 0x100000004LL, 4, 0,      // high bits set: differs
       " configured limit high[0x00000001] low[0x00000004] does not fit 32 bits, refused.\n"},
      {true, -1, -1, 0,                // -1 stored as 64 bits: its high word is not 0
       " configured limit high[0xFFFFFFFF] low[0xFFFFFFFF] does not fit 32 bits, refused.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    testhost::ConfigCenter cc;
    if (k.stored) {
      cc.SetValue(kEnc, k.value);
      cc.SetValue(kDec, k.value);
    }
    g_HWAccController.SetConfigCenter(&cc);
    // The global controller keeps its limits between cases, so they are put back to 0; an expected
    // 0 then means that the setter changed nothing.
    g_HWAccController.SetMaxHWAccEncoder(0);
    g_HWAccController.SetMaxHWAccDecoder(0);
    // Capturing starts after the resets, so their own log lines do not enter the count below.
    codectest::StartCapture();
    VIDEO_SetMaxHWAccEncoder(k.request);
    VIDEO_SetMaxHWAccDecoder(k.request);
    uint32_t want = k.expected;
    EXPECT_EQ(g_HWAccController.GetMaxHWAccEncoder(), want);
    EXPECT_EQ(g_HWAccController.GetMaxHWAccDecoder(), want);
    if (k.refusedTail) {
      EXPECT_TRUE(codectest::Logged(std::string("ERR:VIDEO_SetMaxHWAccEncoder") + k.refusedTail));
      EXPECT_TRUE(codectest::Logged(std::string("ERR:VIDEO_SetMaxHWAccDecoder") + k.refusedTail));
    }
    // Each setter writes one line when it sets or refuses, which makes 2; giving way to a
    // different stored limit is silent.
    EXPECT_EQ(codectest::Lines().size(), want || k.refusedTail ? 2u : 0u);
    // The component dies at the end of this pass, so the global controller must let go of it
    // first.
    g_HWAccController.SetConfigCenter(nullptr);
  }
  // Without a component the caller's limit is taken.
  VIDEO_SetMaxHWAccEncoder(5);
  EXPECT_EQ(g_HWAccController.GetMaxHWAccEncoder(), 5u);
}

// The library calls the component through its slots: 15, 19, 21 and 22 must be the four
// operations, whatever the declaration around them.
TEST(ConfigCenterSlots, OperationsSitInTheirSlots) {
  testhost::ConfigCenter cc;
  cc.SetValue(CONFIG_KEY_H265, 0x100000007LL);
  ::ConfigCenter* iface = &cc;
  void** vtable = *reinterpret_cast<void***>(iface);
  typedef int32_t(STDMETHODCALLTYPE * GetIntFn)(::ConfigCenter*, const char*, int32_t*);
  typedef int32_t(STDMETHODCALLTYPE * GetInt64Fn)(::ConfigCenter*, const char*, int64_t*);
  typedef int64_t(STDMETHODCALLTYPE * CountFn)(::ConfigCenter*, const char*, int64_t);
  int32_t v32 = 0;
  int64_t v64 = 0;
  EXPECT_NE(reinterpret_cast<GetIntFn>(vtable[15])(iface, CONFIG_KEY_H265, &v32), 0);
  // Slot 15 hands out the low 32 bits: 0x100000007 becomes 7.
  EXPECT_EQ(v32, 7);
  EXPECT_NE(reinterpret_cast<GetInt64Fn>(vtable[19])(iface, CONFIG_KEY_H265, &v64), 0);
  EXPECT_EQ(v64, 0x100000007LL);
  EXPECT_EQ(reinterpret_cast<GetIntFn>(vtable[15])(iface, "absent", &v32), 0);
  // Slots 21 and 22 return the count after the change, hence 1, 2 and then 1.
  EXPECT_EQ(reinterpret_cast<CountFn>(vtable[21])(iface, kEnc, 1), 1);
  EXPECT_EQ(reinterpret_cast<CountFn>(vtable[21])(iface, kEnc, 1), 2);
  EXPECT_EQ(reinterpret_cast<CountFn>(vtable[22])(iface, kEnc, 1), 1);
  // Count and value of one key stay apart.
  EXPECT_EQ(reinterpret_cast<CountFn>(vtable[21])(iface, CONFIG_KEY_H265, 1), 1);
  EXPECT_NE(reinterpret_cast<GetInt64Fn>(vtable[19])(iface, CONFIG_KEY_H265, &v64), 0);
  EXPECT_EQ(v64, 0x100000007LL);
  // QueryInterface answers the component's identifier.
  void* out = nullptr;
  EXPECT_EQ(iface->QueryInterface(IID_ConfigCenter, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(iface));
  // Gives back the reference that the successful query added.
  iface->Release();
}
