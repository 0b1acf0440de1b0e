// The per-frame encoder: one open codec, the frame-size check, the 8-byte frame header in
// front of the codec's output, and the fallback away from a hardware codec that keeps
// failing.
#pragma once

#include <windows.h>

#include <cstdint>

#include "WVideo/VideoCode/VideoCoder.h"
#include "WVideo/VideoRecords.h"

// The 8 bytes in front of every encoded frame: two little-endian words.
//   word 0: bits 0-3 codec id, 4 key frame, 5 always 1, 8-19 width / 8, 20-31 height / 8
//   word 1: bits 0-26 milliseconds after encoding; 27-28 left as the block held them
struct VideoFrameHeader {
  uint32_t word0;
  uint32_t word1;
};
static_assert(sizeof(VideoFrameHeader) == 8, "VideoFrameHeader layout");

namespace WVideo {

class CVideoEncProcessor {
 public:
  // The clock gives milliseconds; the multimedia timer unless a test supplies its own.
  typedef uint32_t (*ClockFn)();

  explicit CVideoEncProcessor(ClockFn clock = nullptr);
  virtual ~CVideoEncProcessor();
  CVideoEncProcessor(const CVideoEncProcessor&) = delete;
  CVideoEncProcessor& operator=(const CVideoEncProcessor&) = delete;

  int Init();  // always 1
  void Uninit();
  // (Re)opens a codec for frames of this format; 1 when one is open. On failure the stored
  // format and parameters stay as they were, the failure is logged once and Process retries
  // this open at most once every kReopenIntervalMs until one succeeds.
  int Open(const BITMAPINFOHEADER* format, const VideoEncParam* params);
  // Encodes frame->input into frame->output behind the header; 1 when done. Each codec is
  // tried at most once per frame, so the hardware fallback always ends; once it has nothing
  // left to try it reopens no more until a frame encodes or the caller opens or closes.
  // While a failed open is retried, frames are dropped without a line of their own.
  int Process(VideoCodecFrame* frame);
  void Close();
  void SetStreamId(uint8_t id);

  bool IsHardware() const { return m_hardware != 0; }
  uint8_t GetCodecId() const { return m_codecId; }

  static const uint32_t kReopenIntervalMs = 1000;

  static VideoFrameHeader MakeHeader(uint8_t codecId, bool key, int32_t width8, int32_t height8,
                                     uint32_t nowMs, uint32_t previousWord1);

 private:
  int Encode(VideoCodecFrame* record, const VideoCodecFrame* frame);
  int StartCodec(const BITMAPINFOHEADER& format, const VideoEncParam& params);
  // Open and close without the caller's reset of the retry and the fallback.
  int Reopen(const BITMAPINFOHEADER& format, const VideoEncParam& params);
  void CloseCodec();
  void RetryOpenWhenDue();
  // One round of the hardware fallback after a failed encode. A replacement counts only
  // when it was not tried on this frame yet (tried[0 .. *triedCount)).
  enum FallBackResult { kGiveUp, kEncoded, kReplacementFailed };
  FallBackResult FallBack(VideoCodecFrame* record, const VideoCodecFrame* frame,
                          const VideoCodecFuncTable** tried, int* triedCount, int capacity);

  VideoCodecHandle m_codec;
  BITMAPINFOHEADER m_format;
  VideoEncParam m_params;
  uint8_t m_codecId;
  int32_t m_width8;
  int32_t m_height8;
  uint8_t m_streamId;
  uint32_t m_hardware;
  int32_t m_failures;
  ClockFn m_clock;
  // The open that failed and is retried, and when it was last tried.
  bool m_reopenPending;
  BITMAPINFOHEADER m_reopenFormat;
  VideoEncParam m_reopenParams;
  uint32_t m_lastOpenTry;
  // The fallback led back to a codec already tried: no more reopens until a frame encodes
  // or the caller opens or closes.
  bool m_fallbackExhausted;
};

}  // namespace WVideo
