// The screen-sender program: its command line and its run, kept in the library so tests can
// drive the whole program in-process against a loopback receiver.
#pragma once

#include "sender/PixelFormat.h"
#include "sender/TileEncoder.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace sender {

// Name of the environment variable holding the access text; it is never taken from the
// command line, where other users of the machine could read it.
constexpr const char* kAccessTextVariable = "TESSARYN_SCREEN_ACCESS_TEXT";

enum class Source { Pattern, Screen };

struct SenderOptions {
  std::string host;
  uint16_t port = 0;
  PixelFormat format = PixelFormat::I420;
  uint32_t width = 640, height = 480;
  bool sizeGiven = false;
  uint32_t fps = 15;
  uint32_t frames = 0;      // 0: by seconds
  double seconds = 10;      // used when frames is 0
  TileSettings tiles;       // --encoding and --tile
  Source source = Source::Pattern;
};

// Exit codes of the program.
enum ExitCode {
  kExitOk = 0,
  kExitUsage = 2,
  kExitConnect = 3,   // no connection to the receiver
  kExitRefused = 4,   // the receiver refused the connect request
  kExitCutOff = 5,    // the receiver disconnected, closed, or stopped answering
  kExitSource = 6,    // the picture source failed
};

// Parses the arguments after the program name. On failure returns false with a message.
bool ParseSenderOptions(const std::vector<std::string>& args, SenderOptions* out, std::string* error);
std::string SenderUsage();

struct SenderHooks {
  // Called after each frame end left the sender: frame number, GetTickCount() time.
  std::function<void(uint32_t, uint32_t)> frameSent;
};

// Runs the sender; messages go to `log`. Returns an ExitCode.
int RunSender(const SenderOptions& options, const std::string& accessText, std::ostream& log,
              const SenderHooks& hooks = SenderHooks());

}  // namespace sender
