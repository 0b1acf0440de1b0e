// The test host's network service over Winsock: TCP listeners, accepted connections, and the
// socket events handed to the consumer the way the host engine does it (a queue per notify
// target, the target's thread message posted with the queue's cookie).
//
// One I/O thread owns every operating-system socket: it accepts, reads, writes pending output
// and closes. Consumer calls never block on the network: Send queues what the kernel does not
// take at once, Close lets pending output drain for a bounded time, StopListen waits only for
// the I/O thread's next turn. A peer cannot exhaust the host: reading from a socket pauses
// while too many of its bytes wait for the consumer, a socket whose unsent output grows past a
// bound or makes no progress for too long is cut, and each listener admits a bounded number of
// connections. No peer can lock out or starve another: a connection that sends nothing is
// dropped after a deadline; at the limit a gone connection gives way first, else one of the
// strangers' (never one the consumer took on) from the address that holds the most of them
// (see MakeRoom: a crowd from the same address as a real peer can still displace it before
// the consumer takes it on); each notify queue hands out its sockets' events in turn, and what
// one socket may have waiting is small; the I/O thread serves the taken-on connections first
// in each turn and lets the consumer's calls in between sockets. The service's end delivers
// what Send accepted to every peer that reads, within one bound for all (see the destructor).
#pragma once

#include "hostsdk/HostInterfaces.h"
#include "testhost/NetworkBase.h"
#include "testhost/YieldingMutex.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct fd_set;  // winsock2.h stays out of this header

namespace testhost {

struct WinsockNetworkSettings {
  std::string bindAddress = "127.0.0.1";      // dotted IPv4 address the listeners bind to
  // Past it a new peer takes the place of a gone connection, else of a stranger's from the
  // address that holds the most (MakeRoom), or is accepted and closed at once when the
  // consumer has taken on every connection.
  uint32_t maxConnectionsPerListener = 64;
  // Open connections of all listeners together; never more than the select set holds.
  uint32_t maxOpenConnections = 1000;
  uint32_t silentDeadlineMs = 10000;          // a connection that sent nothing this long is dropped
  // Per socket, until the consumer sets the socket's own with SetOption (see there).
  uint32_t maxQueuedReceiveBytes = 256u << 10;  // reading pauses while this much waits
  // The same for a socket the consumer has taken on (set an option on): the peer it serves
  // streams, and the turns of the queue keep it from starving the others.
  uint32_t maxQueuedTakenOnBytes = 4u << 20;
  uint32_t maxPendingSendBytes = 8u << 20;      // a Send beyond it cuts the socket
  uint32_t stallTimeoutMs = 15000;              // unsent output without progress this long cuts it
  // Most bytes in one data event. Small, so that a peer the consumer has not taken on (it
  // raises the size with NET_OPTION_2008 when it does) is served a little at a time: a burst
  // of tiny requests, each answered, then cannot hold the consumer for long.
  uint32_t receiveChunk = 1024;
  uint32_t closeLingerMs = 2000;              // how long Close lets pending output drain
  // The service's end, for all connections together: writing what Send accepted, the orderly
  // close, and the reading that keeps it orderly (see ~WinsockNetwork).
  uint32_t endMs = 2000;
  uint32_t keptSockets = 4096;                // accepted ids and option records kept: the latest
  // Where connections turned away are reported, at most once a second; empty: nowhere.
  std::function<void(const std::string&)> notice;
};

class WinsockNetwork final : public NetworkBase {
 public:
  struct OptionCall {
    uint32_t socket;
    uint32_t option;
    uint32_t value;   // first four bytes of the value (0 when shorter or null)
    uint32_t length;  // *valueLength, or 0 when null
  };

  // The owner holds the object; COM references are counted (RefCount) but the last Release
  // does not delete it. The destructor ends every connection within one bound for all of them
  // together (endMs): the listeners close, what Send accepted is written while the peers take
  // it, then sending is shut down, and a connection closes once its peer's end arrives; input
  // is read and dropped meanwhile, so that the close stays orderly and the system delivers
  // what it holds of our output. A peer that reads and closes (or has closed) ends at once;
  // one that neither reads nor closes is cut when the bound runs out.
  explicit WinsockNetwork(const WinsockNetworkSettings& settings = WinsockNetworkSettings());
  ~WinsockNetwork();
  WinsockNetwork(const WinsockNetwork&) = delete;
  WinsockNetwork& operator=(const WinsockNetwork&) = delete;

  // False when Winsock or the I/O thread could not be started; every call then fails.
  bool IsReady() const { return ready_; }

  // INetwork
  // Port 0 binds an ephemeral port (see BoundPort). Returns 0 when the port is taken, or
  // when the select set has no room for one more socket (a notice says so).
  uint32_t STDMETHODCALLTYPE Listen(uint32_t zero, uint32_t port, const NetNotifyTarget* target) override;
  // Closes the listener before returning; accepted connections stay.
  void STDMETHODCALLTYPE StopListen(uint32_t handle) override;
  // All bytes are delivered in order or the socket is cut; returns length, or -1 when the
  // socket is unknown, closed, or was cut by this call.
  int32_t STDMETHODCALLTYPE Send(uint32_t socket, const void* data, uint32_t length) override;
  NetEvent* STDMETHODCALLTYPE GetEvent(uint32_t cookie, uint32_t zero) override;
  void STDMETHODCALLTYPE FreeEvent(uint32_t cookie, NetEvent* event) override;
  // Recorded per socket (see Options). What the device's three options mean here, each a u32
  // that replaces the setting for that socket alone (0 or a shorter value changes nothing):
  //   NET_OPTION_2001 - the output bound: unsent bytes a Send may leave queued (maxPendingSendBytes);
  //   NET_OPTION_2008 - the receive size: the most bytes one data event carries (receiveChunk;
  //                     what may wait for the consumer, maxQueuedReceiveBytes, still caps it);
  //   NET_OPTION_2002 - the stall time in ms: unsent output without progress this long cuts the
  //                     socket (stallTimeoutMs).
  void STDMETHODCALLTYPE SetOption(uint32_t socket, uint32_t option, void* value,
                                   uint32_t* valueLength) override;
  // No event of the socket arrives afterwards; pending output still drains (bounded).
  void STDMETHODCALLTYPE Close(uint32_t socket) override;

  // ---- Observation, for tests and the host program ----
  uint16_t BoundPort(uint32_t listenHandle) const;    // 0 when unknown
  std::vector<uint32_t> AcceptedSockets() const;      // ids of the latest accepted sockets, in order
  std::vector<OptionCall> Options(uint32_t socket) const;
  std::vector<uint16_t> ListeningPorts() const;       // of every listener, in handle order
  size_t OpenConnections() const;                     // connections whose OS socket is open
  size_t OutstandingEvents() const;                   // fetched, not yet freed
  size_t WaitingEvents(uint32_t socket) const;        // queued for the socket, not yet fetched

 private:
  // Events wait per socket; GetEvent takes one from the socket at the front of `turn`, which
  // then goes to the back: a socket with much waiting cannot hold back another's events.
  struct Queue {
    NetNotifyTarget target{};
    std::map<uint32_t, std::deque<NetEvent*>> events;
    std::deque<uint32_t> turn;  // sockets with events, in the order they are served
    bool notified = false;
  };
  struct Listener {
    uintptr_t sock;
    uint32_t cookie;
    uint16_t port;
    uint32_t connections = 0;
    bool stopping = false;
  };
  struct Connection {
    uintptr_t sock;
    uint32_t listener;
    uint32_t cookie;
    uint32_t peerAddress = 0;  // IPv4, network order
    std::vector<uint8_t> out;  // unsent output from outOffset on
    size_t outOffset = 0;
    DWORD lastProgress = 0;    // when output last moved (or was first queued)
    DWORD acceptedAt = 0;
    uint32_t queuedBytes = 0;  // cost of this socket's events not yet freed (bytes + overhead)
    uint32_t maxQueued = 0;    // this socket's bounds: the settings' until SetOption changes them
    uint32_t maxPending = 0;
    uint32_t stallMs = 0;
    uint32_t chunk = 0;
    bool spoken = false;       // a byte has arrived
    bool takenOn = false;      // the consumer set an option on it: gives way to nobody
    bool heard = false;        // the consumer has fetched an event of it
    bool writeWatched = false; // in the write set of the I/O thread's current select
    bool closedByUs = false;   // Close was called: no more events
    bool peerGone = false;     // closed event queued; the OS socket is closed or to be closed
    bool doomed = false;       // cut: the I/O thread closes the OS socket on its next turn
    bool sendShut = false;
    DWORD closeStarted = 0;
  };
  struct Notices {
    uint32_t refused = 0;   // at the limit, the consumer had taken on every connection
    uint32_t replaced = 0;  // a silent connection gave way to a new one
    uint32_t displaced = 0; // one that spoke but was never taken on gave way to a new one
    uint32_t expired = 0;   // silent past the deadline
  };
  struct Outstanding {
    uint32_t socket;
    uint32_t charge;  // what the event added to its socket's queuedBytes
  };

  void IoLoop();
  void Wake();                                       // under lock_
  bool TakeWake();                                   // under lock_: true when a datagram must go
  void SendWake();                                   // the datagram, without lock_
  void Cut(uint32_t id, Connection& c);              // under lock_
  void Note(uint32_t Notices::*counter);            // under lock_: counts one turned away
  void FlushNotices(DWORD now);                      // under lock_: at most one a second
  bool MakeRoom(uint32_t listenerId, uint32_t newcomer);  // under lock_, I/O thread
  bool GiveWayGone(std::map<uint32_t, Connection>::iterator gone);  // under lock_, I/O thread
  bool StillSilent(uint32_t id, Connection& c);      // under lock_, I/O thread
  static bool Live(const Connection& c);
  void Push(uint32_t cookie, uint32_t kind, uint32_t socket, const uint8_t* data, uint32_t length);
  void AcceptFrom(uint32_t id, Listener& l);          // under lock_, I/O thread
  bool ReadFrom(uint32_t id, Connection& c);          // under lock_, I/O thread; false: erase
  void WriteTo(uint32_t id, Connection& c);           // under lock_, I/O thread
  void Serve(uint32_t id, const ::fd_set& rd, const ::fd_set& wr);  // under lock_, I/O thread
  void End(std::unique_lock<YieldingMutex>& g);      // I/O thread, at the end
  void CloseOsSocket(Connection& c);                  // under lock_, I/O thread
  uint32_t QueueFor(const NetNotifyTarget& target);   // under lock_
  void DropEvents(Connection& c, uint32_t socket);    // under lock_

  const WinsockNetworkSettings settings_;
  bool ready_ = false;
  bool wsaStarted_ = false;
  uintptr_t wakeSock_;  // a SOCKET; winsock2.h stays out of this header

  // Held by the I/O thread for its turns, which step aside between sockets for the consumer's
  // calls (see IoLoop).
  mutable YieldingMutex lock_;
  std::condition_variable_any turned_;  // the I/O thread finished a turn
  uint64_t turns_ = 0;
  bool stop_ = false;
  uint32_t nextId_ = 1;
  size_t openSockets_ = 0;  // connections whose OS socket is open (the select set's share)
  std::map<uint32_t, Queue> queues_;
  std::map<uint32_t, Listener> listeners_;
  std::map<uint32_t, Connection> connections_;
  std::map<NetEvent*, Outstanding> outstanding_;
  std::deque<uint32_t> accepted_;
  std::map<uint32_t, std::vector<OptionCall>> options_;
  std::deque<uint32_t> optionSockets_;  // the sockets in options_, oldest first
  std::vector<uint8_t> scratch_;
  bool wakePending_ = false;  // a wake datagram is on its way: further wakes are not needed
  Notices notices_;
  DWORD lastNotice_ = 0;
  bool noticed_ = false;      // lastNotice_ is set
  std::vector<std::string> noticesOut_;  // written by the I/O thread outside lock_
  std::thread io_;
};

}  // namespace testhost
