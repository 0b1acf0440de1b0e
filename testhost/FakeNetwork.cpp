#include "testhost/FakeNetwork.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace testhost {

FakeNetwork::FakeNetwork() = default;

FakeNetwork::~FakeNetwork() {
  std::lock_guard<std::mutex> g(lock_);
  for (auto& kv : queues_)
    for (NetEvent* e : kv.second.events) DestroyEvent(e);
  // Events a consumer fetched and never freed are a fault of the consumer; tests look at
  // OutstandingEvents() for that. Free them anyway so the fake itself leaks nothing.
  for (NetEvent* e : outstanding_) DestroyEvent(e);
}


NetEvent* FakeNetwork::MakeEvent(uint32_t kind, uint32_t socket, const void* data, uint32_t length) {
  // Header and bytes in one allocation, as a host would hand them out.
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

void FakeNetwork::DestroyEvent(NetEvent* event) { std::free(event); }

uint32_t FakeNetwork::QueueFor(const NetNotifyTarget& target) {
  for (auto& kv : queues_) {
    const NetNotifyTarget& t = kv.second.target;
    if (t.kind == target.kind && t.threadId == target.threadId && t.message == target.message)
      return kv.first;
  }
  uint32_t cookie = nextId_++;
  queues_[cookie].target = target;
  return cookie;
}

void FakeNetwork::Notify(Queue& q) {
  // One post per batch: the consumer drains until GetEvent gives null, which re-arms it.
  if (q.notified || q.events.empty()) return;
  uint32_t cookie = 0;
  for (auto& kv : queues_)
    if (&kv.second == &q) cookie = kv.first;
  if (PostThreadMessageW(q.target.threadId, q.target.message, 0, static_cast<LPARAM>(cookie)))
    q.notified = true;
}

uint32_t STDMETHODCALLTYPE FakeNetwork::Listen(uint32_t, uint32_t port, const NetNotifyTarget* target) {
  std::lock_guard<std::mutex> g(lock_);
  ListenCall call{port, target ? *target : NetNotifyTarget{0, 0, 0}, 0};
  if (target && target->kind == NET_NOTIFY_THREAD_MESSAGE && !failingPorts_.count(port)) {
    call.handle = nextId_++;
    listeners_[call.handle].cookie = QueueFor(*target);
  }
  listens_.push_back(call);
  changed_.notify_all();
  return call.handle;
}

void STDMETHODCALLTYPE FakeNetwork::StopListen(uint32_t handle) {
  std::lock_guard<std::mutex> g(lock_);
  stopListens_.push_back(handle);
  auto it = listeners_.find(handle);
  if (it != listeners_.end()) it->second.open = false;
  changed_.notify_all();
}

int32_t STDMETHODCALLTYPE FakeNetwork::Send(uint32_t socket, const void* data, uint32_t length) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = sockets_.find(socket);
  int32_t result = static_cast<int32_t>(length);
  if (it == sockets_.end() || it->second.closedByUs || (length && !data)) {
    result = -1;
  } else {
    const auto* p = static_cast<const uint8_t*>(data);
    it->second.sends.emplace_back(p, p + length);
    if (sendResultSet_) result = sendResult_;
  }
  changed_.notify_all();
  return result;
}

NetEvent* STDMETHODCALLTYPE FakeNetwork::GetEvent(uint32_t cookie, uint32_t) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = queues_.find(cookie);
  if (it == queues_.end()) return nullptr;
  Queue& q = it->second;
  if (q.events.empty()) {
    q.notified = false;
    changed_.notify_all();
    return nullptr;
  }
  NetEvent* e = q.events.front();
  q.events.pop_front();
  outstanding_.insert(e);
  return e;
}

void STDMETHODCALLTYPE FakeNetwork::FreeEvent(uint32_t, NetEvent* event) {
  std::lock_guard<std::mutex> g(lock_);
  // Only events this object handed out are freed; anything else is ignored, never freed twice.
  if (event && outstanding_.erase(event)) DestroyEvent(event);
  changed_.notify_all();
}

void STDMETHODCALLTYPE FakeNetwork::SetOption(uint32_t socket, uint32_t option, void* value,
                                              uint32_t* valueLength) {
  std::lock_guard<std::mutex> g(lock_);
  OptionCall call{socket, option, 0, valueLength ? *valueLength : 0};
  if (value && call.length >= 4) std::memcpy(&call.value, value, 4);
  sockets_[socket].options.push_back(call);
  changed_.notify_all();
}

void STDMETHODCALLTYPE FakeNetwork::Close(uint32_t socket) {
  std::lock_guard<std::mutex> g(lock_);
  closes_.push_back(socket);
  auto it = sockets_.find(socket);
  if (it != sockets_.end() && !it->second.closedByUs) {
    it->second.closedByUs = true;
    // Nothing of a closed socket reaches the consumer afterwards.
    auto q = queues_.find(it->second.cookie);
    if (q != queues_.end()) {
      auto& ev = q->second.events;
      for (auto e = ev.begin(); e != ev.end();) {
        if ((*e)->socket == socket) {
          DestroyEvent(*e);
          e = ev.erase(e);
        } else {
          ++e;
        }
      }
    }
  }
  changed_.notify_all();
}

void FakeNetwork::FailListenOn(uint32_t port) {
  std::lock_guard<std::mutex> g(lock_);
  failingPorts_.insert(port);
}

void FakeNetwork::SetSendResult(int32_t result) {
  std::lock_guard<std::mutex> g(lock_);
  sendResultSet_ = true;
  sendResult_ = result;
}

void FakeNetwork::ClearSendResult() {
  std::lock_guard<std::mutex> g(lock_);
  sendResultSet_ = false;
}

uint32_t FakeNetwork::Connect(uint32_t listenHandle) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = listeners_.find(listenHandle);
  if (it == listeners_.end() || !it->second.open) return 0;
  uint32_t id = nextId_++;
  sockets_[id].cookie = it->second.cookie;
  return id;
}

bool FakeNetwork::InjectEvent(uint32_t kind, uint32_t socket, const void* data, uint32_t length) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = sockets_.find(socket);
  if (it == sockets_.end() || it->second.cookie == 0 || it->second.closedByUs ||
      it->second.closedByPeer || (length && !data))
    return false;
  NetEvent* e = MakeEvent(kind, socket, data, length);
  if (!e) return false;
  if (kind == NET_EVENT_CLOSED) it->second.closedByPeer = true;
  Queue& q = queues_[it->second.cookie];
  q.events.push_back(e);
  Notify(q);
  changed_.notify_all();
  return true;
}

bool FakeNetwork::InjectData(uint32_t socket, const void* data, uint32_t length) {
  if (length == 0) return false;  // the real service never reports an empty receive
  return InjectEvent(NET_EVENT_DATA, socket, data, length);
}

bool FakeNetwork::InjectClose(uint32_t socket) {
  return InjectEvent(NET_EVENT_CLOSED, socket, nullptr, 0);
}

std::vector<uint8_t> FakeNetwork::SentBytes(uint32_t socket) const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<uint8_t> all;
  auto it = sockets_.find(socket);
  if (it != sockets_.end())
    for (const auto& s : it->second.sends) all.insert(all.end(), s.begin(), s.end());
  return all;
}

std::vector<std::vector<uint8_t>> FakeNetwork::Sends(uint32_t socket) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = sockets_.find(socket);
  return it == sockets_.end() ? std::vector<std::vector<uint8_t>>{} : it->second.sends;
}

std::vector<FakeNetwork::OptionCall> FakeNetwork::Options(uint32_t socket) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = sockets_.find(socket);
  return it == sockets_.end() ? std::vector<OptionCall>{} : it->second.options;
}

std::vector<FakeNetwork::ListenCall> FakeNetwork::Listens() const {
  std::lock_guard<std::mutex> g(lock_);
  return listens_;
}

std::vector<uint32_t> FakeNetwork::StopListens() const {
  std::lock_guard<std::mutex> g(lock_);
  return stopListens_;
}

std::vector<uint32_t> FakeNetwork::Closes() const {
  std::lock_guard<std::mutex> g(lock_);
  return closes_;
}

bool FakeNetwork::IsClosed(uint32_t socket) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = sockets_.find(socket);
  return it != sockets_.end() && it->second.closedByUs;
}

bool FakeNetwork::IsListening(uint32_t handle) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = listeners_.find(handle);
  return it != listeners_.end() && it->second.open;
}

size_t FakeNetwork::QueuedEvents() const {
  std::lock_guard<std::mutex> g(lock_);
  size_t n = 0;
  for (const auto& kv : queues_) n += kv.second.events.size();
  return n;
}

size_t FakeNetwork::OutstandingEvents() const {
  std::lock_guard<std::mutex> g(lock_);
  return outstanding_.size();
}

uint32_t FakeNetwork::CookieOf(uint32_t listenHandle) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = listeners_.find(listenHandle);
  return it == listeners_.end() ? 0 : it->second.cookie;
}

bool FakeNetwork::WaitIdle(DWORD timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] {
    if (!outstanding_.empty()) return false;
    for (const auto& kv : queues_)
      if (!kv.second.events.empty()) return false;
    return true;
  });
}

bool FakeNetwork::WaitSentBytes(uint32_t socket, size_t count, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    auto it = sockets_.find(socket);
    if (it == sockets_.end()) return count == 0;
    size_t n = 0;
    for (const auto& s : it->second.sends) n += s.size();
    return n >= count;
  });
}

bool FakeNetwork::WaitClosed(uint32_t socket, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return std::find(closes_.begin(), closes_.end(), socket) != closes_.end();
  });
}

}  // namespace testhost
