// What the module makes of a sender's frames that no converter can read: the host gets no
// frame rather than a made-up one.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ScreenPlugin/tests/ModuleTestHost.h"

namespace moduletest {
namespace {

constexpr uint32_t kI420 = 0x30323449;

class AuditModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new LoadedModule(); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(module_->ok()); }
  static LoadedModule* module_;
};
LoadedModule* AuditModule::module_ = nullptr;

// A 15-bit sender's frame holds 15 bits a pixel, packed across bytes; the converter reads
// two bytes a pixel and refuses the frame, so the host must not receive the untouched output.
// Likewise a host asking for 15-bit RGB. The 16-bit cases show that convertible RGB still
// arrives.
TEST_F(AuditModule, OnlyFramesTheConverterCanReadAndWriteAreDelivered) {
  const struct {
    uint8_t bits;
    uint32_t senderFourcc, hostFourcc, hostBits;
    bool delivered;
  } cases[] = {{15, BI_RGB, kI420, 12, false}, {16, BI_RGB, kI420, 12, true},
               {12, kI420, BI_RGB, 15, false}, {12, kI420, BI_RGB, 16, true}};
  for (const auto& c : cases) {
    ModuleHost host(*module_);
    ASSERT_TRUE(host.Create());
    ASSERT_EQ(host.SetHostFormat(c.hostFourcc, c.hostBits), 0);
    host.StartReceiving();
    const uint32_t sock = host.ConnectSender();
    ASSERT_NE(sock, 0u);
    const uint32_t w = 32, h = 16;
    ASSERT_TRUE(host.Send(sock, wire::Format(c.bits, c.senderFourcc, w, h, 30)));
    std::vector<uint8_t> frame(w * h * c.bits / 8, 0xC3);
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(host.SendFrame(sock, frame.data(), w, h, c.bits));
      Sleep(40);
    }
    Sleep(300);
    size_t delivered = 0;
    for (const ReceivedFrame& f : host.frames().Frames())
      if (f.format.dwWidth == w) ++delivered;
    if (c.delivered)
      EXPECT_GT(delivered, 0u) << int(c.bits) << " to " << c.hostBits << " bits";
    else
      EXPECT_EQ(delivered, 0u) << int(c.bits) << " to " << c.hostBits << " bits";
    EXPECT_FALSE(host.network().IsClosed(sock)) << "the connection stays";
  }
}

}  // namespace
}  // namespace moduletest
