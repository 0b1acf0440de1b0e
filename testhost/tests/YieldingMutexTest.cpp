// The I/O thread's lock: a caller gets in while the holder keeps it through a long turn.
#include "testhost/YieldingMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The holder keeps the lock for up to 20 s, stepping aside only at its points; a caller that
// asks meanwhile gets in long before the holder is done, and the holder goes on after it.
TEST(YieldingMutex, ACallerGetsInWhileTheHolderKeepsItsTurn) {
  testhost::YieldingMutex m;
  std::atomic<bool> holding{false}, callerIn{false};
  std::atomic<int> pointsAfterCaller{0};
  std::thread holder([&] {
    std::unique_lock<testhost::YieldingMutex> g(m);
    holding = true;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 20000 && pointsAfterCaller < 100) {
      m.YieldToWaiting();
      if (callerIn) ++pointsAfterCaller;
    }
  });
  while (!holding) Sleep(1);
  const DWORD asked = GetTickCount();
  {
    std::lock_guard<testhost::YieldingMutex> g(m);
    callerIn = true;
  }
  const DWORD waited = GetTickCount() - asked;
  holder.join();
  EXPECT_LT(waited, 10000u) << "the caller waited for the holder's whole turn";
  EXPECT_EQ(100, pointsAfterCaller.load()) << "the holder took the lock back and went on";
}

}  // namespace
