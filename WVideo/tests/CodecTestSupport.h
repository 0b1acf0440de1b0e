// Helpers of the codec-layer tests: a log sink that keeps every message (from any thread),
// the folder of the test program, and the controls of our fake codec modules.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "WVideo/VideoLog.h"
#include "WVideo/tests/fakecodec/FakeCodecControl.h"

namespace codectest {

struct LogLine {
  std::string source;
  std::string format;
  std::string text;
};

inline std::mutex& LogLock() {
  static std::mutex m;
  return m;
}
inline std::vector<LogLine>& LogLines() {
  static std::vector<LogLine> lines;
  return lines;
}
inline void CaptureSink(const char* source, int, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(LogLock());
  LogLines().push_back({source, format, text});
}
inline void StartCapture() {
  {
    std::lock_guard<std::mutex> hold(LogLock());
    LogLines().clear();
  }
  WVideo::SetLogSink(&CaptureSink);
}
inline std::vector<LogLine> Lines() {
  std::lock_guard<std::mutex> hold(LogLock());
  return LogLines();
}
// Messages whose text starts with prefix.
inline std::vector<std::string> TextsStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (const LogLine& l : Lines())
    if (l.text.compare(0, prefix.size(), prefix) == 0) out.push_back(l.text);
  return out;
}
inline bool Logged(const std::string& text) {
  for (const LogLine& l : Lines())
    if (l.text == text) return true;
  return false;
}

// The fake codec's payload head in a delivered frame, behind the 8-byte frame header.
inline FakePayloadHead PayloadHead(const uint8_t* delivered) {
  FakePayloadHead head;
  memcpy(&head, delivered + 8, sizeof head);
  return head;
}
// Whether the head says the codec received exactly these input bytes.
inline bool SawWhole(const FakePayloadHead& head, const std::vector<uint8_t>& input) {
  return memcmp(head.magic, FAKE_PAYLOAD_MAGIC, 4) == 0 && head.inputLength == input.size() &&
         head.inputCrc == FakeCrc32(input.data(), static_cast<uint32_t>(input.size()));
}

// What an encoder thread delivers, collected on its thread for the test thread to read.
struct Delivered {
  std::vector<uint8_t> data;
  uint32_t key;
};
struct DeliverySink {
  std::mutex lock;
  std::vector<Delivered> frames;
  HANDLE arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DeliverySink() = default;
  DeliverySink(const DeliverySink&) = delete;
  DeliverySink& operator=(const DeliverySink&) = delete;
  ~DeliverySink() { CloseHandle(arrived); }
  void Add(const uint8_t* data, uint32_t length, uint32_t key) {
    {
      std::lock_guard<std::mutex> hold(lock);
      frames.push_back({std::vector<uint8_t>(data, data + length), key});
    }
    SetEvent(arrived);
  }
  static void OnEncoded(void* user, const uint8_t* data, uint32_t length, uint32_t key) {
    static_cast<DeliverySink*>(user)->Add(data, length, key);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return frames.size();
  }
  // Waits (generously) until n frames have arrived.
  bool WaitFor(size_t n) {
    DWORD start = GetTickCount();
    while (Count() < n) {
      if (GetTickCount() - start > 10000) return false;
      WaitForSingleObject(arrived, 50);
    }
    return true;
  }
};

// The test program's folder, with its trailing backslash.
inline std::wstring ExeDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.rfind(L'\\') + 1);
}

// Loads a module by its path (the same instance the loader gets when it loads that path).
inline HMODULE LoadBeside(const std::wstring& relative) {
  return LoadLibraryW((ExeDir() + relative).c_str());
}

// Controls of one fake module, loaded by the test itself so it can be steered before and
// after the codec loader binds it.
class FakeModule {
 public:
  explicit FakeModule(const std::wstring& relative) : module_(LoadBeside(relative)) {
    if (module_) {
      configure_ = reinterpret_cast<FakeCodecConfigureFn>(
          reinterpret_cast<void*>(GetProcAddress(module_, "FakeCodec_Configure")));
      query_ = reinterpret_cast<FakeCodecQueryFn>(
          reinterpret_cast<void*>(GetProcAddress(module_, "FakeCodec_Query")));
    }
  }
  ~FakeModule() {
    if (module_) FreeLibrary(module_);
  }
  FakeModule(const FakeModule&) = delete;
  FakeModule& operator=(const FakeModule&) = delete;

  bool Ok() const { return configure_ && query_; }
  void Set(int codecId, FakeCodecOption option, int value) {
    if (configure_) configure_(codecId, option, value);
  }
  int Get(int codecId, FakeCodecCounter counter) { return query_ ? query_(codecId, counter) : -1; }

 private:
  HMODULE module_;
  FakeCodecConfigureFn configure_ = nullptr;
  FakeCodecQueryFn query_ = nullptr;
};

}  // namespace codectest
