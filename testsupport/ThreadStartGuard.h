// A test process that ends only after every thread it started has really started.
//
// GoogleTest on Windows gives each thread that first uses a SCOPED_TRACE (or reports a
// failure) a watcher thread, created right then. On a loaded machine that watcher may still be
// starting when a short test process ends. Wine 8 (i386) then sends its termination signal to
// a thread whose segment registers are not set up yet; its signal handler faults, and the
// whole process dies of a Linux SIGSEGV although every test passed. Linking
// ThreadStartGuard.cpp into a test executable makes the process wait at exit, before
// ExitProcess, until every other thread has reached its thread-attach notifications, which
// Wine runs only once the thread is fully set up.
#pragma once

#include <windows.h>

namespace testsupport {

// True once every other thread of this process has started (run its thread-attach
// notifications) or ended; false when timeoutMs passes first.
bool WaitForStartingThreads(DWORD timeoutMs);

}  // namespace testsupport
