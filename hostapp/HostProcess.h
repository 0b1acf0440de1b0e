// The host program as a child process, for tests and benchmarks that attack it over loopback:
// its stdout and stderr are read line by line on threads of their own (the latest lines kept,
// a bounded number, and every line counted), its memory is read from outside.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace HostApp {

class HostProcess {
 public:
  static constexpr size_t kKeptLines = 4096;      // per stream
  static constexpr size_t kKeptLineBytes = 4096;  // a longer line is kept cut to this

  HostProcess() = default;
  ~HostProcess();  // ends the program if it still runs
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts `program` with `arguments` (a command line without the program), ending a program
  // started before. The child inherits this process's environment.
  bool Start(const std::wstring& program, const std::wstring& arguments, std::string* error);
  // The first port the program says the plug-in listens on; 0 when none within the time.
  uint16_t WaitListeningPort(DWORD ms);
  // True once a kept stderr line after the first `after` lines holds `needle`.
  bool WaitStderr(const std::string& needle, DWORD ms, uint64_t after = 0);

  struct TimedLine {
    DWORD tick;       // GetTickCount() when the line was read
    uint64_t number;  // from 1
    std::string text;
  };
  std::vector<TimedLine> StdoutLines() const;
  std::vector<std::string> StderrLines() const;
  uint64_t StderrLineCount() const;
  uint64_t StderrBytes() const;
  size_t PrivateBytes() const;  // committed private memory; 0 when it cannot be read
  bool Running() const;
  // True with the program's exit code once it has ended, waiting at most ms.
  bool WaitExit(DWORD ms, DWORD* code) const;
  void Kill();                  // ends the program and waits for it

 private:
  struct Stream {
    std::deque<TimedLine> lines;
    std::string partial;
    uint64_t lineCount = 0;
    uint64_t bytes = 0;
  };
  void Read(HANDLE pipe, Stream* stream);
  bool WaitLine(const Stream& stream, const std::string& needle, DWORD ms, uint64_t after,
                std::string* line);

  HANDLE process_ = nullptr;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  Stream out_, err_;
  std::thread outReader_, errReader_;
};

}  // namespace HostApp
