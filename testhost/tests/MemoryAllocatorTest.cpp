#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <thread>
#include <vector>

#include "testhost/MemoryAllocator.h"

using testhost::MemoryAllocator;

namespace {
std::string Contents(IMemoryBlock* block) {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  block->GetPointer(&p);
  block->GetLength(&n);
  return std::string(reinterpret_cast<char*>(p), n);
}
}  // namespace

TEST(MemoryAllocator, AppendStopsAtTheCapacity) {
  MemoryAllocator allocator;
  IMemoryBlock* block = nullptr;
  ASSERT_EQ(allocator.Alloc(6, &block), S_OK);
  uint8_t* before = nullptr;
  block->GetPointer(&before);
  EXPECT_EQ(block->Append("abcd", 4), S_OK);
  EXPECT_TRUE(FAILED(block->Append("xyz", 3)));         // would end past the capacity
  EXPECT_TRUE(FAILED(block->Append("x", 0xFFFFFFFFu)));  // a count that wraps the arithmetic
  EXPECT_TRUE(FAILED(block->SetLength(7)));
  EXPECT_EQ(Contents(block), "abcd");                    // refusals change nothing
  EXPECT_EQ(block->Append("ef", 2), S_OK);
  EXPECT_EQ(Contents(block), "abcdef");
  uint8_t* after = nullptr;
  block->GetPointer(&after);
  EXPECT_EQ(before, after);  // storage never moves
  block->Release();
}

TEST(MemoryAllocator, CountsLiveBlocksAndFailsOnDemand) {
  MemoryAllocator allocator;
  IMemoryBlock* a = nullptr;
  IMemoryBlock* b = nullptr;
  EXPECT_EQ(allocator.Alloc(0, &a), S_OK);  // an empty block is still a block
  allocator.FailNext(2);
  EXPECT_EQ(allocator.Alloc(16, &b), E_OUTOFMEMORY);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(allocator.Alloc(16, &b), E_OUTOFMEMORY);
  EXPECT_EQ(allocator.Alloc(16, &b), S_OK);
  EXPECT_EQ(allocator.LiveBlocks(), 2);
  a->Release();
  EXPECT_EQ(allocator.LiveBlocks(), 1);

  allocator.SetFailAll(true);
  IMemoryBlock* c = nullptr;
  EXPECT_EQ(allocator.Alloc(1, &c), E_OUTOFMEMORY);
  allocator.SetFailAll(false);
  allocator.SetMaxBlockSize(100);
  EXPECT_EQ(allocator.Alloc(101, &c), E_OUTOFMEMORY);
  EXPECT_EQ(allocator.Alloc(100, &c), S_OK);
  c->Release();
  b->Release();
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  EXPECT_EQ(allocator.RefusedAllocs(), 4);
  EXPECT_EQ(allocator.Alloc(1, nullptr), E_POINTER);
}

TEST(MemoryAllocator, BlocksOutliveTheAllocatorAndThreadsShareIt) {
  IMemoryBlock* survivor = nullptr;
  {
    MemoryAllocator allocator;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i) {
          IMemoryBlock* block = nullptr;
          if (allocator.Alloc(64, &block) == S_OK) block->Release();
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(allocator.TotalAllocs(), 2000);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
    ASSERT_EQ(allocator.Alloc(4, &survivor), S_OK);
  }
  EXPECT_EQ(survivor->Append("ok", 2), S_OK);
  survivor->Release();
}
