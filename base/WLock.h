// Mutual exclusion for state shared between threads: a re-entrant lock, its scoped holder,
// and a reader-writer lock that falls back to a critical section where slim locks are missing.
#pragma once

#include <windows.h>

namespace WBASELIB {

class WLock {
 public:
  WLock();
  virtual ~WLock();
  WLock(const WLock&) = delete;
  WLock& operator=(const WLock&) = delete;

  void Lock();
  void UnLock();
  // True when the calling thread now holds the lock (it must then UnLock once more).
  bool TryLock();

 private:
  CRITICAL_SECTION m_cs;
};

// Holds a lock for the scope; a null lock makes it do nothing.
class WAutoLock {
 public:
  explicit WAutoLock(WLock* lock);
  virtual ~WAutoLock();
  WAutoLock(const WAutoLock&) = delete;
  WAutoLock& operator=(const WAutoLock&) = delete;

 private:
  WLock* m_lock;
};

class WRWLock {
 public:
  // Auto picks slim locks when the platform has them; CriticalSection forces the fallback
  // (lets the fallback be exercised on systems that have slim locks).
  enum class Mode { Auto, CriticalSection };

  WRWLock();
  explicit WRWLock(Mode mode);
  virtual ~WRWLock();
  WRWLock(const WRWLock&) = delete;
  WRWLock& operator=(const WRWLock&) = delete;

  void LockRead();
  void UnLockRead();
  void LockWrite();
  void UnLockWrite();

  bool UsesSlimLock() const { return m_slim; }

  // Looks the slim-lock functions up once per process; true when all five exist.
  static bool LoadSRWFunctions();

 private:
  SRWLOCK m_srw;
  CRITICAL_SECTION m_cs;
  bool m_slim;  // chosen at construction, so a lock never switches mechanism
};

}  // namespace WBASELIB
