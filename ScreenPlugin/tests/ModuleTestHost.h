// Drives the module the way the host engine does, for tests: the DLL loaded by LoadLibraryW,
// our host object over the in-process fake network, a frame collector behind the host's
// frame callback, and a scripted sender that speaks the screen-push protocol through the
// fake network.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostsdk/TessarynPlugin.h"
#include "testhost/FakeNetwork.h"
#include "testhost/HostObject.h"

namespace moduletest {

// The module under test, loaded from beside the test executable.
class LoadedModule {
 public:
  LoadedModule();
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool ok() const { return module_ && getCount_ && getInfo_ && infoOk_; }
  HMODULE handle() const { return module_; }
  TessarynGetCountFn getCount() const { return getCount_; }
  TessarynGetInfoFn getInfo() const { return getInfo_; }
  const TessarynOperations& ops() const { return info_.operations; }
  static std::wstring Path();

 private:
  HMODULE module_ = nullptr;
  TessarynGetCountFn getCount_ = nullptr;
  TessarynGetInfoFn getInfo_ = nullptr;
  TessarynInfo info_ = {};
  bool infoOk_ = false;
};

struct ReceivedFrame {
  TessarynFrame record;
  TessarynVideoFormat format;
  std::vector<uint8_t> data;
  DWORD receivedAt;  // timeGetTime in the callback
};

// Collects what the host callback receives.
class FrameCollector {
 public:
  static void __stdcall Callback(const TessarynFrame* frame, void* context);

  // Waits (bounded) until `pred` holds for the frames so far.
  template <typename Pred>
  bool WaitUntil(DWORD timeoutMs, Pred pred) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return pred(frames_); });
  }
  bool WaitCount(size_t n, DWORD timeoutMs) {
    return WaitUntil(timeoutMs, [n](const std::vector<ReceivedFrame>& f) { return f.size() >= n; });
  }
  std::vector<ReceivedFrame> Frames();
  size_t Count();
  void Clear();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<ReceivedFrame> frames_;
};

// The wire messages a sender sends.
namespace wire {
std::vector<uint8_t> ConnectReq(const char* text);
std::vector<uint8_t> Format(uint8_t bitCount, uint32_t fourcc, uint16_t width, uint16_t height,
                            uint32_t fps);
std::vector<uint8_t> ImageBlock(uint8_t encoding, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                const uint8_t* data, size_t n);
std::vector<uint8_t> FrameEnd(uint16_t value);
std::vector<uint8_t> Simple(uint8_t type);  // 4-byte messages: 7, 8, 9, 10
}  // namespace wire

// One host with one plug-in instance on the fake network.
class ModuleHost {
 public:
  explicit ModuleHost(const LoadedModule& module);
  ~ModuleHost();  // destroys the instance if still alive

  bool Create(const wchar_t* configPath = nullptr);
  void Destroy();
  TessarynInstance instance() const { return instance_; }
  const TessarynOperations& ops() const { return ops_; }

  // SetFormat with a FOURCC and bit count (and a rate when nonzero).
  int SetHostFormat(uint32_t fourcc, uint32_t bitCount, uint32_t fps = 0);
  TessarynVideoFormat GetHostFormat();
  void StartReceiving();  // callback set and stream enabled

  // Connects a sender and has it admitted; returns its socket (0 on failure).
  uint32_t ConnectSender();
  bool Send(uint32_t socket, const std::vector<uint8_t>& message);
  // Sends one whole frame as raw blocks of at most 60000 bytes, then a frame end.
  bool SendFrame(uint32_t socket, const uint8_t* frame, uint32_t width, uint32_t height,
                 uint32_t bitCount);

  testhost::FakeNetwork& network() { return network_; }
  testhost::HostObject& host() { return host_; }
  FrameCollector& frames() { return frames_; }
  uint32_t listenHandle() const;

 private:
  TessarynOperations ops_;
  testhost::FakeNetwork network_;
  testhost::HostObject host_;
  FrameCollector frames_;
  TessarynInstance instance_ = nullptr;
};

// The access text the module expects from a sender.
const char* AccessText();

}  // namespace moduletest
