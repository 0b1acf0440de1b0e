// The remote screen device end to end: a real TCP sender on loopback, our Winsock network
// service, and the device's own network thread.
#include <winsock2.h>  // before windows.h, for testsupport/FreePort.h

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScreenPlugin/RemoteScreenDevice.h"
#include "ScreenPlugin/tests/RemoteScreenDeviceTestSupport.h"
#include "base/hostlog/HostLog.h"
#include "sender/ScreenSender.h"
#include "sender/TestPattern.h"
#include "sender/TileEncoder.h"
#include "testhost/HostObject.h"
#include "testhost/WinsockNetwork.h"
#include "testsupport/FreePort.h"

using ScreenPlugin::CRemoteScreenDevice;
using device_test::Bytes;
using device_test::RecordingSink;
using sender::ScreenSender;

namespace {

const char kAccess[] = "Lo0pBk!";
const DWORD kWaitMs = 15000;

class RemoteScreenDeviceLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net.IsReady());
    host.SetNetwork(&net);
    HostLogRegister(&host, "Tessaryn_Screen", 1);
    device.SetCallback(&sink, 1);
    // Test processes run side by side on a machine where any port may be held: the system
    // names one free at this moment, given as both ports so the device listens there or not
    // at all; another program may still take it first, then a fresh one is tried.
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
      const uint16_t p = testsupport::FreeLoopbackPort();
      if (p != 0 && device.Start(host.Services(), p, p, kAccess)) port = p;
    }
    ASSERT_NE(0, port);
    ASSERT_EQ(std::vector<uint16_t>{port}, net.ListeningPorts());
  }
  void TearDown() override {
    device.Stop();
    HostLogUnregister();
  }

  // A sender that was admitted, streaming w x h RGB32.
  void Admit(ScreenSender& s, uint16_t w, uint16_t h) {
    ASSERT_TRUE(s.Connect("127.0.0.1", port));
    ASSERT_EQ(ScreenSender::Reply::Accepted, s.Handshake(kAccess));
    ASSERT_TRUE(s.SendFormat(sender::PixelFormat::RGB32, w, h, 25));
  }
  bool WaitFor(const std::function<bool()>& done) {
    const DWORD until = GetTickCount() + kWaitMs;
    while (!done()) {
      if (static_cast<int32_t>(until - GetTickCount()) <= 0) return false;
      Sleep(5);
    }
    return true;
  }
  size_t Count(const std::string& call) {
    size_t n = 0;
    for (const auto& c : sink.Calls()) n += (c == call);
    return n;
  }

  testhost::HostObject host;
  testhost::WinsockNetwork net;
  RecordingSink sink;
  CRemoteScreenDevice device;
  uint16_t port = 0;
};

TEST_F(RemoteScreenDeviceLoopbackTest, OneSenderIsAdmittedOthersAreRefusedAndClosed) {
  ScreenSender first;
  Admit(first, 64, 64);
  ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
  const auto accepted = net.AcceptedSockets();
  ASSERT_EQ(1u, accepted.size());
  const auto options = net.Options(accepted[0]);
  ASSERT_EQ(3u, options.size());
  EXPECT_EQ(0x2001u, options[0].option);
  EXPECT_EQ(0x400000u, options[0].value);
  EXPECT_EQ(0x2008u, options[1].option);
  EXPECT_EQ(0x10000u, options[1].value);
  EXPECT_EQ(0x2002u, options[2].option);
  EXPECT_EQ(15000u, options[2].value);

  for (const char* text : {"wrong!!", kAccess}) {  // a wrong text, then a second sender
    SCOPED_TRACE(text);
    ScreenSender other;
    ASSERT_TRUE(other.Connect("127.0.0.1", port));
    EXPECT_EQ(ScreenSender::Reply::Refused, other.Handshake(text));
    sender::Message m;
    EXPECT_FALSE(other.Receive(&m, kWaitMs));
    EXPECT_TRUE(other.Ended());
  }

  // The first sender is undisturbed.
  ASSERT_TRUE(first.SendFrameEnd(1));
  ASSERT_TRUE(WaitFor([&] { return sink.Frames().size() == 1; }));
  EXPECT_EQ(64u * 64 * 4, sink.Frames()[0].size());
  EXPECT_TRUE(device.IsConnected());
}

TEST_F(RemoteScreenDeviceLoopbackTest, FramesOfMixedTilesInSmallPiecesArriveByteIdentical) {
  const uint16_t W = 128, H = 64;
  ScreenSender s;
  Admit(s, W, H);
  s.SplitWrites(1500, 7);
  sender::TileSettings tiles;
  tiles.encoding = sender::TileEncoding::Mixed;
  tiles.tileWidth = 32;
  tiles.tileHeight = 16;  // 16 tiles, raw and zlib alternating
  sender::TileEncoder encoder(W, H, 32, tiles);
  ASSERT_TRUE(encoder.Valid());

  const int kFrames = 100;
  std::vector<Bytes> sent;
  Bytes frame(static_cast<size_t>(W) * H * 4);
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(sender::TestPattern::Render(sender::PixelFormat::RGB32, W, H, i, frame.data()));
    std::vector<sender::ImageBlock> blocks;
    ASSERT_TRUE(encoder.Encode(frame.data(), nullptr, &blocks));
    ASSERT_EQ(16u, blocks.size());
    ASSERT_TRUE(s.SendFrame(blocks, static_cast<uint16_t>(i)));
    sent.push_back(frame);
  }
  ASSERT_TRUE(WaitFor([&] { return sink.Frames().size() == kFrames; }));
  const auto got = sink.Frames();
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(sent[i].size(), got[i].size());
    EXPECT_TRUE(sent[i] == got[i]) << "frame " << i;
  }
}

TEST_F(RemoteScreenDeviceLoopbackTest, MalformedStreamsAndResetsEndTheSourceNotTheDevice) {
  {
    ScreenSender s;
    Admit(s, 32, 32);
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    const uint8_t bad[] = {0x01, 0x00, 0x0A, 0x00};  // a length field that frames nothing
    ASSERT_TRUE(s.SendRaw(bad, sizeof(bad)));
    sender::Message m;
    EXPECT_FALSE(s.Receive(&m, kWaitMs));
    EXPECT_TRUE(s.Ended());
    ASSERT_TRUE(WaitFor([&] { return !device.IsConnected() && Count("End") == 1; }));
  }
  {
    ScreenSender s;
    Admit(s, 32, 32);
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    s.Reset();
    ASSERT_TRUE(WaitFor([&] { return !device.IsConnected() && Count("End") == 2; }));
  }
  // The device still serves the next sender.
  ScreenSender s;
  Admit(s, 32, 32);
  ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
}

TEST_F(RemoteScreenDeviceLoopbackTest, StopSaysGoodbyeTwiceAndLeavesNothingBehind) {
  ScreenSender s;
  Admit(s, 32, 32);
  ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
  ScreenSender idle;  // connected, half a message sent, never admitted
  ASSERT_TRUE(idle.Connect("127.0.0.1", port));
  const uint8_t half[] = {0x24, 0x00, 0x01};
  ASSERT_TRUE(idle.SendRaw(half, sizeof(half)));
  ASSERT_TRUE(WaitFor([&] { return host.Allocator().LiveBlocks() == 2; }));

  device.Stop();
  int disconnects = 0;
  sender::Message m;
  while (s.Receive(&m, kWaitMs)) disconnects += (m.type == sender::kDisconnect);
  EXPECT_EQ(2, disconnects);
  EXPECT_TRUE(s.Ended());
  EXPECT_FALSE(idle.Receive(&m, kWaitMs));
  EXPECT_TRUE(idle.Ended());
  EXPECT_EQ(0, host.Allocator().LiveBlocks());
  EXPECT_EQ(0u, net.OutstandingEvents());
}

// A sender that half-closes after its request still reads the refusal before the device's
// close, however the network's turns fall (rounds, since the order is the machine's).
TEST_F(RemoteScreenDeviceLoopbackTest, ARefusedSenderThatHalfClosedReadsTheRefusal) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ScreenSender other;
    ASSERT_TRUE(other.Connect("127.0.0.1", port));
    ASSERT_TRUE(other.SendConnectReq("wrong!!"));
    other.ShutdownSend();
    sender::Message m;
    ASSERT_TRUE(other.Receive(&m, kWaitMs)) << "the refusal was lost";
    EXPECT_EQ(sender::kConnectRsp, m.type);
    EXPECT_NE(0u, m.param) << "a refusal";
    EXPECT_FALSE(other.Receive(&m, kWaitMs));
    EXPECT_TRUE(other.Ended());
  }
}

}  // namespace
