// A fixed set of buffers handed from a producer thread to a consumer thread: the producer
// takes a free buffer, fills it and queues it as data; the consumer takes the oldest data
// buffer and gives it back as free. Each list has its own lock and a semaphore counting it;
// a manual-reset stop event makes every wait give up.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/WFlexBuffer.h"
#include "base/WLock.h"
#include "base/WSemaphore.h"

namespace WBASELIB {

class WBufferPool {
 public:
  WBufferPool(uint32_t count, uint32_t bufferSize);
  // Stops the pool and deletes every buffer, also those still in users' hands.
  ~WBufferPool();
  WBufferPool(const WBufferPool&) = delete;
  WBufferPool& operator=(const WBufferPool&) = delete;

  // Null when stopped, timed out or failed. Producers pass 0 and drop their frame on null.
  WFlexBuffer* GetFreeBuffer(DWORD timeoutMs);
  WFlexBuffer* GetDataBuffer(DWORD timeoutMs);
  void AddDataBuffer(WFlexBuffer* buffer);
  void AddFreeBuffer(WFlexBuffer* buffer);
  // Moves up to n queued data buffers (all when n is 0) back to the free list, the oldest
  // first (fromBack 0) or the newest first (fromBack 1).
  void RecycleDataBuffers(uint32_t n, uint8_t fromBack);
  uint32_t GetDataCount();

  void Stop();
  void Reset();
  bool IsStopped() const { return m_stopFlag != 0; }

  // Public: owners that stop and restart their consumer set and reset it directly.
  HANDLE m_hStopEvent;

 private:
  // Fixed-capacity FIFO: no allocation after construction.
  class Ring {
   public:
    explicit Ring(uint32_t capacity) : m_slots(capacity) {}
    bool PushBack(WFlexBuffer* b);
    WFlexBuffer* PopFront();
    WFlexBuffer* PopBack();
    uint32_t Size() const { return m_size; }
    void Clear() { m_head = m_size = 0; }

   private:
    std::vector<WFlexBuffer*> m_slots;
    uint32_t m_head = 0;
    uint32_t m_size = 0;
  };

  WFlexBuffer* Take(WSemaphore& count, WLock& lock, Ring& list, DWORD timeoutMs);

  volatile LONG m_stopFlag;
  uint32_t m_count;
  uint32_t m_bufferSize;
  WLock m_freeLock;
  WLock m_dataLock;
  Ring m_dataList;
  Ring m_freeList;
  std::vector<WFlexBuffer*> m_allList;
  WSemaphore m_dataCount;
  WSemaphore m_freeCount;
};

}  // namespace WBASELIB
