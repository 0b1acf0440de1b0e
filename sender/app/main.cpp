// screen-sender: streams a test pattern or the desktop to a screen-push receiver.
#include "sender/SenderProgram.h"

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  sender::SenderOptions options;
  std::string error;
  if (!sender::ParseSenderOptions(args, &options, &error)) {
    std::cerr << "screen-sender: " << error << "\n" << sender::SenderUsage();
    return sender::kExitUsage;
  }
  const char* text = std::getenv(sender::kAccessTextVariable);
  if (!text || !*text) {
    std::cerr << "screen-sender: set the access text in the environment variable "
              << sender::kAccessTextVariable << "\n";
    return sender::kExitUsage;
  }
  return sender::RunSender(options, text, std::cerr);
}
