// The screen-push wire protocol: framing of every message type, reassembly of each socket's
// byte stream into whole messages, their checks, and dispatch to a callback.
//
// Every message starts with a 4-byte header: u16 total length (header included), u8 type,
// u8 parameter. All fields are little-endian.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "base/WLock.h"
#include "hostsdk/HostInterfaces.h"

namespace ScreenPlugin {

enum : uint8_t {
  SCRTRANS_CONNECT_REQ = 1,
  SCRTRANS_CONNECT_RSP = 2,
  SCRTRANS_FORMAT = 3,
  SCRTRANS_MSG4 = 4,
  SCRTRANS_IMAGE_BLOCK = 5,
  SCRTRANS_FRAME_END = 6,
  SCRTRANS_DISCONNECT = 7,
  SCRTRANS_STREAM_START = 8,
  SCRTRANS_STREAM_END = 9,
  SCRTRANS_KEEPALIVE = 10,
  SCRTRANS_SINK_CLEARED = 11,
  SCRTRANS_SINK_SET = 12,
};

enum : uint32_t {
  SCRTRANS_HEADER_SIZE = 4,
  SCRTRANS_CONNECT_REQ_SIZE = 36,
  SCRTRANS_TEXT_FIELD_SIZE = 32,       // access text field, zero-terminated within
  SCRTRANS_FORMAT_SIZE = 16,
  SCRTRANS_VALUE_MSG_SIZE = 6,         // types 4 and 6
  SCRTRANS_IMAGE_HEADER_SIZE = 12,     // type 5 before its data
  SCRTRANS_MAX_MESSAGE = 65535,
  SCRTRANS_MAX_IMAGE_DATA = SCRTRANS_MAX_MESSAGE - SCRTRANS_IMAGE_HEADER_SIZE,  // 65523
  SCRTRANS_REASSEMBLY_BLOCK = 65536,
};

enum : uint8_t {
  SCRTRANS_ENCODING_RAW = 0,
  SCRTRANS_ENCODING_ZLIB = 1,
  SCRTRANS_CONNECT_ACCEPTED = 0,
  SCRTRANS_CONNECT_REFUSED = 255,
};

// Drops one COM reference when it goes: host interfaces and memory blocks held by pointer.
struct ComRelease {
  void operator()(IUnknown* object) const {
    if (object != nullptr) object->Release();
  }
};
using MemoryBlockPtr = std::unique_ptr<IMemoryBlock, ComRelease>;

// Receives each complete message. Nonzero goes on with the next message of the same
// receive; 0 refuses the message and the caller closes the socket.
class IScrTransMsgCallback {
 public:
  virtual int OnConnectReq(uint32_t sock, const char* accessText) = 0;
  virtual int OnConnectRsp(uint32_t sock, uint8_t code) = 0;
  virtual int OnFormat(uint32_t sock, uint8_t bitCount, uint32_t fourcc, uint16_t width,
                       uint16_t height, uint32_t frameRate) = 0;
  virtual int OnMsg4(uint32_t sock, uint16_t value) = 0;
  virtual int OnFrameEnd(uint32_t sock, uint16_t value) = 0;
  virtual int OnImageBlock(uint32_t sock, uint8_t encoding, uint16_t x, uint16_t y, uint16_t w,
                           uint16_t h, const uint8_t* data, uint32_t length) = 0;
  virtual int OnDisconnect(uint32_t sock) = 0;
  virtual int onstreamstart(uint32_t sock) = 0;
  virtual int onstreamend(uint32_t sock) = 0;
  virtual int OnKeepAlive(uint32_t sock) = 0;
  // Never called: the dispatcher refuses types 11 and 12 from the wire.
  virtual int OnSinkCleared(uint32_t sock) = 0;
  virtual int OnSinkSet(uint32_t sock) = 0;

 protected:
  ~IScrTransMsgCallback() = default;
};

class CScrTransMsgProcessor {
 public:
  CScrTransMsgProcessor();
  virtual ~CScrTransMsgProcessor();
  CScrTransMsgProcessor(const CScrTransMsgProcessor&) = delete;
  CScrTransMsgProcessor& operator=(const CScrTransMsgProcessor&) = delete;

  // Borrows the three pointers; nonzero when a network is given.
  int Init(INetwork* network, IMemoryAllocator* allocator, IScrTransMsgCallback* callback);

  // One piece of a socket's byte stream. Nonzero when all of it was consumed without a
  // refusal; 0 when the caller must close the socket. The callbacks run under the lock.
  int OnReceive(const uint8_t* data, uint32_t length, uint32_t socket);

  // Checks one complete message and calls its callback; 0 when refused. May write the
  // message (the access text is terminated in place).
  int ProcessMessage(uint8_t* message, uint32_t length, uint32_t socket);

  // Releases the socket's reassembly block. Called from a callback of that same socket's
  // receive, it also ends that receive: nothing after the current message is parsed and
  // the block goes once the parse has unwound.
  void RemoveSocket(uint32_t socket);

  // Releases every block, then forgets the three interfaces.
  void Reset();

  // Copies up to maxCount of the sockets that hold a reassembly block into out; returns how
  // many sockets are known in all.
  uint32_t GetSockets(uint32_t* out, uint32_t maxCount);

  // Each frames one message and returns INetwork::Send's result, -1 without a network.
  int32_t SendConnectReq(uint32_t sock, const char* text);
  int32_t SendConnectRsp(uint32_t sock, uint8_t code);
  int32_t SendFormat(uint32_t sock, uint8_t bitCount, uint32_t fourcc, uint16_t width,
                     uint16_t height, uint32_t frameRate);
  int32_t SendMsg4(uint32_t sock, uint16_t value);
  // -1 also when n is 0 or above 65523 (the message would not fit its length field), when
  // data is null, or when the allocator refuses the block.
  int32_t SendImageBlock(uint32_t sock, uint8_t encoding, uint16_t x, uint16_t y, uint16_t w,
                         uint16_t h, const uint8_t* data, uint32_t n);
  int32_t SendFrameEnd(uint32_t sock, uint16_t value);
  int32_t SendDisconnect(uint32_t sock);
  int32_t SendStreamStart(uint32_t sock);
  int32_t SendStreamEnd(uint32_t sock);
  int32_t SendKeepAlive(uint32_t sock);
  int32_t SendSinkCleared(uint32_t sock);
  int32_t SendSinkSet(uint32_t sock);

 private:
  int32_t SendHeaderOnly(uint32_t sock, uint8_t type, uint8_t param);
  int32_t SendValueMsg(uint32_t sock, uint8_t type, uint16_t value);
  int32_t SendBytes(uint32_t sock, const void* data, uint32_t length);

  INetwork* m_network;
  IMemoryAllocator* m_allocator;
  IScrTransMsgCallback* m_callback;
  WBASELIB::WLock m_lock;
  std::map<uint32_t, MemoryBlockPtr> m_sockets;  // one reference on each block
  // The socket whose receive is being parsed (0 when none) and whether a callback removed it.
  uint32_t m_parsingSocket;
  bool m_parsingRemoved;
};

}  // namespace ScreenPlugin
