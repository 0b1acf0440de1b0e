/*
 * Checks a re-entrant lock with its scope guard, a reader/writer lock that has two mechanisms, and
 * a counting semaphore. Because an owner may re-enter the lock, whether it is held is probed from
 * a second thread. The reader/writer stress test runs the same body for both mechanisms and reads
 * its totals after all threads are joined. The semaphore's count is read through zero-timeout
 * waits, each of which uses up one unit when it succeeds.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/WLock.h"
#include "base/WSemaphore.h"

using WBASELIB::WAutoLock;
using WBASELIB::WLock;
using WBASELIB::WRWLock;
using WBASELIB::WSemaphore;

namespace {
// A try on the calling thread could succeed by re-entry and prove nothing. The helper thread
// releases what it took, since ownership is per thread, and the join makes the plain bool readable
// afterwards.
bool TryLockFromOtherThread(WLock& lock) {
  bool got = false;
  std::thread([&] {
    got = lock.TryLock();
    if (got) lock.UnLock();
  }).join();
  return got;
}
}  // namespace

TEST(WLock, OwnerMayReenterAndMustUnlockAsOften) {
  WLock lock;
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());  // re-entry by the owner
  lock.UnLock();
  EXPECT_FALSE(TryLockFromOtherThread(lock));  // still held once
  lock.UnLock();
  EXPECT_TRUE(TryLockFromOtherThread(lock));
}

TEST(WAutoLock, HoldsForTheScopeAndAcceptsNull) {
  WLock lock;
  {
    WAutoLock hold(&lock);
    EXPECT_FALSE(TryLockFromOtherThread(lock));
  }
  EXPECT_TRUE(TryLockFromOtherThread(lock));
  { WAutoLock none(nullptr); }  // neither locks nor unlocks anything
  EXPECT_TRUE(TryLockFromOtherThread(lock));
}

class WRWLockModes : public ::testing::TestWithParam<WRWLock::Mode> {};

// Readers and writers hammer one lock; no reader may see a writer inside, no two writers meet.
TEST_P(WRWLockModes, WritersExcludeReadersAndEachOther) {
  WRWLock lock(GetParam());
  std::atomic<int> writersInside{0};
  std::atomic<int> violations{0};
  long plain = 0;  // guarded only by the lock
  const int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int w = 0; w < 3; ++w)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        lock.LockWrite();
        // fetch_add returns the count before the addition: 0 for a lone writer, 1 or more when
        // another is inside.
        if (writersInside.fetch_add(1) != 0) ++violations;
        long v = plain;
        // Yielding between the read and the write widens the window for a clash: two overlapping
        // writers would store the same v + 1, and the total would fall short of 3 * 2000 = 6000.
        SwitchToThread();
        plain = v + 1;
        writersInside.fetch_sub(1);
        lock.UnLockWrite();
      }
    });
  for (int r = 0; r < 3; ++r)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        lock.LockRead();
        if (writersInside.load() != 0) ++violations;
        lock.UnLockRead();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(plain, 3L * kRounds);
}

INSTANTIATE_TEST_SUITE_P(BothMechanisms, WRWLockModes,
                         ::testing::Values(WRWLock::Mode::Auto, WRWLock::Mode::CriticalSection),
                         [](const ::testing::TestParamInfo<WRWLock::Mode>& info) {
                           return info.param == WRWLock::Mode::Auto ? "Auto" : "CriticalSection";
                         });

TEST(WRWLock, PicksSlimLocksWhenPresentAndFallbackExcludesReaders) {
  WRWLock slim;
  // Compared with what the system offers rather than with true, so the check holds with or without
  // slim locks.
  EXPECT_EQ(slim.UsesSlimLock(), WRWLock::LoadSRWFunctions());
  if (slim.UsesSlimLock()) {
    // Shared access: a second reader on another thread gets in.
    slim.LockRead();
    std::atomic<bool> in{false};
    // Joined while the first read lock is still held; if readers excluded each other here, the
    // join would never return.
    std::thread([&] {
      slim.LockRead();
      in = true;
      slim.UnLockRead();
    }).join();
    EXPECT_TRUE(in.load());
    slim.UnLockRead();
  }

  WRWLock fallback(WRWLock::Mode::CriticalSection);
  EXPECT_FALSE(fallback.UsesSlimLock());
  fallback.LockRead();
  std::atomic<bool> in{false};
  std::thread reader([&] {
    fallback.LockRead();
    in = true;
    fallback.UnLockRead();
  });
  // Time for the reader to reach its LockRead and block there.
  Sleep(50);
  EXPECT_FALSE(in.load());  // the critical section makes readers exclude each other
  // Must come before the join, as the reader cannot finish until this lock is released.
  fallback.UnLockRead();
  reader.join();
  EXPECT_TRUE(in.load());
}

TEST(WSemaphore, CountsWithinItsMaximum) {
  WSemaphore sem(0, 2);
  ASSERT_NE(sem.m_hSemaphore, nullptr);
  EXPECT_EQ(sem.WaitSemaphore(0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(sem.ReleaseSemaphore(1));
  EXPECT_EQ(sem.WaitSemaphore(0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(sem.WaitSemaphore(0), static_cast<DWORD>(WAIT_TIMEOUT));

  // The release is all or nothing: from 0, adding 3 passes the maximum of 2, and the next wait
  // finds not even one unit.
  EXPECT_FALSE(sem.ReleaseSemaphore(3));  // past the maximum: refused, count unchanged
  EXPECT_EQ(sem.WaitSemaphore(0), static_cast<DWORD>(WAIT_TIMEOUT));

  EXPECT_TRUE(sem.ReleaseSemaphore(2));
  EXPECT_FALSE(sem.ReleaseSemaphore(1));  // already at the maximum
  // Exactly two waits succeed, so the refused release left the count at 2.
  EXPECT_EQ(sem.WaitSemaphore(0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(sem.WaitSemaphore(0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(sem.WaitSemaphore(0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(WSemaphore, WaitEndsWhenAnotherThreadReleases) {
  WSemaphore sem(0, 1);
  std::thread releaser([&] {
    // Lets the main thread start waiting first. If the release wins the race, the count stays at 1
    // and the wait succeeds anyway.
    Sleep(30);
    sem.ReleaseSemaphore(1);
  });
  // The ten-second limit turns a missed wake-up into a failure instead of a hang.
  EXPECT_EQ(sem.WaitSemaphore(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  releaser.join();
}
