/*
 * Exercises a growable byte buffer and the pool that circulates such buffers between a producer
 * and a consumer. In the pool, a buffer leaves the free side through GetFreeBuffer, is queued by
 * AddDataBuffer, taken by GetDataBuffer and returned by AddFreeBuffer. The single-threaded cases
 * mostly pass a zero timeout, so null means that nothing could be handed out at that moment. Stop
 * makes both getters return null until Reset, which is why the threaded case drains the queue
 * before it stops and joins.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <thread>
#include <vector>

#include "base/WBufferPool.h"
#include "base/WFlexBuffer.h"

using WBASELIB::WBufferPool;
using WBASELIB::WFlexBuffer;

TEST(WFlexBuffer, GrowingGivesNewStorageAndSmallerRequestsKeepIt) {
  WFlexBuffer b(8);
  ASSERT_TRUE(b.SetData("abcdefgh", 8));
  uint8_t* first = b.GetPtr();
  EXPECT_EQ(b.GetBuffer(8), first);  // at the capacity: same block, untouched
  EXPECT_EQ(b.GetBuffer(3), first);
  EXPECT_EQ(std::memcmp(first, "abcdefgh", 8), 0);
  EXPECT_EQ(b.GetCapacity(), 8u);

  // Growth replaces the block, so `first` must not be read from here on.
  uint8_t* grown = b.GetBuffer(4096);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(b.GetCapacity(), 4096u);
  EXPECT_EQ(b.GetLength(), 8u);  // the length stays; the old bytes are not carried over

  std::vector<uint8_t> big(10000, 0x5A);
  ASSERT_TRUE(b.SetData(big.data(), 10000));  // grows by itself
  EXPECT_EQ(b.GetLength(), 10000u);
  EXPECT_EQ(std::memcmp(b.GetPtr(), big.data(), big.size()), 0);
  // A null source is accepted when there are no bytes to copy, and the length drops from 10000 to
  // 0; the same null with length 4 is refused.
  EXPECT_TRUE(b.SetData(nullptr, 0));
  EXPECT_EQ(b.GetLength(), 0u);
  EXPECT_FALSE(b.SetData(nullptr, 4));  // no source to copy from

  WFlexBuffer empty(0);
  EXPECT_EQ(empty.GetPtr(), nullptr);
  EXPECT_EQ(empty.GetCapacity(), 0u);
}

TEST(WFlexBuffer, FailedGrowthLeavesAnEmptyBuffer) {
  WFlexBuffer b(16);
  ASSERT_TRUE(b.SetData("0123456789", 10));
  EXPECT_FALSE(b.Reserve(0xFFFFFFF0u));  // more than a 32-bit process can have
  EXPECT_EQ(b.GetPtr(), nullptr);
  EXPECT_EQ(b.GetCapacity(), 0u);
  EXPECT_EQ(b.GetLength(), 0u);  // no stale length over a null block
  // 5 would have fitted the original 16 bytes, so a result of 0 shows that the limit is the
  // current capacity.
  b.SetLength(5);
  EXPECT_EQ(b.GetLength(), 0u);  // never beyond the capacity
  EXPECT_NE(b.GetBuffer(32), nullptr);  // and it recovers
}

namespace {
// Tags a buffer with a sequence number in its first bytes.
void Tag(WFlexBuffer* b, uint32_t n) { b->SetData(&n, sizeof n); }
// Needs a buffer with a block of at least four bytes; the tagged pools here use 16 and 64. Copying
// the bytes avoids any alignment demand on the block.
uint32_t TagOf(WFlexBuffer* b) {
  uint32_t n;
  std::memcpy(&n, b->GetPtr(), sizeof n);
  return n;
}
}  // namespace

TEST(WBufferPool, SingleBufferIsGoneWhileInUse) {
  WBufferPool pool(1, 1024);
  WFlexBuffer* b = pool.GetFreeBuffer(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetCapacity(), 1024u);
  EXPECT_EQ(pool.GetFreeBuffer(0), nullptr);
  pool.AddDataBuffer(b);
  // Queued is not free: the only buffer comes back to producers after a consumer has taken it and
  // returned it.
  EXPECT_EQ(pool.GetFreeBuffer(0), nullptr);
  EXPECT_EQ(pool.GetDataCount(), 1u);
  EXPECT_EQ(pool.GetDataBuffer(0), b);
  EXPECT_EQ(pool.GetDataBuffer(0), nullptr);
  pool.AddFreeBuffer(b);
  EXPECT_EQ(pool.GetFreeBuffer(0), b);
}

TEST(WBufferPool, StopEndsWaitsAtOnceAndResetResumes) {
  WBufferPool pool(2, 16);
  // Leaves one buffer queued and one free, so after Stop both getters have something to give and a
  // null can only come from the stopped state.
  pool.AddDataBuffer(pool.GetFreeBuffer(0));
  pool.Stop();
  EXPECT_TRUE(pool.IsStopped());
  EXPECT_EQ(pool.GetFreeBuffer(0), nullptr);  // a free buffer is there, yet none is given
  EXPECT_EQ(pool.GetDataBuffer(INFINITE), nullptr);
  pool.Reset();
  EXPECT_FALSE(pool.IsStopped());
  EXPECT_NE(pool.GetFreeBuffer(0), nullptr);
  EXPECT_NE(pool.GetDataBuffer(0), nullptr);

  // A consumer blocked without time limit is released by Stop.
  WFlexBuffer* got = reinterpret_cast<WFlexBuffer*>(1);
  // `got` starts as a non-null marker that is never dereferenced, so the null checked after the
  // join must come from this call.
  std::thread consumer([&] { got = pool.GetDataBuffer(INFINITE); });
  // Gives the consumer time to block. If it is late, its call still ends, because the pool stays
  // stopped until Reset.
  Sleep(30);
  pool.Stop();
  consumer.join();
  EXPECT_EQ(got, nullptr);
}

TEST(WBufferPool, RecycleMovesQueuedBuffersBackToFree) {
  struct Case {
    // 0 stands for the whole queue, and a count above what is queued, such as 5 of 3, also empties
    // it.
    uint32_t n;
    // With tags 1, 2, 3 queued and n = 2, the value 0 recycles the oldest and leaves 3, while 1
    // recycles the newest and leaves 1. The value 2 moves nothing.
    uint8_t fromBack;
    std::vector<uint32_t> left;  // tags still queued, oldest first
  } cases[] = {
      {2, 0, {3}}, {2, 1, {1}}, {0, 0, {}}, {0, 1, {}}, {5, 0, {}}, {1, 2, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    WBufferPool pool(3, 16);
    for (uint32_t tag = 1; tag <= 3; ++tag) {
      WFlexBuffer* b = pool.GetFreeBuffer(0);
      ASSERT_NE(b, nullptr);
      Tag(b, tag);
      pool.AddDataBuffer(b);
    }
    pool.RecycleDataBuffers(c.n, c.fromBack);
    EXPECT_EQ(pool.GetDataCount(), c.left.size()) << "n " << c.n << " fromBack " << int(c.fromBack);
    // Every buffer is either queued or free at this point: for {2, 0, {3}} that makes 3 - 1 = 2
    // free, so two requests succeed and the next gives null.
    size_t freed = 3 - c.left.size();
    for (size_t i = 0; i < freed; ++i) EXPECT_NE(pool.GetFreeBuffer(0), nullptr);
    EXPECT_EQ(pool.GetFreeBuffer(0), nullptr);
    for (uint32_t tag : c.left) {
      WFlexBuffer* b = pool.GetDataBuffer(0);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(TagOf(b), tag);
    }
    EXPECT_EQ(pool.GetDataBuffer(0), nullptr);
  }
}

TEST(WBufferPool, NullAndRepeatedReturnsChangeNothing) {
  WBufferPool pool(1, 16);
  pool.AddDataBuffer(nullptr);
  pool.AddFreeBuffer(nullptr);
  EXPECT_EQ(pool.GetDataCount(), 0u);
  WFlexBuffer* b = pool.GetFreeBuffer(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pool.GetFreeBuffer(0), nullptr);
  pool.AddFreeBuffer(b);
  pool.AddFreeBuffer(b);  // given back twice: the second is refused
  EXPECT_EQ(pool.GetFreeBuffer(0), b);
  // Had the second return been accepted, the same buffer would now go to two users at once.
  EXPECT_EQ(pool.GetFreeBuffer(0), nullptr);
}

TEST(WBufferPool, FramesPassBetweenThreadsInOrder) {
  WBufferPool pool(3, 64);
  const uint32_t kFrames = 2000;
  // Only the consumer touches this until the join, so it needs no lock.
  std::vector<uint32_t> seen;
  std::thread consumer([&] {
    for (;;) {
      WFlexBuffer* b = pool.GetDataBuffer(INFINITE);
      if (!b) return;  // stopped
      seen.push_back(TagOf(b));
      pool.AddFreeBuffer(b);
    }
  });
  uint32_t dropped = 0;
  for (uint32_t tag = 1; tag <= kFrames; ++tag) {
    WFlexBuffer* b = pool.GetFreeBuffer(0);  // producers never wait
    if (!b) {
      ++dropped;
      continue;
    }
    Tag(b, tag);
    pool.AddDataBuffer(b);
  }
  while (pool.GetDataCount() != 0) Sleep(1);
  // An empty queue says that the last frame was taken, not that the consumer is done with it.
  Sleep(10);
  pool.Stop();
  consumer.join();
  // Each tag is either dropped or seen once. Drops leave gaps, as in 1, 2, 5, so the order check
  // below asks for rising tags, not consecutive ones.
  EXPECT_EQ(seen.size() + dropped, kFrames);
  for (size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
  pool.Reset();
  for (int i = 0; i < 3; ++i) EXPECT_NE(pool.GetFreeBuffer(0), nullptr);  // all came back
}
