#include "base/WThread.h"

#include <process.h>

#include "hostsdk/HostInterfaces.h"

namespace WBASELIB {

namespace {
const DWORD kStartWaitMs = 15000;
}

WThread::WThread()
    : m_autoDelete(0),
      m_exitCode(0),
      m_stopFlag(0),
      m_threadId(0),
      m_hThread(nullptr),
      m_hStartEvent(nullptr),
      m_hStopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_startWaitMs(kStartWaitMs),
      m_makeQueue(&WThread::MakeMessageQueue) {}

WThread::~WThread() {
  // An auto-deleted object still owns its handle: close it so it does not leak.
  HANDLE thread = InterlockedExchangePointer(&m_hThread, nullptr);
  if (thread) CloseHandle(thread);
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
}

bool WThread::StartThread(bool waitStarted, WThread* runObject) {
  WAutoLock hold(&m_startLock);
  if (m_hThread) return true;
  if (!runObject) runObject = this;

  m_stopFlag = 0;
  ResetEvent(m_hStopEvent);
  // Two handles to one start event: this one for the wait, the field's for the new thread.
  // Whichever of the thread and this call takes the field first closes that handle, so the
  // thread never signals a handle closed under it, however late it runs.
  HANDLE started = nullptr;
  if (waitStarted) {
    started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE forThread = nullptr;
    if (started && DuplicateHandle(GetCurrentProcess(), started, GetCurrentProcess(), &forThread,
                                   0, FALSE, DUPLICATE_SAME_ACCESS))
      m_hStartEvent = forThread;
  }
  const bool handshake = m_hStartEvent != nullptr;

  unsigned int id = 0;
  // Created suspended so the id and handle are stored before the body can look at them.
  uintptr_t h = _beginthreadex(nullptr, 0, &WThread::ThreadProc, runObject, CREATE_SUSPENDED, &id);
  if (h) {
    m_threadId = id;
    m_hThread = reinterpret_cast<HANDLE>(h);
    ResumeThread(m_hThread);
    if (handshake) WaitForSingleObject(started, m_startWaitMs);
  }
  HANDLE untaken = InterlockedExchangePointer(&m_hStartEvent, nullptr);
  if (untaken) CloseHandle(untaken);
  if (started) CloseHandle(started);
  return m_hThread != nullptr;
}

unsigned int __stdcall WThread::ThreadProc(void* param) {
  WThread* run = static_cast<WThread*>(param);
  HANDLE startEvent = InterlockedExchangePointer(&run->m_hStartEvent, nullptr);
  if (startEvent) {
    run->m_makeQueue(run);
    SetEvent(startEvent);
    CloseHandle(startEvent);
  }
  unsigned int result = run->ThreadProcEx();
  run->m_exitCode = result;
  if (run->m_autoDelete) {
    // Wait until a StartThread still in progress has let go of the object.
    run->m_startLock.Lock();
    run->m_startLock.UnLock();
    delete run;
  }
  return result;
}

void WThread::MakeMessageQueue(WThread*) {
  MSG msg;
  // Peeking creates this thread's message queue, so messages posted from now are kept.
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

void WThread::SetAutoDelete(bool autoDelete) { m_autoDelete = autoDelete ? 1 : 0; }

DWORD WThread::Suspend() { return SuspendThread(m_hThread); }

DWORD WThread::Resume() { return ResumeThread(m_hThread); }

BOOL WThread::SetPriority(int priority) { return SetThreadPriority(m_hThread, priority); }

BOOL WThread::GetExitCode(DWORD* out) { return GetExitCodeThread(m_hThread, out); }

void WThread::SignalStop() {
  if (!m_hThread) return;
  InterlockedExchange(&m_stopFlag, 1);
  SetEvent(m_hStopEvent);
}

void WThread::StopThread() {
  SignalStop();
  if (m_hThread) {
    WaitForSingleObject(m_hThread, INFINITE);
    HANDLE thread = InterlockedExchangePointer(&m_hThread, nullptr);
    if (thread) CloseHandle(thread);
  }
  m_threadId = 0;
  m_hThread = nullptr;
}

unsigned int WThread::ThreadProcEx() { return 0; }

unsigned int WThread::GetThreadId() { return m_threadId; }

bool WThread::IsRunning() { return m_hThread != nullptr; }

void WThread::GetNotifyTarget(NetNotifyTarget* out, UINT message) {
  if (!out) return;
  out->kind = NET_NOTIFY_THREAD_MESSAGE;
  out->threadId = m_threadId;
  out->message = message;
}

BOOL WThread::PostThreadMsg(UINT message, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(GetThreadId(), message, wParam, lParam);
}

DWORD WThread::WaitForStop(DWORD timeoutMs) {
  if (m_stopFlag) return 0;
  if (WaitForSingleObject(m_hStopEvent, timeoutMs) == WAIT_OBJECT_0) return 0;
  return m_stopFlag ? 0 : 2;
}

DWORD WThread::WaitForStopOrMessage(DWORD timeoutMs, MSG* msg) {
  if (m_stopFlag) return 0;
  if (msg && PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE)) return 1;
  DWORD r = MsgWaitForMultipleObjects(1, &m_hStopEvent, FALSE, timeoutMs, QS_ALLEVENTS);
  if (r == WAIT_OBJECT_0 || m_stopFlag) return 0;
  if (r != WAIT_OBJECT_0 + 1 || !msg) return 2;
  return PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE) ? 1 : 2;
}

}  // namespace WBASELIB
