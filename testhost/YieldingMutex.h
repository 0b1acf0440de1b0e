// A mutex whose main holder, a service's I/O thread, lets waiting callers in at points of its
// choosing. A plain mutex released and taken again at once by a busy thread is nearly always
// taken again by that thread: callers then wait for its whole turn of system calls, however
// short their own work. Here each caller announces itself first, and the holder steps aside
// while anyone waits.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

namespace testhost {

class YieldingMutex {
 public:
  void lock() {
    waiting_.fetch_add(1);
    m_.lock();
    waiting_.fetch_sub(1);
  }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

  // Called by the holder at each point where it may step aside; every `every`-th such point
  // lets every caller that waits now take the lock first, then takes it back (a brief wait
  // for them to get it). Each step aside costs two thread switches, so the holder does not
  // step aside at every point.
  void YieldToWaiting() {
    if (++points_ % kEvery != 0 || waiting_.load() == 0) return;
    m_.unlock();
    // A few spins only: on a busy machine each one may hand the core to another program.
    for (int spins = 0; waiting_.load() > 0 && spins < 16; ++spins) YieldProcessor();
    if (waiting_.load() > 0) SwitchToThread();
    lock();
  }

 private:
  static constexpr unsigned kEvery = 8;
  std::mutex m_;
  std::atomic<int> waiting_{0};
  unsigned points_ = 0;  // the holder's alone
};

}  // namespace testhost
