#include <winsock2.h>

#include "hostapp/HostAttack.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "sender/ScreenSender.h"
#include "sender/SenderProgram.h"
#include "testsupport/FreePort.h"

namespace HostApp {

const char kAttackAccessText[] = "Atk-5x7";

namespace {

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

// Closes on scope exit; plain loopback connections that never send.
// Connections that are never admitted: silent ones send nothing, chatting ones one keep-alive.
class IdleConnections {
 public:
  IdleConnections(uint16_t port, int count, bool chatting) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (s == INVALID_SOCKET) break;
      if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        closesocket(s);
        break;
      }
      static const char kKeepAlive[] = {0x04, 0x00, 0x0A, 0x00};
      if (chatting) send(s, kKeepAlive, sizeof kKeepAlive, 0);
      sockets_.push_back(s);
    }
  }
  ~IdleConnections() {
    for (SOCKET s : sockets_) closesocket(s);
  }

 private:
  std::vector<SOCKET> sockets_;
};

struct Winsock {
  Winsock() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  ~Winsock() { WSACleanup(); }
};

// The host's per-second line {"t":..,"frames":..,"fps":N,...}: N, or -1 for another line.
int FpsOf(const std::string& line) {
  const std::string key = "\"fps\":";
  if (line.find("\"summary\"") != std::string::npos) return -1;
  size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size());
}

// The host's per-second lines that end in (from, to], as ticks: their mean and lowest rate.
struct Rates {
  double mean = 0;
  double lowest = 0;
};
Rates RatesBetween(const HostProcess& host, DWORD from, DWORD to) {
  Rates r;
  double sum = 0;
  int n = 0;
  for (const auto& line : host.StdoutLines()) {
    const int fps = FpsOf(line.text);
    if (fps < 0) continue;
    if (static_cast<int32_t>(line.tick - from) <= 0 || static_cast<int32_t>(line.tick - to) > 0) continue;
    r.lowest = n == 0 ? fps : std::min<double>(r.lowest, fps);
    sum += fps;
    ++n;
  }
  r.mean = n ? sum / n : 0;
  return r;
}

// Whether the host's per-second line of a second that began after `since` shows frames of
// the given width.
bool DeliveredSince(const HostProcess& host, DWORD since, uint32_t width) {
  const std::string size = "\"width\":" + std::to_string(width) + ",";
  for (const auto& line : host.StdoutLines())
    if (static_cast<int32_t>(line.tick - since) > 1000 && FpsOf(line.text) > 0 &&
        line.text.find(size) != std::string::npos)
      return true;
  return false;
}

sockaddr_in LoopbackAddress(uint16_t port, const char* address = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = inet_addr(address);
  return a;
}

// Peers that connect and close as fast as they can, one a thread, until the object goes or
// their bound (2,000,000 connections, 300 s) runs out; with `reset` each close is a reset.
class Churn {
 public:
  Churn(uint16_t port, int threads, bool reset) {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this, port, reset] {
        const sockaddr_in a = LoopbackAddress(port);
        const linger zero{1, 0};
        const DWORD start = GetTickCount();
        while (!stop_ && count_ < 2000000 && GetTickCount() - start < 300000) {
          SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
          if (s == INVALID_SOCKET) break;
          if (reset) setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&zero), sizeof zero);
          if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0) ++count_;
          closesocket(s);
        }
      });
  }
  ~Churn() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  uint32_t Count() const { return count_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> count_{0};
  std::vector<std::thread> threads_;
};

// Connections from one address, on four threads, each sending the first half of a connect
// request and kept open until 100 newer ones of the crowd came after it; bounded like Churn.
class Crowd {
 public:
  Crowd(uint16_t port, const std::string& from) {
    const sender::Bytes request = sender::wire::ConnectReq("crowd");
    for (int i = 0; i < kThreads; ++i)
      threads_.emplace_back([this, port, from, request] {
        const sockaddr_in a = LoopbackAddress(port);
        const sockaddr_in local = LoopbackAddress(0, from.c_str());
        std::deque<SOCKET> open;
        const DWORD start = GetTickCount();
        while (!stop_ && count_ < 2000000 && GetTickCount() - start < 300000) {
          SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
          if (s == INVALID_SOCKET) break;
          if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0 &&
              connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0) {
            send(s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size() / 2), 0);
            ++count_;
            open.push_back(s);
          } else {
            closesocket(s);
            Sleep(1);  // out of local ports for a moment
          }
          while (open.size() > kKept / kThreads) {
            closesocket(open.front());
            open.pop_front();
          }
        }
        for (SOCKET s : open) closesocket(s);
      });
  }
  ~Crowd() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  uint32_t Count() const { return count_; }

 private:
  static constexpr int kThreads = 4;
  static constexpr size_t kKept = 100;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> count_{0};
  std::vector<std::thread> threads_;
};

// A sender with the right access text streaming I420 at 30 fps on a thread of its own.
class Streamer {
 public:
  Streamer(uint16_t port, uint32_t width, uint32_t height, double seconds) {
    sender::SenderOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.format = sender::PixelFormat::I420;
    o.width = width;
    o.height = height;
    o.sizeGiven = true;
    o.fps = 30;
    o.seconds = seconds;
    thread_ = std::thread([this, o] {
      std::ostringstream quiet;
      code_ = sender::RunSender(o, kAttackAccessText, quiet);
    });
  }
  ~Streamer() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits for its end: true when it was admitted and sent every frame.
  bool Finish() {
    if (thread_.joinable()) thread_.join();
    return code_ == sender::kExitOk;
  }

 private:
  std::atomic<int> code_{-1};
  std::thread thread_;
};

// `tries` admissions of a sender from `from`, each waiting up to `patienceMs` for its reply,
// while `attack` counts what it does meanwhile.
template <typename Attack>
ChurnResult TryAdmissions(const Attack& attack, uint16_t port, int tries, const std::string& from,
                          uint32_t patienceMs) {
  ChurnResult r;
  Sleep(1000);  // the attack is at full rate before the first try
  const uint32_t before = attack.Count();
  const double start = Now();
  for (int i = 0; i < tries; ++i) {
    sender::ScreenSender s;
    s.SetLocalAddress(from);
    ++r.tries;
    const double tryStart = Now();
    const bool connected = s.Connect("127.0.0.1", port, 10000);
    const auto reply = connected ? s.Handshake(kAttackAccessText, patienceMs) : sender::ScreenSender::Reply::Lost;
    if (reply == sender::ScreenSender::Reply::Accepted) {
      ++r.admitted;
      r.slowestMs = std::max(r.slowestMs, Now() - tryStart);
      s.SendDisconnect();
    }
    Sleep(100);
  }
  r.perSecond = (attack.Count() - before) * 1000.0 / std::max(Now() - start, 1.0);
  return r;
}

}  // namespace

bool StartAttackedHost(HostProcess* host, const std::wstring& program, const std::wstring& module,
                       const std::wstring& extra, uint16_t* port, std::string* error) {
  Winsock winsock;
  std::wstring text(kAttackAccessText, kAttackAccessText + sizeof(kAttackAccessText) - 1);
  SetEnvironmentVariableW(L"TESSARYN_SCREEN_ACCESS_TEXT", text.c_str());
  wchar_t folder[MAX_PATH], config[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"hat", 0, config)) {
    *error = "cannot make a configuration file";
    return false;
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint16_t free = testsupport::FreeLoopbackPort();
    if (!free) {  // none free this moment (a busy machine): another try
      Sleep(200);
      continue;
    }
    FILE* f = _wfopen(config, L"w");
    if (!f) break;
    fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<config><ListenPort>%u</ListenPort>"
               "<ListenPort2>%u</ListenPort2></config>\n", free, free);
    fclose(f);
    const std::wstring args = L"--module \"" + module + L"\" --config \"" + config + L"\" " + extra;
    if (!host->Start(program, args, error)) break;
    for (int waited = 0; waited < 600 && host->Running(); ++waited)
      if ((*port = host->WaitListeningPort(100)) != 0) break;
    if (*port == free) {
      DeleteFileW(config);
      return true;
    }
    host->Kill();
  }
  DeleteFileW(config);
  if (error->empty()) {
    *error = "the host program did not listen; it wrote:";
    for (const std::string& line : host->StderrLines()) *error += "\n  " + line;
  }
  return false;
}

AdmissionResult AdmitPastIdleConnections(uint16_t port, int idle, bool chatting) {
  Winsock winsock;
  AdmissionResult r;
  IdleConnections crowd(port, idle, chatting);
  Sleep(500);  // the host has accepted them (or turned them away) before the sender comes
  sender::ScreenSender s;
  const double start = Now();
  if (s.Connect("127.0.0.1", port) && s.Handshake(kAttackAccessText, 10000) == sender::ScreenSender::Reply::Accepted) {
    r.admitted = true;
    r.ms = Now() - start;
    s.SendDisconnect();
  }
  return r;
}

BurstResult StreamThroughKeepAliveBurst(HostProcess& host, uint16_t port, uint32_t keepAlives,
                                       uint32_t strangers) {
  Winsock winsock;
  BurstResult r;
  Streamer streamer(port, 352, 288, 8);
  Sleep(3000);  // the first second, partly spent connecting, is left out of the figures
  // All connect first, so that the burst is the strangers' bytes alone.
  std::vector<std::unique_ptr<sender::ScreenSender>> flood;
  for (uint32_t i = 0; i < strangers; ++i) {
    flood.emplace_back(new sender::ScreenSender());
    if (!flood.back()->Connect("127.0.0.1", port)) flood.pop_back();
  }
  sender::ScreenSender bystander;
  const bool bystanderOk = bystander.Connect("127.0.0.1", port);
  std::vector<uint8_t> burst;
  burst.reserve(size_t(keepAlives) * 3);
  for (uint32_t i = 0; i < keepAlives; ++i) burst.insert(burst.end(), {0x03, 0x00, 0x0A});
  const DWORD burstTick = GetTickCount();
  const double burstStart = Now();
  {
    std::atomic<uint32_t> answered{0};
    std::atomic<bool> burstOver{false};
    // The bystander asks one keep-alive at a time for as long as the burst lasts; one never
    // answered counts as waiting for ever.
    std::thread asking([&] {
      sender::Message m;
      while (bystanderOk && !burstOver) {
        const double asked = Now();
        bool answeredMine = false;
        if (bystander.SendKeepAlive())
          while (!answeredMine && bystander.Receive(&m, 10000)) answeredMine = m.type == sender::kKeepAlive;
        if (!answeredMine) {
          r.bystanderMs = 1e9;
          break;
        }
        r.bystanderMs = std::max(r.bystanderMs, Now() - asked);
        ++r.bystanderAnswers;
        Sleep(20);
      }
    });
    std::vector<std::thread> bursts;
    for (auto& f : flood)
      bursts.emplace_back([&, s = f.get()] {
        s->SendRaw(burst.data(), burst.size());
        sender::Message m;
        for (uint32_t mine = 0; mine < keepAlives && s->Receive(&m, 5000);)
          if (m.type == sender::kKeepAlive) ++mine, ++answered;
      });
    for (std::thread& t : bursts) t.join();
    r.answered = answered;
    r.answeredMs = Now() - burstStart;
    burstOver = true;
    asking.join();
  }
  flood.clear();
  r.streamed = streamer.Finish();
  Sleep(1100);  // the host's line for the last second
  r.fpsBefore = RatesBetween(host, burstTick - 2000, burstTick).mean;
  const Rates during = RatesBetween(host, burstTick + 1000, burstTick + 4000);
  r.fpsDuring = during.mean;
  r.lowestFps = during.lowest;
  return r;
}

RepeatResult RepeatMessages(HostProcess& host, uint16_t port, uint32_t count, bool alternate) {
  Winsock winsock;
  RepeatResult r;
  sender::ScreenSender s;
  if (!s.Connect("127.0.0.1", port, 5000, 60000) ||
      s.Handshake(kAttackAccessText, 10000) != sender::ScreenSender::Reply::Accepted)
    return r;
  r.admitted = true;
  Sleep(300);
  r.memoryBefore = host.PrivateBytes();
  const uint64_t lines = host.StderrLineCount(), bytes = host.StderrBytes();
  const uint8_t start[4] = {0x04, 0x00, 0x08, 0x00}, end[4] = {0x04, 0x00, 0x09, 0x00};
  std::vector<uint8_t> chunk;
  for (int i = 0; i < 16384; ++i) {
    const uint8_t* m = alternate && (i & 1) ? end : start;
    chunk.insert(chunk.end(), m, m + 4);
  }
  for (uint32_t sent = 0; sent < count;) {
    const uint32_t n = std::min<uint32_t>(count - sent, 16384);
    if (!s.SendRaw(chunk.data(), size_t(n) * 4)) return r;
    sent += n;
  }
  s.SendStreamEnd();
  // The keep-alive's answer comes once the module has handled everything sent before it.
  s.SendKeepAlive();
  sender::Message m;
  while (!r.finished && s.Receive(&m, 300000))
    r.finished = m.type == sender::kKeepAlive;
  Sleep(300);
  r.memoryAfter = host.PrivateBytes();
  r.lines = host.StderrLineCount() - lines;
  r.bytes = host.StderrBytes() - bytes;
  Sleep(1100);  // the disconnect's line then also brings the counts of what was left out
  s.SendDisconnect();
  return r;
}

ChurnResult AdmitDuringChurn(uint16_t port, int tries, bool reset) {
  Winsock winsock;
  Churn churn(port, 1, reset);
  return TryAdmissions(churn, port, tries, std::string(), 30000);
}

ChurnResult AdmitPastACrowd(uint16_t port, int tries, const std::string& crowdAddress,
                            const std::string& senderAddress, uint32_t patienceMs) {
  Winsock winsock;
  Crowd crowd(port, crowdAddress);
  return TryAdmissions(crowd, port, tries, senderAddress, patienceMs);
}

ChurnStreamResult StreamDuringChurn(HostProcess& host, uint16_t port, int threads, bool reset) {
  Winsock winsock;
  ChurnStreamResult r;
  const DWORD streamStart = GetTickCount();
  Streamer streamer(port, 640, 480, 14);
  // The churn begins two seconds after the host first delivered a whole second of the stream
  // (an attack just before may hold its admission up), so that the seconds before it count.
  for (DWORD waited = 0; waited < 8000 && !DeliveredSince(host, streamStart, 640); waited += 100) Sleep(100);
  Sleep(2000);
  const DWORD churnStart = GetTickCount();
  DWORD churnEnd;
  {
    Churn churn(port, threads, reset);
    Sleep(1500);
    sender::ScreenSender second;  // a stranger the module answers while the stream runs
    const bool connected = second.Connect("127.0.0.1", port, 10000);
    const auto reply = connected ? second.Handshake(kAttackAccessText, 10000) : sender::ScreenSender::Reply::Lost;
    r.refusalRead = reply == sender::ScreenSender::Reply::Refused;
    while (GetTickCount() - churnStart < 5000) Sleep(50);
    r.perSecond = churn.Count() * 1000.0 / std::max<DWORD>(GetTickCount() - churnStart, 1);
    churnEnd = GetTickCount();
  }
  r.streamed = streamer.Finish();
  Sleep(1100);  // the host's line for the last second
  r.fpsBefore = RatesBetween(host, churnStart - 2000, churnStart).mean;
  const Rates during = RatesBetween(host, churnStart + 1000, churnEnd);
  r.fpsDuring = during.mean;
  r.lowestFps = during.lowest;
  r.fpsAfter = RatesBetween(host, churnEnd + 1000, churnEnd + 3000).mean;
  return r;
}

}  // namespace HostApp
