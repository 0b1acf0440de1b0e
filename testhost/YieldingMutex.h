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

  // Called by the holder (one thread only) at each point where it may step aside: when callers
  // wait, it lets go, gives them a moment to take the lock, and takes it back after them.
  void YieldToWaiting() {
    if (waiting_.load() == 0) return;
    m_.unlock();
    // A few spins only: on a busy machine each one may hand the core to another program.
    for (int spins = 0; waiting_.load() > 0 && spins < 16; ++spins) YieldProcessor();
    if (waiting_.load() > 0) SwitchToThread();
    lock();
  }

 private:
  std::mutex m_;
  std::atomic<int> waiting_{0};
};

}  // namespace testhost
