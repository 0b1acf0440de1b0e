// host_attack_bench: the reference host with the module, attacked over loopback, from one run:
// a real sender's admission time with 100 silent connections open, its admission while one
// peer connects and closes as fast as it can (orderly and with resets) and while a crowd from
// one address holds half-sent requests (the sender from another address, then from the
// crowd's), an admitted 640x480 stream's rate while 8 peers churn, the delivered frame rate
// while a never-admitted connection sends 100,000 keep-alives in one burst (a sender streaming
// 352x288 at 30 fps), and the host's memory and output around a million stream-start messages
// from an admitted sender, and the time the host's network service takes to end while 60 and
// 150 peers keep sending and one never reads. --brief sends a tenth of the stream starts (CI runs it so).
// Exit code 1 when the host could not be started, the sender was not admitted, or the host died.
#include <winsock2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostPaths.h"
#include "hostapp/HostAttack.h"
#include "testhost/WinsockNetwork.h"

namespace {

// The host's network service ending while `senders` peers keep sending and one peer never
// reads what was sent to it (32 MiB): the end's time in ms, against its bound of endMs.
double NetworkEndMs(int senders) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  testhost::WinsockNetworkSettings settings;
  settings.maxPendingSendBytes = 64u << 20;
  settings.maxConnectionsPerListener = static_cast<uint32_t>(senders) + 8;
  auto net = std::make_unique<testhost::WinsockNetwork>(settings);
  // Nobody fetches events: once a little of a sender's input waits, no more of it is read.
  const NetNotifyTarget target{NET_NOTIFY_THREAD_MESSAGE, GetCurrentThreadId(), WM_USER};
  const uint16_t port = net->BoundPort(net->Listen(0, 0, &target));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The peer that never reads connects first, so that it is the first one accepted.
  std::vector<SOCKET> peers;
  for (int i = 0; i <= senders; ++i) {
    if (i == 1)
      for (int waited = 0; waited < 500 && net->AcceptedSockets().empty(); ++waited) Sleep(10);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const DWORD timeout = 20000;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      closesocket(s);
      break;
    }
    // A byte each: the service drops a connection that stays silent past its deadline.
    send(s, "x", 1, 0);
    peers.push_back(s);
  }
  for (int i = 0; i < 500 && net->AcceptedSockets().size() < peers.size(); ++i) Sleep(10);
  const std::vector<uint32_t> ids = net->AcceptedSockets();
  const std::string out(32u << 20, 'o');
  if (ids.empty() || net->Send(ids[0], out.data(), static_cast<uint32_t>(out.size())) < 0) return -1;
  std::vector<std::thread> sending;
  for (size_t i = 1; i < peers.size(); ++i)
    sending.emplace_back([s = peers[i]] {
      const std::string chunk(64u << 10, 's');
      const DWORD start = GetTickCount();
      while (GetTickCount() - start < 30000 && send(s, chunk.data(), static_cast<int>(chunk.size()), 0) > 0) {
      }
    });
  Sleep(1000);
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  net.reset();
  QueryPerformanceCounter(&t1);
  for (std::thread& t : sending) t.join();
  for (SOCKET s : peers) closesocket(s);
  WSACleanup();
  return double(t1.QuadPart - t0.QuadPart) * 1000.0 / double(f.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const bool brief = argc > 1 && std::strcmp(argv[1], "--brief") == 0;
  const uint32_t starts = brief ? 100000 : 1000000;
  HostApp::HostProcess host;
  uint16_t port = 0;
  std::string error;
  if (!HostApp::StartAttackedHost(&host, TESSARYN_HOST_PROGRAM, TESSARYN_MODULE,
                                  L"--fps 30", &port, &error)) {
    std::fprintf(stderr, "host_attack_bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("host_attack_bench: host listening on port %u\n", port);

  bool admittedAll = true;
  for (bool chatting : {false, true}) {
    const HostApp::AdmissionResult admission = HostApp::AdmitPastIdleConnections(port, 100, chatting);
    const char* crowd = chatting ? "chatting (one keep-alive each)" : "silent";
    if (admission.admitted)
      std::printf("admission with 100 %s connections open: %.1f ms\n", crowd, admission.ms);
    else
      std::printf("admission with 100 %s connections open: NOT ADMITTED\n", crowd);
    admittedAll = admittedAll && admission.admitted;
  }

  for (bool reset : {false, true}) {
    const HostApp::ChurnResult churn = HostApp::AdmitDuringChurn(port, brief ? 5 : 20, reset);
    std::printf("admission while one peer connects and closes%s at %.0f a second: %d of %d tries, "
                "the slowest in %.1f ms\n",
                reset ? " (resets)" : "", churn.perSecond, churn.admitted, churn.tries, churn.slowestMs);
    admittedAll = admittedAll && churn.admitted == churn.tries;
  }

  for (bool reset : {false, true}) {
    const HostApp::ChurnStreamResult s = HostApp::StreamDuringChurn(host, port, 8, reset);
    std::printf("640x480 30 fps stream while 8 peers connect and close%s at %.0f a second: delivered "
                "%.1f fps before, %.1f fps during (lowest second %.0f), %.1f fps after; a second sender "
                "%s%s\n",
                reset ? " (resets)" : "", s.perSecond, s.fpsBefore, s.fpsDuring, s.lowestFps, s.fpsAfter,
                s.refusalRead ? "read its refusal" : "DID NOT READ ITS REFUSAL",
                s.streamed ? "" : " (the stream did not run to its end)");
  }

  // The crowd's own address is not protected: its connections compete with the sender's until
  // the module takes the sender on, so that figure is reported, not required.
  for (const char* from : {"127.0.0.2", "127.0.0.1"}) {
    const bool other = std::strcmp(from, "127.0.0.1") != 0;
    // From the crowd's own address a try fails by waiting: a few tries, a shorter wait.
    const HostApp::ChurnResult crowd = other ? HostApp::AdmitPastACrowd(port, brief ? 3 : 10, "127.0.0.1", from, 60000)
                                             : HostApp::AdmitPastACrowd(port, 5, "127.0.0.1", from, 5000);
    std::printf("admission from %s (%s) while a crowd from 127.0.0.1 opens %.0f half-requests a second "
                "and keeps its newest 100: %d of %d tries, the slowest in %.1f ms\n",
                from, other ? "another address" : "the crowd's own", crowd.perSecond, crowd.admitted,
                crowd.tries, crowd.slowestMs);
    if (other) admittedAll = admittedAll && crowd.admitted == crowd.tries;
  }

  const HostApp::BurstResult burst = HostApp::StreamThroughKeepAliveBurst(host, port, 100000);
  std::printf("keep-alive burst of 100000 during a 352x288 30 fps stream: delivered %.1f fps before, "
              "%.1f fps in the 3 s after it began (lowest second %.0f); %u replies in %.0f ms%s\n",
              burst.fpsBefore, burst.fpsDuring, burst.lowestFps, burst.answered, burst.answeredMs,
              burst.streamed ? "" : " (the stream did not run to its end)");

  bool repeatsOk = true;
  for (bool alternate : {false, true}) {
    const HostApp::RepeatResult repeat = HostApp::RepeatMessages(host, port, starts, alternate);
    std::printf("%u %s: host memory %.1f MiB before, %.1f MiB after; %llu lines (%llu bytes) of "
                "output%s\n",
                starts, alternate ? "stream-start and stream-end messages in turn" : "stream-start messages",
                repeat.memoryBefore / 1048576.0, repeat.memoryAfter / 1048576.0,
                static_cast<unsigned long long>(repeat.lines), static_cast<unsigned long long>(repeat.bytes),
                repeat.admitted ? (repeat.finished ? "" : " (not finished)") : " (NOT ADMITTED)");
    repeatsOk = repeatsOk && repeat.admitted;
  }
  for (int senders : {60, 150})
    std::printf("the network service's end with %d peers sending and one that does not read "
                "(32 MiB queued): %.0f ms (its bound: %u ms)\n",
                senders, NetworkEndMs(senders), testhost::WinsockNetworkSettings().endMs);

  const bool alive = host.Running();
  if (!alive) std::printf("the host program died\n");
  host.Kill();
  return admittedAll && repeatsOk && alive ? 0 : 1;
}
