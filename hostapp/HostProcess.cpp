#include "hostapp/HostProcess.h"

#include <psapi.h>

#include <chrono>
#include <cstdlib>

namespace HostApp {

namespace {

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

}  // namespace

HostProcess::~HostProcess() { Kill(); }

bool HostProcess::Start(const std::wstring& program, const std::wstring& arguments, std::string* error) {
  Kill();
  {
    std::lock_guard<std::mutex> g(lock_);
    out_ = Stream();
    err_ = Stream();
  }
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Handle outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead.h, &outWrite.h, &inherit, 0) || !CreatePipe(&errRead.h, &errWrite.h, &inherit, 0)) {
    *error = "cannot create the pipes";
    return false;
  }
  SetHandleInformation(outRead.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.h, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = outWrite.h;
  si.hStdError = errWrite.h;
  std::wstring line = L"\"" + program + L"\" " + arguments;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    *error = "cannot start the host program (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  HANDLE o = outRead.h, e = errRead.h;
  outRead.h = errRead.h = nullptr;  // the readers own them now
  outReader_ = std::thread([this, o] { Read(o, &out_); });
  errReader_ = std::thread([this, e] { Read(e, &err_); });
  return true;
}

void HostProcess::Read(HANDLE pipe, Stream* stream) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    std::lock_guard<std::mutex> g(lock_);
    stream->bytes += n;
    for (DWORD i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\r') continue;
      if (c != '\n') {
        if (stream->partial.size() < kKeptLineBytes) stream->partial.push_back(c);
        continue;
      }
      ++stream->lineCount;
      if (stream->lines.size() >= kKeptLines) stream->lines.pop_front();
      stream->lines.push_back({GetTickCount(), stream->lineCount, std::move(stream->partial)});
      stream->partial.clear();
    }
    changed_.notify_all();
  }
  CloseHandle(pipe);
}

bool HostProcess::WaitLine(const Stream& stream, const std::string& needle, DWORD ms, uint64_t after,
                           std::string* line) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] {
    for (const TimedLine& l : stream.lines)
      if (l.number > after && l.text.find(needle) != std::string::npos) {
        if (line) *line = l.text;
        return true;
      }
    return false;
  });
}

uint16_t HostProcess::WaitListeningPort(DWORD ms) {
  const std::string needle = "tessaryn-host: listening on port ";
  std::string line;
  if (!WaitLine(err_, needle, ms, 0, &line)) return 0;
  return static_cast<uint16_t>(std::strtoul(line.c_str() + line.find(needle) + needle.size(), nullptr, 10));
}

bool HostProcess::WaitStderr(const std::string& needle, DWORD ms, uint64_t after) {
  return WaitLine(err_, needle, ms, after, nullptr);
}

std::vector<HostProcess::TimedLine> HostProcess::StdoutLines() const {
  std::lock_guard<std::mutex> g(lock_);
  return std::vector<TimedLine>(out_.lines.begin(), out_.lines.end());
}

std::vector<std::string> HostProcess::StderrLines() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> lines;
  for (const TimedLine& l : err_.lines) lines.push_back(l.text);
  return lines;
}

uint64_t HostProcess::StderrLineCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return err_.lineCount;
}

uint64_t HostProcess::StderrBytes() const {
  std::lock_guard<std::mutex> g(lock_);
  return err_.bytes;
}

size_t HostProcess::PrivateBytes() const {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!process_ || !GetProcessMemoryInfo(process_, &counters, sizeof(counters))) return 0;
  return counters.PagefileUsage;
}

bool HostProcess::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

bool HostProcess::WaitExit(DWORD ms, DWORD* code) const {
  return process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0 &&
         GetExitCodeProcess(process_, code);
}

void HostProcess::Kill() {
  if (process_) {
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = nullptr;
  }
  // The pipes end with the program; the readers then return.
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

}  // namespace HostApp
