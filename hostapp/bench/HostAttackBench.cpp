// host_attack_bench: the reference host with the module, attacked over loopback, from one run:
// a real sender's admission time with 100 silent connections open, its admission while one
// peer connects and closes as fast as it can (orderly and with resets), the delivered frame rate
// while a never-admitted connection sends 100,000 keep-alives in one burst (a sender streaming
// 352x288 at 30 fps), and the host's memory and output around a million stream-start messages
// from an admitted sender. --brief sends a tenth of the stream starts (CI runs it so).
// Exit code 1 when the host could not be started, the sender was not admitted, or the host died.
#include <cstdio>
#include <cstring>

#include "HostPaths.h"
#include "hostapp/HostAttack.h"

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
  const bool alive = host.Running();
  if (!alive) std::printf("the host program died\n");
  host.Kill();
  return admittedAll && repeatsOk && alive ? 0 : 1;
}
