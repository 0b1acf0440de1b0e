// A one-connection loopback receiver written from the protocol's rules (not the plug-in's
// processor), so the sender and the receiving side are checked independently; and the
// command-line splitter the sender tests share.
#pragma once

#include <winsock2.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sender/ScreenSender.h"
#include "sender/TestPattern.h"
#include "sender/WireFormat.h"

namespace sendertest {

using sender::Bytes;
using sender::Message;

inline std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string w;
  while (in >> w) v.push_back(w);
  return v;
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
    // After the goodbye, read on until the sender closes: closing with its frames unread would
    // reset the connection and could discard the goodbye before the sender reads it.
    if (mode_ == Mode::DisconnectAfter3Frames)
      while (recv(c, reinterpret_cast<char*>(buf), sizeof(buf), 0) > 0) {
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

}  // namespace sendertest
