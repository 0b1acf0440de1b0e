// The last stage of a stream: thins processed frames to the encoding rate, queues them in
// its own pool, encodes them on its own thread and hands each encoded frame, behind its
// frame header, to the stream's encoded-data callback.
#pragma once

#include <windows.h>

#include <cstdint>

#include "WVideo/FrameRateControl.h"
#include "WVideo/StatsWindow.h"
#include "WVideo/VideoRecords.h"
#include "base/WBufferPool.h"
#include "base/WLock.h"
#include "base/WThread.h"

// Called on the encoder thread with the frame header and the codec's data (length counts
// the header), and 1 for a key frame. The data is valid only during the call.
// Callbacks must not re-enter their own stream (stop, destroy, set parameters): the stop
// waits for the encoder thread that runs them. Not detected; a caller that must react hands
// the work to a thread of its own.
typedef void (*WVideoEncodedDataFn)(void* user, const uint8_t* data, uint32_t length,
                                    uint32_t keyFrame);

namespace WVideo {

class CVideoEncProcessor;

class CVideoEncoderThread : public WBASELIB::WThread {
 public:
  typedef uint32_t (*ClockFn)();

  enum : uint32_t {
    kPoolBuffers = 4,
    kPoolBufferSize = 3110400,  // one 1920 by 1080 4:2:0 frame
    kOutputBlockSize = 4194304,
  };

  // The clock (milliseconds) paces, stamps and times the statistics; the multimedia timer
  // unless a test supplies its own.
  CVideoEncoderThread(uint32_t streamId, void* user, WVideoEncodedDataFn callback,
                      ClockFn clock = nullptr);
  ~CVideoEncoderThread() override;

  // 1 when the thread runs with its encoder and output block.
  int Start();
  void Stop();
  // Result of opening the codec; 0 without an encoder (before Start). The expected frame
  // length and the rate take effect either way.
  int SetParam(const BITMAPINFOHEADER* format, const VideoEncParam* params);
  void SetEncodeEnable(int on);
  // On the processing thread: queues a copy of the frame when it is due and a buffer is free.
  void WriteVideoSample(const uint8_t* frame, uint32_t length);

 protected:
  unsigned int ThreadProcEx() override;

 private:
  void EncodeOne(WBASELIB::WFlexBuffer* buffer);
  void CountDelivered(uint32_t bytes);

  WBASELIB::WLock m_lock;
  volatile LONG m_stopping;
  CVideoEncProcessor* m_encoder;
  CFrameRateControl m_rateControl;
  WBASELIB::WBufferPool m_pool;
  uint8_t* m_outBlock;
  uint32_t m_outSize;
  volatile LONG m_expectedLength;
  WVideoEncodedDataFn m_callback;
  void* m_user;
  volatile LONG m_encodeEnable;
  VideoEncParam m_params;
  uint32_t m_streamId;
  CStatsWindow m_stats;
  ClockFn m_clock;  // as given: null stands for the multimedia timer
};

}  // namespace WVideo
