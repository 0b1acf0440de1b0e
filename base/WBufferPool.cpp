#include "base/WBufferPool.h"

#include <climits>

namespace WBASELIB {

namespace {
// A semaphore's maximum must be positive; a pool of no buffers simply never gives one.
LONG SemaphoreMax(uint32_t count) {
  if (count == 0) return 1;
  return count > static_cast<uint32_t>(LONG_MAX) ? LONG_MAX : static_cast<LONG>(count);
}
}  // namespace

bool WBufferPool::Ring::PushBack(WFlexBuffer* b) {
  if (m_size == m_slots.size()) return false;
  m_slots[(m_head + m_size) % m_slots.size()] = b;
  ++m_size;
  return true;
}

WFlexBuffer* WBufferPool::Ring::PopFront() {
  if (m_size == 0) return nullptr;
  WFlexBuffer* b = m_slots[m_head];
  m_head = (m_head + 1) % m_slots.size();
  --m_size;
  return b;
}

WFlexBuffer* WBufferPool::Ring::PopBack() {
  if (m_size == 0) return nullptr;
  --m_size;
  return m_slots[(m_head + m_size) % m_slots.size()];
}

WBufferPool::WBufferPool(uint32_t count, uint32_t bufferSize)
    : m_hStopEvent(nullptr),
      m_stopFlag(0),
      m_count(count),
      m_bufferSize(bufferSize),
      m_dataList(count),
      m_freeList(count),
      m_dataCount(0, SemaphoreMax(count)),
      m_freeCount(0, SemaphoreMax(count)) {
  m_allList.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    WFlexBuffer* b = new WFlexBuffer(bufferSize);
    m_allList.push_back(b);
    m_freeList.PushBack(b);
  }
  if (count) m_freeCount.ReleaseSemaphore(SemaphoreMax(count));
  m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

WBufferPool::~WBufferPool() {
  Stop();
  {
    WAutoLock hold(&m_dataLock);
    m_dataList.Clear();
  }
  {
    WAutoLock hold(&m_freeLock);
    m_freeList.Clear();
  }
  for (WFlexBuffer* b : m_allList) delete b;
  m_allList.clear();
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
}

WFlexBuffer* WBufferPool::Take(WSemaphore& count, WLock& lock, Ring& list, DWORD timeoutMs) {
  HANDLE waits[2] = {m_hStopEvent, count.m_hSemaphore};
  // The stop event comes first, so it wins when both are signalled.
  if (WaitForMultipleObjects(2, waits, FALSE, timeoutMs) != WAIT_OBJECT_0 + 1) return nullptr;
  WAutoLock hold(&lock);
  return list.PopFront();
}

WFlexBuffer* WBufferPool::GetFreeBuffer(DWORD timeoutMs) {
  return Take(m_freeCount, m_freeLock, m_freeList, timeoutMs);
}

WFlexBuffer* WBufferPool::GetDataBuffer(DWORD timeoutMs) {
  return Take(m_dataCount, m_dataLock, m_dataList, timeoutMs);
}

void WBufferPool::AddDataBuffer(WFlexBuffer* buffer) {
  if (!buffer) return;
  {
    WAutoLock hold(&m_dataLock);
    // A list already holding every buffer means a buffer given back twice: refuse it.
    if (!m_dataList.PushBack(buffer)) return;
  }
  m_dataCount.ReleaseSemaphore(1);
}

void WBufferPool::AddFreeBuffer(WFlexBuffer* buffer) {
  if (!buffer) return;
  {
    WAutoLock hold(&m_freeLock);
    if (!m_freeList.PushBack(buffer)) return;
  }
  m_freeCount.ReleaseSemaphore(1);
}

void WBufferPool::RecycleDataBuffers(uint32_t n, uint8_t fromBack) {
  if (fromBack > 1) return;
  WAutoLock holdData(&m_dataLock);
  WAutoLock holdFree(&m_freeLock);
  HANDLE waits[2] = {m_hStopEvent, m_dataCount.m_hSemaphore};
  uint32_t moved = 0;
  for (;;) {
    if (WaitForMultipleObjects(2, waits, FALSE, 0) != WAIT_OBJECT_0 + 1) break;
    WFlexBuffer* b = fromBack ? m_dataList.PopBack() : m_dataList.PopFront();
    if (!b) break;
    if (m_freeList.PushBack(b)) m_freeCount.ReleaseSemaphore(1);
    ++moved;
    if ((n != 0 && moved >= n) || m_stopFlag) break;
  }
}

uint32_t WBufferPool::GetDataCount() {
  WAutoLock hold(&m_dataLock);
  return m_dataList.Size();
}

void WBufferPool::Stop() {
  SetEvent(m_hStopEvent);
  InterlockedExchange(&m_stopFlag, 1);
}

void WBufferPool::Reset() {
  ResetEvent(m_hStopEvent);
  InterlockedExchange(&m_stopFlag, 0);
}

}  // namespace WBASELIB
