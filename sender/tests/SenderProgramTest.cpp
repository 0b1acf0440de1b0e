// The sender program end to end against a small loopback receiver written here from the
// protocol's rules (not the plug-in's processor), so the two sides are checked independently.
#include <winsock2.h>

#include "sender/SenderProgram.h"
#include "sender/ScreenSender.h"
#include "sender/TestPattern.h"
#include "sender/WireFormat.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace {

using sender::Bytes;
using sender::Message;

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string w;
  while (in >> w) v.push_back(w);
  return v;
}

TEST(SenderProgram, ParsesTheCommandLine) {
  sender::SenderOptions o;
  std::string error;
  ASSERT_TRUE(sender::ParseSenderOptions(
      Split("--host 127.0.0.1 --port 1088 --format YUY2 --size 320x240 --fps 30 --frames 9 --encoding zlib --tile 32x16"),
      &o, &error))
      << error;
  EXPECT_EQ("127.0.0.1", o.host);
  EXPECT_EQ(1088, o.port);
  EXPECT_EQ(sender::PixelFormat::YUY2, o.format);
  EXPECT_EQ(320u, o.width);
  EXPECT_EQ(240u, o.height);
  EXPECT_EQ(30u, o.fps);
  EXPECT_EQ(9u, o.frames);
  EXPECT_EQ(sender::TileEncoding::Zlib, o.tiles.encoding);
  EXPECT_EQ(32u, o.tiles.tileWidth);
  EXPECT_EQ(16u, o.tiles.tileHeight);

  ASSERT_TRUE(sender::ParseSenderOptions(Split("--host 127.0.0.1 --port 5 --seconds 2.5"), &o, &error));
  EXPECT_EQ(0u, o.frames);
  EXPECT_DOUBLE_EQ(2.5, o.seconds);
  ASSERT_TRUE(sender::ParseSenderOptions(Split("--host 127.0.0.1 --port 5 --source screen"), &o, &error));
  EXPECT_EQ(sender::PixelFormat::RGB32, o.format);

  const char* bad[] = {
      "--port 1088",                                             // no host
      "--host 127.0.0.1 --port 0",                               // port range
      "--host 127.0.0.1 --port 70000",
      "--host 127.0.0.1 --port 1088 --format NV12",              // unknown format
      "--host 127.0.0.1 --port 1088 --size 321x240",             // odd width for I420
      "--host 127.0.0.1 --port 1088 --size 16x240",              // too narrow for the pattern
      "--host 127.0.0.1 --port 1088 --frames 3 --seconds 1",     // both
      "--host 127.0.0.1 --port 1088 --encoding lz4",
      "--host 127.0.0.1 --port 1088 --fps",                      // missing value
      "--host 127.0.0.1 --port 1088 --access secret",            // never on the command line
      "--host 127.0.0.1 --port 1088 --source screen --format I420",
  };
  for (const char* line : bad) {
    error.clear();
    EXPECT_FALSE(sender::ParseSenderOptions(Split(line), &o, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

// One-connection receiver on 127.0.0.1. It answers the connect request, assembles frames from
// blocks and reads each frame's pattern number at its frame end.
class Receiver {
 public:
  enum class Mode { Accept, Refuse, DisconnectAfter3Frames };

  explicit Receiver(Mode mode) : mode_(mode) {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof(a);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~Receiver() {
    thread_.join();
    closesocket(listener_);
    WSACleanup();
  }
  uint16_t Port() const { return port_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([] {});
  }

  std::string text;
  std::vector<int64_t> numbers;  // pattern number read at each frame end
  std::vector<uint8_t> types;    // every message type, in order
  int badBlocks = 0;
  bool sawEof = false;
  uint32_t formatBits = 0, formatFourcc = 0xFFFFFFFF, formatW = 0, formatH = 0;
  std::vector<int> blocksPerFrame;

 private:
  void Run() {
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(listener_, &rd);
    timeval tv{10, 0};
    if (select(0, &rd, nullptr, nullptr, &tv) <= 0) return;
    SOCKET c = accept(listener_, nullptr, nullptr);
    DWORD timeout = 10000;
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    sender::MessageReader reader;
    uint8_t buf[65536];
    uint32_t bits = 0, w = 0, h = 0;
    std::vector<uint8_t> frame;
    int blocks = 0;
    for (bool done = false; !done;) {
      int n = recv(c, reinterpret_cast<char*>(buf), sizeof(buf), 0);
      if (n <= 0) {
        sawEof = n == 0;
        break;
      }
      reader.Feed(buf, static_cast<size_t>(n));
      Message m;
      while (!done && reader.Next(&m)) {
        types.push_back(m.type);
        const uint8_t* b = m.body.data();
        if (m.type == sender::kConnectReq) {
          text.assign(reinterpret_cast<const char*>(b));
          Bytes rsp = sender::wire::ConnectRsp(mode_ == Mode::Refuse ? 255 : 0);
          send(c, reinterpret_cast<const char*>(rsp.data()), 4, 0);
          if (mode_ == Mode::Refuse) done = true;
        } else if (m.type == sender::kFormat) {
          bits = m.param;
          w = b[4] | b[5] << 8;
          h = b[6] | b[7] << 8;
          formatBits = bits;
          formatFourcc = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
          formatW = w;
          formatH = h;
          blocks = 0;
          frame.assign(static_cast<size_t>(w) * h * bits / 8, 0);
        } else if (m.type == sender::kImageBlock) {
          ApplyBlock(m, bits, w, h, &frame);
          ++blocks;
        } else if (m.type == sender::kFrameEnd) {
          blocksPerFrame.push_back(blocks);
          blocks = 0;
          numbers.push_back(sender::TestPattern::ReadNumber(sender::PixelFormat::YUY2, w, h, frame.data()));
          if (mode_ == Mode::DisconnectAfter3Frames && numbers.size() == 3) {
            Bytes bye = sender::wire::Disconnect();
            send(c, reinterpret_cast<const char*>(bye.data()), 4, 0);
            done = true;
          }
        }
      }
    }
    closesocket(c);
  }
  void ApplyBlock(const Message& m, uint32_t bits, uint32_t w, uint32_t h, std::vector<uint8_t>* frame) {
    const uint8_t* b = m.body.data();
    uint32_t x = b[0] | b[1] << 8, y = b[2] | b[3] << 8, bw = b[4] | b[5] << 8, bh = b[6] | b[7] << 8;
    if (frame->empty() || x + bw > w || y + bh > h) return void(++badBlocks);
    size_t rowBytes = static_cast<size_t>(bw) * bits / 8;
    std::vector<uint8_t> rows(m.body.begin() + 8, m.body.end());
    if (m.param == 1) {
      std::vector<uint8_t> out(262144);
      z_stream s{};
      inflateInit(&s);
      s.next_in = rows.data();
      s.avail_in = static_cast<uInt>(rows.size());
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&s, Z_FULL_FLUSH);
      inflateEnd(&s);
      if (rc != Z_OK) return void(++badBlocks);
      rows = out;
    }
    if (rows.size() < rowBytes * bh) return void(++badBlocks);
    size_t stride = static_cast<size_t>(w) * bits / 8;
    for (uint32_t r = 0; r < bh; ++r)
      std::copy(rows.begin() + r * rowBytes, rows.begin() + (r + 1) * rowBytes,
                frame->begin() + (y + r) * stride + x * bits / 8);
  }

  Mode mode_;
  SOCKET listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

sender::SenderOptions Options(uint16_t port, uint32_t frames) {
  sender::SenderOptions o;
  std::string error;
  sender::ParseSenderOptions(Split("--host 127.0.0.1 --port " + std::to_string(port) +
                                   " --format YUY2 --size 160x120 --fps 60 --encoding zlib --tile 48x40 --frames " +
                                   std::to_string(frames)),
                             &o, &error);
  return o;
}

TEST(SenderProgram, StreamsNumberedFramesAndEndsCleanly) {
  Receiver r(Receiver::Mode::Accept);
  std::ostringstream log;
  std::vector<uint32_t> sentNumbers;
  sender::SenderHooks hooks;
  hooks.frameSent = [&](uint32_t n, uint32_t) { sentNumbers.push_back(n); };
  EXPECT_EQ(sender::kExitOk, sender::RunSender(Options(r.Port(), 12), "s3cret!", log, hooks)) << log.str();
  r.Join();
  EXPECT_EQ("s3cret!", r.text);
  ASSERT_EQ(12u, r.numbers.size());
  for (int64_t i = 0; i < 12; ++i) EXPECT_EQ(i, r.numbers[i]) << "frame " << i << " torn or stale";
  EXPECT_EQ(12u, sentNumbers.size());
  EXPECT_EQ(0, r.badBlocks);
  ASSERT_GE(r.types.size(), 5u);
  EXPECT_EQ(sender::kConnectReq, r.types[0]);
  EXPECT_EQ(sender::kStreamStart, r.types[1]);
  EXPECT_EQ(sender::kFormat, r.types[2]);
  EXPECT_EQ(sender::kStreamEnd, r.types[r.types.size() - 2]);
  EXPECT_EQ(sender::kDisconnect, r.types.back());
  EXPECT_TRUE(r.sawEof);
}

TEST(SenderProgram, ExitsWithAClearMessageWhenRefusedCutOffOrUnreachable) {
  {
    Receiver r(Receiver::Mode::Refuse);
    std::ostringstream log;
    EXPECT_EQ(sender::kExitRefused, sender::RunSender(Options(r.Port(), 5), "wrong", log));
    EXPECT_NE(std::string::npos, log.str().find("refused")) << log.str();
  }
  {
    Receiver r(Receiver::Mode::DisconnectAfter3Frames);
    std::ostringstream log;
    EXPECT_EQ(sender::kExitCutOff, sender::RunSender(Options(r.Port(), 600), "x", log));
    EXPECT_TRUE(log.str().find("disconnected") != std::string::npos ||
                log.str().find("cut off") != std::string::npos)
        << log.str();
  }
  {
    uint16_t port;
    { Receiver gone(Receiver::Mode::Refuse);  // a port that was just free again
      port = gone.Port();
      sender::ScreenSender s;
      s.Connect("127.0.0.1", port);
      s.Handshake("x", 2000);
    }
    std::ostringstream log;
    EXPECT_EQ(sender::kExitConnect, sender::RunSender(Options(port, 5), "x", log));
    EXPECT_NE(std::string::npos, log.str().find("could not connect")) << log.str();
  }
}

TEST(SenderProgram, TheScreenSourceSendsTheDesktopAsRgb32AndThenOnlyWhatChanged) {
  Receiver r(Receiver::Mode::Accept);
  sender::SenderOptions o;
  std::string error;
  ASSERT_TRUE(sender::ParseSenderOptions(
      Split("--host 127.0.0.1 --port " + std::to_string(r.Port()) + " --source screen --size 256x128 --fps 20 "
            "--frames 3 --encoding zlib --tile 64x64"),
      &o, &error))
      << error;
  sender::SenderHooks hooks;
  hooks.frameSent = [](uint32_t n, uint32_t) {
    if (n != 0) return;
    // Paint one tile's worth of the desktop between the first and the second frame.
    HDC dc = GetDC(nullptr);
    RECT rc{70, 10, 90, 30};
    // A colour the desktop does not show there yet, so the tile changes on every run.
    COLORREF now = GetPixel(dc, 80, 20);
    HBRUSH brush = CreateSolidBrush(now == RGB(250, 10, 10) ? RGB(10, 250, 10) : RGB(250, 10, 10));
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    GdiFlush();
    ReleaseDC(nullptr, dc);
  };
  std::ostringstream log;
  ASSERT_EQ(sender::kExitOk, sender::RunSender(o, "t", log, hooks)) << log.str();
  r.Join();
  EXPECT_EQ(32u, r.formatBits);
  EXPECT_EQ(0u, r.formatFourcc) << "plain RGB";
  EXPECT_EQ(256u, r.formatW);
  EXPECT_EQ(128u, r.formatH);
  ASSERT_EQ(3u, r.blocksPerFrame.size());
  EXPECT_EQ(8, r.blocksPerFrame[0]) << "the first frame carries every tile";
  EXPECT_EQ(1, r.blocksPerFrame[1]) << "only the painted tile";
  EXPECT_LE(r.blocksPerFrame[2], 1) << "nothing new, or the painted tile repainted";
  EXPECT_EQ(0, r.badBlocks);
}

}  // namespace
