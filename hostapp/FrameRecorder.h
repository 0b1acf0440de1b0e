// What the host program does with delivered frames: counts them, writes them to the output
// file (YUV4MPEG2 for I420, raw bytes otherwise; a new file per frame size) and keeps the
// last one for the snapshot.
//
// A YUV4MPEG2 header names the rate the file's frames actually came at, measured from their
// delivery time stamps: the format record carries the host's rate, which only caps the pacing
// (the NO SIGNAL source, for one, comes slower). The header is written at a fixed length with
// the format's rate and rewritten with the measured one when the file ends.
//
// An odd-size I420 frame from the module holds floor(W/2) x floor(H/2) chroma; a YUV4MPEG2
// frame holds ceil(W/2) x ceil(H/2), so the recording and the snapshot repeat the missing last
// chroma column or row from its neighbour.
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
  uint32_t files = 0;        // output files written (the open one while its writes succeed)
  uint32_t failedFiles = 0;  // output files that could not be written, whole or in part
  uint32_t badFrames = 0;    // records that did not match their own format
};

class FrameRecorder {
 public:
  // out empty: no file. With a limit, frames after the first `limit` are ignored.
  explicit FrameRecorder(const std::wstring& out, uint32_t limit = 0);
  ~FrameRecorder();  // Finish()
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  // From the plug-in's capture thread.
  void OnFrame(const TessarynFrame* frame);
  // Ends the open file (its header gets the measured rate); later frames are counted and kept
  // for the snapshot but written to no file. Stats() then holds the files' final count.
  void Finish();
  FrameStats Stats();
  // Writes the last frame as a 32-bit BMP; false with the reason in *why when there is none,
  // its format cannot be read, or the file cannot be written.
  bool WriteSnapshot(const std::wstring& path, std::string* why);
  // Whether a file can be written at path, found out without leaving a trace; false with the
  // reason in *why.
  static bool CanWrite(const std::wstring& path, std::string* why);
  // Path of the n-th output file (1-based): FILE, then FILE-2 (before the extension) and on.
  static std::wstring OutputPath(const std::wstring& out, uint32_t n);
  // Plug-in frame to top-down BGRA; false for a format it cannot read.
  static bool ToBgra(const TessarynVideoFormat& format, const uint8_t* data, uint32_t size,
                     std::vector<uint8_t>* bgra);

  struct Rate {
    uint32_t num;
    uint32_t den;
  };
  // The rate of `frames` frames whose delivery spanned spanMs milliseconds, as a reduced
  // fraction; `fallback` frames per second when fewer than two frames or no time passed.
  static Rate MeasuredRate(uint32_t frames, uint32_t spanMs, uint32_t fallback);
  // A YUV4MPEG2 stream header, padded to kY4mHeaderBytes whatever the numbers.
  static std::string Y4mHeader(uint32_t width, uint32_t height, Rate rate);
  static constexpr size_t kY4mHeaderBytes = 80;  // what the oldest common readers take

 private:
  void OpenNext(const TessarynVideoFormat& format);
  void CloseFile();
  // The open file is given up and counted as failed; what reached the disk stays.
  void FileFailed(const char* why);

  CRITICAL_SECTION lock_;
  std::wstring out_;
  uint32_t limit_;
  uint32_t begun_ = 0;  // files begun, written or not: the next one's name
  FILE* file_ = nullptr;
  std::wstring filePath_;
  bool y4m_ = false;
  // The open file's frames and the delivery times of its first and last one (ms).
  TessarynVideoFormat fileFormat_ = {};
  uint32_t fileFrames_ = 0;
  uint32_t firstStamp_ = 0;
  uint32_t lastStamp_ = 0;
  FrameStats stats_;
  TessarynVideoFormat lastFormat_ = {};
  std::vector<uint8_t> last_;
};

}  // namespace HostApp
