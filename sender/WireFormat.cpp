#include "sender/WireFormat.h"

#include <algorithm>
#include <cstring>

namespace sender {

namespace {

void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

namespace wire {

Bytes Frame(uint8_t type, uint8_t param, const Bytes& body, int64_t lengthField) {
  Bytes m;
  m.reserve(4 + body.size());
  uint16_t length = static_cast<uint16_t>(lengthField >= 0 ? lengthField : static_cast<int64_t>(4 + body.size()));
  Put16(m, length);
  m.push_back(type);
  m.push_back(param);
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

Bytes ConnectReq(const std::string& accessText) {
  Bytes body(kAccessTextField, 0);
  std::memcpy(body.data(), accessText.data(), std::min<size_t>(accessText.size(), kAccessTextField - 1));
  return Frame(kConnectReq, 0, body);
}

Bytes ConnectRsp(uint8_t code) { return Frame(kConnectRsp, code); }

Bytes Format(uint8_t bitCount, uint32_t fourcc, uint16_t width, uint16_t height, uint32_t fps) {
  Bytes body;
  Put32(body, fourcc);
  Put16(body, width);
  Put16(body, height);
  Put32(body, fps);
  return Frame(kFormat, bitCount, body);
}

Bytes Msg4(uint16_t value) {
  Bytes body;
  Put16(body, value);
  return Frame(kMsg4, 0, body);
}

Bytes ImageBlock(uint8_t encoding, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint8_t* data,
                 size_t n) {
  if (n == 0 || n > kMaxBlockData || !data) return {};
  Bytes m;
  m.reserve(kImageBlockHeader + n);
  Put16(m, static_cast<uint16_t>(kImageBlockHeader + n));
  m.push_back(kImageBlock);
  m.push_back(encoding);
  Put16(m, x);
  Put16(m, y);
  Put16(m, w);
  Put16(m, h);
  m.insert(m.end(), data, data + n);
  return m;
}

Bytes FrameEnd(uint16_t value) {
  Bytes body;
  Put16(body, value);
  return Frame(kFrameEnd, 0, body);
}

Bytes Disconnect() { return Frame(kDisconnect, 0); }
Bytes StreamStart() { return Frame(kStreamStart, 0); }
Bytes StreamEnd() { return Frame(kStreamEnd, 0); }
Bytes KeepAlive() { return Frame(kKeepAlive, 0); }

}  // namespace wire

void MessageReader::Feed(const uint8_t* data, size_t n) {
  if (broken_ || n == 0) return;
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + n);
}

bool MessageReader::Next(Message* out) {
  if (broken_) return false;
  size_t avail = buffer_.size() - start_;
  if (avail < 2) return false;
  size_t length = buffer_[start_] | static_cast<size_t>(buffer_[start_ + 1]) << 8;
  if (length < 4) {
    broken_ = true;
    return false;
  }
  if (avail < length) return false;
  out->type = buffer_[start_ + 2];
  out->param = buffer_[start_ + 3];
  out->body.assign(buffer_.begin() + static_cast<ptrdiff_t>(start_ + 4),
                   buffer_.begin() + static_cast<ptrdiff_t>(start_ + length));
  start_ += length;
  if (start_ > 65536 && start_ * 2 > buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(start_));
    start_ = 0;
  }
  return true;
}

}  // namespace sender
