// One sender's connection to a screen-push receiver over TCP. The checked operations speak
// the protocol as a well-behaved sender does; SendRaw and SendBlockUnchecked let tests put
// malformed input on the wire on purpose. Writes can be cut into small pieces (each sent on its
// own with Nagle off) to exercise a receiver's reassembly.
#pragma once

#include "sender/PixelFormat.h"
#include "sender/TileEncoder.h"
#include "sender/WireFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sender {

class ScreenSender {
 public:
  enum class Reply { Accepted, Refused, NoReply, Lost };

  ScreenSender();
  ~ScreenSender();  // closes without a disconnect message
  ScreenSender(const ScreenSender&) = delete;
  ScreenSender& operator=(const ScreenSender&) = delete;

  // Connects to an IPv4 address ("127.0.0.1") within the time-out. Sends that cannot
  // progress for `sendTimeoutMs` fail, so a stalled receiver cannot hang the sender.
  bool Connect(const std::string& host, uint16_t port, uint32_t timeoutMs = 5000,
               uint32_t sendTimeoutMs = 10000);
  bool IsConnected() const;
  // Later connects leave from this local IPv4 address (a loopback test can speak from
  // 127.0.0.2); empty: the system chooses.
  void SetLocalAddress(const std::string& address) { local_ = address; }
  void Close();            // orderly: shut down sending, then close
  void Reset();            // abortive: the receiver sees a reset
  void ShutdownSend();     // half-close: the receiver sees the end of input, replies still come
  std::string LastError() const { return error_; }

  // Every later write goes out in pieces of 1..maxPiece bytes (a seeded sequence); 0 turns it off.
  void SplitWrites(uint32_t maxPiece, uint32_t seed = 1);

  // Connect request, then the reply within the time-out (replies of other types are kept).
  Reply Handshake(const std::string& accessText, uint32_t timeoutMs = 5000);

  bool SendConnectReq(const std::string& accessText);
  bool SendFormat(uint8_t bitCount, uint32_t fourcc, uint16_t width, uint16_t height, uint32_t fps);
  bool SendFormat(PixelFormat format, uint16_t width, uint16_t height, uint32_t fps);
  bool SendMsg4(uint16_t value);
  bool SendImageBlock(const ImageBlock& block);
  bool SendFrameEnd(uint16_t value);
  bool SendDisconnect();
  bool SendStreamStart();
  bool SendStreamEnd();
  bool SendKeepAlive();
  // Blocks then the frame end, batched into large writes.
  bool SendFrame(const std::vector<ImageBlock>& blocks, uint16_t frameEndValue);

  // For malformed input: bytes as they are; a block whose fields and data need not agree.
  bool SendRaw(const void* data, size_t n);
  bool SendBlockUnchecked(uint8_t encoding, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const Bytes& data);

  // Waits up to timeoutMs for the next message from the receiver. False on time-out or when
  // the connection ended (then Ended() is true).
  bool Receive(Message* out, uint32_t timeoutMs);
  // Reads what has arrived without waiting; false when the connection ended.
  bool Poll(std::vector<Message>* out);
  bool Ended() const { return ended_; }

  uint64_t BytesSent() const { return bytesSent_; }

 private:
  bool Write(const uint8_t* data, size_t n);
  bool Write(const Bytes& b) { return Write(b.data(), b.size()); }
  bool Pump(uint32_t waitMs);  // reads available bytes into the reader; false when ended

  uintptr_t sock_;
  bool wsa_ = false;
  bool ended_ = false;
  uint32_t maxPiece_ = 0;
  uint32_t seed_ = 1;
  uint64_t bytesSent_ = 0;
  std::string error_;
  std::string local_;
  MessageReader reader_;
  Bytes batch_;
};

}  // namespace sender
