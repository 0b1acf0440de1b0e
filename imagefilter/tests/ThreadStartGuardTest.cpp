#include "testsupport/ThreadStartGuard.h"

#include <gtest/gtest.h>

namespace {

DWORD WINAPI Quick(void*) { return 0; }

// A thread that exists but has not started holds the exit; once it runs, or ends, it does not.
TEST(ThreadStartGuard, ExitWaitsOnlyForThreadsNotYetStarted) {
  EXPECT_TRUE(testsupport::WaitForStartingThreads(0));
  HANDLE thread = CreateThread(nullptr, 0, Quick, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(nullptr, thread);
  EXPECT_FALSE(testsupport::WaitForStartingThreads(50));
  ResumeThread(thread);
  EXPECT_TRUE(testsupport::WaitForStartingThreads(20000));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 20000));
  CloseHandle(thread);
  EXPECT_TRUE(testsupport::WaitForStartingThreads(0));
}

}  // namespace
