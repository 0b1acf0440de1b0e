#include "ScreenPlugin/ScrTransMsgProcessor.h"

#include <cstring>
#include <new>

namespace ScreenPlugin {

namespace {

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void WriteHeader(uint8_t* p, uint16_t length, uint8_t type, uint8_t param) {
  WriteU16(p, length);
  p[2] = type;
  p[3] = param;
}

// Whether a complete message of this type may have this total length.
bool LengthFits(uint8_t type, uint32_t length) {
  switch (type) {
    case SCRTRANS_CONNECT_REQ: return length == SCRTRANS_CONNECT_REQ_SIZE;
    case SCRTRANS_FORMAT: return length == SCRTRANS_FORMAT_SIZE;
    case SCRTRANS_MSG4:
    case SCRTRANS_FRAME_END: return length == SCRTRANS_VALUE_MSG_SIZE;
    case SCRTRANS_IMAGE_BLOCK: return length > SCRTRANS_IMAGE_HEADER_SIZE;
    case SCRTRANS_KEEPALIVE: return true;  // any length of 3 or more
    default: return length == SCRTRANS_HEADER_SIZE;  // 2, 7, 8, 9
  }
}

}  // namespace

CScrTransMsgProcessor::CScrTransMsgProcessor()
    : m_network(nullptr), m_allocator(nullptr), m_callback(nullptr), m_parsingSocket(0),
      m_parsingRemoved(false) {}

CScrTransMsgProcessor::~CScrTransMsgProcessor() { Reset(); }

int CScrTransMsgProcessor::Init(INetwork* network, IMemoryAllocator* allocator,
                                IScrTransMsgCallback* callback) {
  m_network = network;
  m_allocator = allocator;
  m_callback = callback;
  return network != nullptr;
}

int CScrTransMsgProcessor::OnReceive(const uint8_t* data, uint32_t length, uint32_t socket) {
  if (data == nullptr || length == 0 || socket == 0) return 0;
  WBASELIB::WAutoLock lock(&m_lock);

  IMemoryBlock* block = nullptr;
  auto found = m_sockets.find(socket);
  if (found != m_sockets.end()) {
    block = found->second.get();
  } else {
    if (m_allocator == nullptr) return 0;
    if (FAILED(m_allocator->Alloc(SCRTRANS_REASSEMBLY_BLOCK, &block)) || block == nullptr) return 0;
    MemoryBlockPtr owned(block);
    block->SetLength(0);
    try {
      m_sockets.emplace(socket, std::move(owned));
    } catch (...) {
      return 0;
    }
  }

  uint32_t held = 0;
  uint8_t* storage = nullptr;
  if (FAILED(block->GetLength(&held)) || FAILED(block->GetPointer(&storage)) || storage == nullptr ||
      held >= SCRTRANS_REASSEMBLY_BLOCK) {
    // A block we cannot trust: start this socket afresh next time.
    block->SetLength(0);
    return 0;
  }

  // Remember which socket is being parsed so that a callback closing it ends the parse.
  const uint32_t outerSocket = m_parsingSocket;
  const bool outerRemoved = m_parsingRemoved;
  m_parsingSocket = socket;
  m_parsingRemoved = false;

  int result = 1;
  const uint8_t* in = data;
  uint32_t unread = length;
  while (unread > 0 && result != 0) {
    if (held < 2) {
      const uint32_t take = (2 - held < unread) ? 2 - held : unread;
      if (FAILED(block->Append(in, take))) { result = 0; break; }
      in += take;
      unread -= take;
      held += take;
      if (held < 2) break;  // the length field is still split
    }
    const uint32_t total = ReadU16(storage);
    if (total < 3 || held > total) {
      // Such a header never completes a message; refuse it rather than swallow the stream.
      held = 0;
      block->SetLength(0);
      result = 0;
      break;
    }
    const uint32_t want = total - held;
    const uint32_t take = (want < unread) ? want : unread;
    if (take > 0) {
      if (FAILED(block->Append(in, take))) { result = 0; break; }
      in += take;
      unread -= take;
      held += take;
    }
    if (held == total) {
      result = ProcessMessage(storage, total, socket);
      held = 0;
      block->SetLength(0);
      if (m_parsingRemoved) break;  // the callback closed this socket
    }
  }

  const bool removed = m_parsingRemoved;
  m_parsingSocket = outerSocket;
  m_parsingRemoved = outerRemoved;
  if (removed) m_sockets.erase(socket);
  return result;
}

int CScrTransMsgProcessor::ProcessMessage(uint8_t* message, uint32_t length, uint32_t socket) {
  if (message == nullptr || length < 3) return 0;
  const uint8_t type = message[2];
  if (type < SCRTRANS_CONNECT_REQ || type > SCRTRANS_KEEPALIVE) return 0;
  if (!LengthFits(type, length)) return 0;
  if (m_callback == nullptr) return 0;
  // The parameter byte is absent only in a 3-byte keep-alive, which does not read it.
  switch (type) {
    case SCRTRANS_CONNECT_REQ: {
      message[SCRTRANS_CONNECT_REQ_SIZE - 1] = 0;
      const int result = m_callback->OnConnectReq(socket, reinterpret_cast<const char*>(message + 4));
      // The text is the shared secret (or a guess at it): it must not stay in the block.
      SecureZeroMemory(message + 4, SCRTRANS_TEXT_FIELD_SIZE);
      return result;
    }
    case SCRTRANS_CONNECT_RSP:
      return m_callback->OnConnectRsp(socket, message[3]);
    case SCRTRANS_FORMAT:
      return m_callback->OnFormat(socket, message[3], ReadU32(message + 4), ReadU16(message + 8),
                                  ReadU16(message + 10), ReadU32(message + 12));
    case SCRTRANS_MSG4:
      return m_callback->OnMsg4(socket, ReadU16(message + 4));
    case SCRTRANS_IMAGE_BLOCK:
      return m_callback->OnImageBlock(socket, message[3], ReadU16(message + 4), ReadU16(message + 6),
                                      ReadU16(message + 8), ReadU16(message + 10),
                                      message + SCRTRANS_IMAGE_HEADER_SIZE,
                                      length - SCRTRANS_IMAGE_HEADER_SIZE);
    case SCRTRANS_FRAME_END:
      return m_callback->OnFrameEnd(socket, ReadU16(message + 4));
    case SCRTRANS_DISCONNECT:
      return m_callback->OnDisconnect(socket);
    case SCRTRANS_STREAM_START:
      return m_callback->onstreamstart(socket);
    case SCRTRANS_STREAM_END:
      return m_callback->onstreamend(socket);
    case SCRTRANS_KEEPALIVE:
      return m_callback->OnKeepAlive(socket);
    default:
      return 0;
  }
}

void CScrTransMsgProcessor::RemoveSocket(uint32_t socket) {
  WBASELIB::WAutoLock lock(&m_lock);
  if (socket != 0 && socket == m_parsingSocket) {
    // Only this thread can be inside the parse while we hold the lock: defer the release.
    m_parsingRemoved = true;
    return;
  }
  m_sockets.erase(socket);
}

void CScrTransMsgProcessor::Reset() {
  {
    WBASELIB::WAutoLock lock(&m_lock);
    m_sockets.clear();
  }
  m_network = nullptr;
  m_allocator = nullptr;
  m_callback = nullptr;
}

uint32_t CScrTransMsgProcessor::GetSockets(uint32_t* out, uint32_t maxCount) {
  WBASELIB::WAutoLock lock(&m_lock);
  uint32_t i = 0;
  for (const auto& entry : m_sockets) {
    if (out != nullptr && i < maxCount) out[i] = entry.first;
    ++i;
  }
  return i;
}

int32_t CScrTransMsgProcessor::SendBytes(uint32_t sock, const void* data, uint32_t length) {
  INetwork* network = m_network;
  if (network == nullptr) return -1;
  return network->Send(sock, data, length);
}

int32_t CScrTransMsgProcessor::SendHeaderOnly(uint32_t sock, uint8_t type, uint8_t param) {
  uint8_t msg[SCRTRANS_HEADER_SIZE];
  WriteHeader(msg, SCRTRANS_HEADER_SIZE, type, param);
  return SendBytes(sock, msg, sizeof(msg));
}

int32_t CScrTransMsgProcessor::SendValueMsg(uint32_t sock, uint8_t type, uint16_t value) {
  uint8_t msg[SCRTRANS_VALUE_MSG_SIZE];
  WriteHeader(msg, SCRTRANS_VALUE_MSG_SIZE, type, 0);
  WriteU16(msg + 4, value);
  return SendBytes(sock, msg, sizeof(msg));
}

int32_t CScrTransMsgProcessor::SendConnectReq(uint32_t sock, const char* text) {
  uint8_t msg[SCRTRANS_CONNECT_REQ_SIZE] = {};
  WriteHeader(msg, SCRTRANS_CONNECT_REQ_SIZE, SCRTRANS_CONNECT_REQ, 0);
  if (text != nullptr) {
    for (uint32_t i = 0; i < SCRTRANS_TEXT_FIELD_SIZE - 1 && text[i] != 0; ++i)
      msg[4 + i] = static_cast<uint8_t>(text[i]);
  }
  return SendBytes(sock, msg, sizeof(msg));
}

int32_t CScrTransMsgProcessor::SendConnectRsp(uint32_t sock, uint8_t code) {
  return SendHeaderOnly(sock, SCRTRANS_CONNECT_RSP, code);
}

int32_t CScrTransMsgProcessor::SendFormat(uint32_t sock, uint8_t bitCount, uint32_t fourcc,
                                          uint16_t width, uint16_t height, uint32_t frameRate) {
  uint8_t msg[SCRTRANS_FORMAT_SIZE];
  WriteHeader(msg, SCRTRANS_FORMAT_SIZE, SCRTRANS_FORMAT, bitCount);
  WriteU32(msg + 4, fourcc);
  WriteU16(msg + 8, width);
  WriteU16(msg + 10, height);
  WriteU32(msg + 12, frameRate);
  return SendBytes(sock, msg, sizeof(msg));
}

int32_t CScrTransMsgProcessor::SendMsg4(uint32_t sock, uint16_t value) {
  return SendValueMsg(sock, SCRTRANS_MSG4, value);
}

int32_t CScrTransMsgProcessor::SendImageBlock(uint32_t sock, uint8_t encoding, uint16_t x,
                                              uint16_t y, uint16_t w, uint16_t h,
                                              const uint8_t* data, uint32_t n) {
  if (m_network == nullptr) return -1;
  if (n == 0 || n > SCRTRANS_MAX_IMAGE_DATA || data == nullptr) return -1;
  IMemoryAllocator* allocator = m_allocator;
  if (allocator == nullptr) return -1;
  const uint32_t total = SCRTRANS_IMAGE_HEADER_SIZE + n;
  IMemoryBlock* raw = nullptr;
  if (FAILED(allocator->Alloc(total, &raw)) || raw == nullptr) return -1;
  const MemoryBlockPtr block(raw);

  uint8_t head[SCRTRANS_IMAGE_HEADER_SIZE];
  WriteHeader(head, static_cast<uint16_t>(total), SCRTRANS_IMAGE_BLOCK, encoding);
  WriteU16(head + 4, x);
  WriteU16(head + 6, y);
  WriteU16(head + 8, w);
  WriteU16(head + 10, h);

  int32_t result = -1;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (SUCCEEDED(block->SetLength(0)) && SUCCEEDED(block->Append(head, sizeof(head))) &&
      SUCCEEDED(block->Append(data, n)) && SUCCEEDED(block->GetPointer(&bytes)) &&
      SUCCEEDED(block->GetLength(&length)) && bytes != nullptr && length == total) {
    result = SendBytes(sock, bytes, length);
  }
  return result;
}

int32_t CScrTransMsgProcessor::SendFrameEnd(uint32_t sock, uint16_t value) {
  return SendValueMsg(sock, SCRTRANS_FRAME_END, value);
}

int32_t CScrTransMsgProcessor::SendDisconnect(uint32_t sock) {
  return SendHeaderOnly(sock, SCRTRANS_DISCONNECT, 0);
}

int32_t CScrTransMsgProcessor::SendStreamStart(uint32_t sock) {
  return SendHeaderOnly(sock, SCRTRANS_STREAM_START, 0);
}

int32_t CScrTransMsgProcessor::SendStreamEnd(uint32_t sock) {
  return SendHeaderOnly(sock, SCRTRANS_STREAM_END, 0);
}

int32_t CScrTransMsgProcessor::SendKeepAlive(uint32_t sock) {
  return SendHeaderOnly(sock, SCRTRANS_KEEPALIVE, 0);
}

int32_t CScrTransMsgProcessor::SendSinkCleared(uint32_t sock) {
  return SendHeaderOnly(sock, SCRTRANS_SINK_CLEARED, 0);
}

int32_t CScrTransMsgProcessor::SendSinkSet(uint32_t sock) {
  return SendHeaderOnly(sock, SCRTRANS_SINK_SET, 0);
}

}  // namespace ScreenPlugin
