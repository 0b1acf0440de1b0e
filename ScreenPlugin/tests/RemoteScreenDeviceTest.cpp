// The remote screen device against our in-process network: admission, format, assembly of
// raw and zlib rectangles, hostile input, ends of the source, and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ScreenPlugin/RemoteScreenDevice.h"
#include "ScreenPlugin/tests/RemoteScreenDeviceTestSupport.h"
#include "base/hostlog/HostLog.h"
#include "testhost/FakeNetwork.h"
#include "testhost/HostObject.h"

using ScreenPlugin::CRemoteScreenDevice;
using namespace device_test;

namespace {

const char kAccess[] = "s3cret!";
const DWORD kWaitMs = 10000;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

class RemoteScreenDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetNetwork(&net);
    netRefs = net.RefCount();
    allocRefs = host.Allocator().RefCount();
    HostLogRegister(&host, "Tessaryn_Screen", 1);
    device.SetCallback(&sink, 1);
  }
  void TearDown() override {
    device.Stop();
    HostLogUnregister();
  }

  void StartDevice() {
    ASSERT_EQ(1, device.Start(host.Services(), 1088, 21088, kAccess));
    listener = net.Listens().back().handle;
  }
  // Delivers bytes as one receive and waits until the device has handled them.
  void Deliver(uint32_t sock, const Bytes& bytes) {
    ASSERT_TRUE(net.InjectData(sock, bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(net.WaitIdle(kWaitMs));
  }
  void PeerCloses(uint32_t sock) {
    ASSERT_TRUE(net.InjectClose(sock));
    ASSERT_TRUE(net.WaitIdle(kWaitMs));
  }
  uint32_t Accepted() {
    const uint32_t sock = net.Connect(listener);
    Deliver(sock, ConnectReq(kAccess));
    return sock;
  }
  // A connected sender streaming a 32-bit RGB frame of w x h.
  uint32_t Streaming(uint16_t w, uint16_t h) {
    const uint32_t sock = Accepted();
    Deliver(sock, Format(32, 0, w, h, 15));
    return sock;
  }

  Bytes ConnectReq(const char* text) { wire.Msg().SendConnectReq(0, text); return wire.Take(); }
  Bytes Format(uint8_t bits, uint32_t fourcc, uint16_t w, uint16_t h, uint32_t fps) {
    wire.Msg().SendFormat(0, bits, fourcc, w, h, fps);
    return wire.Take();
  }
  Bytes Block(uint8_t enc, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const Bytes& data) {
    wire.Msg().SendImageBlock(0, enc, x, y, w, h, data.data(), static_cast<uint32_t>(data.size()));
    return wire.Take();
  }
  Bytes FrameEnd() { wire.Msg().SendFrameEnd(0, 1); return wire.Take(); }
  Bytes Header(uint8_t type) {
    return Bytes{0x04, 0x00, type, 0x00};
  }
  Bytes LastFrame() {
    const auto frames = sink.Frames();
    return frames.empty() ? Bytes() : frames.back();
  }

  std::vector<std::wstring> Logs() {
    std::vector<std::wstring> texts;
    for (const auto& r : host.Log().Records()) texts.push_back(r.text);
    return texts;
  }
  static std::wstring Line(const wchar_t* format, uint32_t a, uint32_t b = 0) {
    wchar_t buf[256];
    swprintf(buf, 256, format, a, b);
    return buf;
  }
  bool Logged(const std::wstring& text) {
    for (const auto& t : Logs())
      if (t == text) return true;
    return false;
  }

  testhost::HostObject host;
  testhost::FakeNetwork net;
  RecordingSink sink;
  Wire wire;
  CRemoteScreenDevice device;
  uint32_t listener = 0;
  ULONG netRefs = 0;
  ULONG allocRefs = 0;
};

TEST_F(RemoteScreenDeviceTest, AdmitsASenderWithTheAccessText) {
  StartDevice();
  const uint32_t sock = Accepted();
  EXPECT_EQ(Bytes({0x04, 0x00, 0x02, 0x00}), net.SentBytes(sock));
  const auto options = net.Options(sock);
  ASSERT_EQ(3u, options.size());
  const uint32_t expected[3][2] = {{0x2001, 0x400000}, {0x2008, 0x10000}, {0x2002, 15000}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i][0], options[i].option);
    EXPECT_EQ(expected[i][1], options[i].value);
    EXPECT_EQ(4u, options[i].length);
  }
  EXPECT_EQ(std::vector<std::string>{"Connected"}, sink.Calls());
  EXPECT_FALSE(device.IsConnected());  // connected, but no format yet
  EXPECT_FALSE(net.IsClosed(sock));

  const auto records = host.Log().Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(Line(L"RemoteScreenDevice::client connected,sock = %d.\n", sock), records.back().text);
  EXPECT_EQ("..\\..\\..\\..\\Tessaryns\\ScreenPlugin\\RemoteScreenDevice", records.back().source);
  EXPECT_EQ(2, records.back().level);
}

TEST_F(RemoteScreenDeviceTest, RefusesWrongTextsAndASecondSenderWithoutDisturbingTheFirst) {
  StartDevice();
  const uint32_t first = Streaming(8, 2);
  sink.Clear();
  // Texts that differ by a prefix, a suffix or case, and the right text while one is connected.
  for (const char* text : {"wrong", "", "s3cret", "s3cret!x", "S3CRET!", kAccess}) {
    SCOPED_TRACE(text);
    const uint32_t other = net.Connect(listener);
    Deliver(other, ConnectReq(text));
    EXPECT_EQ(Bytes({0x04, 0x00, 0x02, 0xFF}), net.SentBytes(other));
    EXPECT_TRUE(net.IsClosed(other));
    EXPECT_TRUE(net.Options(other).empty());
    const auto logs = Logs();
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(Line(L"RemoteScreenDevice::invalid connectreq,sock = %d.\n", other), logs[logs.size() - 2]);
    EXPECT_EQ(Line(L"RemoteScreenDevice::failed to process message,sock = %d,datalen = %d.\n", other, 36),
              logs.back());
  }
  // The first sender streams on.
  EXPECT_TRUE(sink.Calls().empty());
  EXPECT_TRUE(device.IsConnected());
  Deliver(first, FrameEnd());
  EXPECT_EQ(std::vector<std::string>{"Frame(64)"}, sink.Calls());
  EXPECT_FALSE(net.IsClosed(first));
}

TEST_F(RemoteScreenDeviceTest, AssemblesRawAndZlibRectanglesIntoTheFrame) {
  StartDevice();
  const uint32_t sock = Streaming(8, 4);
  EXPECT_TRUE(device.IsConnected());
  EXPECT_EQ((std::vector<std::string>{"Connected", "Format(32,0,8,4,15,size=128)"}), sink.Calls());
  const BITMAPINFOHEADER f = sink.LastFormat();
  EXPECT_EQ(40u, f.biSize);
  EXPECT_EQ(1, f.biPlanes);
  wchar_t line[200];
  swprintf(line, 200, L"RemoteScreenDevice::OnFormat,sock = %d,bitcount = %d,FOURCC = %u,width = %d,height = %d,"
           L"framerate = %d.\n", sock, 32, 0u, 8, 4, 15);
  EXPECT_EQ(line, Logs().back());
  Deliver(sock, Header(0x08));
  EXPECT_EQ(Line(L"RemoteScreenDevice::onstreamstart,sock = %d.\n", sock), Logs().back());

  // Left half raw, right half zlib (ending exactly at the frame's right edge), in one receive.
  const Bytes left = Pattern(4 * 4 * 4, 1), right = Pattern(4 * 2 * 4, 100);
  Deliver(sock, [&] {
    Bytes all = Block(0, 0, 0, 4, 4, left);
    const Bytes z = Block(1, 4, 1, 4, 2, Deflate(right));
    all.insert(all.end(), z.begin(), z.end());
    const Bytes e = FrameEnd();
    all.insert(all.end(), e.begin(), e.end());
    return all;
  }());
  Bytes expected(128, 0);
  for (int r = 0; r < 4; ++r) memcpy(&expected[r * 32], &left[r * 16], 16);
  for (int r = 0; r < 2; ++r) memcpy(&expected[(1 + r) * 32 + 16], &right[r * 16], 16);
  EXPECT_EQ(expected, LastFrame());
  EXPECT_FALSE(net.IsClosed(sock));
}

TEST_F(RemoteScreenDeviceTest, DropsBadBlocksAndKeepsTheConnection) {
  StartDevice();
  const uint32_t early = Accepted();
  Deliver(early, Block(0, 0, 0, 1, 1, Bytes(4, 0xEE)));  // before any format
  Deliver(early, Header(0x09));  // stream end: it may end nothing
  EXPECT_FALSE(net.IsClosed(early));
  Deliver(early, Header(0x07));

  const uint32_t sock = Streaming(512, 256);
  // A good zlib tile first, so a short inflate would show its stale bytes.
  Deliver(sock, Block(1, 0, 0, 4, 1, Deflate(Bytes(16, 0x11))));
  Deliver(sock, FrameEnd());
  const Bytes before = LastFrame();
  ASSERT_EQ(0x11, before[0]);

  const Bytes px16 = Bytes(16, 0xEE);
  const struct {
    const char* name;
    Bytes message;
  } drops[] = {
      {"x + w one past the width", Block(0, 509, 0, 4, 1, px16)},
      {"y + h past the height", Block(0, 0, 255, 2, 2, px16)},
      {"x at the width", Block(0, 512, 0, 1, 1, Bytes(4, 0xEE))},
      {"raw one byte short", Block(0, 8, 0, 4, 1, Bytes(15, 0xEE))},
      {"raw one byte long", Block(0, 8, 0, 4, 1, Bytes(17, 0xEE))},
      {"zlib stream finished", Block(1, 8, 0, 4, 1, Deflate(px16, true))},
      {"zlib garbage", Block(1, 8, 0, 4, 1, Bytes(40, 0xEE))},
      {"zlib inflating short", Block(1, 8, 0, 4, 1, Deflate(Bytes(12, 0xEE)))},
      {"zlib rectangle beyond the buffer", Block(1, 0, 0, 512, 129, Deflate(Bytes(512 * 129 * 4, 0xEE)))},
      {"unknown encoding", Block(2, 8, 0, 4, 1, px16)},
  };
  for (const auto& d : drops) {
    SCOPED_TRACE(d.name);
    Deliver(sock, d.message);
    Deliver(sock, FrameEnd());
    EXPECT_TRUE(before == LastFrame());
    EXPECT_FALSE(net.IsClosed(sock));
  }
  for (const auto& t : Logs()) EXPECT_EQ(std::wstring::npos, t.find(L"failed to process"));
}

TEST_F(RemoteScreenDeviceTest, HostileFormatsCloseTheConnection) {
  StartDevice();
  const uint32_t I420 = 0x30323449, YUY2 = 0x32595559;
  const struct {
    const char* name;
    uint8_t bits;
    uint32_t fourcc;
    uint16_t w, h;
  } hostile[] = {
      {"width 0", 32, 0, 0, 480},
      {"height 0", 32, 0, 640, 0},
      {"12 bits as RGB", 12, 0, 640, 480},
      {"32 bits as I420", 32, I420, 640, 480},
      {"12 bits as YUY2", 12, YUY2, 640, 480},
      {"bits 0", 0, 0, 640, 480},
      {"unknown FOURCC", 16, 0x44434241, 640, 480},
      {"past 64 MiB", 32, 0, 4096, 4097},
      {"17 GB, wraps in 32 bits", 32, 0, 65535, 65535},
  };
  for (const auto& h : hostile) {
    SCOPED_TRACE(h.name);
    sink.Clear();
    const uint32_t sock = Accepted();
    Deliver(sock, Format(h.bits, h.fourcc, h.w, h.h, 15));
    EXPECT_TRUE(net.IsClosed(sock));
    EXPECT_EQ((std::vector<std::string>{"Connected", "End"}), sink.Calls());
    EXPECT_FALSE(device.IsConnected());
  }
  // The bound itself, and the formats the sender offers, are served.
  const struct {
    uint8_t bits;
    uint32_t fourcc;
    uint16_t w, h;
  } fine[] = {{32, 0, 4096, 4096}, {12, I420, 64, 48}, {16, YUY2, 64, 48}, {24, 0, 3, 3}, {16, 0, 2, 2}, {15, 0, 2, 2}};
  for (const auto& f : fine) {
    SCOPED_TRACE(f.bits);
    const uint32_t sock = Accepted();
    Deliver(sock, Format(f.bits, f.fourcc, f.w, f.h, 15));
    EXPECT_TRUE(device.IsConnected());
    Deliver(sock, FrameEnd());
    EXPECT_EQ(static_cast<size_t>(f.bits) * f.w * f.h / 8, LastFrame().size());
    Deliver(sock, Header(0x07));
  }
}

TEST_F(RemoteScreenDeviceTest, StreamEndThenANewFormatResumes) {
  StartDevice();
  const uint32_t sock = Streaming(4, 2);
  const Bytes tile = Pattern(32, 9);
  Deliver(sock, Block(0, 0, 0, 4, 2, tile));
  Deliver(sock, Header(0x09));
  EXPECT_FALSE(device.IsConnected());
  Deliver(sock, FrameEnd());  // no frame while not streaming
  EXPECT_EQ((std::vector<std::string>{"Connected", "Format(32,0,4,2,15,size=32)", "End"}), sink.Calls());
  EXPECT_TRUE(Logged(Line(L"RemoteScreenDevice::onstreamend,sock = %d.\n", sock)));

  // The same size keeps the pixels; another size starts from zeros.
  Deliver(sock, Format(32, 0, 4, 2, 30));
  EXPECT_TRUE(device.IsConnected());
  Deliver(sock, FrameEnd());
  EXPECT_EQ(tile, LastFrame());
  Deliver(sock, Format(32, 0, 2, 2, 30));
  Deliver(sock, FrameEnd());
  EXPECT_EQ(Bytes(16, 0), LastFrame());
  EXPECT_EQ("Format(32,0,2,2,30,size=16)", sink.Calls()[sink.Calls().size() - 2]);
  EXPECT_FALSE(net.IsClosed(sock));
}

TEST_F(RemoteScreenDeviceTest, DisconnectOrCloseEndsTheSource) {
  StartDevice();
  for (bool byMessage : {true, false}) {
    SCOPED_TRACE(byMessage ? "disconnect message" : "peer closed");
    sink.Clear();
    const uint32_t sock = Streaming(2, 2);
    if (byMessage) {
      // The bytes behind the disconnect in the same receive are not parsed.
      Bytes bytes = Header(0x07);
      const Bytes more = Format(32, 0, 4, 4, 15);
      bytes.insert(bytes.end(), more.begin(), more.end());
      Deliver(sock, bytes);
      EXPECT_TRUE(Logged(Line(L"RemoteScreenDevice::client disconnect,sock = %d.\n", sock)));
    } else {
      PeerCloses(sock);
      EXPECT_TRUE(Logged(Line(L"RemoteScreenDevice::sock closed = %d.\n", sock)));
    }
    EXPECT_EQ((std::vector<std::string>{"Connected", "Format(32,0,2,2,15,size=16)", "End"}), sink.Calls());
    EXPECT_FALSE(device.IsConnected());
    const auto closes = net.Closes();
    EXPECT_EQ(1, std::count(closes.begin(), closes.end(), sock));  // closed once
    for (const auto& t : Logs()) EXPECT_EQ(std::wstring::npos, t.find(L"failed to process"));
  }
  // The place is free again.
  const uint32_t next = Accepted();
  EXPECT_EQ(Bytes({0x04, 0x00, 0x02, 0x00}), net.SentBytes(next));
}

TEST_F(RemoteScreenDeviceTest, KeepAliveIsAnsweredOnAnySocketOtherMessagesOnlyFromTheSender) {
  StartDevice();
  const uint32_t stranger = net.Connect(listener);
  Deliver(stranger, Bytes{0x03, 0x00, 0x0A});
  EXPECT_EQ(Bytes({0x04, 0x00, 0x0A, 0x00}), net.SentBytes(stranger));
  EXPECT_FALSE(net.IsClosed(stranger));
  const uint32_t sender = Streaming(2, 2);
  Deliver(stranger, FrameEnd());
  EXPECT_TRUE(net.IsClosed(stranger));
  EXPECT_TRUE(Logged(Line(L"RemoteScreenDevice::failed to process message,sock = %d,datalen = %d.\n", stranger, 6)));
  EXPECT_TRUE(device.IsConnected());
  // Types the plug-in only sends are refused from the sender too.
  Deliver(sender, Header(0x0C));
  EXPECT_TRUE(net.IsClosed(sender));
  EXPECT_FALSE(device.IsConnected());
}

TEST_F(RemoteScreenDeviceTest, ConnectAndCloseStormsLeaveNoBlockBehind) {
  StartDevice();
  for (int i = 0; i < 50; ++i) {
    const uint32_t sock = net.Connect(listener);
    Deliver(sock, Bytes{0x24, 0x00, 0x01});  // a connect request cut short
    PeerCloses(sock);
  }
  EXPECT_EQ(0, host.Allocator().LiveBlocks());
}

TEST_F(RemoteScreenDeviceTest, FallsBackToTheSecondPortButReportsTheFirst) {
  net.FailListenOn(1088);
  StartDevice();
  const auto listens = net.Listens();
  ASSERT_EQ(2u, listens.size());
  EXPECT_EQ(21088u, listens[1].port);
  EXPECT_EQ(0u, listens[0].handle);
  EXPECT_EQ(1088u, device.GetListenPort());
  EXPECT_EQ(2u, listens[1].target.kind);
  EXPECT_EQ(0x464u, listens[1].target.message);
  EXPECT_EQ(device.GetThreadId(), listens[1].target.threadId);
  device.Stop();
  EXPECT_EQ(0u, device.GetListenPort());

  net.FailListenOn(21088);
  EXPECT_EQ(0, device.Start(host.Services(), 1088, 21088, kAccess));
  EXPECT_EQ(L"RemoteScreenDevice::Failed to listen port :1088,21088.\n", Logs().back());
  EXPECT_EQ(0u, device.GetListenPort());
}

TEST_F(RemoteScreenDeviceTest, ALateSinkLearnsTheState) {
  device.SetCallback(nullptr, 1);
  StartDevice();
  const uint32_t sock = Streaming(2, 2);
  Deliver(sock, FrameEnd());
  EXPECT_TRUE(sink.Calls().empty());
  device.SetCallback(&sink, 1);
  ASSERT_TRUE(sink.WaitCalls(2, kWaitMs));
  EXPECT_EQ((std::vector<std::string>{"Connected", "Format(32,0,2,2,15,size=16)"}), sink.Calls());
  // And the sink set notice reaches the sender.
  EXPECT_EQ(4, device.SendSinkSet());
  EXPECT_EQ(4, device.SendSinkCleared());
  const Bytes sent = net.SentBytes(sock);
  EXPECT_EQ(Bytes({0x04, 0x00, 0x0C, 0x00, 0x04, 0x00, 0x0B, 0x00}), Bytes(sent.end() - 8, sent.end()));
}

TEST_F(RemoteScreenDeviceTest, StopSaysGoodbyeClosesEverySocketAndReleasesAll) {
  StartDevice();
  const uint32_t sender = Streaming(2, 2);
  const uint32_t half = net.Connect(listener);
  Deliver(half, Bytes{0x10, 0x00});  // a partial message holds a block
  sink.Clear();
  device.Stop();

  const Bytes sent = net.SentBytes(sender);
  ASSERT_GE(sent.size(), 8u);
  EXPECT_EQ(Bytes({0x04, 0x00, 0x07, 0x00, 0x04, 0x00, 0x07, 0x00}), Bytes(sent.end() - 8, sent.end()));
  EXPECT_TRUE(net.IsClosed(sender));
  EXPECT_TRUE(net.IsClosed(half));
  EXPECT_EQ(std::vector<uint32_t>{listener}, net.StopListens());
  EXPECT_FALSE(net.IsListening(listener));
  EXPECT_EQ(std::vector<std::string>{"End"}, sink.Calls());
  EXPECT_FALSE(device.IsConnected());
  EXPECT_FALSE(device.IsRunning());
  EXPECT_EQ(0, host.Allocator().LiveBlocks());
  EXPECT_EQ(netRefs, net.RefCount());
  EXPECT_EQ(allocRefs, host.Allocator().RefCount());
  EXPECT_EQ(0, device.SendSinkSet());  // nobody to tell
  device.Stop();                        // twice is harmless
}

TEST_F(RemoteScreenDeviceTest, StartRefusesMissingPiecesAndStopReleasesAHalfStart) {
  const std::string tooLong(32, 'a');
  EXPECT_EQ(0, device.Start(nullptr, 1088, 21088, kAccess));
  EXPECT_EQ(0, device.Start(host.Services(), 0, 21088, kAccess));
  EXPECT_EQ(0, device.Start(host.Services(), 1088, 21088, nullptr));
  EXPECT_EQ(0, device.Start(host.Services(), 1088, 21088, ""));
  EXPECT_EQ(0, device.Start(host.Services(), 1088, 21088, tooLong.c_str()));
  EXPECT_TRUE(net.Listens().empty());

  host.SetNetwork(nullptr);
  EXPECT_EQ(0, device.Start(host.Services(), 1088, 21088, kAccess));
  EXPECT_EQ(L"RemoteScreenDevice::Failed to query INetwork interface.\n", Logs().back());
  host.SetNetwork(&net);

  // A service with a network but no allocator.
  struct NetworkOnly : IUnknown {
    INetwork* network;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      *out = nullptr;
      if (!IsEqualGUID(iid, IID_INetwork)) return E_NOINTERFACE;
      network->AddRef();
      *out = network;
      return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
  } networkOnly;
  networkOnly.network = &net;
  EXPECT_EQ(0, device.Start(&networkOnly, 1088, 21088, kAccess));
  EXPECT_EQ(L"RemoteScreenDevice::Failed to query IMemoryAllocator interface.\n", Logs().back());
  EXPECT_TRUE(net.Listens().empty());
  device.Stop();
  EXPECT_EQ(netRefs, net.RefCount());

  // A Start that fails at the listener keeps what it took until the device goes.
  net.FailListenOn(1088);
  net.FailListenOn(21088);
  {
    CRemoteScreenDevice halfStarted;
    const ULONG refs = net.RefCount();
    EXPECT_EQ(0, halfStarted.Start(host.Services(), 1088, 21088, kAccess));
    EXPECT_EQ(refs + 1, net.RefCount());
    EXPECT_EQ(allocRefs + 1, host.Allocator().RefCount());
  }
  EXPECT_EQ(netRefs, net.RefCount());
  EXPECT_EQ(allocRefs, host.Allocator().RefCount());
}

}  // namespace
