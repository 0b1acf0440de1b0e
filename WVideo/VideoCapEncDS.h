// One live video stream: a capture driver feeding the stream's processing thread, which
// processes, scales and encodes. The flat handle of a stream is its CVideoCapEncInterface.
#pragma once

#include <windows.h>

#include <cstdint>

#include "WVideo/DSCapture.h"
#include "WVideo/StatsWindow.h"
#include "WVideo/VideoEncoderThread.h"
#include "WVideo/VideoParamScale.h"
#include "WVideo/VideoProcessor.h"
#include "WVideo/VideoRecords.h"
#include "base/WLock.h"

namespace WVideo {

// The operations a stream's caller reaches through the flat functions, in slot order.
class CVideoCapEncInterface {
 public:
  virtual ~CVideoCapEncInterface() {}
  virtual void SetTextEx(int id, const wchar_t* text, COLORREF colour, int scaleNum, int scaleDen,
                         int x, int y) = 0;
  virtual void SetText(const wchar_t* text, COLORREF colour, int scaleNum, int scaleDen, int x,
                       int y) = 0;
  virtual void SetTextSimple(const wchar_t* text) = 0;
  virtual void SetDataCallback(void* user, WVideoProcessedFrameFn callback) = 0;
  virtual void SetEncodeEnable(int enable) = 0;
  virtual int SetNeedCapture(int need) = 0;
  virtual void StopCapture() = 0;
  virtual int StartCapture(const VideoCapEncParam* param) = 0;
  virtual int SetVideoBitRate(uint32_t bitRate) = 0;
  virtual int SetVideoMinBitRate(uint32_t bitRate) = 0;
  virtual int SetBitRateNotify(CBitRateNotify* notify) = 0;
  virtual int SetParam(const VideoCapEncParam* param) = 0;
  virtual int GetParam(VideoCapEncParam* out) = 0;
  virtual void ShowCrossBar(HWND owner) = 0;
  virtual int ShowCapturePinDialog(HWND owner) = 0;
  virtual int ShowPropertyPage(HWND owner) = 0;
  virtual int GetInputName(int index, wchar_t* name, int size, int* type) = 0;
  virtual int SetInputType(int type) = 0;
  virtual int SetInputIndex(int index) = 0;
  virtual int GetInputCount() = 0;
  virtual int GetInputIndex() = 0;
  virtual int GetInputType() = 0;
  virtual int SetVideoColor(int property, int value) = 0;
  virtual int GetVideoColor(int property, int* value) = 0;
  virtual int SetVideoStandard(int standard) = 0;
  virtual int GetVideoStandard(int* standard) = 0;
  virtual void WriteVideoSample(double sampleTime, BYTE* data, int length) = 0;
  virtual int AdjustVideoParamByWndSize(int width, int height) = 0;
};

class CVideoCapEnc : public CVideoDataCallback, public CVideoCapEncInterface {
 public:
  // Makes the stream's capture driver; null when it cannot.
  typedef CVideoDriver* (*DriverFactory)(int streamId);
  typedef uint32_t (*ClockFn)();

  // `factory` and `clock` default to the DirectShow driver and the multimedia timer.
  CVideoCapEnc(int streamId, void* user, WVideoEncodedDataFn callback,
               DriverFactory factory = nullptr, ClockFn clock = nullptr);
  ~CVideoCapEnc() override;
  CVideoCapEnc(const CVideoCapEnc&) = delete;
  CVideoCapEnc& operator=(const CVideoCapEnc&) = delete;

  // CVideoDataCallback: on the driver's streaming thread.
  void OnVideoData(double sampleTime, BYTE* data, int length) override;

  // CVideoCapEncInterface
  void SetTextEx(int id, const wchar_t* text, COLORREF colour, int scaleNum, int scaleDen, int x,
                 int y) override;
  void SetText(const wchar_t* text, COLORREF colour, int scaleNum, int scaleDen, int x,
               int y) override;
  void SetTextSimple(const wchar_t* text) override;
  void SetDataCallback(void* user, WVideoProcessedFrameFn callback) override;
  void SetEncodeEnable(int enable) override;
  int SetNeedCapture(int need) override;
  void StopCapture() override;
  int StartCapture(const VideoCapEncParam* param) override;
  int SetVideoBitRate(uint32_t bitRate) override;
  int SetVideoMinBitRate(uint32_t bitRate) override;
  int SetBitRateNotify(CBitRateNotify* notify) override;
  int SetParam(const VideoCapEncParam* param) override;
  int GetParam(VideoCapEncParam* out) override;
  void ShowCrossBar(HWND owner) override;
  int ShowCapturePinDialog(HWND owner) override;
  int ShowPropertyPage(HWND owner) override;
  int GetInputName(int index, wchar_t* name, int size, int* type) override;
  int SetInputType(int type) override;
  int SetInputIndex(int index) override;
  int GetInputCount() override;
  int GetInputIndex() override;
  int GetInputType() override;
  int SetVideoColor(int property, int value) override;
  int GetVideoColor(int property, int* value) override;
  int SetVideoStandard(int standard) override;
  int GetVideoStandard(int* standard) override;
  void WriteVideoSample(double sampleTime, BYTE* data, int length) override;
  int AdjustVideoParamByWndSize(int width, int height) override;

  // The driver is asked for a rate chosen by the requested width, not the caller's.
  static void NormalizeFrameRate(VideoCapEncParam* param);

  // For tests: the processor handle (a CVideoProcessor*) and whether a driver runs.
  void* Processor() const { return m_processor; }
  bool HasDriver() const { return m_driver != nullptr; }

 private:
  int CreateCapture(const VideoCapParam* request);
  int SetProcessorParam();
  void DeleteDriver();

  WBASELIB::WLock m_lock;  // guards SetProcessorParam
  CVideoDriver* m_driver;
  void* m_processor;
  BITMAPINFOHEADER m_captureFormat;
  VideoCapEncParam m_params;
  int m_streamId;
  CStatsWindow m_stats;
  DriverFactory m_factory;
};

}  // namespace WVideo

// Flat interface; a handle is a stream's CVideoCapEncInterface*.
extern "C" {
// A started stream, or null when it could not be made or its capture not started.
void* WVideo_CapEnc_Create(int streamId, const VideoCapEncParam* param, void* user,
                           WVideoEncodedDataFn callback);
// Stops and deletes *handle and clears it; a null handle or address does nothing.
void WVideo_CapEnc_Destroy(void** handle);
void WVideo_CapEnc_SetTextEx(void* handle, int id, const wchar_t* text, COLORREF colour,
                             int scaleNum, int scaleDen, int x, int y);
void WVideo_CapEnc_SetText(void* handle, const wchar_t* text, COLORREF colour, int scaleNum,
                           int scaleDen, int x, int y);
void WVideo_CapEnc_SetTextSimple(void* handle, const wchar_t* text);
int WVideo_CapEnc_SetDataCallback(void* handle, void* user, WVideoProcessedFrameFn callback);
void WVideo_CapEnc_SetEncodeEnable(void* handle, int enable);
int WVideo_CapEnc_SetNeedCapture(void* handle, int need);
int WVideo_CapEnc_SetVideoBitRate(void* handle, uint32_t bitRate);
int WVideo_CapEnc_SetVideoMinBitRate(void* handle, uint32_t bitRate);
int WVideo_CapEnc_SetBitRateNotify(void* handle, CBitRateNotify* notify);
int WVideo_CapEnc_SetParam(void* handle, const VideoCapEncParam* param);
int WVideo_CapEnc_GetParam(void* handle, VideoCapEncParam* out);
void WVideo_CapEnc_ShowCrossBar(void* handle, HWND owner);
void WVideo_CapEnc_ShowCapturePinDialog(void* handle, HWND owner);
void WVideo_CapEnc_ShowPropertyPage(void* handle, HWND owner);
int WVideo_CapEnc_GetInputName(void* handle, int index, wchar_t* name, int size, int* type);
// By index when byIndex is nonzero, else by type.
int WVideo_CapEnc_SetInput(void* handle, int index, int type, int byIndex);
int WVideo_CapEnc_GetInputCount(void* handle);
int WVideo_CapEnc_SetVideoColor(void* handle, int property, int value);
int WVideo_CapEnc_GetVideoColor(void* handle, int property, int* value);
void WVideo_CapEnc_WriteVideoSample(void* handle, double sampleTime, BYTE* data, int length);
int WVideo_CapEnc_AdjustVideoParamByWndSize(void* handle, int width, int height);
}
