#include <winsock2.h>
#include <ws2tcpip.h>

#include "sender/ScreenSender.h"

#include <algorithm>

namespace sender {

namespace {

std::string WsaText(const char* what) {
  return std::string(what) + " failed (Winsock error " + std::to_string(WSAGetLastError()) + ")";
}

}  // namespace

ScreenSender::ScreenSender() : sock_(INVALID_SOCKET) {
  WSADATA d;
  wsa_ = WSAStartup(MAKEWORD(2, 2), &d) == 0;
}

ScreenSender::~ScreenSender() {
  if (sock_ != INVALID_SOCKET) closesocket(static_cast<SOCKET>(sock_));
  if (wsa_) WSACleanup();
}

bool ScreenSender::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs, uint32_t sendTimeoutMs) {
  if (sock_ != INVALID_SOCKET) Reset();
  ended_ = false;
  reader_ = MessageReader();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = inet_addr(host.c_str());
  if (a.sin_addr.s_addr == INADDR_NONE) {
    error_ = "not an IPv4 address: " + host;
    return false;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    error_ = WsaText("socket");
    return false;
  }
  if (!local_.empty()) {
    sockaddr_in l{};
    l.sin_family = AF_INET;
    l.sin_addr.s_addr = inet_addr(local_.c_str());
    if (l.sin_addr.s_addr == INADDR_NONE || bind(s, reinterpret_cast<sockaddr*>(&l), sizeof(l)) != 0) {
      error_ = "cannot send from " + local_;
      closesocket(s);
      return false;
    }
  }
  // Connect without blocking, then wait for it with the time-out.
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
    error_ = WsaText("connect");
    closesocket(s);
    return false;
  }
  fd_set wr, ex;
  FD_ZERO(&wr);
  FD_ZERO(&ex);
  FD_SET(s, &wr);
  FD_SET(s, &ex);
  timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
  if (select(0, nullptr, &wr, &ex, &tv) <= 0 || !FD_ISSET(s, &wr)) {
    error_ = "could not connect to " + host + ":" + std::to_string(port);
    closesocket(s);
    return false;
  }
  u_long off = 0;
  ioctlsocket(s, FIONBIO, &off);
  BOOL nodelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof(nodelay));
  DWORD st = sendTimeoutMs;
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&st), sizeof(st));
  sock_ = s;
  return true;
}

bool ScreenSender::IsConnected() const { return sock_ != INVALID_SOCKET && !ended_; }

void ScreenSender::Close() {
  if (sock_ == INVALID_SOCKET) return;
  SOCKET s = static_cast<SOCKET>(sock_);
  shutdown(s, SD_SEND);
  // Read until the receiver closes too (bounded), so our last bytes are not lost to a reset.
  DWORD until = GetTickCount() + 2000;
  char buf[4096];
  for (;;) {
    DWORD now = GetTickCount();
    if (static_cast<int32_t>(until - now) <= 0) break;
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(s, &rd);
    DWORD left = until - now;
    timeval tv{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
    if (select(0, &rd, nullptr, nullptr, &tv) <= 0) break;
    if (recv(s, buf, sizeof(buf), 0) <= 0) break;
  }
  closesocket(s);
  sock_ = INVALID_SOCKET;
}

void ScreenSender::Reset() {
  if (sock_ == INVALID_SOCKET) return;
  linger l{1, 0};
  setsockopt(static_cast<SOCKET>(sock_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof(l));
  closesocket(static_cast<SOCKET>(sock_));
  sock_ = INVALID_SOCKET;
}

void ScreenSender::ShutdownSend() {
  if (sock_ != INVALID_SOCKET) shutdown(static_cast<SOCKET>(sock_), SD_SEND);
}

void ScreenSender::SplitWrites(uint32_t maxPiece, uint32_t seed) {
  maxPiece_ = maxPiece;
  seed_ = seed ? seed : 1;
}

bool ScreenSender::Write(const uint8_t* data, size_t n) {
  if (sock_ == INVALID_SOCKET) {
    error_ = "not connected";
    return false;
  }
  size_t off = 0;
  while (off < n) {
    size_t piece = n - off;
    if (maxPiece_) {
      seed_ = seed_ * 1103515245u + 12345u;
      piece = std::min<size_t>(piece, 1 + (seed_ >> 8) % maxPiece_);
    }
    int sent = send(static_cast<SOCKET>(sock_), reinterpret_cast<const char*>(data + off),
                    static_cast<int>(std::min<size_t>(piece, 1 << 20)), 0);
    if (sent <= 0) {
      error_ = WSAGetLastError() == WSAETIMEDOUT ? "the receiver stopped reading" : "the connection was lost";
      ended_ = true;
      return false;
    }
    off += static_cast<size_t>(sent);
    bytesSent_ += static_cast<uint64_t>(sent);
  }
  return true;
}

bool ScreenSender::SendConnectReq(const std::string& text) { return Write(wire::ConnectReq(text)); }
bool ScreenSender::SendFormat(uint8_t bitCount, uint32_t fourcc, uint16_t width, uint16_t height, uint32_t fps) {
  return Write(wire::Format(bitCount, fourcc, width, height, fps));
}
bool ScreenSender::SendFormat(PixelFormat format, uint16_t width, uint16_t height, uint32_t fps) {
  const FormatInfo& f = Describe(format);
  return SendFormat(f.bitCount, f.fourcc, width, height, fps);
}
bool ScreenSender::SendMsg4(uint16_t value) { return Write(wire::Msg4(value)); }
bool ScreenSender::SendFrameEnd(uint16_t value) { return Write(wire::FrameEnd(value)); }
bool ScreenSender::SendDisconnect() { return Write(wire::Disconnect()); }
bool ScreenSender::SendStreamStart() { return Write(wire::StreamStart()); }
bool ScreenSender::SendStreamEnd() { return Write(wire::StreamEnd()); }
bool ScreenSender::SendKeepAlive() { return Write(wire::KeepAlive()); }
bool ScreenSender::SendRaw(const void* data, size_t n) { return Write(static_cast<const uint8_t*>(data), n); }

bool ScreenSender::SendImageBlock(const ImageBlock& b) {
  Bytes m = wire::ImageBlock(b.encoding, b.x, b.y, b.w, b.h, b.data.data(), b.data.size());
  if (m.empty()) {
    error_ = "image block data of " + std::to_string(b.data.size()) + " bytes does not fit one message";
    return false;
  }
  return Write(m);
}

bool ScreenSender::SendBlockUnchecked(uint8_t encoding, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                      const Bytes& data) {
  Bytes body;
  for (uint16_t v : {x, y, w, h}) {
    body.push_back(static_cast<uint8_t>(v));
    body.push_back(static_cast<uint8_t>(v >> 8));
  }
  body.insert(body.end(), data.begin(), data.end());
  return Write(wire::Frame(kImageBlock, encoding, body));
}

bool ScreenSender::SendFrame(const std::vector<ImageBlock>& blocks, uint16_t frameEndValue) {
  // Few large writes instead of one per block; the receiver sees the same byte stream.
  batch_.clear();
  for (const ImageBlock& b : blocks) {
    Bytes m = wire::ImageBlock(b.encoding, b.x, b.y, b.w, b.h, b.data.data(), b.data.size());
    if (m.empty()) {
      error_ = "image block data does not fit one message";
      return false;
    }
    batch_.insert(batch_.end(), m.begin(), m.end());
    if (batch_.size() >= (1u << 20)) {
      if (!Write(batch_)) return false;
      batch_.clear();
    }
  }
  Bytes end = wire::FrameEnd(frameEndValue);
  batch_.insert(batch_.end(), end.begin(), end.end());
  return Write(batch_);
}

bool ScreenSender::Pump(uint32_t waitMs) {
  if (sock_ == INVALID_SOCKET || ended_) return false;
  SOCKET s = static_cast<SOCKET>(sock_);
  fd_set rd;
  FD_ZERO(&rd);
  FD_SET(s, &rd);
  timeval tv{static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000};
  int ready = select(0, &rd, nullptr, nullptr, &tv);
  if (ready <= 0) return true;
  uint8_t buf[16384];
  int n = recv(s, reinterpret_cast<char*>(buf), sizeof(buf), 0);
  if (n <= 0) {
    error_ = n == 0 ? "the receiver closed the connection" : "the connection was lost";
    ended_ = true;
    return false;
  }
  reader_.Feed(buf, static_cast<size_t>(n));
  return true;
}

bool ScreenSender::Receive(Message* out, uint32_t timeoutMs) {
  DWORD until = GetTickCount() + timeoutMs;
  for (;;) {
    if (reader_.Next(out)) return true;
    if (reader_.Broken()) {
      error_ = "the receiver sent a malformed message";
      return false;
    }
    DWORD now = GetTickCount();
    int32_t left = static_cast<int32_t>(until - now);
    if (left <= 0 || !Pump(static_cast<uint32_t>(left))) return reader_.Next(out);
  }
}

bool ScreenSender::Poll(std::vector<Message>* out) {
  while (Pump(0)) {
    size_t before = out->size();
    Message m;
    while (reader_.Next(&m)) out->push_back(m);
    if (out->size() == before) break;
  }
  Message m;
  while (reader_.Next(&m)) out->push_back(m);
  return !ended_;
}

ScreenSender::Reply ScreenSender::Handshake(const std::string& accessText, uint32_t timeoutMs) {
  if (!SendConnectReq(accessText)) return Reply::Lost;
  DWORD until = GetTickCount() + timeoutMs;
  Message m;
  for (;;) {
    int32_t left = static_cast<int32_t>(until - GetTickCount());
    if (left <= 0) return Reply::NoReply;
    if (!Receive(&m, static_cast<uint32_t>(left))) return ended_ ? Reply::Lost : Reply::NoReply;
    if (m.type == kConnectRsp) return m.param == 0 ? Reply::Accepted : Reply::Refused;
  }
}

}  // namespace sender
