// A program that crashes under the test prefix ends at once, its backtrace in its output.
// Wine's debugger otherwise shows a crash dialog that nobody closes under Xvfb, and the
// program (and the test that started it) hangs until ctest's time-out; tools/in-display.sh
// turns the dialog off in every prefix it starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "CrashProbePath.h"

namespace {

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

struct ChildRun {
  std::string error;  // empty once the program started
  bool ended = false;
  DWORD exitCode = 0;
  std::string output;  // stdout and stderr together, the start of it
};

// Runs `program` with its stdout and stderr in one pipe until it ends or `ms` pass. It runs in
// a job of its own, so that what it starts (Wine's debugger) ends with it: a debugger left
// waiting at its dialog would hold ctest's output open (Wine passes a program's Unix stderr to
// what it starts), and ctest would wait for it until its own time-out. The pipe is read from
// this thread only, for the same reason.
ChildRun RunChild(const std::wstring& program, DWORD ms) {
  constexpr size_t kKeptBytes = 256 * 1024;
  ChildRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Handle read, write;
  if (!CreatePipe(&read.h, &write.h, &inherit, 0)) {
    run.error = "cannot create the pipe";
    return run;
  }
  SetHandleInformation(read.h, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = si.hStdError = write.h;
  Handle job{CreateJobObjectW(nullptr, nullptr)};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job.h || !SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    run.error = "cannot create the job";
    return run;
  }
  std::wstring line = L"\"" + program + L"\"";
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                      nullptr, &si, &pi)) {
    run.error = "cannot start the program (error " + std::to_string(GetLastError()) + ")";
    return run;
  }
  Handle process{pi.hProcess}, thread{pi.hThread};
  if (!AssignProcessToJobObject(job.h, process.h)) {
    TerminateProcess(process.h, 1);
    run.error = "cannot put the program into its job (error " + std::to_string(GetLastError()) + ")";
    return run;
  }
  ResumeThread(thread.h);
  CloseHandle(write.h);
  write.h = nullptr;

  const DWORD start = GetTickCount();
  DWORD endedAt = 0;
  for (;;) {
    DWORD available = 0;
    const bool open = PeekNamedPipe(read.h, nullptr, 0, nullptr, &available, nullptr);
    while (available > 0) {
      char buffer[4096];
      DWORD n = 0;
      if (!ReadFile(read.h, buffer, available < sizeof buffer ? available : sizeof buffer, &n, nullptr) || n == 0)
        break;
      if (run.output.size() < kKeptBytes) run.output.append(buffer, n);
      available -= n;
    }
    if (!run.ended && WaitForSingleObject(process.h, 20) == WAIT_OBJECT_0) {
      run.ended = true;
      endedAt = GetTickCount();
    }
    // Once the program has ended the rest of its output (its debugger's, say) comes soon.
    if (run.ended && (!open || GetTickCount() - endedAt > 5000)) break;
    if (!run.ended && GetTickCount() - start > ms) break;
    if (run.ended) Sleep(20);
  }
  GetExitCodeProcess(process.h, &run.exitCode);
  TerminateJobObject(job.h, 1);
  WaitForSingleObject(process.h, 10000);
  return run;
}

TEST(CrashUnderTheTestPrefix, EndsTheProgramAtOnceWithItsBacktrace) {
  const ChildRun run = RunChild(TESSARYN_CRASH_PROBE, 60000);
  ASSERT_EQ(run.error, "");
  ASSERT_TRUE(run.ended) << "the crashed program still ran after 60 s (a crash dialog waiting for a "
                            "click?); its output:\n"
                         << run.output;
  EXPECT_NE(run.exitCode, 0u);
  EXPECT_THAT(run.output, ::testing::HasSubstr("crash-probe: writing to address 0x10"));
  EXPECT_THAT(run.output, ::testing::HasSubstr("page fault on write access to 0x00000010"));
  EXPECT_THAT(run.output, ::testing::HasSubstr("Backtrace:"));
}

}  // namespace
