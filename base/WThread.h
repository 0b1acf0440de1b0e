// Base of every worker thread: one operating-system thread per object, started with an
// optional handshake (the thread has a message queue before StartThread returns), stopped
// cooperatively (stop flag plus manual-reset stop event), optionally deleting its own object
// when the body returns. Derived classes override the destructor and ThreadProcEx.
#pragma once

#include <windows.h>

#include "base/WLock.h"

struct NetNotifyTarget;

namespace WBASELIB {

class WThread {
 public:
  WThread();
  // Closes the stop event. Neither stops nor waits: a derived class stops its thread first.
  virtual ~WThread();
  WThread(const WThread&) = delete;
  WThread& operator=(const WThread&) = delete;

  // No-op returning true when a thread exists. runObject null means this object.
  virtual bool StartThread(bool waitStarted = true, WThread* runObject = nullptr);
  virtual void SetAutoDelete(bool autoDelete);
  virtual DWORD Suspend();
  virtual DWORD Resume();
  virtual BOOL SetPriority(int priority);
  virtual BOOL GetExitCode(DWORD* out);
  // Signals stop and waits for the body without limit. Never call it on the thread itself.
  virtual void StopThread();
  virtual void SignalStop();
  // The thread body; its result becomes the exit code.
  virtual unsigned int ThreadProcEx();
  virtual unsigned int GetThreadId();
  virtual bool IsRunning();

  // {2 (thread message), thread id, message}: where a service posts its notifications.
  void GetNotifyTarget(NetNotifyTarget* out, UINT message);
  BOOL PostThreadMsg(UINT message, WPARAM wParam, LPARAM lParam);
  // 0 when stopped (event or flag) within the time-out, 2 otherwise.
  DWORD WaitForStop(DWORD timeoutMs);
  // 0 stopped, 1 a message was removed into msg, 2 time-out or no message.
  DWORD WaitForStopOrMessage(DWORD timeoutMs, MSG* msg);

 protected:
  static unsigned int __stdcall ThreadProc(void* runObject);

  volatile LONG m_autoDelete;
  DWORD m_exitCode;
  volatile LONG m_stopFlag;
  DWORD m_threadId;
  HANDLE m_hThread;
  HANDLE m_hStartEvent;  // the new thread's handle to the start event, until one side takes it
  HANDLE m_hStopEvent;

  // Seams of the start handshake, for tests: how long StartThread waits for the new thread,
  // and the step that gives the new thread its message queue (the run object's, on the new
  // thread, before it signals the start event).
  DWORD m_startWaitMs;
  void (*m_makeQueue)(WThread* run);

 private:
  static void MakeMessageQueue(WThread* run);

  // Held by StartThread while it touches the object; an auto-deleting body takes it before
  // deleting, so a fast body cannot free the object under a StartThread still running.
  WLock m_startLock;
};

}  // namespace WBASELIB
