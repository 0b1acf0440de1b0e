// Counting semaphore. The handle is public so holders can wait on it together with other
// handles (the buffer pool waits on it beside its stop event).
#pragma once

#include <windows.h>

namespace WBASELIB {

class WSemaphore {
 public:
  WSemaphore(LONG initialCount, LONG maximumCount);
  virtual ~WSemaphore();
  WSemaphore(const WSemaphore&) = delete;
  WSemaphore& operator=(const WSemaphore&) = delete;

  // Raises the count; FALSE (count unchanged) when that would pass the maximum.
  BOOL ReleaseSemaphore(LONG count);
  // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED, as the platform reports.
  DWORD WaitSemaphore(DWORD timeoutMs);

  HANDLE m_hSemaphore;
};

}  // namespace WBASELIB
