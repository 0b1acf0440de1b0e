// Loopback throughput of the test host's network service against plain Winsock: the same
// bytes from one sender to (a) a blocking recv() loop and (b) WinsockNetwork with a consumer
// thread that drains and frees events as the plug-in's network thread does. Also the time
// from a small message's send to its event reaching the consumer.
// Usage: network_bench [MiB]   (NETWORK_BENCH_CHUNK=bytes overrides the service's read size)
#include <winsock2.h>

#include "testhost/WinsockNetwork.h"
#include "testsupport/BenchClock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr UINT kNotify = WM_USER + 100;

SOCKET Dial(uint16_t port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
  return s;
}

void SendAll(SOCKET s, const std::vector<char>& chunk, size_t total) {
  for (size_t sent = 0; sent < total;) {
    int n = send(s, chunk.data(), static_cast<int>(std::min(chunk.size(), total - sent)), 0);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

double PlainWinsock(size_t total, const std::vector<char>& chunk) {
  SOCKET l = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof(a);
  bind(l, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  listen(l, 1);
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  double t0 = NowSeconds();
  std::thread tx([&] {
    SOCKET s = Dial(ntohs(a.sin_port));
    SendAll(s, chunk, total);
    closesocket(s);
  });
  SOCKET c = accept(l, nullptr, nullptr);
  std::vector<char> buf(65536);
  size_t got = 0;
  for (int n; (n = recv(c, buf.data(), static_cast<int>(buf.size()), 0)) > 0;) got += static_cast<size_t>(n);
  double t = NowSeconds() - t0;
  tx.join();
  closesocket(c);
  closesocket(l);
  return got == total ? t : -1;
}

struct Drain {
  // The byte count and the time the last data arrived, changed together: a reader that sees
  // the count move must see the time of the event that moved it.
  struct Arrivals {
    size_t bytes = 0;
    double lastDataAt = 0;
  };
  testhost::WinsockNetwork* net;
  std::mutex lock;
  Arrivals arrivals;
  std::atomic<bool> closed{false};
  DWORD tid = 0;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread th;
  explicit Drain(testhost::WinsockNetwork* n) : net(n) {
    th = std::thread([this] {
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
      tid = GetCurrentThreadId();
      SetEvent(ready);
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message != kNotify) continue;
        while (NetEvent* e = net->GetEvent(static_cast<uint32_t>(m.lParam), 0)) {
          if (e->kind == NET_EVENT_DATA) {
            const double at = NowSeconds();
            if (e->socket != takenOn) TakeOn(e->socket);
            std::lock_guard<std::mutex> hold(lock);
            arrivals.bytes += e->length;
            arrivals.lastDataAt = at;
          }
          if (e->kind == NET_EVENT_CLOSED) {
            closed = true;
            net->Close(e->socket);
          }
          net->FreeEvent(static_cast<uint32_t>(m.lParam), e);
        }
      }
    });
    WaitForSingleObject(ready, 10000);
  }
  ~Drain() {
    PostThreadMessageW(tid, WM_QUIT, 0, 0);
    th.join();
    CloseHandle(ready);
  }
  Arrivals Now() {
    std::lock_guard<std::mutex> hold(lock);
    return arrivals;
  }
  // As the device does with the sender it admits: the three options on the socket, so the
  // figures are those of the path a streaming sender takes (64 KiB receives, not the 1 KiB a
  // stranger gets).
  void TakeOn(uint32_t socket) {
    const uint32_t options[][2] = {{NET_OPTION_2001, 0x400000}, {NET_OPTION_2008, 0x10000},
                                   {NET_OPTION_2002, 15000}};
    for (const auto& o : options) {
      uint32_t value = o[1], length = sizeof value;
      net->SetOption(socket, o[0], &value, &length);
    }
    takenOn = socket;
  }
  uint32_t takenOn = 0;  // the drain's thread only
};

// The median of the small messages' send-to-consumer times in us; false when a message was
// lost or its event seems to precede its send (a measuring fault, never a fast network).
double ThroughService(size_t total, const std::vector<char>& chunk, double* latencyUs,
                      bool* latencyOk) {
  testhost::WinsockNetworkSettings settings;
  if (const char* c = std::getenv("NETWORK_BENCH_CHUNK")) settings.receiveChunk = static_cast<uint32_t>(std::atoi(c));
  testhost::WinsockNetwork net(settings);
  Drain drain(&net);
  NetNotifyTarget target{NET_NOTIFY_THREAD_MESSAGE, drain.tid, kNotify};
  uint16_t port = net.BoundPort(net.Listen(0, 0, &target));
  double t0 = NowSeconds();
  SOCKET s = Dial(port);
  SendAll(s, chunk, total);
  closesocket(s);
  for (int i = 0; i < 60000 && !drain.closed; ++i) Sleep(1);
  double t = NowSeconds() - t0;
  if (drain.Now().bytes != total) return -1;

  // Round of small messages, one at a time: send to consumer.
  s = Dial(port);
  std::vector<double> lat;
  const char msg[4] = {4, 0, 10, 0};
  constexpr int kMessages = 200;
  *latencyOk = true;
  for (int i = 0; i < kMessages; ++i) {
    const size_t before = drain.Now().bytes;
    const double sent = NowSeconds();
    send(s, msg, 4, 0);
    Drain::Arrivals now = drain.Now();
    while (now.bytes == before && NowSeconds() - sent < 2.0) {
      std::this_thread::yield();
      now = drain.Now();
    }
    if (now.bytes == before || now.lastDataAt < sent) *latencyOk = false;
    if (now.bytes != before) lat.push_back((now.lastDataAt - sent) * 1e6);
  }
  closesocket(s);
  std::sort(lat.begin(), lat.end());
  *latencyUs = lat.empty() ? -1 : lat[lat.size() / 2];
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 256;
  if (mib == 0 || mib > 4096) mib = 256;
  WSADATA d;
  WSAStartup(MAKEWORD(2, 2), &d);
  std::vector<char> chunk(1 << 20);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31);
  const size_t total = mib << 20;
  // Best of three rounds each, alternating, so a busy moment does not decide the ratio.
  double plain = 1e9, service = 1e9, lat = 1e9;
  bool latencyOk = true;
  for (int round = 0; round < 3; ++round) {
    bool ok = true;
    double p = PlainWinsock(total, chunk), l = 0, t = ThroughService(total, chunk, &l, &ok);
    latencyOk = latencyOk && ok;
    if (p <= 0 || t <= 0) plain = service = -1;
    if (plain < 0) break;
    plain = std::min(plain, p);
    service = std::min(service, t);
    lat = std::min(lat, l);
  }
  if (plain <= 0 || service <= 0) {
    std::fprintf(stderr, "network_bench: bytes lost\n");
    return 1;
  }
  std::printf("plain winsock: %.0f MiB/s\n", mib / plain);
  std::printf("network service: %.0f MiB/s (%.2f of plain)\n", mib / service, plain / service);
  std::printf("small message to consumer, median: %.1f us (best round)\n", lat);
  WSACleanup();
  if (!latencyOk) {
    std::fprintf(stderr, "network_bench: a small message was lost or timed before its send\n");
    return 1;
  }
  return 0;
}
