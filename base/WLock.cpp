#include "base/WLock.h"

namespace WBASELIB {

WLock::WLock() { InitializeCriticalSection(&m_cs); }
WLock::~WLock() { DeleteCriticalSection(&m_cs); }
void WLock::Lock() { EnterCriticalSection(&m_cs); }
void WLock::UnLock() { LeaveCriticalSection(&m_cs); }
bool WLock::TryLock() { return TryEnterCriticalSection(&m_cs) != FALSE; }

WAutoLock::WAutoLock(WLock* lock) : m_lock(lock) {
  if (m_lock) m_lock->Lock();
}

WAutoLock::~WAutoLock() {
  if (m_lock) m_lock->UnLock();
}

namespace {

typedef VOID(WINAPI* SrwFn)(PSRWLOCK);

struct SrwApi {
  bool looked = false;
  bool usable = false;
  SrwFn initialize = nullptr;
  SrwFn acquireExclusive = nullptr;
  SrwFn releaseExclusive = nullptr;
  SrwFn acquireShared = nullptr;
  SrwFn releaseShared = nullptr;
};

SrwApi LookUpSrw() {
  SrwApi api;
  api.looked = true;
  // Never freed: the pointers stay valid for the life of the process.
  HMODULE kernel = LoadLibraryW(L"Kernel32.dll");
  if (!kernel) return api;
  auto find = [kernel](const char* name) {
    return reinterpret_cast<SrwFn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
  };
  api.initialize = find("InitializeSRWLock");
  api.acquireExclusive = find("AcquireSRWLockExclusive");
  api.releaseExclusive = find("ReleaseSRWLockExclusive");
  api.acquireShared = find("AcquireSRWLockShared");
  api.releaseShared = find("ReleaseSRWLockShared");
  api.usable = api.initialize && api.acquireExclusive && api.releaseExclusive &&
               api.acquireShared && api.releaseShared;
  return api;
}

// Function-local static: the first construction does the lookup, safely even when two
// threads build the first lock at the same time.
const SrwApi& Srw() {
  static const SrwApi api = LookUpSrw();
  return api;
}

}  // namespace

bool WRWLock::LoadSRWFunctions() { return Srw().usable; }

WRWLock::WRWLock() : WRWLock(Mode::Auto) {}

WRWLock::WRWLock(Mode mode) : m_srw(), m_cs(), m_slim(false) {
  m_slim = LoadSRWFunctions() && mode == Mode::Auto;
  if (m_slim)
    Srw().initialize(&m_srw);
  else
    InitializeCriticalSection(&m_cs);
}

WRWLock::~WRWLock() {
  if (!m_slim) DeleteCriticalSection(&m_cs);
}

void WRWLock::LockRead() {
  if (m_slim)
    Srw().acquireShared(&m_srw);
  else
    EnterCriticalSection(&m_cs);
}

void WRWLock::UnLockRead() {
  if (m_slim)
    Srw().releaseShared(&m_srw);
  else
    LeaveCriticalSection(&m_cs);
}

void WRWLock::LockWrite() {
  if (m_slim)
    Srw().acquireExclusive(&m_srw);
  else
    EnterCriticalSection(&m_cs);
}

void WRWLock::UnLockWrite() {
  if (m_slim)
    Srw().releaseExclusive(&m_srw);
  else
    LeaveCriticalSection(&m_cs);
}

}  // namespace WBASELIB
