// Buffers that sit against inaccessible pages, for bounds tests: a read or a write one byte
// outside the buffer faults. While a GuardPageWatch is alive such a fault is counted, the
// buffer's guards opened and the access retried, so a test reports the overrun instead of dying.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <initializer_list>

namespace imgtest {

// size bytes between two no-access pages; flushEnd puts the last byte against the page after,
// otherwise the first byte against the page before.
class PageGuardedBuffer {
 public:
  PageGuardedBuffer(size_t size, bool flushEnd = true) : m_size(size) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    m_page = si.dwPageSize;
    const size_t body = (size + m_page - 1) / m_page * m_page;
    m_total = body + 2 * m_page;
    m_base = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, m_total, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!m_base) return;
    CloseGuards();
    m_data = flushEnd ? m_base + m_page + body - size : m_base + m_page;
  }
  ~PageGuardedBuffer() {
    if (m_base) VirtualFree(m_base, 0, MEM_RELEASE);
  }
  PageGuardedBuffer(const PageGuardedBuffer&) = delete;
  PageGuardedBuffer& operator=(const PageGuardedBuffer&) = delete;

  uint8_t* Data() const { return m_data; }
  size_t Size() const { return m_size; }
  bool InGuard(uintptr_t a) const {
    const uintptr_t lo = uintptr_t(m_base), hi = lo + m_total;
    return m_base && a >= lo && a < hi && (a < lo + m_page || a >= hi - m_page);
  }
  void OpenGuards() { Protect(PAGE_READWRITE); }
  void CloseGuards() { Protect(PAGE_NOACCESS); }

 private:
  void Protect(DWORD access) {
    DWORD old;
    VirtualProtect(m_base, m_page, access, &old);
    VirtualProtect(m_base + m_total - m_page, m_page, access, &old);
  }

  size_t m_size;
  size_t m_page = 4096;
  size_t m_total = 0;
  uint8_t* m_base = nullptr;
  uint8_t* m_data = nullptr;
};

// Counts the accesses to the guard pages of the watched buffers while it lives (one at a time).
class GuardPageWatch {
 public:
  explicit GuardPageWatch(std::initializer_list<PageGuardedBuffer*> buffers) {
    size_t n = 0;
    for (PageGuardedBuffer* b : buffers)
      if (n < kMax) Watched()[n++] = b;
    Faults() = 0;
    m_handler = AddVectoredExceptionHandler(1, Handler);
  }
  ~GuardPageWatch() {
    if (m_handler) RemoveVectoredExceptionHandler(m_handler);
    for (size_t i = 0; i < kMax; ++i) Watched()[i] = nullptr;
  }
  GuardPageWatch(const GuardPageWatch&) = delete;
  GuardPageWatch& operator=(const GuardPageWatch&) = delete;

  int Count() const { return Faults(); }

 private:
  static constexpr size_t kMax = 8;
  static PageGuardedBuffer** Watched() {
    static PageGuardedBuffer* watched[kMax];
    return watched;
  }
  static std::atomic<int>& Faults() {
    static std::atomic<int> faults{0};
    return faults;
  }
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        info->ExceptionRecord->NumberParameters < 2)
      return EXCEPTION_CONTINUE_SEARCH;
    const uintptr_t address = info->ExceptionRecord->ExceptionInformation[1];
    for (size_t i = 0; i < kMax; ++i) {
      PageGuardedBuffer* b = Watched()[i];
      if (b && b->InGuard(address)) {
        ++Faults();
        b->OpenGuards();
        return EXCEPTION_CONTINUE_EXECUTION;
      }
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }

  void* m_handler = nullptr;
};

}  // namespace imgtest
