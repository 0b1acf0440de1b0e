// An in-process stand-in for the host's network service. Nothing touches a real socket: a test
// opens connections on a listener, injects received bytes and closes, and reads back what the
// code under test sent, closed and configured. Events travel exactly as with the real service:
// queued per notify target and announced by posting the target's thread message with the
// queue's cookie in lParam.
#pragma once

#include "hostsdk/HostInterfaces.h"
#include "testhost/NetworkBase.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace testhost {

class FakeNetwork final : public NetworkBase {
 public:
  struct ListenCall {
    uint32_t port;
    NetNotifyTarget target;
    uint32_t handle;  // 0 when the listen failed
  };
  struct OptionCall {
    uint32_t socket;
    uint32_t option;
    uint32_t value;   // the first four bytes of the value (0 when shorter or null)
    uint32_t length;  // *valueLength, or 0 when null
  };

  // The owner holds the object; COM references are counted (see RefCount) but the last
  // Release does not delete it.
  FakeNetwork();
  ~FakeNetwork();
  FakeNetwork(const FakeNetwork&) = delete;
  FakeNetwork& operator=(const FakeNetwork&) = delete;

  // INetwork
  uint32_t STDMETHODCALLTYPE Listen(uint32_t zero, uint32_t port, const NetNotifyTarget* target) override;
  void STDMETHODCALLTYPE StopListen(uint32_t handle) override;
  int32_t STDMETHODCALLTYPE Send(uint32_t socket, const void* data, uint32_t length) override;
  NetEvent* STDMETHODCALLTYPE GetEvent(uint32_t cookie, uint32_t zero) override;
  void STDMETHODCALLTYPE FreeEvent(uint32_t cookie, NetEvent* event) override;
  void STDMETHODCALLTYPE SetOption(uint32_t socket, uint32_t option, void* value,
                                   uint32_t* valueLength) override;
  void STDMETHODCALLTYPE Close(uint32_t socket) override;

  // ---- Steering, for tests ----
  // Listen on this port gives 0 from now on (a port another program holds).
  void FailListenOn(uint32_t port);
  // Send gives this result from now on instead of the byte count (bytes are still recorded).
  void SetSendResult(int32_t result);
  void ClearSendResult();

  // A peer connects to an open listener: a new socket id (nonzero, never reused), or 0 when
  // the handle is not listening. No event is queued; the first bytes announce the socket.
  uint32_t Connect(uint32_t listenHandle);
  // Queue received bytes / the peer's close / any other event kind for an open socket and
  // notify its target. False when the socket is unknown or already closed by either side.
  bool InjectData(uint32_t socket, const void* data, uint32_t length);
  bool InjectClose(uint32_t socket);
  bool InjectEvent(uint32_t kind, uint32_t socket, const void* data, uint32_t length);

  // ---- Observation ----
  std::vector<uint8_t> SentBytes(uint32_t socket) const;               // all Sends, joined
  std::vector<std::vector<uint8_t>> Sends(uint32_t socket) const;      // one entry per call
  std::vector<OptionCall> Options(uint32_t socket) const;
  std::vector<ListenCall> Listens() const;
  std::vector<uint32_t> StopListens() const;
  std::vector<uint32_t> Closes() const;         // every Close call, in order, repeats included
  bool IsClosed(uint32_t socket) const;         // Close was called for it
  bool IsListening(uint32_t handle) const;
  size_t QueuedEvents() const;                  // injected, not yet fetched
  size_t OutstandingEvents() const;             // fetched, not yet freed
  uint32_t CookieOf(uint32_t listenHandle) const;

  // Waits (bounded) until every queued event was fetched and freed again.
  bool WaitIdle(DWORD timeoutMs) const;
  // Waits (bounded) until at least `count` bytes were sent on the socket.
  bool WaitSentBytes(uint32_t socket, size_t count, DWORD timeoutMs) const;
  // Waits (bounded) until Close was called for the socket.
  bool WaitClosed(uint32_t socket, DWORD timeoutMs) const;

 private:
  struct Queue {
    NetNotifyTarget target;
    std::deque<NetEvent*> events;
    bool notified = false;  // a post is outstanding and the consumer has not yet seen "none"
  };
  struct SocketState {
    uint32_t cookie = 0;
    bool closedByUs = false;
    bool closedByPeer = false;
    std::vector<std::vector<uint8_t>> sends;
    std::vector<OptionCall> options;
  };
  struct Listener {
    uint32_t cookie = 0;
    bool open = true;
  };

  uint32_t QueueFor(const NetNotifyTarget& target);  // under lock_
  void Notify(Queue& q);                             // under lock_
  static NetEvent* MakeEvent(uint32_t kind, uint32_t socket, const void* data, uint32_t length);
  static void DestroyEvent(NetEvent* event);

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  uint32_t nextId_ = 1;
  bool sendResultSet_ = false;
  int32_t sendResult_ = 0;
  std::set<uint32_t> failingPorts_;
  std::map<uint32_t, Queue> queues_;  // by cookie
  std::map<uint32_t, Listener> listeners_;
  std::map<uint32_t, SocketState> sockets_;
  std::set<NetEvent*> outstanding_;
  std::vector<ListenCall> listens_;
  std::vector<uint32_t> stopListens_;
  std::vector<uint32_t> closes_;
};

}  // namespace testhost
