// A stream's processing thread: frames from the capture streaming thread are thinned to the
// capture rate and queued in a small pool; the worker turns each into planar 4:2:0, filters
// and captions it, shows it to the caller, scales it to the size the parameter scaler chose
// and hands it to the encoder stage. The capture thread never waits: a full pool drops.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "WVideo/FrameRateControl.h"
#include "WVideo/StatsWindow.h"
#include "WVideo/VideoEncoderThread.h"
#include "WVideo/VideoParamScale.h"
#include "WVideo/VideoRecords.h"
#include "WVideo/VideoTextWriter.h"
#include "base/WBufferPool.h"
#include "base/WLock.h"
#include "base/WThread.h"

// Called on the processing thread with each processed frame (captions drawn, not denoised,
// not scaled) in the processing format; the frame is valid only during the call.
// Callbacks must not re-enter their own stream (stop, destroy, set parameters or formats):
// they run on the stream's own threads, whose stop waits for them to return. Not detected;
// a caller that must react hands the work to a thread of its own.
typedef void (*WVideoProcessedFrameFn)(void* user, const BITMAPINFOHEADER* format,
                                       const uint8_t* frame, uint32_t length);

namespace WVideo {

// Where processed frames go: the encoder thread in the library; a recorder in tests.
class IVideoEncodeStage {
 public:
  virtual ~IVideoEncodeStage() {}
  virtual int Start() = 0;
  virtual void Stop() = 0;
  virtual int SetParam(const BITMAPINFOHEADER* format, const VideoEncParam* params) = 0;
  virtual void SetEncodeEnable(int on) = 0;
  virtual void WriteVideoSample(const uint8_t* frame, uint32_t length) = 0;
};

class CVideoProcessor : public WBASELIB::WThread {
 public:
  typedef uint32_t (*ClockFn)();

  enum : uint32_t {
    kPoolBuffers = 3,
    kPoolBufferSize = 786432,
    kDenoiseMaxWidth = 1920,  // no denoising from this width on
    kDenoiseLevel = 30,
  };

  CVideoProcessor(int streamId, void* user, WVideoEncodedDataFn callback);
  // Frames go to `stage` (owned); `clock` (milliseconds) drives rate control and statistics.
  CVideoProcessor(int streamId, IVideoEncodeStage* stage, ClockFn clock);
  ~CVideoProcessor() override;

  // Starts the encoder stage, then the worker; 1 when both run.
  int Start();
  // Stops the worker and the encoder stage and clears every resource. Not restarted after.
  void Stop();

  // 0, changing nothing, for a format without size or a frame rate below 1.
  int SetParam(int profile, const BITMAPINFOHEADER* captureFormat, int frameRate, int denoise,
               int deinterlace, int verticalFlip, const VideoEncParam* encParam);
  // On the capture streaming thread: one copy into the pool, never a wait.
  void WriteVideoSample(double sampleTime, const uint8_t* data, int length);
  int SetEncoderParam(const BITMAPINFOHEADER* format, const VideoEncParam* params);
  int GetEncoderParam(VideoEncParam* out);
  int SetVideoBitRate(uint32_t bitRate);
  int AdjustVideoParamByWndSize(int width, int height);
  int SetVideoMinBitRate(uint32_t bitRate);
  int SetBitRateNotify(CBitRateNotify* notify);
  void SetDataCallback(void* user, WVideoProcessedFrameFn callback);
  void SetEncodeEnable(int on);
  void SetTextEx(int id, const wchar_t* text, COLORREF colour, int scaleNum, int scaleDen, int x,
                 int y);
  void SetText(const wchar_t* text, COLORREF colour, int scaleNum, int scaleDen, int x, int y);
  void SetTextSimple(const wchar_t* text);

  // Read-outs for the stream and for tests.
  void GetFormats(BITMAPINFOHEADER* input, BITMAPINFOHEADER* processing,
                  BITMAPINFOHEADER* encode);
  int IsConverting();
  int IsDeinterlacing();
  int IsDenoising();
  CVideoTextWriter* Captions() { return &m_captions; }

 protected:
  unsigned int ThreadProcEx() override;

 private:
  void Init(int streamId);
  // Gives format the scaler's size; line (stmid, processing w/h, new w/h) is logged when that
  // differs from the processing size.
  void ResizeTo(BITMAPINFOHEADER* format, const VideoScaleParam& s, const char* line);
  void ProcessData(uint8_t* data, uint32_t length);
  int CreateImgConverter(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out, int flip);
  void CreateDenoiseFilter(const BITMAPINFOHEADER* format);
  void FreeWorkBuffers();
  void ClearResources();
  void CountProcessed();

  WBASELIB::WLock m_lock;  // re-entrant: SetParam and the bitrate paths re-enter it
  std::unique_ptr<IVideoEncodeStage> m_encoder;
  WBASELIB::WBufferPool m_pool;
  volatile LONG m_stopping;
  int m_deinterlace;
  int m_denoise;
  int m_convert;
  int m_convertFailureLogged;  // a converter that fails on frames says so once per format
  BITMAPINFOHEADER m_inputFormat;
  BITMAPINFOHEADER m_convOutFormat;
  BITMAPINFOHEADER m_procFormat;
  BITMAPINFOHEADER m_encFormat;
  volatile LONG m_expectedSize;  // the input image size, read by the capture thread
  void* m_converter;
  void* m_denoiseFilter;
  CVideoTextWriter m_captions;
  uint32_t m_workCapacity;
  uint8_t* m_workA;
  uint8_t* m_workB;
  VideoEncParam m_encParam;
  CFrameRateControl m_rateControl;
  WVideoProcessedFrameFn m_dataCallback;
  void* m_dataUser;
  int m_streamId;
  CStatsWindow m_stats;
  VideoParamScale m_scaler;
};

}  // namespace WVideo

// Flat interface; a handle is a CVideoProcessor*.
extern "C" {
// A started processor, or null when it could not be made or started.
void* WVideo_Processor_Create(int streamId, void* user, WVideoEncodedDataFn callback);
// Stops and deletes *handle and clears it; a null handle or address does nothing.
void WVideo_Processor_Destroy(void** handle);
int WVideo_Processor_SetParam(void* handle, int profile, const BITMAPINFOHEADER* captureFormat,
                              int frameRate, int denoise, int deinterlace, int verticalFlip,
                              const VideoEncParam* encParam);
void WVideo_Processor_WriteVideoSample(void* handle, double sampleTime, const uint8_t* data,
                                       int length);
void WVideo_Processor_SetEncodeEnable(void* handle, int on);
int WVideo_Processor_GetEncoderParam(void* handle, VideoEncParam* out);
int WVideo_Processor_SetVideoBitRate(void* handle, uint32_t bitRate);
int WVideo_Processor_SetVideoMinBitRate(void* handle, uint32_t bitRate);
int WVideo_Processor_SetBitRateNotify(void* handle, CBitRateNotify* notify);
int WVideo_Processor_AdjustVideoParamByWndSize(void* handle, int width, int height);
void WVideo_Processor_SetDataCallback(void* handle, void* user, WVideoProcessedFrameFn callback);
void WVideo_Processor_SetTextEx(void* handle, int id, const wchar_t* text, COLORREF colour,
                                int scaleNum, int scaleDen, int x, int y);
void WVideo_Processor_SetText(void* handle, const wchar_t* text, COLORREF colour, int scaleNum,
                              int scaleDen, int x, int y);
void WVideo_Processor_SetTextSimple(void* handle, const wchar_t* text);
}
