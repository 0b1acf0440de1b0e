// The screen-push protocol on its own: framing of each message, dispatch checks, and the
// reassembly of byte streams split anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ScreenPlugin/ScrTransMsgProcessor.h"
#include "ScreenPlugin/tests/ScrTransMsgTestRecorder.h"
#include "testhost/FakeNetwork.h"
#include "testhost/MemoryAllocator.h"

using ScreenPlugin::CScrTransMsgProcessor;
using scrtrans_test::Recorder;
using Bytes = std::vector<uint8_t>;

namespace {

std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    snprintf(buf, sizeof(buf), i ? " %02X" : "%02X", b[i]);
    s += buf;
  }
  return s;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ScrTransMsgProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetNotifyTarget target = {NET_NOTIFY_THREAD_MESSAGE, GetCurrentThreadId(), WM_USER + 100};
    listener = net.Listen(0, 1088, &target);
    sock = net.Connect(listener);
    ASSERT_NE(0u, sock);
    proc.Init(&net, &alloc, &rec);
  }

  // Frames one message with the processor's own sender and returns its bytes.
  Bytes Framed(const std::function<void(CScrTransMsgProcessor&, uint32_t)>& send) {
    const size_t before = net.SentBytes(sock).size();
    send(proc, sock);
    Bytes all = net.SentBytes(sock);
    return Bytes(all.begin() + before, all.end());
  }

  int Feed(const Bytes& b, uint32_t s = 1) { return proc.OnReceive(b.data(), static_cast<uint32_t>(b.size()), s); }

  testhost::FakeNetwork net;
  testhost::MemoryAllocator alloc;
  Recorder rec;
  CScrTransMsgProcessor proc;
  uint32_t listener = 0;
  uint32_t sock = 0;
};

// ---- Framing ------------------------------------------------------------------------------

TEST_F(ScrTransMsgProcessorTest, EveryMessageTypeIsFramedByteForByte) {
  struct Case {
    const char* name;
    std::function<int32_t(CScrTransMsgProcessor&, uint32_t)> send;
    const char* bytes;
  };
  const uint8_t pixels[3] = {0xAA, 0xBB, 0xCC};
  const Case cases[] = {
      {"connect req", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendConnectReq(s, "pass"); },
       "24 00 01 00 70 61 73 73 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00"},
      {"connect accepted", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendConnectRsp(s, 0); },
       "04 00 02 00"},
      {"connect refused", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendConnectRsp(s, 255); },
       "04 00 02 FF"},
      {"format",
       [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendFormat(s, 12, 0x30323449, 0x0780, 0x0438, 25); },
       "10 00 03 0C 49 34 32 30 80 07 38 04 19 00 00 00"},
      {"msg4", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendMsg4(s, 0x1234); }, "06 00 04 00 34 12"},
      {"image block",
       [&](CScrTransMsgProcessor& p, uint32_t s) { return p.SendImageBlock(s, 1, 0x0102, 0x0304, 1, 0x0201, pixels, 3); },
       "0F 00 05 01 02 01 04 03 01 00 01 02 AA BB CC"},
      {"frame end", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendFrameEnd(s, 1); }, "06 00 06 00 01 00"},
      {"disconnect", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendDisconnect(s); }, "04 00 07 00"},
      {"stream start", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendStreamStart(s); }, "04 00 08 00"},
      {"stream end", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendStreamEnd(s); }, "04 00 09 00"},
      {"keep-alive", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendKeepAlive(s); }, "04 00 0A 00"},
      {"sink cleared", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendSinkCleared(s); }, "04 00 0B 00"},
      {"sink set", [](CScrTransMsgProcessor& p, uint32_t s) { return p.SendSinkSet(s); }, "04 00 0C 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t sendsBefore = net.Sends(sock).size();
    int32_t result = 0;
    const Bytes got = Framed([&](CScrTransMsgProcessor& p, uint32_t s) { result = c.send(p, s); });
    EXPECT_EQ(c.bytes, Hex(got));
    EXPECT_EQ(static_cast<int32_t>(got.size()), result);  // INetwork::Send's result
    EXPECT_EQ(sendsBefore + 1, net.Sends(sock).size());   // one Send per message
  }
  EXPECT_EQ(0, alloc.LiveBlocks());
}

TEST_F(ScrTransMsgProcessorTest, ConnectRequestCarriesAtMost31CharactersAndAZero) {
  const std::string longText(40, 'k');
  const Bytes got = Framed([&](CScrTransMsgProcessor& p, uint32_t s) { p.SendConnectReq(s, longText.c_str()); });
  ASSERT_EQ(36u, got.size());
  EXPECT_EQ(std::string(31, 'k'), std::string(got.begin() + 4, got.begin() + 35));
  EXPECT_EQ(0, got[35]);
  const Bytes none = Framed([&](CScrTransMsgProcessor& p, uint32_t s) { p.SendConnectReq(s, nullptr); });
  EXPECT_EQ(Bytes(32, 0), Bytes(none.begin() + 4, none.end()));
}

TEST_F(ScrTransMsgProcessorTest, ImageBlockDataMustFitTheLengthField) {
  Bytes data(65524, 0x5A);
  // The largest block: 65523 data bytes make a message of exactly 0xFFFF.
  const Bytes biggest = Framed([&](CScrTransMsgProcessor& p, uint32_t s) {
    EXPECT_EQ(65535, p.SendImageBlock(s, 0, 0, 0, 1, 1, data.data(), 65523));
  });
  ASSERT_EQ(65535u, biggest.size());
  EXPECT_EQ("FF FF 05 00", Hex(Bytes(biggest.begin(), biggest.begin() + 4)));

  const size_t sends = net.Sends(sock).size();
  EXPECT_EQ(-1, proc.SendImageBlock(sock, 0, 0, 0, 1, 1, data.data(), 65524));
  EXPECT_EQ(-1, proc.SendImageBlock(sock, 0, 0, 0, 1, 1, data.data(), 0));
  EXPECT_EQ(-1, proc.SendImageBlock(sock, 0, 0, 0, 1, 1, nullptr, 10));
  alloc.FailNext(1);
  EXPECT_EQ(-1, proc.SendImageBlock(sock, 0, 0, 0, 1, 1, data.data(), 10));
  EXPECT_EQ(sends, net.Sends(sock).size());
  EXPECT_EQ(0, alloc.LiveBlocks());
}

TEST_F(ScrTransMsgProcessorTest, SendersPassTheNetworkResultBackAndNeedANetwork) {
  net.SetSendResult(-7);
  EXPECT_EQ(-7, proc.SendKeepAlive(sock));
  net.ClearSendResult();

  CScrTransMsgProcessor bare;
  const uint8_t b = 1;
  EXPECT_EQ(-1, bare.SendConnectRsp(sock, 0));
  EXPECT_EQ(-1, bare.SendKeepAlive(sock));
  EXPECT_EQ(-1, bare.SendImageBlock(sock, 0, 0, 0, 1, 1, &b, 1));
  EXPECT_EQ(0, bare.Init(nullptr, &alloc, &rec));
  EXPECT_NE(0, bare.Init(&net, &alloc, &rec));
}

// ---- Dispatch -----------------------------------------------------------------------------

TEST_F(ScrTransMsgProcessorTest, EachTypeReachesItsCallbackWithItsFields) {
  const Bytes connect = Framed([](CScrTransMsgProcessor& p, uint32_t s) { p.SendConnectReq(s, "secret"); });
  const uint8_t px[4] = {1, 2, 3, 4};
  const Bytes stream = Cat({
      connect,
      {0x04, 0x00, 0x02, 0xFF},
      {0x10, 0x00, 0x03, 0x20, 0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x0F, 0x00, 0x00, 0x00},
      {0x06, 0x00, 0x04, 0x00, 0xCD, 0xAB},
      Framed([&](CScrTransMsgProcessor& p, uint32_t s) { p.SendImageBlock(s, 0, 5, 6, 1, 1, px, 4); }),
      {0x06, 0x00, 0x06, 0x00, 0x01, 0x00},
      {0x04, 0x00, 0x07, 0x00},
      {0x04, 0x00, 0x08, 0x00},
      {0x04, 0x00, 0x09, 0x00},
      {0x04, 0x00, 0x0A, 0x00},
      {0x03, 0x00, 0x0A},  // a keep-alive without its parameter byte
  });
  EXPECT_EQ(1, Feed(stream, 9));
  const std::vector<std::string> expected = {
      "9:ConnectReq(secret)", "9:ConnectRsp(255)", "9:Format(32,00000000,640,480,15)", "9:Msg4(43981)",
      "9:ImageBlock(0,5,6,1,1,n=4,01020304)", "9:FrameEnd(1)", "9:Disconnect", "9:StreamStart",
      "9:StreamEnd", "9:KeepAlive", "9:KeepAlive"};
  EXPECT_EQ(expected, rec.calls);
}

TEST_F(ScrTransMsgProcessorTest, MessagesOfWrongTypeOrLengthAreRefused) {
  const struct {
    const char* name;
    Bytes message;
  } refused[] = {
      {"type 0", {0x04, 0x00, 0x00, 0x00}},
      {"sink cleared from the wire", {0x04, 0x00, 0x0B, 0x00}},
      {"sink set from the wire", {0x04, 0x00, 0x0C, 0x00}},
      {"type 13", {0x04, 0x00, 0x0D, 0x00}},
      {"type 255", {0x04, 0x00, 0xFF, 0x00}},
      {"disconnect of 5 bytes", {0x05, 0x00, 0x07, 0x00, 0x00}},
      {"stream start of 3 bytes", {0x03, 0x00, 0x08}},
      {"connect reply of 5 bytes", {0x05, 0x00, 0x02, 0x00, 0x00}},
      {"format of 15 bytes", Bytes{0x0F, 0x00, 0x03, 0x20, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0}},
      {"frame end of 4 bytes", {0x04, 0x00, 0x06, 0x00}},
      {"msg4 of 7 bytes", {0x07, 0x00, 0x04, 0x00, 0, 0, 0}},
      {"image block without data", {0x0C, 0x00, 0x05, 0x00, 0, 0, 0, 0, 1, 0, 1, 0}},
      {"connect request of 35 bytes", Cat({{0x23, 0x00, 0x01, 0x00}, Bytes(31, 'a')})},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    rec.calls.clear();
    Bytes copy = c.message;
    EXPECT_EQ(0, proc.ProcessMessage(copy.data(), static_cast<uint32_t>(copy.size()), 3));
    EXPECT_EQ(0, Feed(c.message, 3));
    EXPECT_TRUE(rec.calls.empty());
  }
  Bytes tiny = {0x02, 0x00};
  EXPECT_EQ(0, proc.ProcessMessage(tiny.data(), 2, 3));
  EXPECT_EQ(0, proc.ProcessMessage(nullptr, 4, 3));
}

TEST_F(ScrTransMsgProcessorTest, AccessTextWithoutTerminatorIsCutAt31Characters) {
  Bytes msg = Cat({{0x24, 0x00, 0x01, 0x00}, Bytes(32, 'z')});
  EXPECT_EQ(1, Feed(msg));
  ASSERT_EQ(1u, rec.calls.size());
  EXPECT_EQ("1:ConnectReq(" + std::string(31, 'z') + ")", rec.calls[0]);
}

TEST_F(ScrTransMsgProcessorTest, ACallbackRefusalDropsTheRestOfThatReceive) {
  rec.refuse = {9};
  const Bytes stream = {0x04, 0x00, 0x08, 0x00, 0x04, 0x00, 0x09, 0x00, 0x04, 0x00, 0x0A, 0x00,
                        0x04, 0x00};
  EXPECT_EQ(0, Feed(stream));
  EXPECT_EQ((std::vector<std::string>{"1:StreamStart", "1:StreamEnd"}), rec.calls);
  // Nothing of the dropped rest survives: the next receive starts a new message.
  EXPECT_EQ(1, Feed({0x04, 0x00, 0x0A, 0x00}));
  EXPECT_EQ("1:KeepAlive", rec.calls.back());
}

// ---- Reassembly ---------------------------------------------------------------------------

TEST_F(ScrTransMsgProcessorTest, PartialMessagesWaitForTheNextReceiveOfTheirSocket) {
  // Two whole messages and half a third; the half completes with the next receive.
  EXPECT_EQ(1, Feed({0x04, 0x00, 0x08, 0x00, 0x06, 0x00, 0x06, 0x00, 0x07, 0x00, 0x06, 0x00, 0x06, 0x00,
                    0x02}));
  EXPECT_EQ((std::vector<std::string>{"1:StreamStart", "1:FrameEnd(7)"}), rec.calls);
  // Another socket's bytes in between do not mix in.
  EXPECT_EQ(1, Feed({0x04}, 2));
  EXPECT_EQ(1, Feed({0x00}));
  EXPECT_EQ(3u, rec.calls.size());
  EXPECT_EQ(1, Feed({0x00, 0x09, 0x00}, 2));
  EXPECT_EQ((std::vector<std::string>{"1:StreamStart", "1:FrameEnd(7)", "1:FrameEnd(2)", "2:StreamEnd"}),
            rec.calls);
  // A length field split after its first byte.
  EXPECT_EQ(1, Feed({0x04}));
  EXPECT_EQ(1, Feed({0x00, 0x0A}));
  EXPECT_EQ(1, Feed({0x00}));
  EXPECT_EQ("1:KeepAlive", rec.calls.back());
}

TEST_F(ScrTransMsgProcessorTest, LengthFieldBelowThreeIsRefusedAtOnce) {
  for (uint8_t len : {0, 1, 2}) {
    SCOPED_TRACE(len);
    rec.calls.clear();
    // Whatever follows the bad header, nothing is held back or dispatched.
    EXPECT_EQ(0, Feed({len, 0x00, 0x0A, 0x00, 0x04, 0x00, 0x0A, 0x00}, 4));
    EXPECT_TRUE(rec.calls.empty());
    // The header alone is refused too, without waiting for more bytes.
    EXPECT_EQ(0, Feed({len, 0x00}, 5));
    EXPECT_EQ(1, Feed({0x04, 0x00, 0x0A, 0x00}, 5));
    EXPECT_EQ((std::vector<std::string>{"5:KeepAlive"}), rec.calls);
  }
}

TEST_F(ScrTransMsgProcessorTest, RejectsEmptyInputAndSocketZero) {
  const uint8_t b[4] = {0x04, 0x00, 0x0A, 0x00};
  EXPECT_EQ(0, proc.OnReceive(nullptr, 4, 1));
  EXPECT_EQ(0, proc.OnReceive(b, 0, 1));
  EXPECT_EQ(0, proc.OnReceive(b, 4, 0));
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(0, alloc.LiveBlocks());
}

// A seeded stream of every kind of message a sender produces, cut at random points and fed
// interleaved on two sockets, must dispatch exactly what one whole receive dispatches.
TEST_F(ScrTransMsgProcessorTest, RandomSplitsDispatchTheSameAsOneWholeReceive) {
  std::mt19937 rng(20261226);
  Bytes stream = Framed([](CScrTransMsgProcessor& p, uint32_t s) {
    p.SendConnectReq(s, "k3y");
    p.SendFormat(s, 32, 0, 640, 480, 30);
    p.SendStreamStart(s);
  });
  for (int frame = 0; frame < 40; ++frame) {
    for (int tile = 0; tile < 4; ++tile) {
      Bytes data(1 + rng() % (frame % 10 == 0 ? 65523 : 3000));
      for (uint8_t& d : data) d = static_cast<uint8_t>(rng());
      const Bytes block = Framed([&](CScrTransMsgProcessor& p, uint32_t s) {
        p.SendImageBlock(s, tile & 1, 16 * tile, frame, 16, 16, data.data(), static_cast<uint32_t>(data.size()));
      });
      stream.insert(stream.end(), block.begin(), block.end());
    }
    const Bytes tail = Framed([&](CScrTransMsgProcessor& p, uint32_t s) {
      if (frame % 7 == 0) p.SendKeepAlive(s);
      if (frame % 11 == 0) p.SendMsg4(s, static_cast<uint16_t>(frame));
      p.SendFrameEnd(s, static_cast<uint16_t>(frame));
    });
    stream.insert(stream.end(), tail.begin(), tail.end());
  }
  const Bytes end = Framed([](CScrTransMsgProcessor& p, uint32_t s) {
    p.SendStreamEnd(s);
    p.SendDisconnect(s);
  });
  stream.insert(stream.end(), end.begin(), end.end());

  ASSERT_EQ(1, Feed(stream, 100));
  std::vector<std::string> whole;
  for (std::string& c : rec.calls) whole.push_back(c.substr(4));  // drop "100:"
  rec.calls.clear();

  // Sockets 1 and 2 get the same stream, each cut differently, pieces interleaved.
  size_t pos[2] = {0, 0};
  const uint32_t socks[2] = {1, 2};
  while (pos[0] < stream.size() || pos[1] < stream.size()) {
    const int i = (pos[1] >= stream.size() || (pos[0] < stream.size() && rng() % 2)) ? 0 : 1;
    const size_t maxPiece = (rng() % 4 == 0) ? 3 : 9000;
    const size_t n = std::min(stream.size() - pos[i], 1 + static_cast<size_t>(rng() % maxPiece));
    ASSERT_EQ(1, proc.OnReceive(stream.data() + pos[i], static_cast<uint32_t>(n), socks[i]));
    pos[i] += n;
  }
  std::vector<std::string> split[2];
  for (const std::string& c : rec.calls) split[c[0] - '1'].push_back(c.substr(2));
  EXPECT_EQ(whole.size(), split[0].size());
  EXPECT_TRUE(whole == split[0]);
  EXPECT_TRUE(whole == split[1]);
  EXPECT_EQ(3, alloc.LiveBlocks());  // one block per socket, taken once
}

TEST_F(ScrTransMsgProcessorTest, RemovedSocketForgetsItsPartialMessage) {
  EXPECT_EQ(1, Feed({0x06, 0x00, 0x06}, 7));
  EXPECT_EQ(1, alloc.LiveBlocks());
  proc.RemoveSocket(7);
  EXPECT_EQ(0, alloc.LiveBlocks());
  proc.RemoveSocket(7);  // unknown sockets are ignored
  // A new connection with the same id starts from its own first byte.
  EXPECT_EQ(1, Feed({0x04, 0x00, 0x0A, 0x00}, 7));
  EXPECT_EQ((std::vector<std::string>{"7:KeepAlive"}), rec.calls);
}

TEST_F(ScrTransMsgProcessorTest, RemovingTheSocketFromItsOwnCallbackEndsTheReceiveSafely) {
  rec.during = [&](int type, uint32_t s) {
    if (type == 7) proc.RemoveSocket(s);  // what the device does on a disconnect message
  };
  EXPECT_EQ(1, Feed({0x04, 0x00, 0x0A, 0x00}, 8));  // another socket's block stays
  EXPECT_EQ(1, Feed({0x04, 0x00, 0x07, 0x00, 0x04, 0x00, 0x0A, 0x00, 0x04}));
  EXPECT_EQ((std::vector<std::string>{"8:KeepAlive", "1:Disconnect"}), rec.calls);
  EXPECT_EQ(1, alloc.LiveBlocks());
  uint32_t known[4] = {};
  EXPECT_EQ(1u, proc.GetSockets(known, 4));
  EXPECT_EQ(8u, known[0]);
}

TEST_F(ScrTransMsgProcessorTest, AllocatorRefusalAndResetLeaveNoBlockBehind) {
  alloc.FailNext(1);
  EXPECT_EQ(0, Feed({0x04, 0x00, 0x0A, 0x00}));
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(1, Feed({0x04, 0x00}, 1));
  EXPECT_EQ(1, Feed({0x04, 0x00}, 2));
  EXPECT_EQ(2, alloc.LiveBlocks());
  proc.Reset();
  EXPECT_EQ(0, alloc.LiveBlocks());
  EXPECT_EQ(0u, proc.GetSockets(nullptr, 0));
  EXPECT_EQ(-1, proc.SendKeepAlive(sock));  // the interfaces are forgotten too
  EXPECT_EQ(0, Feed({0x04, 0x00, 0x0A, 0x00}, 3));
}

}  // namespace
