// Our host's memory service: fixed-capacity blocks that never move while they live and whose
// Append fails rather than write past the capacity. Counts live blocks and can be told to
// refuse allocations, for tests of out-of-memory paths. Thread safe.
#pragma once

#include <atomic>
#include <memory>

#include "hostsdk/HostInterfaces.h"

namespace testhost {

class MemoryAllocator final : public IMemoryAllocator {
 public:
  // The owner holds the allocator (the last Release does not delete it). Blocks are real COM
  // objects, deleted by their last Release, and may outlive the allocator.
  MemoryAllocator();
  ~MemoryAllocator();
  MemoryAllocator(const MemoryAllocator&) = delete;
  MemoryAllocator& operator=(const MemoryAllocator&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IMemoryAllocator: a block whose capacity is `size` bytes, E_OUTOFMEMORY when refused.
  HRESULT STDMETHODCALLTYPE Alloc(uint32_t size, IMemoryBlock** out) override;

  // ---- Steering, for tests ----
  void SetFailAll(bool fail);         // refuse every allocation from now on
  void FailNext(unsigned count);      // refuse the next `count` allocations
  void SetMaxBlockSize(uint32_t max); // refuse larger requests (0: no bound)

  // ---- Observation ----
  long LiveBlocks() const;            // allocated and not yet released
  long TotalAllocs() const;           // successful allocations
  long RefusedAllocs() const;
  ULONG RefCount() const;

  struct Stats {
    std::atomic<long> live{0};
    std::atomic<long> total{0};
    std::atomic<long> refused{0};
  };

 private:
  LONG refs_ = 1;
  std::atomic<bool> failAll_{false};
  std::atomic<unsigned> failNext_{0};
  std::atomic<uint32_t> maxBlock_{0};
  std::shared_ptr<Stats> stats_;
};

}  // namespace testhost
