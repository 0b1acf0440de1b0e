// A message callback for protocol tests: records every call as one line of text, so a whole
// dispatch sequence compares with a single expectation, and can refuse chosen message types
// or run an action inside a chosen callback.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ScreenPlugin/ScrTransMsgProcessor.h"

namespace scrtrans_test {

class Recorder : public ScreenPlugin::IScrTransMsgCallback {
 public:
  std::vector<std::string> calls;
  std::set<int> refuse;                   // message types whose callback returns 0
  std::function<void(int type, uint32_t sock)> during;  // runs inside each callback

  int OnConnectReq(uint32_t sock, const char* text) override {
    return Note(1, sock, "ConnectReq(" + std::string(text) + ")");
  }
  int OnConnectRsp(uint32_t sock, uint8_t code) override {
    return Note(2, sock, Fmt("ConnectRsp(%u)", code));
  }
  int OnFormat(uint32_t sock, uint8_t bits, uint32_t fourcc, uint16_t w, uint16_t h,
               uint32_t fps) override {
    return Note(3, sock, Fmt("Format(%u,%08x,%u,%u,%u)", bits, fourcc, w, h, fps));
  }
  int OnMsg4(uint32_t sock, uint16_t value) override { return Note(4, sock, Fmt("Msg4(%u)", value)); }
  int OnFrameEnd(uint32_t sock, uint16_t value) override {
    return Note(6, sock, Fmt("FrameEnd(%u)", value));
  }
  int OnImageBlock(uint32_t sock, uint8_t enc, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                   const uint8_t* data, uint32_t n) override {
    // Short data is shown byte by byte, longer data by a checksum of every byte.
    std::string shown;
    if (n <= 8) {
      for (uint32_t i = 0; i < n; ++i) shown += Fmt("%02x", data[i]);
    } else {
      uint32_t sum = 2166136261u;
      for (uint32_t i = 0; i < n; ++i) sum = (sum ^ data[i]) * 16777619u;
      shown = Fmt("#%08x", sum);
    }
    return Note(5, sock, Fmt("ImageBlock(%u,%u,%u,%u,%u,n=%u,", enc, x, y, w, h, n) + shown + ")");
  }
  int OnDisconnect(uint32_t sock) override { return Note(7, sock, "Disconnect"); }
  int onstreamstart(uint32_t sock) override { return Note(8, sock, "StreamStart"); }
  int onstreamend(uint32_t sock) override { return Note(9, sock, "StreamEnd"); }
  int OnKeepAlive(uint32_t sock) override { return Note(10, sock, "KeepAlive"); }
  int OnSinkCleared(uint32_t sock) override { return Note(11, sock, "SinkCleared"); }
  int OnSinkSet(uint32_t sock) override { return Note(12, sock, "SinkSet"); }

 private:
  static std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2))) {
    char buf[160];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    return buf;
  }
  int Note(int type, uint32_t sock, const std::string& what) {
    calls.push_back(std::to_string(sock) + ":" + what);
    if (during) during(type, sock);
    return refuse.count(type) ? 0 : 1;
  }
};

}  // namespace scrtrans_test
