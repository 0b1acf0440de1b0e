// One remote screen sender as a frame source: listens through the host's network service,
// admits one sender at a time by its access text, keeps its format, assembles its image
// rectangles (raw or zlib) into whole frames and reports to an IScreenDataCallback.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ScreenPlugin/IScreenDataCallback.h"
#include "ScreenPlugin/ScrTransMsgProcessor.h"
#include "base/WLock.h"
#include "base/WThread.h"
#include "hostsdk/HostInterfaces.h"

namespace ScreenPlugin {

class CRemoteScreenDevice : public WBASELIB::WThread, public IScrTransMsgCallback {
 public:
  enum : UINT {
    WM_NET_EVENTS = WM_USER + 100,  // 0x464: socket events ready, cookie in lParam
    WM_SINK_CHANGED = WM_USER + 101,  // 0x465: the sink changed
  };
  enum : uint32_t {
    INFLATE_BUFFER_SIZE = 0x40000,
    MAX_FRAME_BYTES = 64u << 20,  // a sane bound on one frame from an untrusted sender
    MAX_ACCESS_TEXT = 31,         // what the wire's text field can carry
  };

  CRemoteScreenDevice();
  ~CRemoteScreenDevice() override;

  // 1 when listening on port1 (or else port2). accessText must be non-empty and at most 31
  // characters. A device that was started is stopped first.
  int Start(IUnknown* service, uint16_t port1, uint16_t port2, const char* accessText);
  // Stops listening, ends the sender, stops the network thread and releases everything.
  // Never call it from the network thread or from inside a sink operation.
  void Stop();
  // When it returns, no call into the previous sink is running or will start.
  void SetCallback(IScreenDataCallback* sink, uint32_t sourceId);
  bool IsConnected() const;
  // Tell the accepted sender whether the host has a frame sink; 0 when there is no sender.
  int32_t SendSinkSet();
  int32_t SendSinkCleared();

  uint32_t GetListenPort() const { return m_listenPort; }

  // IScrTransMsgCallback (run on the network thread, under the processor's lock)
  int OnConnectReq(uint32_t sock, const char* accessText) override;
  int OnConnectRsp(uint32_t sock, uint8_t code) override;
  int OnFormat(uint32_t sock, uint8_t bitCount, uint32_t fourcc, uint16_t width, uint16_t height,
               uint32_t frameRate) override;
  int OnMsg4(uint32_t sock, uint16_t value) override;
  int OnFrameEnd(uint32_t sock, uint16_t value) override;
  int OnImageBlock(uint32_t sock, uint8_t encoding, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                   const uint8_t* data, uint32_t length) override;
  int OnDisconnect(uint32_t sock) override;
  int onstreamstart(uint32_t sock) override;
  int onstreamend(uint32_t sock) override;
  int OnKeepAlive(uint32_t sock) override;
  int OnSinkCleared(uint32_t sock) override;
  int OnSinkSet(uint32_t sock) override;

 protected:
  unsigned int ThreadProcEx() override;

 private:
  void HandleNetEvent(const NetEvent& event);
  void CloseSocket(uint32_t sock);
  // On the network thread as it ends: every socket the processor knows is closed.
  void CloseKnownSockets();
  void SendDisconnectTwice(uint32_t sock);
  bool AccessTextMatches(const char* text) const;
  void FreeFrame();
  bool IsClient(uint32_t sock) const { return sock != 0 && sock == m_client.load(); }

  std::unique_ptr<INetwork, ComRelease> m_network;
  std::unique_ptr<IMemoryAllocator, ComRelease> m_allocator;
  // The expected access text, zero-padded to the wire field so it is compared in full.
  char m_accessText[SCRTRANS_TEXT_FIELD_SIZE];
  uint32_t m_listenHandle;
  uint32_t m_listenPort;
  WBASELIB::WLock m_sinkLock;
  IScreenDataCallback* m_sink;
  uint32_t m_sourceId;
  CScrTransMsgProcessor m_processor;
  std::atomic<uint32_t> m_client;
  std::atomic<int> m_streaming;
  uint32_t m_frameRate;
  BITMAPINFOHEADER m_format;
  std::unique_ptr<uint8_t[]> m_frame;
  uint32_t m_frameSize;
  std::unique_ptr<uint8_t[]> m_inflateBuffer;
  uint32_t m_inflateSize;
  // The socket whose received bytes are being parsed, and whether it was closed meanwhile.
  uint32_t m_receivingSocket;
  bool m_receivingClosed;
};

}  // namespace ScreenPlugin
