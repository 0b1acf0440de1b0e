// Collects the video library's log lines for the capture tests.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <mutex>
#include <string>
#include <vector>

#include "WVideo/VideoLog.h"

namespace capturetest {

struct LogLines {
  std::mutex lock;
  std::vector<std::string> lines;
  std::vector<std::string> sources;

  static LogLines& Get() {
    static LogLines s;
    return s;
  }
  static void Sink(const char* source, int, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogLines& l = Get();
    std::lock_guard<std::mutex> hold(l.lock);
    l.lines.push_back(text);
    l.sources.push_back(source ? source : "");
  }
  static void Install() {
    Clear();
    WVideo::SetLogSink(&LogLines::Sink);
  }
  static void Clear() {
    LogLines& l = Get();
    std::lock_guard<std::mutex> hold(l.lock);
    l.lines.clear();
    l.sources.clear();
  }
  // Lines containing text.
  static int Count(const std::string& text) {
    LogLines& l = Get();
    std::lock_guard<std::mutex> hold(l.lock);
    int n = 0;
    for (const std::string& s : l.lines)
      if (s.find(text) != std::string::npos) ++n;
    return n;
  }
  static std::vector<std::string> Snapshot() {
    LogLines& l = Get();
    std::lock_guard<std::mutex> hold(l.lock);
    return l.lines;
  }
  // The source path of each line, in the same order.
  static std::vector<std::string> Sources() {
    LogLines& l = Get();
    std::lock_guard<std::mutex> hold(l.lock);
    return l.sources;
  }
};

}  // namespace capturetest
