#include "ScreenPlugin/RemoteScreenDevice.h"

#include <objbase.h>
#include <zlib.h>

#include <cstring>
#include <new>

#include "base/hostlog/HostLog.h"
#include "hostsdk/TessarynPlugin.h"

// The decompression call names its stream record's size; the host's contract is the 32-bit one.
static_assert(sizeof(z_stream) == 56, "zlib stream record as the 32-bit build lays it out");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header");

namespace ScreenPlugin {

namespace {

const char kLogSource[] = "..\\..\\..\\..\\Tessaryns\\ScreenPlugin\\RemoteScreenDevice";
const int kLogLevel = 2;

#define DEVICE_LOG(...) HostLogWrite(kLogLevel, kLogSource, __LINE__, __VA_ARGS__)

// Whether the bit count is the one the compression code implies; unknown codes are refused,
// since nothing downstream could read them.
bool BitCountFitsFourcc(uint32_t fourcc, uint32_t bitCount) {
  switch (fourcc) {
    case TessarynFourCC('I', '4', '2', '0'):
    case TessarynFourCC('I', 'Y', 'U', 'V'):
    case TessarynFourCC('Y', 'V', '1', '2'):
    case TessarynFourCC('N', 'V', '1', '2'):
    case TessarynFourCC('N', 'V', '2', '1'):
      return bitCount == 12;
    case TessarynFourCC('Y', 'U', 'Y', '2'):
    case TessarynFourCC('U', 'Y', 'V', 'Y'):
    case TessarynFourCC('Y', 'V', 'Y', 'U'):
      return bitCount == 16;
    case BI_RGB:
      return bitCount == 15 || bitCount == 16 || bitCount == 24 || bitCount == 32;
    default:
      return false;
  }
}

// Socket options set on an accepted sender.
const uint32_t kSendBufferBytes = 0x400000;
const uint32_t kReceiveBufferBytes = 0x10000;
const uint32_t kTimeoutMs = 15000;

}  // namespace

CRemoteScreenDevice::CRemoteScreenDevice()
    : m_accessText(), m_listenHandle(0), m_listenPort(0), m_sink(nullptr), m_sourceId(0),
      m_client(0), m_streaming(0), m_frameRate(0), m_format(), m_frameSize(0), m_inflateSize(0),
      m_receivingSocket(0), m_receivingClosed(false) {}

CRemoteScreenDevice::~CRemoteScreenDevice() {
  // Also releases what a Start that failed half way acquired.
  Stop();
}

int CRemoteScreenDevice::Start(IUnknown* service, uint16_t port1, uint16_t port2,
                               const char* accessText) {
  if (service == nullptr || port1 == 0 || accessText == nullptr || accessText[0] == 0) return 0;
  const size_t textLength = strnlen(accessText, MAX_ACCESS_TEXT + 1);
  if (textLength > MAX_ACCESS_TEXT) return 0;  // the wire could never carry it

  if (m_network != nullptr || m_allocator != nullptr || m_inflateBuffer != nullptr || IsRunning() ||
      m_listenHandle != 0)
    Stop();

  void* network = nullptr;
  const HRESULT hrNetwork = service->QueryInterface(IID_INetwork, &network);
  m_network.reset(SUCCEEDED(hrNetwork) ? static_cast<INetwork*>(network) : nullptr);
  if (m_network == nullptr) {
    DEVICE_LOG(L"RemoteScreenDevice::Failed to query INetwork interface.\n");
    return 0;
  }
  void* allocator = nullptr;
  const HRESULT hrAllocator = service->QueryInterface(IID_IMemoryAllocator, &allocator);
  m_allocator.reset(SUCCEEDED(hrAllocator) ? static_cast<IMemoryAllocator*>(allocator) : nullptr);
  if (m_allocator == nullptr) {
    DEVICE_LOG(L"RemoteScreenDevice::Failed to query IMemoryAllocator interface.\n");
    return 0;
  }
  m_inflateBuffer.reset(new (std::nothrow) uint8_t[INFLATE_BUFFER_SIZE]);
  if (m_inflateBuffer == nullptr) {
    DEVICE_LOG(L"RemoteScreenDevice::Failed to allocate decompress buffer.\n");
    return 0;
  }
  m_inflateSize = INFLATE_BUFFER_SIZE;

  // Everything a connect request needs is in place before the first socket can exist.
  memset(m_accessText, 0, sizeof(m_accessText));
  memcpy(m_accessText, accessText, textLength);
  m_processor.Init(m_network.get(), m_allocator.get(), this);

  // The handshake gives the thread its message queue before the listener can post to it.
  if (!StartThread(true, nullptr)) return 0;

  NetNotifyTarget target = {NET_NOTIFY_THREAD_MESSAGE, GetThreadId(), WM_NET_EVENTS};
  uint32_t handle = m_network->Listen(0, port1, &target);
  if (handle == 0 && port2 != 0) handle = m_network->Listen(0, port2, &target);
  if (handle == 0) {
    DEVICE_LOG(L"RemoteScreenDevice::Failed to listen port :%d,%d.\n", port1, port2);
    return 0;
  }
  m_listenHandle = handle;
  m_listenPort = port1;
  return 1;
}

void CRemoteScreenDevice::Stop() {
  // No new sender while the rest goes down.
  if (m_listenHandle != 0 && m_network != nullptr) m_network->StopListen(m_listenHandle);
  m_listenHandle = 0;
  m_listenPort = 0;

  if (IsRunning()) {
    // The thread closes every socket it knows as it ends (CloseKnownSockets), so no event
    // handling can race with the closing.
    PostThreadMsg(WM_QUIT, 0, 0);
    StopThread();
  }

  {
    WBASELIB::WAutoLock lock(&m_sinkLock);
    if (m_sink != nullptr) m_sink->OnEnd(m_sourceId);
  }

  const uint32_t client = m_client.load();
  if (client != 0 && m_network != nullptr) {
    SendDisconnectTwice(client);
    m_network->Close(client);
  }
  m_client = 0;
  m_streaming = 0;

  FreeFrame();
  m_inflateBuffer.reset();
  m_inflateSize = 0;

  m_processor.Reset();
  SecureZeroMemory(m_accessText, sizeof(m_accessText));
  m_network.reset();
  m_allocator.reset();
}

void CRemoteScreenDevice::SetCallback(IScreenDataCallback* sink, uint32_t sourceId) {
  {
    WBASELIB::WAutoLock lock(&m_sinkLock);
    m_sink = sink;
    m_sourceId = sourceId;
  }
  if (IsRunning()) PostThreadMsg(WM_SINK_CHANGED, 0, 0);
}

bool CRemoteScreenDevice::IsConnected() const { return m_client.load() != 0 && m_streaming.load() != 0; }

int32_t CRemoteScreenDevice::SendSinkSet() {
  const uint32_t client = m_client.load();
  return client != 0 ? m_processor.SendSinkSet(client) : 0;
}

int32_t CRemoteScreenDevice::SendSinkCleared() {
  const uint32_t client = m_client.load();
  return client != 0 ? m_processor.SendSinkCleared(client) : 0;
}

unsigned int CRemoteScreenDevice::ThreadProcEx() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // WM_QUIT ends the loop; so does the stop signal, should the quit message ever be lost.
  MSG msg;
  for (;;) {
    const DWORD woke = WaitForStopOrMessage(INFINITE, &msg);
    if (woke == 0) break;
    if (woke != 1) continue;
    if (msg.message == WM_QUIT) break;
    if (msg.message == WM_NET_EVENTS) {
      const uint32_t cookie = static_cast<uint32_t>(msg.lParam);
      INetwork* network = m_network.get();
      if (network == nullptr) continue;
      while (NetEvent* event = network->GetEvent(cookie, 0)) {
        HandleNetEvent(*event);
        network->FreeEvent(cookie, event);
      }
    } else if (msg.message == WM_SINK_CHANGED) {
      // A sink set late learns the state it missed.
      WBASELIB::WAutoLock lock(&m_sinkLock);
      if (m_sink != nullptr && m_client.load() != 0) {
        m_sink->OnConnected(m_sourceId);
        if (m_streaming.load() != 0) m_sink->OnFormat(m_sourceId, &m_format, m_frameRate);
      }
    }
  }
  CloseKnownSockets();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

void CRemoteScreenDevice::HandleNetEvent(const NetEvent& event) {
  switch (event.kind) {
    case NET_EVENT_DATA: {
      m_receivingSocket = event.socket;
      m_receivingClosed = false;
      const int result = m_processor.OnReceive(event.data, event.length, event.socket);
      const bool closed = m_receivingClosed;
      m_receivingSocket = 0;
      m_receivingClosed = false;
      if (result == 0 && !closed) {
        DEVICE_LOG(L"RemoteScreenDevice::failed to process message,sock = %d,datalen = %d.\n",
                   event.socket, event.length);
        CloseSocket(event.socket);
      }
      break;
    }
    case NET_EVENT_CLOSED:
      DEVICE_LOG(L"RemoteScreenDevice::sock closed = %d.\n", event.socket);
      CloseSocket(event.socket);
      break;
    default:
      break;
  }
}

void CRemoteScreenDevice::CloseSocket(uint32_t sock) {
  if (sock == 0 || m_network == nullptr) return;
  if (sock == m_receivingSocket) {
    if (m_receivingClosed) return;  // a callback of this receive closed it already
    m_receivingClosed = true;
  }
  m_network->Close(sock);
  if (IsClient(sock)) {
    {
      WBASELIB::WAutoLock lock(&m_sinkLock);
      if (m_sink != nullptr) m_sink->OnEnd(m_sourceId);
    }
    m_client = 0;
    m_streaming = 0;
  }
  // Deferred by the processor until the parse has unwound when called from a callback; a
  // later socket with the same id starts from an empty block.
  m_processor.RemoveSocket(sock);
}

void CRemoteScreenDevice::CloseKnownSockets() {
  if (m_network == nullptr) return;
  const uint32_t client = m_client.load();
  if (client != 0) {
    SendDisconnectTwice(client);
    m_network->Close(client);
    m_client = 0;
    m_streaming = 0;
  }
  std::vector<uint32_t> sockets;
  try {
    sockets.resize(m_processor.GetSockets(nullptr, 0));
  } catch (...) {
    sockets.clear();
  }
  const uint32_t count = m_processor.GetSockets(sockets.data(), static_cast<uint32_t>(sockets.size()));
  for (uint32_t i = 0; i < count && i < sockets.size(); ++i) {
    if (sockets[i] != client) m_network->Close(sockets[i]);
    m_processor.RemoveSocket(sockets[i]);
  }
}

void CRemoteScreenDevice::SendDisconnectTwice(uint32_t sock) {
  m_processor.SendDisconnect(sock);
  m_processor.SendDisconnect(sock);
}

bool CRemoteScreenDevice::AccessTextMatches(const char* text) const {
  if (text == nullptr || m_accessText[0] == 0) return false;
  char received[SCRTRANS_TEXT_FIELD_SIZE] = {};
  memcpy(received, text, strnlen(text, MAX_ACCESS_TEXT));
  // Every byte is compared whatever differs first, so the time taken tells nothing.
  unsigned char diff = 0;
  for (uint32_t i = 0; i < SCRTRANS_TEXT_FIELD_SIZE; ++i)
    diff |= static_cast<unsigned char>(received[i] ^ m_accessText[i]);
  SecureZeroMemory(received, sizeof(received));
  return diff == 0;
}

void CRemoteScreenDevice::FreeFrame() {
  m_frame.reset();
  m_frameSize = 0;
}

int CRemoteScreenDevice::OnConnectReq(uint32_t sock, const char* accessText) {
  if (m_client.load() != 0 || !AccessTextMatches(accessText)) {
    DEVICE_LOG(L"RemoteScreenDevice::invalid connectreq,sock = %d.\n", sock);
    m_processor.SendConnectRsp(sock, SCRTRANS_CONNECT_REFUSED);
    return 0;
  }
  const struct {
    uint32_t option;
    uint32_t value;
  } options[] = {{NET_OPTION_2001, kSendBufferBytes},
                 {NET_OPTION_2008, kReceiveBufferBytes},
                 {NET_OPTION_2002, kTimeoutMs}};
  for (const auto& o : options) {
    uint32_t value = o.value;
    uint32_t length = sizeof(value);
    m_network->SetOption(sock, o.option, &value, &length);
  }
  m_client = sock;
  m_processor.SendConnectRsp(sock, SCRTRANS_CONNECT_ACCEPTED);
  m_streaming = 0;
  DEVICE_LOG(L"RemoteScreenDevice::client connected,sock = %d.\n", sock);
  WBASELIB::WAutoLock lock(&m_sinkLock);
  if (m_sink != nullptr) m_sink->OnConnected(m_sourceId);
  return 1;
}

int CRemoteScreenDevice::OnConnectRsp(uint32_t, uint8_t) { return 0; }

int CRemoteScreenDevice::OnFormat(uint32_t sock, uint8_t bitCount, uint32_t fourcc, uint16_t width,
                                  uint16_t height, uint32_t frameRate) {
  if (!IsClient(sock)) return 0;
  DEVICE_LOG(L"RemoteScreenDevice::OnFormat,sock = %d,bitcount = %d,FOURCC = %u,width = %d,"
             L"height = %d,framerate = %d.\n",
             sock, bitCount, fourcc, width, height, frameRate);

  // A format nothing could display, or one too large to hold, closes the connection.
  const uint64_t size = static_cast<uint64_t>(bitCount) * width * height / 8;
  if (width == 0 || height == 0 || !BitCountFitsFourcc(fourcc, bitCount) || size == 0 ||
      size > MAX_FRAME_BYTES)
    return 0;

  m_frameRate = frameRate;
  memset(&m_format, 0, sizeof(m_format));
  m_format.biSize = sizeof(BITMAPINFOHEADER);
  m_format.biWidth = width;
  m_format.biHeight = height;
  m_format.biPlanes = 1;
  m_format.biBitCount = bitCount;
  m_format.biCompression = fourcc;
  m_format.biSizeImage = static_cast<DWORD>(size);

  // A frame of the same size keeps its pixels; a new size starts from black.
  if (m_frame != nullptr && m_frameSize != size) FreeFrame();
  if (m_frame == nullptr) {
    m_frame.reset(new (std::nothrow) uint8_t[size]);
    if (m_frame == nullptr) {
      m_streaming = 0;
      return 0;
    }
    memset(m_frame.get(), 0, size);
    m_frameSize = static_cast<uint32_t>(size);
  }
  m_streaming = 1;
  WBASELIB::WAutoLock lock(&m_sinkLock);
  if (m_sink != nullptr) m_sink->OnFormat(m_sourceId, &m_format, m_frameRate);
  return 1;
}

int CRemoteScreenDevice::OnMsg4(uint32_t sock, uint16_t) { return IsClient(sock) ? 1 : 0; }

int CRemoteScreenDevice::OnFrameEnd(uint32_t sock, uint16_t) {
  if (!IsClient(sock)) return 0;
  WBASELIB::WAutoLock lock(&m_sinkLock);
  if (m_sink != nullptr && m_streaming.load() != 0 && m_frame != nullptr)
    m_sink->OnFrame(m_sourceId, m_frame.get(), m_format.biSizeImage);
  return 1;
}

int CRemoteScreenDevice::OnImageBlock(uint32_t sock, uint8_t encoding, uint16_t x, uint16_t y,
                                      uint16_t w, uint16_t h, const uint8_t* data, uint32_t length) {
  if (!IsClient(sock)) return 0;
  // Every refusal below drops the block and keeps the connection.
  if (m_streaming.load() == 0 || m_frame == nullptr || data == nullptr) return 1;

  const uint32_t frameW = static_cast<uint32_t>(m_format.biWidth);
  const uint32_t frameH = static_cast<uint32_t>(m_format.biHeight);
  const uint32_t bits = m_format.biBitCount;
  // Each value is below 2^16, so these sums cannot wrap.
  if (x >= frameW || y >= frameH || uint32_t(x) + w > frameW || uint32_t(y) + h > frameH) return 1;
  if (w == 0 || h == 0) return 1;

  const uint64_t need = static_cast<uint64_t>(bits) * h * w / 8;
  const uint8_t* rows = nullptr;
  if (encoding == SCRTRANS_ENCODING_RAW) {
    if (length != need) return 1;
    rows = data;
  } else if (encoding == SCRTRANS_ENCODING_ZLIB) {
    if (m_inflateBuffer == nullptr || need > m_inflateSize) return 1;
    z_stream stream;
    memset(&stream, 0, sizeof(stream));
    if (inflateInit_(&stream, "1.1.4", static_cast<int>(sizeof(z_stream))) != Z_OK) return 1;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = length;
    stream.next_out = m_inflateBuffer.get();
    stream.avail_out = m_inflateSize;
    const int rc = inflate(&stream, Z_FULL_FLUSH);
    const uint32_t produced = m_inflateSize - stream.avail_out;
    inflateEnd(&stream);
    // Only Z_OK counts (a finished stream too is refused), and a short result is not padded.
    if (rc != Z_OK || produced < need) return 1;
    rows = m_inflateBuffer.get();
  } else {
    return 1;
  }

  const uint64_t stride = static_cast<uint64_t>(frameW) * bits / 8;
  const uint64_t rowBytes = static_cast<uint64_t>(w) * bits / 8;
  const uint64_t first = y * stride + static_cast<uint64_t>(x) * bits / 8;
  // Holds for every rectangle inside the frame; checked so the copy can never run past it.
  if (first + (h - 1) * stride + rowBytes > m_frameSize || static_cast<uint64_t>(h) * rowBytes > need)
    return 1;
  uint8_t* dst = m_frame.get() + first;
  for (uint32_t r = 0; r < h; ++r) {
    memcpy(dst, rows, static_cast<size_t>(rowBytes));
    dst += stride;
    rows += rowBytes;
  }
  return 1;
}

int CRemoteScreenDevice::OnDisconnect(uint32_t sock) {
  if (!IsClient(sock)) return 0;
  DEVICE_LOG(L"RemoteScreenDevice::client disconnect,sock = %d.\n", sock);
  CloseSocket(sock);
  return 1;
}

int CRemoteScreenDevice::onstreamstart(uint32_t sock) {
  if (!IsClient(sock)) return 0;
  DEVICE_LOG(L"RemoteScreenDevice::onstreamstart,sock = %d.\n", sock);
  return 1;
}

int CRemoteScreenDevice::onstreamend(uint32_t sock) {
  if (!IsClient(sock)) return 0;
  DEVICE_LOG(L"RemoteScreenDevice::onstreamend,sock = %d.\n", sock);
  {
    WBASELIB::WAutoLock lock(&m_sinkLock);
    if (m_sink != nullptr) m_sink->OnEnd(m_sourceId);
  }
  m_streaming = 0;
  return 1;
}

int CRemoteScreenDevice::OnKeepAlive(uint32_t sock) {
  m_processor.SendKeepAlive(sock);
  return 1;
}

int CRemoteScreenDevice::OnSinkCleared(uint32_t) { return 0; }

int CRemoteScreenDevice::OnSinkSet(uint32_t) { return 0; }

}  // namespace ScreenPlugin
