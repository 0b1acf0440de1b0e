// Who gives way when a listener is full: the admission policy of WinsockNetwork.
#define FD_SETSIZE 1024  // as in WinsockNetwork.cpp: one select set of that size
#include <winsock2.h>

#include "testhost/WinsockNetwork.h"

#include <map>
#include <tuple>

namespace testhost {

// A connection whose peer the consumer may still hear from.
bool WinsockNetwork::Live(const Connection& c) {
  return !c.closedByUs && !c.peerGone && !c.doomed && c.sock != INVALID_SOCKET;
}

// Looks at what has arrived first: bytes or an end this turn has not read yet count.
bool WinsockNetwork::StillSilent(uint32_t id, Connection& c) {
  if (c.spoken || !Live(c)) return false;
  ReadFrom(id, c);
  return !c.spoken && Live(c);
}

// At the limit one connection of the listener gives way to a new peer from `newcomer` (an IPv4
// address in network order):
//   1. one that is gone, the oldest: its peer closed or reset (the consumer has, or gets, its
//      close event) or it was cut. A peer that only connects and closes faster than the
//      consumer closes must not hold the places a live peer needs;
//   2. else one the consumer closed that only lingers to hand its last output over, the
//      oldest: refused peers that neither read nor close must not either. What the system
//      takes of that output at once still goes out;
//   3. else one of the live connections the consumer has not taken on (set no option on),
//      from the address that holds the most of them, the newcomer counted with its own: the
//      oldest silent one there, else its oldest that spoke (a keep-alive is answered on any
//      socket, so a chatting crowd has spoken). A crowd from one address, silent, chatting or
//      sending requests it never completes, then displaces only its own connections; a peer
//      from another address keeps its place until the consumer takes it on. A crowd from the
//      same address as a real peer can still displace that peer before the consumer takes it
//      on: the address is all that tells peers apart here.
// A connection the consumer took on gives way to nobody, also when its peer half-closed (it may
// still read the replies); it goes when it is reset or cut, or the consumer closes it.
bool WinsockNetwork::MakeRoom(uint32_t listenerId, uint32_t newcomer) {
  auto gone = connections_.end(), lingering = connections_.end();
  // Ids grow with each accept, so the first of a kind in id order is the oldest.
  for (auto it = connections_.begin(); it != connections_.end() && gone == connections_.end(); ++it) {
    const Connection& c = it->second;
    if (c.listener != listenerId || c.sock == INVALID_SOCKET) continue;
    if (c.doomed || (c.peerGone && !c.closedByUs && !c.takenOn))
      gone = it;
    else if (c.closedByUs && lingering == connections_.end())
      lingering = it;
  }
  if (gone != connections_.end()) return GiveWayGone(gone);
  if (lingering != connections_.end()) {
    WriteTo(lingering->first, lingering->second);  // what the system takes now is delivered
    CloseOsSocket(lingering->second);
    connections_.erase(lingering);
    return true;
  }

  // Only the candidate is read (a read per connection per newcomer made a crowd's every accept
  // cost dozens of system calls): what it shows may change the choice, so it is made again,
  // at most once for each connection.
  for (;;) {
    struct Holding {
      uint32_t count = 0;
      std::map<uint32_t, Connection>::iterator silent, spoken;
    };
    std::map<uint32_t, Holding> byAddress;
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      Connection& c = it->second;
      if (c.listener != listenerId || c.takenOn || !Live(c)) continue;
      auto found = byAddress.find(c.peerAddress);
      if (found == byAddress.end()) {
        found = byAddress.emplace(c.peerAddress, Holding()).first;
        found->second.silent = found->second.spoken = connections_.end();
      }
      Holding& h = found->second;
      ++h.count;
      auto& first = c.spoken ? h.spoken : h.silent;
      if (first == connections_.end()) first = it;
    }
    // Ties go to the address whose candidate comes first: a silent one, then the oldest.
    auto most = byAddress.end();
    auto key = [&](std::map<uint32_t, Holding>::const_iterator h) {
      const bool silent = h->second.silent != connections_.end();
      const uint32_t oldest = silent ? h->second.silent->first : h->second.spoken->first;
      return std::make_tuple(h->second.count + (h->first == newcomer ? 1u : 0u), silent, ~oldest);
    };
    for (auto it = byAddress.begin(); it != byAddress.end(); ++it)
      if (most == byAddress.end() || key(it) > key(most)) most = it;
    if (most == byAddress.end()) return false;  // the consumer took on every connection

    if (most->second.silent != connections_.end()) {
      auto chosen = most->second.silent;
      // Looking for silence reads what has arrived, and may find bytes or the peer's end.
      if (StillSilent(chosen->first, chosen->second)) {
        // Silent: the consumer never heard of it, so no event.
        CloseOsSocket(chosen->second);
        DropEvents(chosen->second, chosen->first);
        connections_.erase(chosen);
        Note(&Notices::replaced);
        return true;
      }
      if (!Live(chosen->second)) return GiveWayGone(chosen);
      continue;  // it spoke: choose again
    }
    // Spoken: one the consumer has heard of gets the close event and stays until it closes it;
    // one it has not heard of yet goes with what waits for it, so that a crowd's events cannot
    // pile up ahead of a real peer's.
    auto chosen = most->second.spoken;
    Note(&Notices::displaced);
    CloseOsSocket(chosen->second);
    if (chosen->second.heard) {
      Cut(chosen->first, chosen->second);
    } else {
      DropEvents(chosen->second, chosen->first);
      connections_.erase(chosen);
    }
    return true;
  }
}

bool WinsockNetwork::GiveWayGone(std::map<uint32_t, Connection>::iterator gone) {
  Connection& c = gone->second;
  CloseOsSocket(c);
  // The consumer knows a gone one it has fetched events of: it has (or gets) the close event,
  // and the entry stays until it closes it.
  if (c.heard) {
    Cut(gone->first, c);
    return true;
  }
  // Never heard of: no event. What still waits for it goes with it, so that a peer that
  // connects and closes faster than the consumer closes cannot pile up events ahead of
  // everyone else's.
  DropEvents(c, gone->first);
  connections_.erase(gone);
  return true;
}

}  // namespace testhost
