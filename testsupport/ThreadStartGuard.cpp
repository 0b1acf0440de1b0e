// Records which threads have started (a TLS callback of the executable sees each thread's
// attach and detach) and holds the process exit until no thread is left half-started.
#include "testsupport/ThreadStartGuard.h"

#include <stdio.h>
#include <stdlib.h>
#include <tlhelp32.h>

namespace {

// Ids of the threads that have started and not yet ended; 0 marks a free entry. Filled from
// the loader's notifications, so only interlocked operations, no locks.
const LONG kCapacity = 16384;
volatile LONG g_used = 0;
volatile LONG g_ids[kCapacity];
volatile LONG g_overflow = 0;

void Record(DWORD id) {
  for (;;) {
    const LONG used = g_used < kCapacity ? g_used : kCapacity;
    for (LONG i = 0; i < used; ++i) {
      if (InterlockedCompareExchange(&g_ids[i], LONG(id), 0) == 0) return;
    }
    const LONG slot = InterlockedIncrement(&g_used) - 1;
    if (slot >= kCapacity) {
      InterlockedExchange(&g_overflow, 1);
      return;
    }
    // Another thread's scan may take the new entry first; then look again.
    if (InterlockedCompareExchange(&g_ids[slot], LONG(id), 0) == 0) return;
  }
}

void Forget(DWORD id) {
  const LONG used = g_used < kCapacity ? g_used : kCapacity;
  for (LONG i = 0; i < used; ++i) {
    if (InterlockedCompareExchange(&g_ids[i], 0, LONG(id)) == LONG(id)) return;
  }
}

bool Started(DWORD id) {
  const LONG used = g_used < kCapacity ? g_used : kCapacity;
  for (LONG i = 0; i < used; ++i) {
    if (g_ids[i] == LONG(id)) return true;
  }
  return false;
}

// Thread ids are reused, so an ended thread's id is forgotten at its detach.
void NTAPI OnThreadNotification(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) Record(GetCurrentThreadId());
  if (reason == DLL_THREAD_DETACH) Forget(GetCurrentThreadId());
}

bool AllOthersStarted() {
  if (g_overflow) return true;  // cannot tell any more: do not hold the exit
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  bool all = true;
  for (BOOL more = Thread32First(snapshot, &entry); more && all;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self &&
        !Started(entry.th32ThreadID)) {
      all = false;
    }
  }
  CloseHandle(snapshot);
  return all;
}

void WaitAtExit() {
  // Generous: a thread that has not started in this time is stuck (left suspended, say);
  // the exit goes on and says so.
  if (!testsupport::WaitForStartingThreads(20000))
    fprintf(stderr, "exit: a thread of this process never started; exiting anyway\n");
}

// Built during static initialisation, before any test can start a thread; the exit hook it
// registers runs after main returns, before the runtime calls ExitProcess.
struct ExitGate {
  ExitGate() {
    Record(GetCurrentThreadId());
    atexit(WaitAtExit);
  }
} g_exitGate;

}  // namespace

// The executable's TLS callback list lies between the runtime's .CRT$XLA and .CRT$XLZ.
extern "C" __attribute__((section(".CRT$XLF"), used))
const PIMAGE_TLS_CALLBACK tessaryn_thread_start_callback = OnThreadNotification;

namespace testsupport {

bool WaitForStartingThreads(DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (AllOthersStarted()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(1);
  }
}

}  // namespace testsupport
