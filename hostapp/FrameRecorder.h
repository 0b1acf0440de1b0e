// What the host program does with delivered frames: counts them, writes them to the output
// file (YUV4MPEG2 for I420, raw bytes otherwise; a new file per frame size) and keeps the
// last one for the snapshot.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hostsdk/TessarynPlugin.h"

namespace HostApp {

struct FrameStats {
  uint32_t frames = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t files = 0;
  uint32_t badFrames = 0;  // records that did not match their own format
};

class FrameRecorder {
 public:
  // out empty: no file. The YUV4MPEG2 header names rate as the frame rate. With a limit,
  // frames after the first `limit` are ignored.
  FrameRecorder(const std::wstring& out, uint32_t rate, uint32_t limit = 0);
  ~FrameRecorder();
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  // From the plug-in's capture thread.
  void OnFrame(const TessarynFrame* frame);
  FrameStats Stats();
  // Writes the last frame as a 32-bit BMP; false when there is none or the file fails.
  bool WriteSnapshot(const std::wstring& path);
  // Path of the n-th output file (1-based): FILE, then FILE-2 (before the extension) and on.
  static std::wstring OutputPath(const std::wstring& out, uint32_t n);
  // Plug-in frame to top-down BGRA; false for a format it cannot read.
  static bool ToBgra(const TessarynVideoFormat& format, const uint8_t* data, uint32_t size,
                     std::vector<uint8_t>* bgra);

 private:
  void OpenNext(const TessarynVideoFormat& format);

  CRITICAL_SECTION lock_;
  std::wstring out_;
  uint32_t rate_;
  uint32_t limit_;
  FILE* file_ = nullptr;
  bool y4m_ = false;
  FrameStats stats_;
  TessarynVideoFormat lastFormat_ = {};
  std::vector<uint8_t> last_;
};

}  // namespace HostApp
