#include "base/WSemaphore.h"

namespace WBASELIB {

WSemaphore::WSemaphore(LONG initialCount, LONG maximumCount)
    : m_hSemaphore(CreateSemaphoreW(nullptr, initialCount, maximumCount, nullptr)) {}

WSemaphore::~WSemaphore() {
  if (m_hSemaphore) CloseHandle(m_hSemaphore);
}

BOOL WSemaphore::ReleaseSemaphore(LONG count) {
  return ::ReleaseSemaphore(m_hSemaphore, count, nullptr);
}

DWORD WSemaphore::WaitSemaphore(DWORD timeoutMs) {
  return WaitForSingleObject(m_hSemaphore, timeoutMs);
}

}  // namespace WBASELIB
