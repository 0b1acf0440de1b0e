// select() over more sockets than Winsock's default 64; fd_set is a counted array on Windows,
// so the size is this translation unit's own choice.
#define FD_SETSIZE 1024
#include <winsock2.h>
#include <ws2tcpip.h>

#include "testhost/WinsockNetwork.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testhost {

namespace {

constexpr DWORD kStopListenWaitMs = 5000;
constexpr int kAcceptsPerTurn = 32;
constexpr int kReadsPerTurn = 16;
constexpr size_t kStrangersBetweenTakenOn = 16;  // see the turn order in IoLoop
// What one queued event costs beyond its bytes (header and allocator overhead): a peer that
// trickles single bytes must reach the receive bound too, not queue millions of tiny events.
constexpr uint32_t kEventOverhead = 64;
constexpr uint32_t kReadBytes = 256u << 10;  // the most one read takes from the system
constexpr uint32_t kMaxChunk = 1u << 20;  // the largest receive size an option may ask for
constexpr DWORD kNoticeIntervalMs = 1000;

uint32_t Charge(const NetEvent* e) { return e->length + kEventOverhead; }

void SetNonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

NetEvent* MakeEvent(uint32_t kind, uint32_t socket, const uint8_t* data, uint32_t length) {
  auto* raw = static_cast<uint8_t*>(std::malloc(sizeof(NetEvent) + (length ? length : 1)));
  if (!raw) return nullptr;
  auto* e = reinterpret_cast<NetEvent*>(raw);
  e->kind = kind;
  e->socket = socket;
  e->length = length;
  e->data = length ? raw + sizeof(NetEvent) : nullptr;
  if (length) std::memcpy(raw + sizeof(NetEvent), data, length);
  return e;
}

}  // namespace

WinsockNetwork::WinsockNetwork(const WinsockNetworkSettings& settings)
    : settings_(settings), wakeSock_(INVALID_SOCKET) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
  wsaStarted_ = true;

  // The I/O thread sleeps in select(); a datagram to this self-connected socket wakes it.
  SOCKET w = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (w == INVALID_SOCKET) return;
  wakeSock_ = w;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof(a);
  if (bind(w, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(w, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      connect(w, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
    return;
  SetNonBlocking(w);

  scratch_.resize(std::max(std::min(std::max<uint32_t>(settings_.receiveChunk, 1), kMaxChunk), kReadBytes));
  try {
    io_ = std::thread(&WinsockNetwork::IoLoop, this);
  } catch (...) {
    return;
  }
  ready_ = true;
}

WinsockNetwork::~WinsockNetwork() {
  if (io_.joinable()) {
    {
      std::lock_guard<YieldingMutex> g(lock_);
      stop_ = true;
      Wake();
    }
    io_.join();
  }
  // What the end's bound left open (or all, when the I/O thread never ran) is closed now.
  for (auto& kv : listeners_) closesocket(static_cast<SOCKET>(kv.second.sock));
  for (auto& kv : connections_)
    if (kv.second.sock != INVALID_SOCKET) closesocket(static_cast<SOCKET>(kv.second.sock));
  for (auto& kv : queues_)
    for (auto& perSocket : kv.second.events)
      for (NetEvent* e : perSocket.second) std::free(e);
  // Events a consumer never freed are its fault; they are freed here so nothing stays behind.
  for (auto& kv : outstanding_) std::free(kv.first);
  if (wakeSock_ != INVALID_SOCKET) closesocket(static_cast<SOCKET>(wakeSock_));
  if (wsaStarted_) WSACleanup();
}


// Under lock_. One datagram per select of the I/O thread: a burst of calls costs one system
// call, not one each.
bool WinsockNetwork::TakeWake() {
  if (wakeSock_ == INVALID_SOCKET || wakePending_) return false;
  wakePending_ = true;
  return true;
}

void WinsockNetwork::SendWake() { send(static_cast<SOCKET>(wakeSock_), "w", 1, 0); }

void WinsockNetwork::Wake() {
  if (TakeWake()) SendWake();
}

uint32_t WinsockNetwork::QueueFor(const NetNotifyTarget& target) {
  for (auto& kv : queues_) {
    const NetNotifyTarget& t = kv.second.target;
    if (t.kind == target.kind && t.threadId == target.threadId && t.message == target.message)
      return kv.first;
  }
  uint32_t cookie = nextId_++;
  queues_[cookie].target = target;
  return cookie;
}

void WinsockNetwork::Push(uint32_t cookie, uint32_t kind, uint32_t socket, const uint8_t* data,
                          uint32_t length) {
  auto q = queues_.find(cookie);
  if (q == queues_.end()) return;
  NetEvent* e = MakeEvent(kind, socket, data, length);
  if (!e) return;
  std::deque<NetEvent*>& waiting = q->second.events[socket];
  if (waiting.empty()) q->second.turn.push_back(socket);
  waiting.push_back(e);
  auto c = connections_.find(socket);
  if (c != connections_.end()) c->second.queuedBytes += Charge(e);
  // One post per batch: the consumer drains until GetEvent gives null, which re-arms it. A
  // failed post (the thread has no queue yet) is retried with the next event.
  if (!q->second.notified &&
      PostThreadMessageW(q->second.target.threadId, q->second.target.message, 0,
                         static_cast<LPARAM>(cookie)))
    q->second.notified = true;
}

uint32_t STDMETHODCALLTYPE WinsockNetwork::Listen(uint32_t, uint32_t port, const NetNotifyTarget* target) {
  if (!ready_ || !target || target->kind != NET_NOTIFY_THREAD_MESSAGE || port > 65535) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = inet_addr(settings_.bindAddress.c_str());
  if (a.sin_addr.s_addr == INADDR_NONE) return 0;

  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return 0;
  // A port that another listener holds must fail here, so callers can fall back to another.
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof(on));
  int len = sizeof(a);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(s, SOMAXCONN) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    closesocket(s);
    return 0;
  }
  SetNonBlocking(s);

  std::lock_guard<YieldingMutex> g(lock_);
  // The wake socket, every listener and every open connection share one select() set; one
  // past its room would fall out of it unseen.
  if (2 + listeners_.size() + openSockets_ > FD_SETSIZE) {
    closesocket(s);
    if (settings_.notice) {
      try {  // handed over by the I/O thread, as every notice is
        noticesOut_.push_back("network: listener on port " + std::to_string(ntohs(a.sin_port)) +
                              " refused: the select set of " + std::to_string(FD_SETSIZE) +
                              " sockets is full");
        Wake();
      } catch (...) {
      }
    }
    return 0;
  }
  uint32_t id = nextId_++;
  Listener& l = listeners_[id];
  l.sock = s;
  l.cookie = QueueFor(*target);
  l.port = ntohs(a.sin_port);
  Wake();
  return id;
}

void STDMETHODCALLTYPE WinsockNetwork::StopListen(uint32_t handle) {
  std::unique_lock<YieldingMutex> g(lock_);
  auto it = listeners_.find(handle);
  if (it == listeners_.end()) return;
  it->second.stopping = true;
  Wake();
  // The I/O thread closes it on its next turn; the port is free once this returns.
  turned_.wait_for(g, std::chrono::milliseconds(kStopListenWaitMs),
                   [&] { return listeners_.find(handle) == listeners_.end(); });
}

int32_t STDMETHODCALLTYPE WinsockNetwork::Send(uint32_t socket, const void* data, uint32_t length) {
  std::unique_lock<YieldingMutex> g(lock_);
  auto it = connections_.find(socket);
  if (it == connections_.end()) return -1;
  Connection& c = it->second;
  if (c.closedByUs || c.doomed || c.sock == INVALID_SOCKET || (length && !data)) return -1;
  if (length == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t pending = c.out.size() - c.outOffset;
  if (pending + length > c.maxPending) {
    Cut(socket, c);  // the peer does not read: no unbounded buffering for it
    return -1;
  }
  // Output is written by the I/O thread. A system call per Send, made under the lock the I/O
  // thread needs as well, let a consumer answering a flood of tiny requests one by one shut
  // the I/O thread out, and every other socket with it; a copy per Send does not. The I/O
  // thread is woken only when it does not watch the socket for writing already, and the
  // datagram goes out after the lock is let go.
  if (pending == 0) {
    c.out.clear();
    c.outOffset = 0;
    c.lastProgress = GetTickCount();
  } else if (c.outOffset > c.out.size() / 2) {
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<ptrdiff_t>(c.outOffset));
    c.outOffset = 0;
  }
  try {
    c.out.insert(c.out.end(), p, p + length);
  } catch (...) {
    Cut(socket, c);
    return -1;
  }
  const bool wake = !c.writeWatched && TakeWake();
  g.unlock();
  if (wake) SendWake();
  return static_cast<int32_t>(length);
}

NetEvent* STDMETHODCALLTYPE WinsockNetwork::GetEvent(uint32_t cookie, uint32_t) {
  std::lock_guard<YieldingMutex> g(lock_);
  auto it = queues_.find(cookie);
  if (it == queues_.end()) return nullptr;
  Queue& q = it->second;
  if (q.turn.empty()) {
    q.notified = false;
    return nullptr;
  }
  const uint32_t socket = q.turn.front();
  q.turn.pop_front();
  // An emptied queue stays until its socket closes (DropEvents): one made anew per event
  // would cost allocations on every event of a consumer that keeps up.
  std::deque<NetEvent*>& waiting = q.events[socket];
  NetEvent* e = waiting.front();
  waiting.pop_front();
  auto c = connections_.find(socket);
  if (c != connections_.end()) c->second.heard = true;
  if (!waiting.empty()) q.turn.push_back(socket);
  outstanding_[e] = Outstanding{e->socket, Charge(e)};
  return e;
}

void STDMETHODCALLTYPE WinsockNetwork::FreeEvent(uint32_t, NetEvent* event) {
  std::lock_guard<YieldingMutex> g(lock_);
  auto it = outstanding_.find(event);
  if (it == outstanding_.end()) return;  // not ours, or freed already: never freed twice
  auto c = connections_.find(it->second.socket);
  if (c != connections_.end()) {
    bool paused = c->second.queuedBytes >= c->second.maxQueued;
    c->second.queuedBytes -= std::min(c->second.queuedBytes, it->second.charge);
    if (paused && c->second.queuedBytes < c->second.maxQueued) Wake();
  }
  outstanding_.erase(it);
  std::free(event);
}

void STDMETHODCALLTYPE WinsockNetwork::SetOption(uint32_t socket, uint32_t option, void* value,
                                                 uint32_t* valueLength) {
  std::lock_guard<YieldingMutex> g(lock_);
  OptionCall call{socket, option, 0, valueLength ? *valueLength : 0};
  if (value && call.length >= 4) std::memcpy(&call.value, value, 4);
  auto recorded = options_.find(socket);
  if (recorded == options_.end()) {
    // Observation must not grow with every connection a peer makes.
    while (!optionSockets_.empty() && optionSockets_.size() >= settings_.keptSockets) {
      options_.erase(optionSockets_.front());
      optionSockets_.pop_front();
    }
    optionSockets_.push_back(socket);
    recorded = options_.emplace(socket, std::vector<OptionCall>()).first;
  }
  recorded->second.push_back(call);
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  if (!c.takenOn) c.maxQueued = std::max(c.maxQueued, settings_.maxQueuedTakenOnBytes);
  c.takenOn = true;
  if (call.value == 0) return;
  switch (option) {
    case NET_OPTION_2001:
      c.maxPending = call.value;
      break;
    case NET_OPTION_2008:
      c.chunk = std::min(call.value, kMaxChunk);
      try {
        if (scratch_.size() < c.chunk) scratch_.resize(c.chunk);
      } catch (...) {
        c.chunk = static_cast<uint32_t>(scratch_.size());
      }
      break;
    case NET_OPTION_2002:
      c.stallMs = call.value;
      break;
    default:
      break;
  }
}

void STDMETHODCALLTYPE WinsockNetwork::Close(uint32_t socket) {
  std::lock_guard<YieldingMutex> g(lock_);
  auto it = connections_.find(socket);
  if (it == connections_.end() || it->second.closedByUs) return;
  Connection& c = it->second;
  c.closedByUs = true;
  c.closeStarted = GetTickCount();
  DropEvents(c, socket);
  if (c.sock == INVALID_SOCKET)
    connections_.erase(it);
  else
    Wake();  // the I/O thread drains pending output, then closes
}

void WinsockNetwork::DropEvents(Connection& c, uint32_t socket) {
  auto q = queues_.find(c.cookie);
  if (q == queues_.end()) return;
  auto waiting = q->second.events.find(socket);
  if (waiting == q->second.events.end()) return;
  for (NetEvent* e : waiting->second) {
    c.queuedBytes -= std::min(c.queuedBytes, Charge(e));
    std::free(e);
  }
  q->second.events.erase(waiting);
  auto& turn = q->second.turn;
  turn.erase(std::remove(turn.begin(), turn.end(), socket), turn.end());
}

void WinsockNetwork::Note(uint32_t Notices::*counter) {
  ++(notices_.*counter);
  FlushNotices(GetTickCount());
}

void WinsockNetwork::FlushNotices(DWORD now) {
  if (!notices_.refused && !notices_.replaced && !notices_.displaced && !notices_.expired) return;
  if (noticed_ && now - lastNotice_ < kNoticeIntervalMs) return;
  if (settings_.notice) {
    try {
      // Only the counts that are not 0, so that a line names what really happened.
      std::string text = "network: connections turned away since the last notice:";
      const char* sep = " ";
      auto add = [&](uint32_t n, const std::string& what) {
        if (!n) return;
        text += sep + std::to_string(n) + " " + what;
        sep = ", ";
      };
      add(notices_.refused, "at the limit (" + std::to_string(settings_.maxConnectionsPerListener) +
                                " connections a listener)");
      add(notices_.replaced, "silent ones replaced by newer ones");
      add(notices_.displaced, "never taken on replaced by newer ones");
      add(notices_.expired, "silent for " + std::to_string(settings_.silentDeadlineMs) + " ms");
      noticesOut_.push_back(std::move(text));
    } catch (...) {
    }
  }
  notices_ = Notices();
  lastNotice_ = now;
  noticed_ = true;
}

void WinsockNetwork::Cut(uint32_t id, Connection& c) {
  c.doomed = true;
  c.out.clear();
  c.outOffset = 0;
  if (!c.peerGone && !c.closedByUs) Push(c.cookie, NET_EVENT_CLOSED, id, nullptr, 0);
  c.peerGone = true;
  Wake();
}

void WinsockNetwork::CloseOsSocket(Connection& c) {
  if (c.sock == INVALID_SOCKET) return;
  closesocket(static_cast<SOCKET>(c.sock));
  c.sock = INVALID_SOCKET;
  --openSockets_;
  auto l = listeners_.find(c.listener);
  if (l != listeners_.end() && l->second.connections) --l->second.connections;
}

void WinsockNetwork::AcceptFrom(uint32_t id, Listener& l) {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    sockaddr_in from{};
    int fromLength = sizeof(from);
    SOCKET s = accept(static_cast<SOCKET>(l.sock), reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (s == INVALID_SOCKET) return;
    lock_.YieldToWaiting();
    // The wake socket, every listener and every open connection share one select() set;
    // connections cut but not yet closed by the consumer hold no place in it.
    auto full = [&] {
      return l.connections >= settings_.maxConnectionsPerListener ||
             openSockets_ >= settings_.maxOpenConnections ||
             1 + listeners_.size() + openSockets_ >= FD_SETSIZE;
    };
    if (full() && (!MakeRoom(id, from.sin_addr.s_addr) || full())) {
      closesocket(s);
      Note(&Notices::refused);
      continue;
    }
    SetNonBlocking(s);
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
    uint32_t cid = nextId_++;
    Connection& c = connections_[cid];
    c.sock = s;
    ++openSockets_;
    c.listener = id;
    c.cookie = l.cookie;
    c.peerAddress = from.sin_addr.s_addr;
    c.acceptedAt = GetTickCount();
    c.maxQueued = std::max<uint32_t>(settings_.maxQueuedReceiveBytes, 1);
    c.maxPending = settings_.maxPendingSendBytes;
    c.stallMs = settings_.stallTimeoutMs;
    c.chunk = std::min(std::max<uint32_t>(settings_.receiveChunk, 1), kMaxChunk);
    ++l.connections;
    accepted_.push_back(cid);
    if (accepted_.size() > settings_.keptSockets) accepted_.pop_front();
  }
}

bool WinsockNetwork::ReadFrom(uint32_t id, Connection& c) {
  // Several reads per turn while data keeps coming: a turn (select) costs far more than a read.
  for (int reads = 0; reads < kReadsPerTurn; ++reads) {
    if (!c.closedByUs && c.queuedBytes >= c.maxQueued) return true;
    // One read takes what fits in whole events of the socket's receive size (each charged its
    // overhead) and is handed over in such events: a read costs far more than an event, so
    // a small receive size must not mean small reads.
    const size_t chunk = std::max<uint32_t>(std::min<size_t>(c.chunk, scratch_.size()), 1);
    size_t want = scratch_.size();
    if (!c.closedByUs) {
      const uint32_t room = c.maxQueued - c.queuedBytes;
      size_t fit = room / (chunk + kEventOverhead) * chunk;
      if (fit == 0) fit = std::min<size_t>(chunk, room > kEventOverhead ? room - kEventOverhead : 1);
      want = std::min(want, fit);
    }
    int n = recv(static_cast<SOCKET>(c.sock), reinterpret_cast<char*>(scratch_.data()),
                 static_cast<int>(want), 0);
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return true;
    if (c.closedByUs) {
      // Closing: input is read only so that the close stays orderly. The peer's end does not
      // finish it while output waits: what Send accepted goes out first (the turn writes it,
      // then closes). An error does finish it: nothing more can be handed over.
      if (n > 0) continue;
      if (n == 0) {
        c.peerGone = true;
        return true;
      }
      CloseOsSocket(c);
      connections_.erase(id);
      return false;
    }
    if (n > 0) {
      c.spoken = true;
      for (size_t at = 0; at < static_cast<size_t>(n); at += chunk)
        Push(c.cookie, NET_EVENT_DATA, id, scratch_.data() + at,
             static_cast<uint32_t>(std::min(chunk, static_cast<size_t>(n) - at)));
      if (static_cast<size_t>(n) < want) return true;  // drained for now
      continue;
    }
    if (n == 0) {
      // Orderly end: no more input, but output may still go out until the consumer closes.
      c.peerGone = true;
      Push(c.cookie, NET_EVENT_CLOSED, id, nullptr, 0);
      return true;
    }
    Cut(id, c);  // reset or another error
    return true;
  }
  return true;
}

void WinsockNetwork::WriteTo(uint32_t id, Connection& c) {
  while (c.outOffset < c.out.size()) {
    size_t chunk = std::min<size_t>(c.out.size() - c.outOffset, 65536);
    int n = send(static_cast<SOCKET>(c.sock), reinterpret_cast<const char*>(c.out.data() + c.outOffset),
                 static_cast<int>(chunk), 0);
    if (n > 0) {
      c.outOffset += static_cast<size_t>(n);
      c.lastProgress = GetTickCount();
      continue;
    }
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return;
    Cut(id, c);
    return;
  }
  c.out.clear();
  c.outOffset = 0;
}

void WinsockNetwork::IoLoop() {
  std::unique_lock<YieldingMutex> g(lock_);
  fd_set rd, wr, takenRd, takenWr;  // takenRd/Wr: what the taken-on ones were watched for
  while (!stop_) {
    // Closes asked for since the last turn happen here, on the thread that selects.
    for (auto it = listeners_.begin(); it != listeners_.end();) {
      if (it->second.stopping) {
        closesocket(static_cast<SOCKET>(it->second.sock));
        it = listeners_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = connections_.begin(); it != connections_.end();) {
      Connection& c = it->second;
      if (c.doomed) CloseOsSocket(c);
      if (c.closedByUs && c.sock == INVALID_SOCKET)
        it = connections_.erase(it);
      else
        ++it;
    }

    FD_ZERO(&rd);
    FD_ZERO(&wr);
    FD_ZERO(&takenRd);
    FD_ZERO(&takenWr);
    FD_SET(static_cast<SOCKET>(wakeSock_), &rd);
    long waitMs = 500;
    for (auto& kv : listeners_) FD_SET(static_cast<SOCKET>(kv.second.sock), &rd);
    // Taken-on connections first, then strangers' (see below).
    std::vector<uint32_t> ids;
    size_t takenOn = 0;
    for (auto& kv : connections_) {
      Connection& c = kv.second;
      if (c.sock == INVALID_SOCKET) continue;
      if (c.takenOn)
        ids.insert(ids.begin() + static_cast<ptrdiff_t>(takenOn++), kv.first);
      else
        ids.push_back(kv.first);
      bool pending = c.outOffset < c.out.size();
      if (!c.peerGone && (c.closedByUs || c.queuedBytes < c.maxQueued)) {
        FD_SET(static_cast<SOCKET>(c.sock), &rd);
        if (c.takenOn) FD_SET(static_cast<SOCKET>(c.sock), &takenRd);
      }
      if (pending) {
        FD_SET(static_cast<SOCKET>(c.sock), &wr);
        if (c.takenOn) FD_SET(static_cast<SOCKET>(c.sock), &takenWr);
      }
      c.writeWatched = pending;
      if (pending || c.closedByUs) waitMs = 50;  // deadlines to watch
    }
    ++turns_;
    turned_.notify_all();

    FlushNotices(GetTickCount());
    std::vector<std::string> notices;
    notices.swap(noticesOut_);
    timeval tv{0, waitMs * 1000};
    wakePending_ = false;  // what changes from here on needs a wake of this select
    g.unlock();
    for (const std::string& n : notices) settings_.notice(n);
    int ready = select(0, &rd, &wr, nullptr, &tv);
    g.lock();
    if (stop_) {
      End(g);
      break;
    }
    if (ready < 0) {
      Sleep(10);  // a socket vanished between turns; the next turn rebuilds the sets
      continue;
    }
    if (FD_ISSET(static_cast<SOCKET>(wakeSock_), &rd)) {
      char drain[64];
      while (recv(static_cast<SOCKET>(wakeSock_), drain, sizeof(drain), 0) > 0) {
      }
    }
    // The turn order: the connections the consumer took on, then new peers, then strangers'
    // connections, with the taken-on ones served again after the new peers and after every
    // few strangers (their reads and writes simply find nothing when nothing came); and
    // between sockets the I/O thread steps aside for the consumer's waiting calls
    // (YieldingMutex). A crowd of strangers, however fast it churns, then costs its own system
    // calls and turns: a taken-on stream waits for a few strangers' sockets, not for a whole
    // turn of them, and strangers are still served every turn.
    auto serveTakenOn = [&](const fd_set& r, const fd_set& w) {
      for (size_t i = 0; i < takenOn; ++i) {
        lock_.YieldToWaiting();
        Serve(ids[i], r, w);
      }
    };
    serveTakenOn(rd, wr);
    for (auto& kv : listeners_)
      if (!kv.second.stopping && FD_ISSET(static_cast<SOCKET>(kv.second.sock), &rd))
        AcceptFrom(kv.first, kv.second);
    for (size_t i = takenOn; i < ids.size(); ++i) {
      if ((i - takenOn) % kStrangersBetweenTakenOn == 0) serveTakenOn(takenRd, takenWr);
      lock_.YieldToWaiting();
      Serve(ids[i], rd, wr);
    }
  }
}

void WinsockNetwork::Serve(uint32_t id, const fd_set& rd, const fd_set& wr) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  if (c.sock == INVALID_SOCKET || c.doomed) return;
  SOCKET s = static_cast<SOCKET>(c.sock);
  // Not past the peer's end: a taken-on connection is served again within the turn, and a
  // second read of the end would report it twice.
  if (FD_ISSET(s, &rd) && !c.peerGone && !ReadFrom(id, c)) return;
  if (c.doomed) return;
  if (FD_ISSET(s, &wr)) WriteTo(id, c);
  if (c.doomed) return;
  // Read after the writes: a time they stamp must not lie ahead of it.
  const DWORD now = GetTickCount();
  if (now - c.acceptedAt >= settings_.silentDeadlineMs && StillSilent(id, c)) {
    CloseOsSocket(c);  // the consumer never heard of it: no event
    connections_.erase(it);
    Note(&Notices::expired);
    return;
  }
  bool pending = c.outOffset < c.out.size();
  if (pending && now - c.lastProgress > c.stallMs) {
    Cut(id, c);
    return;
  }
  if (c.closedByUs) {
    if (!pending && !c.sendShut) {
      shutdown(s, SD_SEND);
      c.sendShut = true;
    }
    if ((c.sendShut && c.peerGone) || now - c.closeStarted > settings_.closeLingerMs) {
      CloseOsSocket(c);
      connections_.erase(it);
    }
  }
}

uint16_t WinsockNetwork::BoundPort(uint32_t listenHandle) const {
  std::lock_guard<YieldingMutex> g(lock_);
  auto it = listeners_.find(listenHandle);
  return it == listeners_.end() ? 0 : it->second.port;
}

std::vector<uint32_t> WinsockNetwork::AcceptedSockets() const {
  std::lock_guard<YieldingMutex> g(lock_);
  return std::vector<uint32_t>(accepted_.begin(), accepted_.end());
}

std::vector<WinsockNetwork::OptionCall> WinsockNetwork::Options(uint32_t socket) const {
  std::lock_guard<YieldingMutex> g(lock_);
  auto it = options_.find(socket);
  return it == options_.end() ? std::vector<OptionCall>{} : it->second;
}

std::vector<uint16_t> WinsockNetwork::ListeningPorts() const {
  std::lock_guard<YieldingMutex> g(lock_);
  std::vector<uint16_t> ports;
  for (const auto& kv : listeners_)
    if (!kv.second.stopping) ports.push_back(kv.second.port);
  return ports;
}

size_t WinsockNetwork::OpenConnections() const {
  std::lock_guard<YieldingMutex> g(lock_);
  return openSockets_;
}

size_t WinsockNetwork::OutstandingEvents() const {
  std::lock_guard<YieldingMutex> g(lock_);
  return outstanding_.size();
}

size_t WinsockNetwork::WaitingEvents(uint32_t socket) const {
  std::lock_guard<YieldingMutex> g(lock_);
  auto c = connections_.find(socket);
  if (c == connections_.end()) return 0;
  auto q = queues_.find(c->second.cookie);
  if (q == queues_.end()) return 0;
  auto e = q->second.events.find(socket);
  return e == q->second.events.end() ? 0 : e->second.size();
}

}  // namespace testhost
