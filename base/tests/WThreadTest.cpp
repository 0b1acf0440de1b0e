#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "base/WThread.h"
#include "hostsdk/HostInterfaces.h"

using WBASELIB::WThread;

namespace {

const UINT kMsgCount = WM_APP + 1;

// Takes messages until it is asked to stop.
class CountingThread : public WThread {
 public:
  CountingThread() : began(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~CountingThread() override {
    StopThread();
    CloseHandle(began);
  }
  // Waits until the current run's body has looked at the stop state.
  bool WaitBegan() { return WaitForSingleObject(began, 5000) == WAIT_OBJECT_0; }
  unsigned int ThreadProcEx() override {
    ++starts;
    stoppedAtStart = WaitForStop(0) == 0;
    SetEvent(began);
    MSG msg;
    while (WaitForStopOrMessage(INFINITE, &msg) != 0) {
    }
    return 0;
  }
  std::atomic<int> starts{0};
  std::atomic<bool> stoppedAtStart{false};
  HANDLE began;
};

// Waits for a number of messages, ignoring the stop signal so none is cut short.
class ReceiverThread : public WThread {
 public:
  explicit ReceiverThread(int expected) : expected_(expected) {}
  ~ReceiverThread() override { StopThread(); }
  unsigned int ThreadProcEx() override {
    DWORD begin = GetTickCount();
    MSG msg;
    while (received < expected_ && GetTickCount() - begin < 5000) {
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == kMsgCount) ++received;
      } else {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      }
    }
    return 0;
  }
  std::atomic<int> received{0};

 private:
  int expected_;
};

class QuickThread : public WThread {
 public:
  explicit QuickThread(unsigned int result) : result_(result) {}
  ~QuickThread() override { StopThread(); }
  unsigned int ThreadProcEx() override { return result_; }

 private:
  unsigned int result_;
};

// Deletes itself when its body returns; reports the thread its destructor ran on.
class SelfDeletingThread : public WThread {
 public:
  SelfDeletingThread(HANDLE done, DWORD* deletedOn) : done_(done), deletedOn_(deletedOn) {
    SetAutoDelete(true);
  }
  ~SelfDeletingThread() override {
    *deletedOn_ = GetCurrentThreadId();
    SetEvent(done_);
  }
  unsigned int ThreadProcEx() override {
    bodyThread = GetCurrentThreadId();
    return 0;
  }
  DWORD bodyThread = 0;

 private:
  HANDLE done_;
  DWORD* deletedOn_;
};

// Its start handshake is held back, after the thread has begun it, until the test lets it go;
// StartThread gives up waiting for it after a moment.
class HeldStartThread : public WThread {
 public:
  HeldStartThread()
      : release(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        began(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    m_startWaitMs = 50;
    m_makeQueue = &HoldBack;
  }
  ~HeldStartThread() override {
    SetEvent(release);
    StopThread();
    CloseHandle(release);
    CloseHandle(began);
  }
  unsigned int ThreadProcEx() override {
    SetEvent(began);
    return 0;
  }
  HANDLE release;
  HANDLE began;
  // The thread took its start event and was let go only after StartThread returned: it
  // signalled after the wait gave up. Read once `began` is set.
  std::atomic<bool> signalledLate{false};

 private:
  static void HoldBack(WThread* run) {
    HeldStartThread* t = static_cast<HeldStartThread*>(run);
    if (WaitForSingleObject(t->release, 10000) == WAIT_OBJECT_0) t->signalledLate = true;
  }
};

}  // namespace

TEST(WThread, AThreadThatSignalsAfterTheWaitGaveUpSignalsNoOtherHandle) {
  // The thread has taken its start event and is held before signalling it until the short
  // wait has given up. Handles are handed out lowest free slot first, so events made right
  // after StartThread gave up take the values it closed: the late signal must reach none of
  // them. Several rounds, as the scheduling varies. A thread that reaches its start only
  // after the wait gave up finds the start event taken and signals nothing: that round tests
  // nothing, so rounds run until enough of them saw the late signal.
  const int kLateRounds = 10;
  int late = 0, round = 0;
  for (; late < kLateRounds && round < 100; ++round) {
    HeldStartThread t;
    ASSERT_TRUE(t.StartThread(true, nullptr));
    HANDLE victims[8];
    for (HANDLE& v : victims) v = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetEvent(t.release);
    ASSERT_EQ(WaitForSingleObject(t.began, 10000), WAIT_OBJECT_0) << "round " << round;
    t.StopThread();
    for (HANDLE v : victims) {
      EXPECT_EQ(WaitForSingleObject(v, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "round " << round;
      CloseHandle(v);
    }
    if (t.signalledLate) ++late;
  }
  EXPECT_EQ(late, kLateRounds) << "in " << round << " rounds";
}

TEST(WThread, MessagesPostedRightAfterHandshakeStartAreNotLost) {
  // Repeated: without the handshake the first post often finds no queue yet.
  for (int round = 0; round < 20; ++round) {
    ReceiverThread t(3);
    ASSERT_TRUE(t.StartThread(true, nullptr));
    ASSERT_NE(t.GetThreadId(), 0u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.PostThreadMsg(kMsgCount, 0, 0)) << "round " << round;
    t.StopThread();  // the body returns once it has the three messages (or gives up after 5 s)
    EXPECT_EQ(t.received.load(), 3) << "round " << round;
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetThreadId(), 0u);
  }
}

TEST(WThread, StartTwiceStartsOneThread) {
  CountingThread t;
  ASSERT_TRUE(t.StartThread(true, nullptr));
  DWORD id = t.GetThreadId();
  EXPECT_TRUE(t.StartThread(true, nullptr));
  EXPECT_EQ(t.GetThreadId(), id);
  t.StopThread();
  EXPECT_EQ(t.starts.load(), 1);
}

TEST(WThread, StopSignalledBeforeStartOrForAnEarlierRunIsCleared) {
  CountingThread t;
  t.SignalStop();  // no thread yet: ignored
  EXPECT_EQ(t.WaitForStop(0), 2u);
  ASSERT_TRUE(t.StartThread(true, nullptr));
  ASSERT_TRUE(t.WaitBegan());
  t.StopThread();
  EXPECT_FALSE(t.stoppedAtStart.load());

  ASSERT_TRUE(t.StartThread(true, nullptr));  // restart after a stop
  EXPECT_EQ(t.WaitForStop(0), 2u);
  ASSERT_TRUE(t.WaitBegan());
  t.StopThread();
  EXPECT_FALSE(t.stoppedAtStart.load());
  EXPECT_EQ(t.starts.load(), 2);
}

TEST(WThread, BodyResultBecomesExitCodeAndHandleStaysUntilStop) {
  QuickThread t(1234);
  ASSERT_TRUE(t.StartThread(true, nullptr));
  // The body has returned well within this; the object still reports a thread.
  Sleep(50);
  EXPECT_TRUE(t.IsRunning());
  DWORD code = 0;
  EXPECT_TRUE(t.GetExitCode(&code));
  EXPECT_EQ(code, 1234u);
  t.StopThread();
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(t.GetThreadId(), 0u);
  t.StopThread();  // a second stop is harmless
}

TEST(WThread, AutoDeleteDestroysTheObjectOnItsOwnThread) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Many rounds with a body that returns at once: the object must outlive StartThread.
  for (int round = 0; round < 50; ++round) {
    ResetEvent(done);
    DWORD deletedOn = 0;
    auto* t = new SelfDeletingThread(done, &deletedOn);
    ASSERT_TRUE(t->StartThread(round % 2 == 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    EXPECT_NE(deletedOn, GetCurrentThreadId());
  }
  CloseHandle(done);
}

TEST(WThread, WaitForStopOrMessageReportsMessageTimeoutAndStop) {
  // On the calling thread: the object's stop event exists from construction.
  WThread t;
  MSG msg = {};
  PostThreadMessageW(GetCurrentThreadId(), kMsgCount, 7, 9);
  EXPECT_EQ(t.WaitForStopOrMessage(100, &msg), 1u);
  EXPECT_EQ(msg.message, kMsgCount);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(t.WaitForStopOrMessage(10, &msg), 2u);
  EXPECT_EQ(t.WaitForStopOrMessage(10, nullptr), 2u);
  EXPECT_EQ(t.WaitForStop(10), 2u);
}

TEST(WThread, NotifyTargetNamesTheThread) {
  CountingThread t;
  ASSERT_TRUE(t.StartThread(true, nullptr));
  NetNotifyTarget target = {};
  t.GetNotifyTarget(&target, 0x464);
  EXPECT_EQ(target.kind, 2u);
  EXPECT_EQ(target.threadId, t.GetThreadId());
  EXPECT_EQ(target.message, 0x464u);
  t.StopThread();
}
