// A loopback TCP port free at the moment of asking, for tests and benchmarks that listen on
// a port of their own: the system names it (a bind to port 0). Any fixed port or range may be
// held by another program, and the system's ephemeral ports are what a busy machine holds most.
// Another program may still take the port before the caller listens there: a caller whose
// listen fails asks again.
#pragma once

#include <winsock2.h>

#include <cstdint>

namespace testsupport {

// 0 when Winsock or the bind fails.
inline uint16_t FreeLoopbackPort() {
  struct Winsock {
    bool up;
    Winsock() {
      WSADATA data;
      up = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
      if (up) WSACleanup();
    }
  } winsock;
  if (!winsock.up) return 0;
  struct Probe {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ~Probe() {
      if (s != INVALID_SOCKET) closesocket(s);
    }
  } probe;
  if (probe.s == INVALID_SOCKET) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(a);
  if (bind(probe.s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(probe.s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    return 0;
  return ntohs(a.sin_port);
}

}  // namespace testsupport
