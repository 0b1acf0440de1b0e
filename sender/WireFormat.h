// Messages of the screen-push protocol as bytes, built on the sender's side. Every message is a
// 4-byte header (u16 total length, type, parameter byte) and a body; multi-byte fields are
// little-endian. The checked builders make only well-formed messages; Frame() makes anything,
// for tests that feed a receiver malformed input on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sender {

using Bytes = std::vector<uint8_t>;

enum MessageType : uint8_t {
  kConnectReq = 1,
  kConnectRsp = 2,
  kFormat = 3,
  kMsg4 = 4,
  kImageBlock = 5,
  kFrameEnd = 6,
  kDisconnect = 7,
  kStreamStart = 8,
  kStreamEnd = 9,
  kKeepAlive = 10,
  kSinkCleared = 11,
  kSinkSet = 12,
};

enum Encoding : uint8_t { kEncodingRaw = 0, kEncodingZlib = 1 };

constexpr uint32_t kMaxMessage = 65535;
constexpr uint32_t kImageBlockHeader = 12;
constexpr uint32_t kMaxBlockData = kMaxMessage - kImageBlockHeader;  // 65523
constexpr uint32_t kAccessTextField = 32;                          // at most 31 characters

namespace wire {

// Header plus body; the length field is the true total unless `lengthField` overrides it.
Bytes Frame(uint8_t type, uint8_t param, const Bytes& body = {}, int64_t lengthField = -1);

Bytes ConnectReq(const std::string& accessText);  // at most 31 characters copied, zero-filled
Bytes ConnectRsp(uint8_t code);
Bytes Format(uint8_t bitCount, uint32_t fourcc, uint16_t width, uint16_t height, uint32_t fps);
Bytes Msg4(uint16_t value);
// Empty when n is 0 or above kMaxBlockData (the length field could not hold it).
Bytes ImageBlock(uint8_t encoding, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint8_t* data,
                 size_t n);
Bytes FrameEnd(uint16_t value);
Bytes Disconnect();
Bytes StreamStart();
Bytes StreamEnd();
Bytes KeepAlive();

}  // namespace wire

// One message received from the other side.
struct Message {
  uint8_t type = 0;
  uint8_t param = 0;
  Bytes body;  // bytes after the header
};

// Reassembles a byte stream into messages. A length field below 4 cannot frame a message this
// side understands; the reader then stops (Broken) rather than guess.
class MessageReader {
 public:
  void Feed(const uint8_t* data, size_t n);
  bool Next(Message* out);
  bool Broken() const { return broken_; }

 private:
  Bytes buffer_;
  size_t start_ = 0;
  bool broken_ = false;
};

}  // namespace sender
