// The Winsock network service against real loopback peers: plain blocking Winsock clients on
// 127.0.0.1, and a consumer thread that drains events the way the plug-in's network thread does.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "testhost/WinsockNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kNotifyMessage = WM_USER + 100;
constexpr DWORD kWaitMs = 10000;

struct Seen {
  uint32_t kind;
  uint32_t socket;
  std::string bytes;
  LPARAM cookie;
};

// Drains the queue named by each notification's cookie. `onEvent` runs on the consumer thread
// for every event before it is freed; when `hold` is set, events are kept instead of freed
// (a consumer that falls behind) until Release().
class Consumer {
 public:
  explicit Consumer(INetwork* net, std::function<void(const NetEvent&)> onEvent = nullptr)
      : net_(net), onEvent_(std::move(onEvent)), ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this] { Run(); });
    WaitForSingleObject(ready_, kWaitMs);
  }
  ~Consumer() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
    CloseHandle(ready_);
  }
  NetNotifyTarget Target() const { return {NET_NOTIFY_THREAD_MESSAGE, threadId_, kNotifyMessage}; }
  void Hold(bool on) { hold_ = on; }
  void ReleaseHeld() { PostThreadMessageW(threadId_, WM_USER + 1, 0, 0); }

  std::vector<Seen> Events() {
    std::lock_guard<std::mutex> g(m_);
    return seen_;
  }
  size_t HeldBytes() {
    std::lock_guard<std::mutex> g(m_);
    return heldBytes_;
  }
  std::string DataOf(uint32_t socket) {
    std::lock_guard<std::mutex> g(m_);
    std::string all;
    for (const auto& s : seen_)
      if (s.socket == socket && s.kind == NET_EVENT_DATA) all += s.bytes;
    return all;
  }
  bool WaitFor(const std::function<bool(const std::vector<Seen>&)>& done, DWORD ms = kWaitMs) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return done(seen_); });
  }
  bool WaitClosed(uint32_t socket, DWORD ms = kWaitMs) {
    return WaitFor([&](const std::vector<Seen>& v) {
      return std::any_of(v.begin(), v.end(),
                         [&](const Seen& s) { return s.socket == socket && s.kind == NET_EVENT_CLOSED; });
    }, ms);
  }
  bool WaitBytes(uint32_t socket, size_t n, DWORD ms = kWaitMs) {
    return WaitFor([&](const std::vector<Seen>& v) {
      size_t total = 0;
      for (const auto& s : v)
        if (s.socket == socket && s.kind == NET_EVENT_DATA) total += s.bytes.size();
      return total >= n;
    }, ms);
  }

 private:
  void Run() {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    threadId_ = GetCurrentThreadId();
    SetEvent(ready_);
    std::vector<std::pair<uint32_t, NetEvent*>> held;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_USER + 1) {
        hold_ = false;
        for (auto& h : held) net_->FreeEvent(h.first, h.second);
        held.clear();
        std::lock_guard<std::mutex> g(m_);
        heldBytes_ = 0;
        continue;
      }
      if (msg.message != kNotifyMessage) continue;
      uint32_t cookie = static_cast<uint32_t>(msg.lParam);
      while (NetEvent* e = net_->GetEvent(cookie, 0)) {
        if (onEvent_) onEvent_(*e);
        {
          std::lock_guard<std::mutex> g(m_);
          seen_.push_back({e->kind, e->socket,
                           std::string(reinterpret_cast<const char*>(e->data), e->length), msg.lParam});
          if (hold_) heldBytes_ += e->length;
        }
        cv_.notify_all();
        if (hold_)
          held.emplace_back(cookie, e);
        else
          net_->FreeEvent(cookie, e);
      }
    }
    for (auto& h : held) net_->FreeEvent(h.first, h.second);
  }

  INetwork* net_;
  std::function<void(const NetEvent&)> onEvent_;
  HANDLE ready_;
  DWORD threadId_ = 0;
  std::atomic<bool> hold_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
  size_t heldBytes_ = 0;
  std::thread thread_;
};

// A blocking loopback peer with receive and send time-outs, so no test can hang on it.
class Peer {
 public:
  // Connects to 127.0.0.1:port, from the loopback address `from` when given (then port 0
  // only binds it: see Bound and ConnectTo).
  explicit Peer(uint16_t port, DWORD timeoutMs = kWaitMs, const char* from = nullptr) {
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));
    setsockopt(s_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));
    if (from) {
      sockaddr_in l{};
      l.sin_family = AF_INET;
      l.sin_addr.s_addr = inet_addr(from);
      bound_ = bind(s_, reinterpret_cast<sockaddr*>(&l), sizeof(l)) == 0;
    }
    if (port) ConnectTo(port);
  }
  ~Peer() { CloseNow(); }
  bool Bound() const { return bound_; }
  void ConnectTo(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(s_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  }
  bool Connected() const { return connected_; }
  bool SendAll(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      int n = send(s_, bytes.data() + off, static_cast<int>(bytes.size() - off), 0);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until n bytes or the peer's end / an error / the time-out.
  std::string Read(size_t n) {
    std::string got;
    char buf[65536];
    while (got.size() < n) {
      int r = recv(s_, buf, static_cast<int>(std::min(sizeof(buf), n - got.size())), 0);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  // True when the connection ends (orderly or reset) before the time-out; data is skipped.
  bool ReadsEnd() {
    char buf[4096];
    for (;;) {
      int r = recv(s_, buf, sizeof(buf), 0);
      if (r == 0) return true;
      if (r < 0) return WSAGetLastError() != WSAETIMEDOUT;
    }
  }
  void ShutdownSend() { shutdown(s_, SD_SEND); }
  void Reset() {
    linger l{1, 0};  // a zero linger makes closesocket send a reset
    setsockopt(s_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof(l));
    CloseNow();
  }
  void CloseNow() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
  bool bound_ = false;
  bool connected_ = false;
};

class WinsockEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  void TearDown() override { WSACleanup(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new WinsockEnv);

std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 24);
  }
  return s;
}

// The latest accepted socket, once the I/O thread has accepted `count` in all.
uint32_t AcceptedNo(testhost::WinsockNetwork& net, size_t count) {
  for (int i = 0; i < 1000; ++i) {
    auto v = net.AcceptedSockets();
    if (v.size() >= count) return v[count - 1];
    Sleep(10);
  }
  return 0;
}

TEST(WinsockNetwork, CarriesBytesBothWaysAndReportsThePeersClose) {
  testhost::WinsockNetwork net;
  ASSERT_TRUE(net.IsReady());
  Consumer consumer(&net, [&](const NetEvent& e) {
    if (e.kind == NET_EVENT_DATA) net.Send(e.socket, e.data, e.length);  // echo
  });
  NetNotifyTarget target = consumer.Target();
  uint32_t listener = net.Listen(0, 0, &target);
  ASSERT_NE(0u, listener);
  uint16_t port = net.BoundPort(listener);
  ASSERT_NE(0, port);

  const std::string payload = Pattern(300000, 7);
  Peer a(port);
  uint32_t aId = AcceptedNo(net, 1);
  Peer b(port);
  uint32_t bId = AcceptedNo(net, 2);
  ASSERT_TRUE(a.Connected() && b.Connected());
  ASSERT_TRUE(aId != 0 && bId != 0 && aId != bId && aId != listener);
  // Pieces of every size, down to single bytes, arrive whole and in order.
  size_t off = 0;
  for (size_t piece : {1u, 1u, 2u, 3u, 1000u, 65536u, 100000u}) {
    ASSERT_TRUE(a.SendAll(payload.substr(off, piece)));
    off += piece;
  }
  ASSERT_TRUE(a.SendAll(payload.substr(off)));
  ASSERT_TRUE(b.SendAll("hello"));
  EXPECT_EQ(payload, a.Read(payload.size()));
  EXPECT_EQ("hello", b.Read(5));
  auto ids = net.AcceptedSockets();

  a.CloseNow();
  ASSERT_TRUE(consumer.WaitClosed(aId));
  net.Close(aId);
  EXPECT_EQ(payload, consumer.DataOf(aId));
  auto events = consumer.Events();
  EXPECT_EQ(1, std::count_if(events.begin(), events.end(), [&](const Seen& s) {
              return s.socket == aId && s.kind == NET_EVENT_CLOSED;
            }));
  for (const auto& s : events) EXPECT_NE(0, s.cookie);
  EXPECT_EQ(-1, net.Send(aId, "x", 1));

  // A new connection never gets an id used before.
  Peer c(port);
  ASSERT_TRUE(c.Connected());
  uint32_t cId = AcceptedNo(net, 3);
  EXPECT_TRUE(std::find(ids.begin(), ids.end(), cId) == ids.end() && cId != listener);
}

TEST(WinsockNetwork, RecordsOptionsPerSocket) {
  testhost::WinsockNetwork net;
  uint32_t values[3] = {0x400000, 0x10000, 15000};
  uint32_t names[3] = {NET_OPTION_2001, NET_OPTION_2008, NET_OPTION_2002};
  for (int i = 0; i < 3; ++i) {
    uint32_t len = 4;
    net.SetOption(42, names[i], &values[i], &len);
  }
  net.SetOption(43, NET_OPTION_2001, nullptr, nullptr);
  auto o = net.Options(42);
  ASSERT_EQ(3u, o.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(names[i], o[i].option);
    EXPECT_EQ(values[i], o[i].value);
    EXPECT_EQ(4u, o[i].length);
  }
  ASSERT_EQ(1u, net.Options(43).size());
  EXPECT_EQ(0u, net.Options(43)[0].length);
}

TEST(WinsockNetwork, KeepsTheRecordsOfTheLatestSocketsOnly) {
  testhost::WinsockNetworkSettings settings;
  settings.keptSockets = 3;
  testhost::WinsockNetwork net(settings);
  for (uint32_t socket = 1; socket <= 5; ++socket) {
    uint32_t value = socket, length = 4;
    net.SetOption(socket, NET_OPTION_2002, &value, &length);
    net.SetOption(socket, NET_OPTION_2001, &value, &length);
  }
  for (uint32_t socket = 1; socket <= 5; ++socket) EXPECT_EQ(socket > 2 ? 2u : 0u, net.Options(socket).size());

  Consumer consumer(&net);
  NetNotifyTarget target = consumer.Target();
  uint16_t port = net.BoundPort(net.Listen(0, 0, &target));
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<uint32_t> latest;  // each peer's id, the moment it was accepted
  for (size_t i = 1; i <= 5; ++i) {
    peers.push_back(std::make_unique<Peer>(port));
    for (int wait = 0; wait < 500 && net.OpenConnections() < i; ++wait) Sleep(10);
    ASSERT_EQ(i, net.OpenConnections());
    latest.push_back(net.AcceptedSockets().back());
  }
  EXPECT_EQ(std::vector<uint32_t>(latest.end() - 3, latest.end()), net.AcceptedSockets());
}

TEST(WinsockNetwork, ATakenPortFailsAndStopListenFreesItAtOnce) {
  testhost::WinsockNetwork net;
  Consumer consumer(&net, [&](const NetEvent& e) {
    if (e.kind == NET_EVENT_DATA) net.Send(e.socket, e.data, e.length);
  });
  NetNotifyTarget target = consumer.Target();
  uint32_t first = net.Listen(0, 0, &target);
  ASSERT_NE(0u, first);
  uint16_t port = net.BoundPort(first);
  EXPECT_EQ(0u, net.Listen(0, port, &target)) << "the port is held";
  testhost::WinsockNetwork other;
  EXPECT_EQ(0u, other.Listen(0, port, &target)) << "also for another service object";
  EXPECT_EQ(0u, net.Listen(0, 0, nullptr));

  Peer kept(port);
  ASSERT_TRUE(kept.Connected());
  ASSERT_NE(0u, AcceptedNo(net, 1));
  net.StopListen(first);
  uint32_t again = net.Listen(0, port, &target);
  EXPECT_NE(0u, again) << "StopListen returned before the port was free";
  EXPECT_NE(first, again);
  // The connection accepted before StopListen still works.
  ASSERT_TRUE(kept.SendAll("still"));
  EXPECT_EQ("still", kept.Read(5));

  // Closed by this side first, the connection lingers in TIME_WAIT on the listening port;
  // listening there again must still work (a device restarted on the same port).
  uint32_t keptId = AcceptedNo(net, 1);
  net.Close(keptId);
  EXPECT_TRUE(kept.ReadsEnd());
  kept.CloseNow();
  net.StopListen(again);
  uint32_t third = net.Listen(0, port, &target);
  EXPECT_NE(0u, third) << "a closed connection kept the port";
}

TEST(WinsockNetwork, CloseDeliversPendingOutputThenEndsAndSilencesTheSocket) {
  testhost::WinsockNetwork net;
  Consumer consumer(&net);
  NetNotifyTarget target = consumer.Target();
  uint32_t listener = net.Listen(0, 0, &target);
  Peer peer(net.BoundPort(listener));
  ASSERT_TRUE(peer.Connected());
  uint32_t id = AcceptedNo(net, 1);
  ASSERT_NE(0u, id);

  // More than the kernel takes at once, so part of it is still queued when Close comes.
  const std::string disconnect("\x04\x00\x07\x00", 4);
  const std::string bulk = Pattern(3u << 20, 3);
  ASSERT_EQ(4, net.Send(id, disconnect.data(), 4));
  ASSERT_EQ(4, net.Send(id, disconnect.data(), 4));
  ASSERT_EQ(static_cast<int32_t>(bulk.size()), net.Send(id, bulk.data(), static_cast<uint32_t>(bulk.size())));
  net.Close(id);
  EXPECT_EQ(-1, net.Send(id, "x", 1));
  peer.SendAll("ignored after close");

  EXPECT_EQ(disconnect + disconnect + bulk, peer.Read(8 + bulk.size()));
  EXPECT_TRUE(peer.ReadsEnd());
  Sleep(200);
  for (const auto& s : consumer.Events()) EXPECT_NE(id, s.socket) << "event after Close";
  for (int i = 0; i < 200 && net.OpenConnections(); ++i) Sleep(10);
  EXPECT_EQ(0u, net.OpenConnections());
}

TEST(WinsockNetwork, APeerThatResetsIsReportedClosed) {
  testhost::WinsockNetwork net;
  Consumer consumer(&net);
  NetNotifyTarget target = consumer.Target();
  uint32_t listener = net.Listen(0, 0, &target);
  Peer peer(net.BoundPort(listener));
  ASSERT_TRUE(peer.SendAll("abc"));
  uint32_t id = AcceptedNo(net, 1);
  ASSERT_TRUE(consumer.WaitBytes(id, 3));
  peer.Reset();
  ASSERT_TRUE(consumer.WaitClosed(id));
  // Sends after the reset fail instead of queueing for nobody (the first may still reach
  // the kernel before the reset is seen).
  bool failed = false;
  for (int i = 0; i < 50 && !failed; ++i) {
    failed = net.Send(id, "x", 1) < 0;
    if (!failed) Sleep(20);
  }
  EXPECT_TRUE(failed);
  net.Close(id);
  for (int i = 0; i < 200 && net.OpenConnections(); ++i) Sleep(10);
  EXPECT_EQ(0u, net.OpenConnections());
}

TEST(WinsockNetwork, APeerThatStopsReadingIsCutWithoutBlockingSend) {
  struct Case {
    const char* name;
    uint32_t maxPending;
    uint32_t stallMs;
    size_t sendLimit;  // total bytes offered before giving up
    uint32_t option;   // set on the socket after the accept (0: none), replacing the setting
    uint32_t value;
  };
  // Past the output bound, and below it but without progress for the stall time: by the
  // settings, and by the device's options on settings that alone would keep the socket for a
  // minute and 64 MiB.
  const Case cases[] = {
      {"bound", 1u << 20, 60000, 64u << 20, 0, 0},
      {"stall", 64u << 20, 300, 8u << 20, 0, 0},
      {"output bound option", 64u << 20, 60000, 48u << 20, NET_OPTION_2001, 1u << 20},
      {"stall time option", 64u << 20, 60000, 8u << 20, NET_OPTION_2002, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testhost::WinsockNetworkSettings settings;
    settings.maxPendingSendBytes = c.maxPending;
    settings.stallTimeoutMs = c.stallMs;
    testhost::WinsockNetwork net(settings);
    Consumer consumer(&net);
    NetNotifyTarget target = consumer.Target();
    uint32_t listener = net.Listen(0, 0, &target);
    Peer peer(net.BoundPort(listener));  // never reads
    uint32_t id = AcceptedNo(net, 1);
    ASSERT_NE(0u, id);
    if (c.option) {
      uint32_t value = c.value, length = 4;
      net.SetOption(id, c.option, &value, &length);
    }
    const uint32_t bound = c.option == NET_OPTION_2001 ? c.value : c.maxPending;
    const std::string chunk = Pattern(65536, 1);
    bool refused = false;
    for (size_t sent = 0; sent < c.sendLimit && !refused; sent += chunk.size())
      refused = net.Send(id, chunk.data(), static_cast<uint32_t>(chunk.size())) < 0;
    if (bound < c.sendLimit) {
      EXPECT_TRUE(refused);
    }
    EXPECT_TRUE(consumer.WaitClosed(id)) << "the cut socket is reported closed";
    EXPECT_EQ(-1, net.Send(id, "x", 1));
    net.Close(id);
  }
}

TEST(WinsockNetwork, AFloodingPeerIsThrottledWhileTheConsumerLagsAndLosesNothing) {
  testhost::WinsockNetworkSettings settings;
  settings.maxQueuedReceiveBytes = 1u << 20;
  testhost::WinsockNetwork net(settings);
  Consumer consumer(&net);
  consumer.Hold(true);
  NetNotifyTarget target = consumer.Target();
  uint32_t listener = net.Listen(0, 0, &target);
  uint16_t port = net.BoundPort(listener);

  const std::string flood = Pattern(24u << 20, 11);
  std::atomic<bool> sentAll{false};
  std::thread sender([&] {
    Peer peer(port, 30000);
    sentAll = peer.SendAll(flood);
    peer.ReadsEnd();  // stay until the service lets go
  });
  uint32_t id = AcceptedNo(net, 1);
  ASSERT_NE(0u, id);
  // Without reading pauses, held bytes would grow towards the whole flood.
  for (int i = 0; i < 20; ++i) Sleep(50);
  size_t held = consumer.HeldBytes();
  EXPECT_GT(held, 0u);
  EXPECT_LE(held, settings.maxQueuedReceiveBytes + settings.receiveChunk);
  consumer.ReleaseHeld();
  ASSERT_TRUE(consumer.WaitBytes(id, flood.size(), 60000));
  EXPECT_TRUE(consumer.DataOf(id) == flood);
  net.Close(id);
  sender.join();
  EXPECT_TRUE(sentAll);
  EXPECT_EQ(0u, net.OutstandingEvents());
}

// The consumer's echo that also takes the peer on, as the device does with the sender it
// admits (it sets the socket's options): such a peer never gives way to a newcomer.
void EchoAndTakeOn(testhost::WinsockNetwork& net, const NetEvent& e) {
  if (e.kind != NET_EVENT_DATA) return;
  uint32_t stall = 15000, length = sizeof stall;
  net.SetOption(e.socket, NET_OPTION_2002, &stall, &length);
  net.Send(e.socket, e.data, e.length);
}

TEST(WinsockNetwork, AListenerAdmitsABoundedNumberOfPeers) {
  testhost::WinsockNetworkSettings settings;
  settings.maxConnectionsPerListener = 2;
  testhost::WinsockNetwork net(settings);
  Consumer consumer(&net, [&](const NetEvent& e) { EchoAndTakeOn(net, e); });
  NetNotifyTarget target = consumer.Target();
  uint16_t port = net.BoundPort(net.Listen(0, 0, &target));
  Peer a(port), b(port);
  ASSERT_NE(0u, AcceptedNo(net, 2));
  // Both are taken on, so neither gives way to the newcomer.
  ASSERT_TRUE(a.SendAll("a") && b.SendAll("b"));
  EXPECT_EQ("a", a.Read(1));
  EXPECT_EQ("b", b.Read(1));
  Peer extra(port);
  EXPECT_TRUE(extra.ReadsEnd()) << "the third peer is let go";
  ASSERT_TRUE(a.SendAll("a") && b.SendAll("b"));
  EXPECT_EQ("a", a.Read(1));
  EXPECT_EQ("b", b.Read(1));
  // A place freed by a close is available again.
  a.CloseNow();
  uint32_t aId = net.AcceptedSockets()[0];
  ASSERT_TRUE(consumer.WaitClosed(aId));
  net.Close(aId);
  for (int i = 0; i < 200 && net.OpenConnections() > 1; ++i) Sleep(10);
  Peer d(port);
  ASSERT_TRUE(d.SendAll("d"));
  EXPECT_EQ("d", d.Read(1));
}

TEST(WinsockNetwork, ListensOnTheConfiguredAddressOnly) {
  testhost::WinsockNetworkSettings bad;
  bad.bindAddress = "not an address";
  testhost::WinsockNetwork refused(bad);
  NetNotifyTarget target{NET_NOTIFY_THREAD_MESSAGE, GetCurrentThreadId(), kNotifyMessage};
  EXPECT_EQ(0u, refused.Listen(0, 0, &target));

  testhost::WinsockNetworkSettings other;
  other.bindAddress = "127.0.0.2";
  testhost::WinsockNetwork net(other);
  // The listener's port is then held on 127.0.0.1 without listening, so that no other program
  // listens there while the test connects to it; one another program has there already is
  // passed over.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const uint32_t h = net.Listen(0, 0, &target);
    if (h == 0) GTEST_SKIP() << "127.0.0.2 not bindable here";
    const uint16_t port = net.BoundPort(h);
    SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool held = bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    if (held) {
      Peer wrong(port, 2000);  // 127.0.0.1: nobody listens there
      EXPECT_FALSE(wrong.Connected());
    }
    closesocket(holder);
    net.StopListen(h);
    if (held) return;
  }
  FAIL() << "no port of 127.0.0.2 was free on 127.0.0.1 too";
}

// Peers connect, send a byte and close or reset, faster than the consumer takes their events;
// the consumer closes every socket whose peer went, as the device does. At the listener's limit
// a gone connection the consumer never heard of (fetched no event of) goes with its events, so
// no close is owed for it. What is owed: every socket the consumer heard of gets exactly one
// close event, its last; only sockets past the limit's places go unheard; in the end nothing
// stays open, waiting or outstanding. A consumer that stalls through the storm, as one on a
// busy machine does, surely reaches the limit.
TEST(WinsockNetwork, AConnectAndCloseStormLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool stall;
    uint32_t limit;
  };
  const Case cases[] = {
      {"the consumer keeps up", false,
       testhost::WinsockNetworkSettings().maxConnectionsPerListener},
      {"the consumer stalls through the storm", true, 8},
  };
  const int kPeers = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testhost::WinsockNetworkSettings settings;
    settings.maxConnectionsPerListener = c.limit;
    testhost::WinsockNetwork net(settings);
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    if (!c.stall) go.set_value();
    Consumer consumer(&net, [&net, released](const NetEvent& e) {
      released.wait_for(std::chrono::seconds(60));
      if (e.kind == NET_EVENT_CLOSED) net.Close(e.socket);
    });
    NetNotifyTarget target = consumer.Target();
    uint16_t port = net.BoundPort(net.Listen(0, 0, &target));
    // No ASSERT until the consumer is released: it would wait out its bound at the end.
    bool connected = port != 0;
    for (int i = 0; i < kPeers && connected; ++i) {
      Peer p(port);
      connected = p.Connected();
      p.SendAll(std::string(1, static_cast<char>(i)));
      if (i % 2) p.Reset();
    }
    if (c.stall) {
      // The orderly half are all accepted while the consumer still stalls: far past the limit.
      for (int i = 0; i < 3000 && net.AcceptedSockets().size() < kPeers / 2; ++i) Sleep(10);
      go.set_value();
    }
    ASSERT_TRUE(connected);

    // A peer reset while still in the accept queue may never be accepted; the orderly half are.
    auto settled = [&] {
      const auto ids = net.AcceptedSockets();
      if (ids.size() < kPeers / 2 || net.OpenConnections() || net.OutstandingEvents()) return false;
      return std::none_of(ids.begin(), ids.end(),
                          [&](uint32_t id) { return net.WaitingEvents(id) != 0; });
    };
    bool done = false;
    for (int i = 0; i < 1500 && !(done = settled()); ++i) Sleep(20);
    // Sockets accepted after this (a late accept) are left out: their events may still come.
    auto ids = net.AcceptedSockets();
    const auto events = consumer.Events();
    EXPECT_TRUE(done) << net.OpenConnections() << " open, " << net.OutstandingEvents()
                      << " outstanding, " << ids.size() << " accepted";
    EXPECT_GE(ids.size(), static_cast<size_t>(kPeers / 2));
    size_t heard = 0;
    for (uint32_t id : ids) {
      std::vector<uint32_t> kinds;
      for (const Seen& s : events)
        if (s.socket == id) kinds.push_back(s.kind);
      if (kinds.empty()) continue;
      ++heard;
      const auto closes = std::count(kinds.begin(), kinds.end(), NET_EVENT_CLOSED);
      EXPECT_EQ(1, closes) << "close events of heard socket " << id;
      if (closes) {
        EXPECT_EQ(NET_EVENT_CLOSED, kinds.back()) << "socket " << id << ": an event after the close";
      }
    }
    const auto later = net.AcceptedSockets();
    for (const Seen& s : events)
      EXPECT_NE(later.end(), std::find(later.begin(), later.end(), s.socket)) << "socket " << s.socket;
    // A socket goes unheard only by giving way to a newcomer while every place is held.
    EXPECT_GE(heard, std::min<size_t>(ids.size(), c.limit)) << heard << " heard of " << ids.size();
    if (c.stall) EXPECT_LT(heard, ids.size()) << "gone sockets never heard of kept their events";
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids.end(), std::adjacent_find(ids.begin(), ids.end()));
  }
}

// Notices of the network service, with the time each came.
class Notices {
 public:
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& text) {
      std::lock_guard<std::mutex> g(m_);
      seen_.push_back({GetTickCount(), text});
    };
  }
  std::vector<std::pair<DWORD, std::string>> All() {
    std::lock_guard<std::mutex> g(m_);
    return seen_;
  }
  // The sum of one count over every notice: "<n> <label>".
  unsigned Total(const std::string& label) {
    unsigned total = 0;
    for (const auto& n : All()) {
      size_t at = n.second.find(" " + label);
      if (at == std::string::npos) continue;
      size_t start = n.second.rfind(' ', at - 1);
      total += static_cast<unsigned>(std::stoul(n.second.substr(start + 1, at - start - 1)));
    }
    return total;
  }
  bool WaitTotal(const std::string& label, unsigned n, DWORD ms = kWaitMs) {
    for (DWORD waited = 0; waited < ms; waited += 20) {
      if (Total(label) >= n) return true;
      Sleep(20);
    }
    return Total(label) >= n;
  }

 private:
  std::mutex m_;
  std::vector<std::pair<DWORD, std::string>> seen_;
};

// A service whose consumer echoes every byte, listening on a port the system picks; its
// notices are collected. It takes on every peer that speaks, or, given `admit`, only a peer
// whose first data starts with it.
struct EchoService {
  explicit EchoService(testhost::WinsockNetworkSettings settings, std::string admit = "")
      : net([&] {
          settings.notice = notices.Sink();
          return settings;
        }()),
        consumer(&net, [this, admit](const NetEvent& e) {
          if (e.kind != NET_EVENT_DATA) return;
          if (admit.empty() || std::string(reinterpret_cast<const char*>(e.data), e.length)
                                       .compare(0, admit.size(), admit) == 0)
            EchoAndTakeOn(net, e);
          else
            net.Send(e.socket, e.data, e.length);
        }) {
    NetNotifyTarget target = consumer.Target();
    port = net.BoundPort(net.Listen(0, 0, &target));
  }
  Notices notices;
  testhost::WinsockNetwork net;
  Consumer consumer;
  uint16_t port = 0;
};

TEST(WinsockNetwork, ASilentCrowdGivesWayToAPeerThatSpeaks) {
  testhost::WinsockNetworkSettings settings;
  settings.maxConnectionsPerListener = 4;
  EchoService service(settings);
  auto& net = service.net;
  auto& notices = service.notices;
  const uint16_t port = service.port;
  // Far more silent peers than places: each newcomer takes the place of the oldest silent one.
  std::vector<std::unique_ptr<Peer>> silent;
  for (int i = 0; i < 10; ++i) {
    silent.push_back(std::make_unique<Peer>(port));
    ASSERT_NE(0u, AcceptedNo(net, static_cast<size_t>(i) + 1));
  }
  EXPECT_TRUE(silent[0]->ReadsEnd()) << "the oldest silent peer was let go";
  Peer speaker(port);
  ASSERT_TRUE(speaker.SendAll("hello"));
  EXPECT_EQ("hello", speaker.Read(5));
  EXPECT_LE(net.OpenConnections(), settings.maxConnectionsPerListener);
  EXPECT_TRUE(notices.WaitTotal("silent ones replaced", 7));
  for (const auto& s : service.consumer.Events())
    EXPECT_NE(NET_EVENT_CLOSED, s.kind) << "a never-heard socket reported";

  // Once every place holds a peer the consumer took on, a newcomer is turned away, and a
  // later notice says so.
  std::vector<std::unique_ptr<Peer>> speakers;
  for (int i = 0; i < 3; ++i) {
    speakers.push_back(std::make_unique<Peer>(port));
    ASSERT_TRUE(speakers.back()->SendAll("x"));
    ASSERT_EQ("x", speakers.back()->Read(1));
  }
  Peer late(port);
  EXPECT_TRUE(late.ReadsEnd());
  EXPECT_TRUE(notices.WaitTotal("at the limit", 1));
  ASSERT_TRUE(speaker.SendAll("still"));
  EXPECT_EQ("still", speaker.Read(5));
}

// Peers that speak but are never taken on (a keep-alive is answered on any socket) must not
// keep a real peer out either: the oldest gives way, and the consumer hears of its end.
TEST(WinsockNetwork, AChattingCrowdTheConsumerNeverTookOnGivesWay) {
  testhost::WinsockNetworkSettings settings;
  settings.maxConnectionsPerListener = 4;
  EchoService service(settings, "admit");
  const uint16_t port = service.port;
  std::vector<std::unique_ptr<Peer>> chatters;
  for (int i = 0; i < 4; ++i) {
    chatters.push_back(std::make_unique<Peer>(port));
    ASSERT_TRUE(chatters.back()->SendAll("x"));
    ASSERT_EQ("x", chatters.back()->Read(1));
  }
  const uint32_t oldest = service.net.AcceptedSockets()[0];
  Peer real(port);
  ASSERT_TRUE(real.SendAll("admit me"));
  EXPECT_EQ("admit me", real.Read(8));
  EXPECT_TRUE(chatters[0]->ReadsEnd()) << "the oldest chatter was let go";
  EXPECT_TRUE(service.consumer.WaitClosed(oldest)) << "the consumer heard of it";
  EXPECT_TRUE(service.notices.WaitTotal("never taken on replaced", 1));
  ASSERT_TRUE(chatters[1]->SendAll("y"));
  EXPECT_EQ("y", chatters[1]->Read(1));
  // The admitted peer stays whatever comes after it.
  for (int i = 0; i < 6; ++i) {
    Peer p(port);
    ASSERT_TRUE(p.SendAll("z"));
    p.Read(1);
  }
  ASSERT_TRUE(real.SendAll("still"));
  EXPECT_EQ("still", real.Read(5));
}

// Refused peers that then neither read nor close keep their connections lingering (the
// consumer closed them, their last output waits): they give way first.
TEST(WinsockNetwork, RefusedPeersThatLingerGiveWay) {
  testhost::WinsockNetworkSettings settings;
  settings.maxConnectionsPerListener = 2;
  settings.closeLingerMs = 60000;
  testhost::WinsockNetwork net(settings);
  Consumer consumer(&net, [&](const NetEvent& e) {
    if (e.kind != NET_EVENT_DATA) return;
    if (std::string(reinterpret_cast<const char*>(e.data), e.length) == "bad") {
      net.Send(e.socket, "no", 2);
      net.Close(e.socket);
    } else {
      EchoAndTakeOn(net, e);
    }
  });
  NetNotifyTarget target = consumer.Target();
  const uint16_t port = net.BoundPort(net.Listen(0, 0, &target));
  Peer bad1(port), bad2(port);
  ASSERT_TRUE(bad1.SendAll("bad") && bad2.SendAll("bad"));
  ASSERT_NE(0u, AcceptedNo(net, 2));
  // Both refused and closed by the consumer; the peers never read.
  ASSERT_TRUE(consumer.WaitFor([](const std::vector<Seen>& v) {
    return std::count_if(v.begin(), v.end(), [](const Seen& e) { return e.kind == NET_EVENT_DATA; }) >= 2;
  }));
  Peer real(port);
  ASSERT_TRUE(real.SendAll("hello"));
  EXPECT_EQ("hello", real.Read(5));
}

// A connection that gave way stays known until the consumer closes it, but it no longer holds
// a place among the open sockets of all listeners: newcomers keep getting in.
TEST(WinsockNetwork, ConnectionsThatGaveWayHoldNoPlaceAmongTheOpenSockets) {
  testhost::WinsockNetworkSettings settings;
  settings.maxOpenConnections = 3;
  // A consumer that echoes, takes no one on and never closes: every displaced entry stays.
  testhost::WinsockNetwork net(settings);
  Consumer consumer(&net, [&](const NetEvent& e) {
    if (e.kind == NET_EVENT_DATA) net.Send(e.socket, e.data, e.length);
  });
  NetNotifyTarget target = consumer.Target();
  const uint16_t port = net.BoundPort(net.Listen(0, 0, &target));
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 8; ++i) {
    peers.push_back(std::make_unique<Peer>(port));
    ASSERT_TRUE(peers.back()->SendAll("x")) << i;
    ASSERT_EQ("x", peers.back()->Read(1)) << "newcomer " << i << " was turned away";
  }
  EXPECT_EQ(3u, net.OpenConnections());
}

TEST(WinsockNetwork, AConnectionThatSendsNothingIsDroppedAtItsDeadline) {
  testhost::WinsockNetworkSettings settings;
  settings.silentDeadlineMs = 1000;
  EchoService service(settings);
  Peer quiet(service.port), speaker(service.port);
  ASSERT_TRUE(speaker.SendAll("a"));  // at once: its byte is looked at before it could expire
  ASSERT_NE(0u, AcceptedNo(service.net, 2));
  ASSERT_EQ("a", speaker.Read(1));
  EXPECT_TRUE(quiet.ReadsEnd());
  EXPECT_TRUE(service.notices.WaitTotal("silent for 1000 ms", 1));
  Sleep(2000);  // twice the deadline: a peer that spoke once stays
  ASSERT_TRUE(speaker.SendAll("b"));
  EXPECT_EQ("b", speaker.Read(1));
  EXPECT_EQ(1u, service.net.OpenConnections());
}

TEST(WinsockNetwork, TurningPeersAwayIsNoticedAtMostOnceASecondAndNoneGoesUncounted) {
  testhost::WinsockNetworkSettings settings;
  settings.maxConnectionsPerListener = 1;
  EchoService service(settings);
  auto& notices = service.notices;
  const uint16_t port = service.port;
  Peer holder(port);
  ASSERT_TRUE(holder.SendAll("x"));
  ASSERT_EQ("x", holder.Read(1));
  const unsigned kTurnedAway = 40;
  for (unsigned i = 0; i < kTurnedAway; ++i) {
    Peer p(port);
    EXPECT_TRUE(p.ReadsEnd());
  }
  ASSERT_TRUE(notices.WaitTotal("at the limit", kTurnedAway));
  auto all = notices.All();
  EXPECT_LT(all.size(), static_cast<size_t>(kTurnedAway));
  for (size_t i = 1; i < all.size(); ++i)
    // Generous: a notice is timed when it is handed over, outside the network's lock.
    EXPECT_GE(all[i].first - all[i - 1].first, 500u) << all[i].second;
}

TEST(WinsockNetwork, SocketsAreServedInTurnAndOneHasLittleWaiting) {
  testhost::WinsockNetwork net;
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<uint32_t> flooder{0};
  std::atomic<size_t> floodBefore{0};
  std::atomic<bool> otherSeen{false};
  // The consumer stalls on the flood's first event, as a device busy answering it would.
  Consumer consumer(&net, [&](const NetEvent& e) {
    if (e.kind != NET_EVENT_DATA) return;
    if (flooder == 0) {
      flooder = e.socket;
      WaitForSingleObject(gate, kWaitMs);
    }
    if (e.socket != flooder)
      otherSeen = true;
    else if (!otherSeen)
      floodBefore += e.length;
  });
  NetNotifyTarget target = consumer.Target();
  uint16_t port = net.BoundPort(net.Listen(0, 0, &target));

  const std::string flood = Pattern(8u << 20, 5);
  std::thread floodThread([&] {
    Peer peer(port, 30000);
    peer.SendAll(flood);
    peer.ReadsEnd();
  });
  for (int i = 0; i < 1000 && flooder == 0; ++i) Sleep(10);
  ASSERT_NE(0u, flooder.load());
  Peer other(port);
  ASSERT_TRUE(other.SendAll("mine"));
  // The other socket's bytes wait as an event of their own before the consumer goes on; the
  // flood meanwhile fills what it may have waiting.
  const uint32_t otherId = AcceptedNo(net, 2);
  for (int i = 0; i < 1000 && net.WaitingEvents(otherId) == 0; ++i) Sleep(10);
  ASSERT_NE(0u, net.WaitingEvents(otherId));
  Sleep(200);
  SetEvent(gate);
  ASSERT_TRUE(consumer.WaitBytes(otherId, 4));
  // First in, first out would hand the other socket's bytes out only after all that waits of
  // the flood; in turn, after at most the event in hand and one more, and a socket the
  // consumer has not configured is served a kilobyte at a time.
  EXPECT_LE(floodBefore.load(), 2048u);
  net.Close(flooder);
  floodThread.join();
  CloseHandle(gate);
}

TEST(WinsockNetwork, TheReceiveSizeOptionBoundsEachDataEvent) {
  testhost::WinsockNetwork net;
  Consumer consumer(&net);
  NetNotifyTarget target = consumer.Target();
  Peer peer(net.BoundPort(net.Listen(0, 0, &target)));
  uint32_t id = AcceptedNo(net, 1);
  ASSERT_NE(0u, id);
  uint32_t value = 1000, length = 4;
  net.SetOption(id, NET_OPTION_2008, &value, &length);
  const std::string data = Pattern(200000, 9);
  ASSERT_TRUE(peer.SendAll(data));
  ASSERT_TRUE(consumer.WaitBytes(id, data.size()));
  EXPECT_EQ(data, consumer.DataOf(id));
  size_t largest = 0, events = 0;
  for (const auto& s : consumer.Events())
    if (s.socket == id) largest = std::max(largest, s.bytes.size()), ++events;
  EXPECT_LE(largest, 1000u);
  EXPECT_GE(events, data.size() / 1000);
}

}  // namespace

namespace {

// A peer that sends its request and reads the reply the consumer queued before closing gets
// all of it, however the turns fall: also when it half-closes first (its end arrives while
// output still waits), and when the writes of one turn outlast a tick of the clock.
TEST(WinsockNetwork, AReplyThenACloseReachesThePeerWhole) {
  for (bool halfClose : {true, false}) {
    SCOPED_TRACE(halfClose ? "the peer half-closed" : "the peer only reads");
    testhost::WinsockNetworkSettings settings;
    settings.maxPendingSendBytes = 64u << 20;
    settings.closeLingerMs = 60000;  // the peer reads well within it, on any machine
    testhost::WinsockNetwork net(settings);
    // More than the system's socket buffers take, so that output is still queued when the
    // peer's end arrives.
    const std::string reply = Pattern(24u << 20, 3);
    std::atomic<bool> answered{false};
    Consumer consumer(&net, [&](const NetEvent& e) {
      if (e.kind != NET_EVENT_DATA) return;
      net.Send(e.socket, reply.data(), static_cast<uint32_t>(reply.size()));
      net.Close(e.socket);
      answered = true;
    });
    NetNotifyTarget target = consumer.Target();
    Peer peer(net.BoundPort(net.Listen(0, 0, &target)));
    ASSERT_TRUE(peer.SendAll("bad"));
    for (int i = 0; i < 1000 && !answered; ++i) Sleep(10);
    ASSERT_TRUE(answered);
    Sleep(200);  // the system's buffers fill; the rest waits in the service
    if (halfClose) peer.ShutdownSend();
    const std::string got = peer.Read(reply.size() + 1);
    EXPECT_EQ(reply.size(), got.size());
    EXPECT_TRUE(got == reply);
  }
}

// What Send accepted just before the service ends is still written (for a bounded time),
// whether or not the consumer closed the socket first.
TEST(WinsockNetwork, OutputQueuedBeforeTheServiceEndsIsWritten) {
  struct Case {
    size_t bytes;
    bool close;
  } cases[] = {{3, true}, {3, false}, {6u << 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.close ? " bytes, closed" : " bytes, open"));
    auto net = std::make_unique<testhost::WinsockNetwork>();
    auto consumer = std::make_unique<Consumer>(net.get());
    NetNotifyTarget target = consumer->Target();
    Peer peer(net->BoundPort(net->Listen(0, 0, &target)));
    const uint32_t id = AcceptedNo(*net, 1);
    ASSERT_NE(0u, id);
    const std::string out = Pattern(c.bytes, 11);
    std::string got;
    std::thread reader([&] { got = peer.Read(out.size() + 1); });
    ASSERT_EQ(static_cast<int32_t>(out.size()), net->Send(id, out.data(), static_cast<uint32_t>(out.size())));
    if (c.close) net->Close(id);
    net.reset();  // at once: no turn of the I/O thread comes between
    consumer.reset();
    reader.join();
    EXPECT_EQ(out.size(), got.size());
    EXPECT_TRUE(got == out);
  }
}

// A peer that never reads cannot hold the service's end for long.
TEST(WinsockNetwork, TheServicesEndWaitsOnlyBrieflyForAPeerThatDoesNotRead) {
  testhost::WinsockNetworkSettings settings;
  settings.maxPendingSendBytes = 64u << 20;
  auto net = std::make_unique<testhost::WinsockNetwork>(settings);
  Consumer consumer(net.get());
  NetNotifyTarget target = consumer.Target();
  Peer peer(net->BoundPort(net->Listen(0, 0, &target)));
  const uint32_t id = AcceptedNo(*net, 1);
  ASSERT_NE(0u, id);
  const std::string out = Pattern(32u << 20, 1);
  ASSERT_EQ(static_cast<int32_t>(out.size()), net->Send(id, out.data(), static_cast<uint32_t>(out.size())));
  const DWORD start = GetTickCount();
  net.reset();
  EXPECT_LT(GetTickCount() - start, 10000u);  // the bound is 2 s; generous for a busy machine
}

// One peer connecting and closing as fast as it can must not keep a real peer out: its
// connections are gone before the consumer closes them, and such a connection holds no place
// a live peer needs. The consumer lags behind the churn, as a busy device does.
TEST(WinsockNetwork, ConnectCloseChurnDoesNotKeepARealPeerOut) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "with resets" : "orderly closes");
    testhost::WinsockNetwork net;
    Consumer consumer(&net, [&](const NetEvent& e) {
      if (e.kind == NET_EVENT_CLOSED) {
        Sleep(1);
        net.Close(e.socket);
      } else if (std::string(reinterpret_cast<const char*>(e.data), e.length).compare(0, 5, "admit") == 0) {
        EchoAndTakeOn(net, e);
      }
    });
    NetNotifyTarget target = consumer.Target();
    const uint16_t port = net.BoundPort(net.Listen(0, 0, &target));
    std::atomic<bool> stop{false};
    std::atomic<unsigned> churned{0};
    std::thread churn([&] {
      // Bounded in count and time, whatever happens to the test.
      const DWORD start = GetTickCount();
      while (!stop && churned < 200000 && GetTickCount() - start < 60000) {
        Peer p(port);
        if (reset) p.Reset();
        ++churned;
      }
    });
    while (churned < 2000) Sleep(10);  // the churn is under way
    int admitted = 0;
    const int kTries = 10;
    for (int i = 0; i < kTries; ++i) {
      Peer real(port, 5000);
      if (real.SendAll("admit me") && real.Read(8) == "admit me") ++admitted;
      Sleep(50);
    }
    stop = true;
    churn.join();
    EXPECT_EQ(kTries, admitted) << churned << " connect/close by the churning peer";
  }
}

}  // namespace

namespace {

// The wake socket, the listeners and the open connections share one select set: a listener
// that would not fit is refused with a notice, and every socket already in the set is served.
TEST(WinsockNetwork, AListenerBeyondTheSelectSetsRoomIsRefused) {
  EchoService service{testhost::WinsockNetworkSettings()};
  auto& net = service.net;
  Peer peer(service.port);
  ASSERT_TRUE(peer.SendAll("x"));
  ASSERT_EQ("x", peer.Read(1));
  NetNotifyTarget target = service.consumer.Target();
  std::vector<uint32_t> listeners;
  for (int i = 0; i < 1100; ++i) {
    const uint32_t h = net.Listen(0, 0, &target);
    if (!h) break;
    listeners.push_back(h);
  }
  // The service's set holds 1024 sockets: less the wake socket, the first listener and the
  // connection.
  EXPECT_EQ(1024u - 3, listeners.size());
  for (int i = 0; i < 500 && service.notices.All().empty(); ++i) Sleep(10);
  auto all = service.notices.All();
  ASSERT_FALSE(all.empty());
  EXPECT_NE(std::string::npos, all[0].second.find("sockets is full")) << all[0].second;
  ASSERT_TRUE(peer.SendAll("y"));
  EXPECT_EQ("y", peer.Read(1));
  // Room made by a listener's end takes a connection to the last one.
  ASSERT_FALSE(listeners.empty());
  net.StopListen(listeners.front());
  Peer late(net.BoundPort(listeners.back()));
  ASSERT_TRUE(late.SendAll("z"));
  EXPECT_EQ("z", late.Read(1));
  for (uint32_t h : listeners) net.StopListen(h);
}

}  // namespace

namespace {

// A peer that speaks from a loopback address of its own (127.0.0.2, ...), or 0 when the
// system refuses that address.
std::unique_ptr<Peer> PeerFrom(const char* address, uint16_t port, DWORD timeoutMs = kWaitMs) {
  auto p = std::make_unique<Peer>(0, timeoutMs, address);
  if (!p->Bound()) return nullptr;
  p->ConnectTo(port);
  return p;
}

// A consumer that takes on the peer whose first data is "admit" (as the device takes on a
// sender) and closes every other socket when its close event comes, `closeMs` a close; the
// admitted one it keeps until the test ends (its peer may have only half-closed).
struct AdmittingService {
  explicit AdmittingService(testhost::WinsockNetworkSettings settings = {}, DWORD closeMs = 0)
      : net(settings), consumer(&net, [this, closeMs](const NetEvent& e) {
          if (e.kind == NET_EVENT_CLOSED) {
            if (e.socket == admitted) return;
            if (closeMs) Sleep(closeMs);
            net.Close(e.socket);
          } else if (e.socket != admitted &&
                     std::string(reinterpret_cast<const char*>(e.data), e.length).compare(0, 5, "admit") == 0) {
            uint32_t size = 64u << 10, length = sizeof size;
            net.SetOption(e.socket, NET_OPTION_2008, &size, &length);
            admitted = e.socket;
            net.Send(e.socket, "ok", 2);
          }
        }) {
    NetNotifyTarget target = consumer.Target();
    port = net.BoundPort(net.Listen(0, 0, &target));
  }
  testhost::WinsockNetwork net;
  std::atomic<uint32_t> admitted{0};
  Consumer consumer;
  uint16_t port = 0;
};

// A crowd from one address that connects, sends a byte and stays (keeping its newest 100)
// displaces only its own connections: a peer from another address is admitted at every try,
// with the consumer as slow to close as a busy device.
TEST(WinsockNetwork, ACrowdFromOneAddressCannotKeepOutAPeerFromAnother) {
  AdmittingService service({}, 1);
  if (!PeerFrom("127.0.0.2", service.port)) GTEST_SKIP() << "127.0.0.2 not bindable here";
  std::atomic<bool> stop{false};
  std::atomic<unsigned> crowded{0};
  std::thread crowd([&] {
    std::deque<std::unique_ptr<Peer>> kept;
    const DWORD start = GetTickCount();
    while (!stop && crowded < 200000 && GetTickCount() - start < 60000) {
      kept.push_back(PeerFrom("127.0.0.1", service.port, 2000));
      if (kept.back() && kept.back()->SendAll("x")) ++crowded;
      if (kept.size() > 100) kept.pop_front();
    }
  });
  while (crowded < 300) Sleep(10);  // the crowd is under way, past the listener's limit
  int admitted = 0;
  const int kTries = 10;
  for (int i = 0; i < kTries; ++i) {
    auto real = PeerFrom("127.0.0.2", service.port, 5000);
    if (real && real->SendAll("admit") && real->Read(2) == "ok") ++admitted;
    Sleep(50);
  }
  stop = true;
  crowd.join();
  EXPECT_EQ(kTries, admitted) << crowded << " crowd connections";
}

// A connection the consumer took on gives way to nobody: neither a silent stranger nor a new
// peer arriving at the limit takes its place while its peer, having half-closed, reads a long
// reply.
TEST(WinsockNetwork, ATakenOnConnectionWhosePeerHalfClosedGivesWayToNobody) {
  testhost::WinsockNetworkSettings settings;
  settings.maxConnectionsPerListener = 2;
  settings.maxPendingSendBytes = 64u << 20;
  AdmittingService service(settings);
  Peer taken(service.port);
  ASSERT_TRUE(taken.SendAll("admit"));
  ASSERT_EQ("ok", taken.Read(2));
  taken.ShutdownSend();
  const std::string reply = Pattern(16u << 20, 5);
  ASSERT_EQ(static_cast<int32_t>(reply.size()),
            service.net.Send(service.admitted, reply.data(), static_cast<uint32_t>(reply.size())));
  Sleep(200);  // the half-close has arrived
  Peer silent(service.port), late(service.port);
  const std::string got = taken.Read(reply.size());
  EXPECT_EQ(reply.size(), got.size());
  EXPECT_TRUE(got == reply);
}

// A taken-on connection is served more than once a turn while strangers wait; its peer's end
// is still reported once, whether it comes as an orderly end or a reset.
TEST(WinsockNetwork, ATakenOnPeersEndIsReportedOnce) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "orderly end");
    AdmittingService service;
    Peer stranger(service.port);  // silent: never taken on
    Peer taken(service.port);
    ASSERT_TRUE(taken.SendAll("admit"));
    ASSERT_EQ("ok", taken.Read(2));
    const uint32_t id = service.admitted;
    if (reset)
      taken.Reset();
    else
      taken.CloseNow();
    ASSERT_TRUE(service.consumer.WaitClosed(id));
    Sleep(300);  // turns enough for a second report to come
    const auto events = service.consumer.Events();
    EXPECT_EQ(1, std::count_if(events.begin(), events.end(), [&](const Seen& e) {
                return e.socket == id && e.kind == NET_EVENT_CLOSED;
              }));
  }
}

// The end reads what peers keep sending (so that the close stays orderly) while it writes:
// a peer streaming to the service that starts reading only after the end began still
// receives the whole reply, and one that closes after reading ends the service at once,
// long before the bound.
TEST(WinsockNetwork, AtTheEndAPeerThatKeepsSendingReceivesTheWholeReply) {
  for (bool keepSending : {true, false}) {
    SCOPED_TRACE(keepSending ? "still sending" : "half-closed");
    testhost::WinsockNetworkSettings settings;
    settings.endMs = 30000;  // the peer reads well within it, on any machine
    auto service = std::make_unique<AdmittingService>(settings);
    Peer peer(service->port);
    ASSERT_TRUE(peer.SendAll("admit"));
    ASSERT_EQ("ok", peer.Read(2));
    std::atomic<bool> stop{false};
    // 64 KiB every 5 ms, at most 64 MiB: the consumer keeps a copy of every byte it is given.
    std::thread streaming([&] {
      const std::string chunk(64u << 10, 's');
      for (int sent = 0; keepSending && !stop && sent < 1024 && peer.SendAll(chunk); ++sent) Sleep(5);
    });
    if (!keepSending) peer.ShutdownSend();
    const std::string reply = Pattern(4u << 20, 9);
    ASSERT_EQ(static_cast<int32_t>(reply.size()),
              service->net.Send(service->admitted, reply.data(), static_cast<uint32_t>(reply.size())));
    std::string got;
    std::thread reading([&] {
      // From 300 ms on, and at its own pace: what the system holds of the reply when the
      // service closes is lost if that close is a reset.
      Sleep(300);
      for (;;) {  // to the end the service shuts its sending with
        const std::string piece = peer.Read(64u << 10);
        got += piece;
        if (piece.size() < (64u << 10) || got.size() > reply.size()) break;
        Sleep(5);
      }
      stop = true;
      peer.ShutdownSend();
    });
    const DWORD start = GetTickCount();
    service.reset();
    const DWORD took = GetTickCount() - start;
    reading.join();
    streaming.join();
    EXPECT_EQ(reply.size(), got.size());
    EXPECT_TRUE(got == reply);
    EXPECT_LT(took, 15000u) << "the end waited for its bound after the peer had closed";
  }
}

// One bound for the whole end, whatever the number of peers and whatever they do: many peers
// that keep sending and one that never reads cannot stretch it.
TEST(WinsockNetwork, TheEndKeepsOneBoundForAllPeers) {
  testhost::WinsockNetworkSettings settings;
  settings.maxPendingSendBytes = 64u << 20;
  settings.maxConnectionsPerListener = 200;
  settings.endMs = 500;
  auto net = std::make_unique<testhost::WinsockNetwork>(settings);
  auto consumer = std::make_unique<Consumer>(net.get());
  NetNotifyTarget target = consumer->Target();
  const uint16_t port = net->BoundPort(net->Listen(0, 0, &target));
  Peer deaf(port);
  ASSERT_TRUE(deaf.SendAll("x"));  // not silent: it must not reach the silent deadline
  const uint32_t deafId = AcceptedNo(*net, 1);
  ASSERT_NE(0u, deafId);
  const std::string out = Pattern(32u << 20, 1);
  ASSERT_EQ(static_cast<int32_t>(out.size()), net->Send(deafId, out.data(), static_cast<uint32_t>(out.size())));
  // No consumer from here on: once 256 KiB of a sender's bytes wait, the service reads no more
  // of it until the end.
  consumer.reset();
  const int kSenders = 150;
  std::vector<std::unique_ptr<Peer>> senders;
  for (int i = 0; i < kSenders; ++i) senders.push_back(std::make_unique<Peer>(port, 20000));
  ASSERT_NE(0u, AcceptedNo(*net, kSenders + 1));
  std::vector<std::thread> sending;
  for (auto& p : senders)
    sending.emplace_back([s = p.get()] {
      const std::string chunk(64u << 10, 's');
      const DWORD start = GetTickCount();
      while (GetTickCount() - start < 30000 && s->SendAll(chunk)) {
      }
    });
  Sleep(1000);  // every sender's socket is full
  const DWORD start = GetTickCount();
  net.reset();
  const DWORD took = GetTickCount() - start;
  for (auto& t : sending) t.join();
  // Generous for a busy machine; one socket after another takes seconds for this many.
  EXPECT_LT(took, 2500u) << "a bound of 500 ms";
}

}  // namespace
