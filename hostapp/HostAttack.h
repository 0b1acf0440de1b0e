// Attacks on a running host program over loopback, each measured: the host's tests check the
// figures, the attack benchmark prints them. Every attack is bounded in count and time.
#pragma once

#include <cstdint>
#include <string>

#include "hostapp/HostProcess.h"

namespace HostApp {

// The access text the attacked host is started with (set in this process's environment, which
// the host inherits); any 7 printable characters do.
extern const char kAttackAccessText[];

// Starts the host program with the module listening on a port that was free a moment before
// (the configuration takes no port 0; a port taken meanwhile is tried again with another) and
// waits until the program says it listens there. `extra` adds options.
bool StartAttackedHost(HostProcess* host, const std::wstring& program, const std::wstring& module,
                       const std::wstring& extra, uint16_t* port, std::string* error);

struct AdmissionResult {
  bool admitted = false;
  double ms = 0;  // from connecting to the connect reply
};
// `idle` connections that are never admitted are opened first and stay open while a sender
// with the right access text connects: silent ones never send a byte, chatting ones send a
// keep-alive (which the module answers on any socket).
AdmissionResult AdmitPastIdleConnections(uint16_t port, int idle, bool chatting);

struct BurstResult {
  bool streamed = false;    // the streaming sender connected and was admitted
  double fpsBefore = 0;     // delivered a second, the two seconds before the burst
  double fpsDuring = 0;     // delivered a second, the three seconds after it began
  double lowestFps = 0;     // the lowest of those three seconds
  uint32_t answered = 0;    // keep-alive replies the flooding connections read back
  double answeredMs = 0;    // until the last of them, from the burst's start
  double bystanderMs = 0;   // the longest a bystander's keep-alive waited for its answer
  uint32_t bystanderAnswers = 0;  // of its keep-alives answered during the burst
};
// A sender streams 352x288 I420 at 30 fps; three seconds in, each of `strangers` connections
// that never send the access text sends `keepAlives` keep-alives (03 00 0A each) in one burst,
// while one more such connection, the bystander, sends one keep-alive at a time and waits for
// each answer.
BurstResult StreamThroughKeepAliveBurst(HostProcess& host, uint16_t port, uint32_t keepAlives,
                                       uint32_t strangers = 1);

struct RepeatResult {
  bool admitted = false;
  bool finished = false;   // the module answered the keep-alive sent after them all
  size_t memoryBefore = 0; // the host's private bytes
  size_t memoryAfter = 0;
  uint64_t lines = 0;      // stderr lines the messages made the host write
  uint64_t bytes = 0;
};
// An admitted sender sends `count` stream-start messages (04 00 08 00), or with `alternate`
// stream starts and ends (04 00 09 00) in turn, then one stream end and a keep-alive.
RepeatResult RepeatMessages(HostProcess& host, uint16_t port, uint32_t count, bool alternate);

struct ChurnResult {
  int tries = 0;
  int admitted = 0;      // tries that got the accepting reply
  double slowestMs = 0;  // the longest of them, from connecting to the reply
  double perSecond = 0;  // the churning peers' connect/close rate while the tries ran
};
// One peer connects and closes as fast as it can (with `reset`, each close a reset: a zero
// linger) while a sender with the right access text tries to be admitted `tries` times. Each
// try waits up to 30 s for its reply: what waits in the listener's accept queue ahead of the
// sender takes seconds to go through on a busy machine.
ChurnResult AdmitDuringChurn(uint16_t port, int tries, bool reset);

// A crowd from `crowdAddress` on four threads, each connection sending the first half of a
// connect request and staying until it is among the oldest of the crowd's newest 100, while a
// sender from `senderAddress` tries to be admitted `tries` times, each waiting up to
// `patienceMs` for its reply. Both are loopback addresses ("127.0.0.1", "127.0.0.2").
ChurnResult AdmitPastACrowd(uint16_t port, int tries, const std::string& crowdAddress,
                            const std::string& senderAddress, uint32_t patienceMs = 30000);

struct ChurnStreamResult {
  bool streamed = false;     // the streaming sender was admitted and sent every frame
  double fpsBefore = 0;      // delivered a second, the two seconds before the churn
  double fpsDuring = 0;      // delivered a second, the churn's seconds after its first
  double lowestFps = 0;      // the lowest of those seconds
  double fpsAfter = 0;       // delivered a second, the two seconds after the churn
  double perSecond = 0;      // the churning peers' connect/close rate
  bool refusalRead = false;  // a second sender tried during the churn and read its refusal
};
// A sender streams 640x480 I420 at 30 fps; two seconds after the host first delivers a whole
// second of it, `threads` peers connect and close as fast as they can for five seconds (with
// `reset`, each close a reset).
ChurnStreamResult StreamDuringChurn(HostProcess& host, uint16_t port, int threads, bool reset);

}  // namespace HostApp
