// The service's end: every connection ended in one wait loop within one bound.
#define FD_SETSIZE 1024  // as in WinsockNetwork.cpp: one select set of that size
#include <winsock2.h>

#include "testhost/WinsockNetwork.h"

#include <algorithm>

namespace testhost {

namespace {
constexpr int kEndReadsPerTurn = 4;  // a peer that keeps sending cannot hold the loop on itself
}

void WinsockNetwork::End(std::unique_lock<YieldingMutex>& g) {
  const DWORD start = GetTickCount();
  for (auto& kv : listeners_) closesocket(static_cast<SOCKET>(kv.second.sock));
  listeners_.clear();
  for (;;) {
    fd_set rd, wr;
    FD_ZERO(&rd);
    FD_ZERO(&wr);
    std::vector<uint32_t> ids;
    for (auto& kv : connections_) {
      Connection& c = kv.second;
      if (c.sock == INVALID_SOCKET) continue;
      const bool pending = c.outOffset < c.out.size();
      if (!c.doomed && !pending && !c.sendShut) {
        shutdown(static_cast<SOCKET>(c.sock), SD_SEND);
        c.sendShut = true;
      }
      // Cut, or both ends shut down in order: nothing more to do for it.
      if (c.doomed || (c.sendShut && c.peerGone)) {
        CloseOsSocket(c);
        continue;
      }
      if (!c.peerGone) FD_SET(static_cast<SOCKET>(c.sock), &rd);
      if (pending) FD_SET(static_cast<SOCKET>(c.sock), &wr);
      ids.push_back(kv.first);
    }
    const DWORD spent = GetTickCount() - start;
    if (ids.empty() || spent >= settings_.endMs) return;  // the destructor closes what is left
    timeval tv{0, static_cast<long>(std::min<DWORD>(settings_.endMs - spent, 100)) * 1000};
    g.unlock();
    const int ready = select(0, &rd, &wr, nullptr, &tv);
    g.lock();
    if (ready < 0) return;
    for (uint32_t id : ids) {
      if (GetTickCount() - start >= settings_.endMs) break;  // the bound holds inside a turn too
      auto it = connections_.find(id);
      if (it == connections_.end()) continue;
      Connection& c = it->second;
      const SOCKET s = static_cast<SOCKET>(c.sock);
      if (FD_ISSET(s, &rd)) {
        // Dropped: nobody takes input any more, but unread input would make the close a reset.
        for (int reads = 0; reads < kEndReadsPerTurn; ++reads) {
          const int n = recv(s, reinterpret_cast<char*>(scratch_.data()), static_cast<int>(scratch_.size()), 0);
          if (n > 0) continue;
          if (n == 0) {
            c.peerGone = true;
          } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
            c.doomed = true;  // reset: nothing more can go out
          }
          break;
        }
      }
      if (!c.doomed && FD_ISSET(s, &wr)) WriteTo(id, c);
    }
  }
}

}  // namespace testhost
