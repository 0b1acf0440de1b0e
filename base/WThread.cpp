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
      m_hStopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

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
  if (waitStarted) m_hStartEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  unsigned int id = 0;
  // Created suspended so the id and handle are stored before the body can look at them.
  uintptr_t h = _beginthreadex(nullptr, 0, &WThread::ThreadProc, runObject, CREATE_SUSPENDED, &id);
  if (h) {
    m_threadId = id;
    m_hThread = reinterpret_cast<HANDLE>(h);
    ResumeThread(m_hThread);
    if (waitStarted) WaitForSingleObject(m_hStartEvent, kStartWaitMs);
  }
  if (m_hStartEvent) {
    CloseHandle(m_hStartEvent);
    m_hStartEvent = nullptr;
  }
  return m_hThread != nullptr;
}

unsigned int __stdcall WThread::ThreadProc(void* param) {
  WThread* run = static_cast<WThread*>(param);
  HANDLE startEvent = run->m_hStartEvent;
  if (startEvent) {
    MSG msg;
    // Peeking creates this thread's message queue, so messages posted from now are kept.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(startEvent);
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
