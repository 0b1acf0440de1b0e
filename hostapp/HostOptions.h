// Command line of the reference host program.
#pragma once

#include <cstdint>
#include <string>

namespace HostApp {

struct HostOptions {
  std::wstring module;
  std::wstring config;
  std::string formatName = "I420";
  uint32_t fourcc = 0x30323449;
  uint32_t bitCount = 12;
  uint32_t fps = 0;          // 0: keep the plug-in's default
  double seconds = 0;        // 0 with frames 0: run until stopped
  uint32_t frames = 0;
  std::wstring out;
  std::wstring snapshot;
  std::string bind;          // listener address; empty = the network service's default
};

// Parses argv (without the program name). False with a message in error on bad input.
bool ParseHostOptions(int argc, wchar_t** argv, HostOptions* options, std::string* error);

// FOURCC and bit count of a host format name; false for an unknown name.
bool LookupHostFormat(const std::string& name, uint32_t* fourcc, uint32_t* bitCount);

const char* HostUsage();

}  // namespace HostApp
