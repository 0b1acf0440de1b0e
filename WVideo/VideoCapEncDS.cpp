/*
 * Joins a capture driver to a processor for one stream and offers the pair as C functions on an
 * opaque handle. The driver is started with the stream object as its receiver; samples arriving in
 * OnVideoData are counted for a statistics line and passed to the processor. The processor is
 * created with the object and lasts as long as it does, while drivers come and go with
 * StartCapture and StopCapture. m_params keeps the caller's settings, m_captureFormat what the
 * driver reports, and SetProcessorParam combines the two.
 */
#include "WVideo/VideoCapEncDS.h"

#include <cstring>
#include <new>

#include "WVideo/LogJson.h"
#include "WVideo/VideoLog.h"

namespace WVideo {

namespace {
const char kSource[] = WVIDEO_SOURCE_DIR "VideoCapEncDS";
// The default factory; nothrow turns a lack of memory into a null, which CreateCapture checks for.
CVideoDriver* MakeDirectShowDriver(int streamId) {
  return new (std::nothrow) CVideoCaptureWin(streamId);
}
}  // namespace

// Creates the processor but no driver, which waits for StartCapture. A processor that cannot be
// created is only logged, so the object may exist with a null m_processor.
CVideoCapEnc::CVideoCapEnc(int streamId, void* user, WVideoEncodedDataFn callback,
                           DriverFactory factory, ClockFn clock)
    : m_driver(nullptr),
      m_processor(nullptr),
      m_streamId(streamId),
      m_stats(clock),
      m_factory(factory ? factory : &MakeDirectShowDriver) {
  memset(&m_captureFormat, 0, sizeof m_captureFormat);
  memset(&m_params, 0, sizeof m_params);
  m_processor = WVideo_Processor_Create(streamId, user, callback);
  if (!m_processor)
    WVIDEO_LOG(kSource, "ERR:CVideoCapEnc::CVideoCapEnc stmid[%d] WVideo_Processor_Create Fail!\n",
               m_streamId);
}

CVideoCapEnc::~CVideoCapEnc() {
  WVIDEO_LOG(kSource, "INF:CVideoCapEnc::~CVideoCapEnc stmid[%d]!\n", m_streamId);
  // The driver goes first: it was given this object as receiver, and OnVideoData writes into the
  // processor destroyed next.
  StopCapture();
  WVideo_Processor_Destroy(&m_processor);
}

// Rewrites the rate in place from the width, so callers pass a copy. At width 1920 a request for
// 20 becomes 25 and one for 30 stays 30; at 640 the result is 30 whatever was asked.
void CVideoCapEnc::NormalizeFrameRate(VideoCapEncParam* param) {
  int rate = param->cap.frameRate;
  switch (param->cap.width) {
    case 1280: param->cap.frameRate = rate < 30 ? 50 : 60; break;
    case 1920: param->cap.frameRate = rate < 30 ? 25 : 30; break;
    default: param->cap.frameRate = 30; break;
  }
}

void CVideoCapEnc::DeleteDriver() {
  delete m_driver;
  m_driver = nullptr;
}

// Starts the existing driver, or a new one if there is none, and gives a failed start one more try
// with a fresh driver. On a 0 result m_driver is null, on 1 it is running.
int CVideoCapEnc::CreateCapture(const VideoCapParam* request) {
  if (!m_driver) {
    m_driver = m_factory(m_streamId);
    if (!m_driver) {
      WVIDEO_LOG(kSource, "ERR:CVideoCapEnc::CreateCapture stmid[%d] new capture Fail!\n",
                 m_streamId);
      return 0;
    }
  }
  if (m_driver->StartCapture(request, this)) return 1;

  WVIDEO_LOG(kSource, "ERR:CVideoCapEnc::CreateCapture stmid[%d] StartCapture Fail!\n", m_streamId);
  m_driver->StopCapture();
  // The driver that failed is discarded rather than restarted, so the second try inherits none of
  // its state.
  DeleteDriver();
  WVIDEO_LOG(kSource, "Use default dshow capture stmid[%d].\n", m_streamId);

  m_driver = m_factory(m_streamId);
  if (!m_driver) {
    WVIDEO_LOG(kSource, "ERR:CVideoCapEnc::CreateCapture stmid[%d] new capture again Fail!\n",
               m_streamId);
    return 0;
  }
  if (m_driver->StartCapture(request, this)) return 1;
  WVIDEO_LOG(kSource, "ERR:CVideoCapEnc::CreateCapture stmid[%d] StartCapture again Fail!\n",
             m_streamId);
  m_driver->StopCapture();
  DeleteDriver();
  return 0;
}

int CVideoCapEnc::StartCapture(const VideoCapEncParam* param) {
  if (!param) return 0;
  // The caller's own values are kept; only the copy sent to the driver has its frame rate
  // normalized.
  m_params = *param;
  VideoCapEncParam request = *param;
  NormalizeFrameRate(&request);
  if (!CreateCapture(&request.cap)) {
    WVIDEO_LOG(kSource, "ERR:CVideoCapEnc::StartCapture stmid[%d] CreateCapture Fail!\n",
               m_streamId);
    return 0;
  }
  // Read after the start, since the driver may have settled on another size than requested, and
  // before SetProcessorParam, which passes this format on.
  m_driver->GetVideoFormat(&m_captureFormat);
  if (!SetProcessorParam()) return 0;
  WVIDEO_LOG(kSource,
             "INF:CVideoCapEnc::StartCapture,stmid[%d] capparam:Dev[%d] w[%d] h[%d] fr[%d] "
             "inputidx[%d] std[%d] denoise[%d] vflip[%d] encparam:encid[%d] quality[%d %d] fr[%d] "
             "br[%d bps] mode[%d] ikey[%d].\n",
             m_streamId, param->cap.deviceIndex, param->cap.width, param->cap.height,
             param->cap.frameRate, param->cap.inputIndex, param->cap.videoStandard,
             param->cap.denoise, param->cap.verticalFlip, param->enc.codecId, param->enc.quality1,
             param->enc.quality2, param->enc.frameRate, param->enc.bitrate, param->enc.mode,
             param->enc.keyInterval);
  return 1;
}

void CVideoCapEnc::StopCapture() {
  // Makes a repeated stop harmless: WVideo_CapEnc_Destroy stops the stream explicitly and the
  // destructor does so again.
  if (!m_driver) return;
  m_driver->StopCapture();
  DeleteDriver();
}

// Applies new settings in place when device, width and height are unchanged; a difference in one
// of them means a full stop and start. Going from 640 x 480 to 1280 x 720 restarts, while changing
// only the bit rate does not.
int CVideoCapEnc::SetParam(const VideoCapEncParam* param) {
  if (!param) return 0;
  if (param->cap.deviceIndex == m_params.cap.deviceIndex && param->cap.width == m_params.cap.width &&
      param->cap.height == m_params.cap.height) {
    m_params = *param;
    VideoCapEncParam request = *param;
    NormalizeFrameRate(&request);
    // Only the lowest bit of the driver's answer counts as success.
    int r = m_driver ? (m_driver->SetParam(&request.cap) & 1) : 1;
    // SetProcessorParam stands first in the condition, so the processor gets the new settings even
    // when the driver refused its part.
    return (SetProcessorParam() && r) ? 1 : 0;
  }
  StopCapture();
  return StartCapture(param);
}

int CVideoCapEnc::GetParam(VideoCapEncParam* out) {
  if (!out) return 0;
  // The processor's current encoder settings, when it can supply them, replace the stored ones, so
  // the caller sees what is in use rather than what was last requested.
  VideoEncParam enc{};
  if (WVideo_Processor_GetEncoderParam(m_processor, &enc) &&
      memcmp(&enc, &m_params.enc, sizeof enc) != 0)
    m_params.enc = enc;
  *out = m_params;
  return 1;
}

// Shares the picture clean-up between driver and processor, then sends the processor its whole
// configuration. Needs a driver, because the driver is asked what it can do itself; without one
// the answer is 0.
int CVideoCapEnc::SetProcessorParam() {
  WBASELIB::WAutoLock hold(&m_lock);
  if (!m_driver) return 0;
  int procDeinterlace = 0;
  int width = m_captureFormat.biWidth;
  // Deinterlacing is considered only for widths 640 to 799 on a driver that reports inputs: 720
  // qualifies, 800 does not. The driver does it if it can, otherwise the processor is told to.
  if (width >= 640 && width < 800 && m_driver->GetInputCount() != 0) {
    if (m_driver->IsDeinterlaceSupported())
      m_driver->SetDeinterlace(1);
    else
      procDeinterlace = 1;
  }
  int procDenoise = m_params.cap.denoise;
  if (m_params.cap.denoise && m_driver->IsDenoiseSupported()) {
    m_driver->SetDenoise(1);
    // Cleared so that the picture is not denoised twice, once by the driver and again by the
    // processor.
    procDenoise = 0;
  }
  // The frame rate passed here is the caller's from m_params, not the normalized one the driver
  // received.
  return WVideo_Processor_SetParam(m_processor, m_params.profile, &m_captureFormat,
                                   m_params.cap.frameRate, procDenoise, procDeinterlace,
                                   m_params.cap.verticalFlip, &m_params.enc);
}

void CVideoCapEnc::OnVideoData(double sampleTime, BYTE* data, int length) {
  CStatsWindow::Summary window;
  // Counted with 0 bytes because this line reports only a frame rate: 150 frames in 5000 ms are
  // logged as 30.
  if (m_stats.Count(0, &window)) {
    Kelvarion::LogJson line;
    line.StartObject();
    line.Add("title", "vidcapencds");
    line.Add("stmid", static_cast<unsigned>(m_streamId));
    line.Add("devid", static_cast<int>(m_params.cap.deviceIndex));
    line.Add("capw", static_cast<int>(m_captureFormat.biWidth));
    line.Add("caph", static_cast<int>(m_captureFormat.biHeight));
    line.Add("capcsp", static_cast<unsigned>(m_captureFormat.biCompression));
    line.Add("capfr", static_cast<unsigned>(window.FrameRate()));
    line.EndObject();
    WVIDEO_LOG(kSource, "%s", line.c_str());
  }
  // Runs for each sample, whether or not a statistics line was written.
  WVideo_Processor_WriteVideoSample(m_processor, sampleTime, data, length);
}

void CVideoCapEnc::SetTextEx(int id, const wchar_t* text, COLORREF colour, int scaleNum,
                             int scaleDen, int x, int y) {
  WVideo_Processor_SetTextEx(m_processor, id, text, colour, scaleNum, scaleDen, x, y);
}

void CVideoCapEnc::SetText(const wchar_t* text, COLORREF colour, int scaleNum, int scaleDen, int x,
                           int y) {
  WVideo_Processor_SetText(m_processor, text, colour, scaleNum, scaleDen, x, y);
}

void CVideoCapEnc::SetTextSimple(const wchar_t* text) {
  WVideo_Processor_SetTextSimple(m_processor, text);
}

void CVideoCapEnc::SetDataCallback(void* user, WVideoProcessedFrameFn callback) {
  WVideo_Processor_SetDataCallback(m_processor, user, callback);
}

void CVideoCapEnc::SetEncodeEnable(int enable) {
  WVideo_Processor_SetEncodeEnable(m_processor, enable);
}

// Answers 1 even without a driver, in which case the request is dropped and not remembered for a
// later one.
int CVideoCapEnc::SetNeedCapture(int need) {
  if (m_driver) m_driver->SetNeedCapture(need);
  return 1;
}

int CVideoCapEnc::SetVideoBitRate(uint32_t bitRate) {
  // Stored as well as forwarded, so GetParam can report the new rate even if the processor
  // supplies no encoder settings.
  m_params.enc.bitrate = static_cast<int32_t>(bitRate);
  return WVideo_Processor_SetVideoBitRate(m_processor, bitRate);
}

int CVideoCapEnc::SetVideoMinBitRate(uint32_t bitRate) {
  return WVideo_Processor_SetVideoMinBitRate(m_processor, bitRate);
}

int CVideoCapEnc::SetBitRateNotify(CBitRateNotify* notify) {
  return WVideo_Processor_SetBitRateNotify(m_processor, notify);
}

void CVideoCapEnc::ShowCrossBar(HWND owner) {
  if (m_driver) m_driver->ShowCrossBar(owner);
}

// This and the following driver queries answer 0 without a driver, so a 0 from GetInputIndex does
// not by itself prove that the first input is selected.
int CVideoCapEnc::ShowCapturePinDialog(HWND owner) {
  return m_driver ? m_driver->ShowCapturePinDialog(owner) : 0;
}

int CVideoCapEnc::ShowPropertyPage(HWND owner) {
  return m_driver ? m_driver->ShowPropertyPage(owner) : 0;
}

int CVideoCapEnc::GetInputName(int index, wchar_t* name, int size, int* type) {
  return m_driver ? m_driver->GetInputName(index, name, size, type) : 0;
}

int CVideoCapEnc::SetInputType(int type) { return m_driver ? m_driver->SetInputType(type) : 0; }

int CVideoCapEnc::SetInputIndex(int index) { return m_driver ? m_driver->SetInputIndex(index) : 0; }

int CVideoCapEnc::GetInputCount() { return m_driver ? m_driver->GetInputCount() : 0; }

int CVideoCapEnc::GetInputIndex() { return m_driver ? m_driver->GetInputIndex() : 0; }

int CVideoCapEnc::GetInputType() { return m_driver ? m_driver->GetInputType() : 0; }

int CVideoCapEnc::SetVideoColor(int property, int value) {
  return m_driver ? m_driver->SetVideoColor(property, value) : 0;
}

int CVideoCapEnc::GetVideoColor(int property, int* value) {
  return m_driver ? m_driver->GetVideoColor(property, value) : 0;
}

int CVideoCapEnc::SetVideoStandard(int standard) {
  return m_driver ? m_driver->SetVideoStandard(standard) : 0;
}

int CVideoCapEnc::GetVideoStandard(int* standard) {
  return m_driver ? m_driver->GetVideoStandard(standard) : 0;
}

// Hands an outside sample to the driver, not directly to the processor; without a driver it is
// dropped.
void CVideoCapEnc::WriteVideoSample(double sampleTime, BYTE* data, int length) {
  if (m_driver) m_driver->WriteVideoSample(sampleTime, data, length);
}

int CVideoCapEnc::AdjustVideoParamByWndSize(int width, int height) {
  return WVideo_Processor_AdjustVideoParamByWndSize(m_processor, width, height);
}

}  // namespace WVideo

using WVideo::CVideoCapEncInterface;

namespace {
// A handle holds a CVideoCapEncInterface pointer and must be cast back to exactly that type.
// Casting it to CVideoCapEnc could give a wrong address if the interface is not at the start of
// the object.
CVideoCapEncInterface* AsStream(void* handle) { return static_cast<CVideoCapEncInterface*>(handle); }
}  // namespace

extern "C" {

// Returns a handle only for a stream that has started. A null param makes StartCapture answer 0,
// so it yields null as well.
void* WVideo_CapEnc_Create(int streamId, const VideoCapEncParam* param, void* user,
                           WVideoEncodedDataFn callback) {
  WVideo::CVideoCapEnc* stream = nullptr;
  try {
    stream = new WVideo::CVideoCapEnc(streamId, user, callback);
  } catch (...) {
    return nullptr;
  }
  if (!stream->StartCapture(param)) {
    // The destructor stops a driver that may still be running when only the processor setup
    // failed.
    delete stream;
    return nullptr;
  }
  // Converted to the interface before it becomes void*, to match the cast in AsStream.
  return static_cast<CVideoCapEncInterface*>(stream);
}

// Takes the address of the handle so that it can be cleared; a second call with the same variable
// then does nothing.
void WVideo_CapEnc_Destroy(void** handle) {
  if (!handle || !*handle) return;
  AsStream(*handle)->StopCapture();
  delete AsStream(*handle);
  *handle = nullptr;
}

void WVideo_CapEnc_SetTextEx(void* handle, int id, const wchar_t* text, COLORREF colour,
                             int scaleNum, int scaleDen, int x, int y) {
  if (handle) AsStream(handle)->SetTextEx(id, text, colour, scaleNum, scaleDen, x, y);
}

void WVideo_CapEnc_SetText(void* handle, const wchar_t* text, COLORREF colour, int scaleNum,
                           int scaleDen, int x, int y) {
  if (handle) AsStream(handle)->SetText(text, colour, scaleNum, scaleDen, x, y);
}

void WVideo_CapEnc_SetTextSimple(void* handle, const wchar_t* text) {
  if (handle) AsStream(handle)->SetTextSimple(text);
}

int WVideo_CapEnc_SetDataCallback(void* handle, void* user, WVideoProcessedFrameFn callback) {
  if (!handle) return 0;
  AsStream(handle)->SetDataCallback(user, callback);
  // The method returns nothing, so 1 means only that the handle was not null.
  return 1;
}

void WVideo_CapEnc_SetEncodeEnable(void* handle, int enable) {
  if (handle) AsStream(handle)->SetEncodeEnable(enable);
}

int WVideo_CapEnc_SetNeedCapture(void* handle, int need) {
  return handle ? AsStream(handle)->SetNeedCapture(need) : 0;
}

int WVideo_CapEnc_SetVideoBitRate(void* handle, uint32_t bitRate) {
  return handle ? AsStream(handle)->SetVideoBitRate(bitRate) : 0;
}

int WVideo_CapEnc_SetVideoMinBitRate(void* handle, uint32_t bitRate) {
  return handle ? AsStream(handle)->SetVideoMinBitRate(bitRate) : 0;
}

int WVideo_CapEnc_SetBitRateNotify(void* handle, CBitRateNotify* notify) {
  return handle ? AsStream(handle)->SetBitRateNotify(notify) : 0;
}

int WVideo_CapEnc_SetParam(void* handle, const VideoCapEncParam* param) {
  return handle ? AsStream(handle)->SetParam(param) : 0;
}

int WVideo_CapEnc_GetParam(void* handle, VideoCapEncParam* out) {
  return handle ? AsStream(handle)->GetParam(out) : 0;
}

void WVideo_CapEnc_ShowCrossBar(void* handle, HWND owner) {
  if (handle) AsStream(handle)->ShowCrossBar(owner);
}

void WVideo_CapEnc_ShowCapturePinDialog(void* handle, HWND owner) {
  if (handle) AsStream(handle)->ShowCapturePinDialog(owner);
}

void WVideo_CapEnc_ShowPropertyPage(void* handle, HWND owner) {
  if (handle) AsStream(handle)->ShowPropertyPage(owner);
}

int WVideo_CapEnc_GetInputName(void* handle, int index, wchar_t* name, int size, int* type) {
  return handle ? AsStream(handle)->GetInputName(index, name, size, type) : 0;
}

// byIndex decides which of the two values is used; the other is ignored.
int WVideo_CapEnc_SetInput(void* handle, int index, int type, int byIndex) {
  if (!handle) return 0;
  return byIndex ? AsStream(handle)->SetInputIndex(index) : AsStream(handle)->SetInputType(type);
}

int WVideo_CapEnc_GetInputCount(void* handle) {
  return handle ? AsStream(handle)->GetInputCount() : 0;
}

int WVideo_CapEnc_SetVideoColor(void* handle, int property, int value) {
  return handle ? AsStream(handle)->SetVideoColor(property, value) : 0;
}

int WVideo_CapEnc_GetVideoColor(void* handle, int property, int* value) {
  return handle ? AsStream(handle)->GetVideoColor(property, value) : 0;
}

void WVideo_CapEnc_WriteVideoSample(void* handle, double sampleTime, BYTE* data, int length) {
  if (handle) AsStream(handle)->WriteVideoSample(sampleTime, data, length);
}

int WVideo_CapEnc_AdjustVideoParamByWndSize(void* handle, int width, int height) {
  return handle ? AsStream(handle)->AdjustVideoParamByWndSize(width, height) : 0;
}

}  // extern "C"
