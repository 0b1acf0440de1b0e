#include "WVideo/VideoEncoderThread.h"

#include <objbase.h>

#include <cstring>
#include <malloc.h>
#include <new>

#include "WVideo/LogJson.h"
#include "WVideo/VideoEncProcessor.h"
#include "WVideo/VideoLog.h"

#define ENCTHREAD_SOURCE WVIDEO_SOURCE_DIR "VideoEncoderThread"

namespace WVideo {

CVideoEncoderThread::CVideoEncoderThread(uint32_t streamId, void* user,
                                         WVideoEncodedDataFn callback, ClockFn clock)
    : m_stopping(0),
      m_encoder(nullptr),
      m_rateControl(clock),
      m_pool(kPoolBuffers, kPoolBufferSize),
      m_outBlock(nullptr),
      m_outSize(0),
      m_expectedLength(0),
      m_callback(callback),
      m_user(user),
      m_encodeEnable(0),
      m_streamId(streamId),
      m_stats(clock),
      m_clock(clock) {
  memset(&m_params, 0, sizeof m_params);
}

CVideoEncoderThread::~CVideoEncoderThread() { Stop(); }

int CVideoEncoderThread::Start() {
  if (!m_outBlock) {
    m_outBlock = static_cast<uint8_t*>(_aligned_malloc(kOutputBlockSize, 256));
    if (!m_outBlock) return 0;
    memset(m_outBlock, 0, kOutputBlockSize);
    m_outSize = kOutputBlockSize;
  }
  {
    WBASELIB::WAutoLock hold(&m_lock);
    if (!m_encoder) {
      CVideoEncProcessor* encoder = new (std::nothrow) CVideoEncProcessor(m_clock);
      if (!encoder) return 0;
      if (!encoder->Init()) {
        encoder->Close();
        delete encoder;
        return 0;
      }
      m_encoder = encoder;
    }
  }
  InterlockedExchange(&m_stopping, 0);
  m_pool.Reset();
  // Frames queued before a stop belong to the run that ended.
  m_pool.RecycleDataBuffers(0, 0);
  return StartThread(true) ? 1 : 0;
}

void CVideoEncoderThread::Stop() {
  InterlockedExchange(&m_stopping, 1);
  m_pool.Stop();
  StopThread();
  {
    WBASELIB::WAutoLock hold(&m_lock);
    if (m_encoder) {
      m_encoder->Close();
      delete m_encoder;
      m_encoder = nullptr;
    }
  }
  if (m_outBlock) {
    _aligned_free(m_outBlock);
    m_outBlock = nullptr;
    m_outSize = 0;
  }
}

int CVideoEncoderThread::SetParam(const BITMAPINFOHEADER* format, const VideoEncParam* params) {
  if (!format || !params) return 0;
  int result = 0;
  {
    WBASELIB::WAutoLock hold(&m_lock);
    if (m_encoder) result = m_encoder->Open(format, params);
    InterlockedExchange(&m_expectedLength, static_cast<LONG>(format->biSizeImage));
    m_params = *params;
  }
  m_rateControl.SetFrameRate(params->frameRate);
  WVIDEO_LOG(ENCTHREAD_SOURCE,
             "INF:CVideoEncoderThread::SetParam stmid[%d] w[%d] h[%d] fr[%d] br[%d bps] ikey[%d].\n",
             static_cast<int>(m_streamId), static_cast<int>(format->biWidth),
             static_cast<int>(format->biHeight), params->frameRate, params->bitrate,
             params->keyInterval);
  return result;
}

void CVideoEncoderThread::SetEncodeEnable(int on) {
  InterlockedExchange(&m_encodeEnable, on ? 1 : 0);
}

void CVideoEncoderThread::WriteVideoSample(const uint8_t* frame, uint32_t length) {
  if (!frame || !m_encoder || !m_encodeEnable || !m_rateControl.IsFrameDue()) return;
  // Room for the frame and the margin asked of the buffer must not wrap.
  if (length > 0xFFFFFFFFu - 1024) return;
  WBASELIB::WFlexBuffer* buffer = m_pool.GetFreeBuffer(0);
  if (!buffer) return;
  uint8_t* data = buffer->GetBuffer(length + 1024);
  if (!data) {
    m_pool.AddFreeBuffer(buffer);
    return;
  }
  memcpy(data, frame, length);
  buffer->SetLength(length);
  m_pool.AddDataBuffer(buffer);
}

unsigned int CVideoEncoderThread::ThreadProcEx() {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  while (!m_stopping) {
    WBASELIB::WFlexBuffer* buffer = m_pool.GetDataBuffer(INFINITE);
    if (!buffer) break;
    EncodeOne(buffer);
    m_pool.AddFreeBuffer(buffer);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

void CVideoEncoderThread::EncodeOne(WBASELIB::WFlexBuffer* buffer) {
  uint32_t length = buffer->GetLength();
  if (!m_encodeEnable || !m_callback || length != static_cast<uint32_t>(m_expectedLength)) return;
  VideoCodecFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.input = buffer->GetPtr();
  frame.inputLength = length;
  frame.output = m_outBlock;
  frame.outputLength = m_outSize;
  int encoded = 0;
  {
    WBASELIB::WAutoLock hold(&m_lock);
    if (m_encoder && m_outBlock) encoded = m_encoder->Process(&frame);
  }
  if (encoded != 1 || frame.outputLength == 0) return;
  m_callback(m_user, m_outBlock, frame.outputLength, frame.keyFrame ? 1 : 0);
  CountDelivered(frame.outputLength);
}

void CVideoEncoderThread::CountDelivered(uint32_t bytes) {
  CStatsWindow::Summary window;
  if (!m_stats.Count(bytes, &window)) return;
  VideoEncParam params;
  {
    WBASELIB::WAutoLock hold(&m_lock);
    params = m_params;
  }
  Kelvarion::LogJson line;
  line.StartObject();
  line.Add("title", "videncthr");
  line.Add("stmid", static_cast<unsigned>(m_streamId));
  line.Add("encid", static_cast<int>(params.codecId));
  line.Add("encmode", static_cast<int>(params.mode));
  line.Add("uencbr", static_cast<int>(params.bitrate / 1000));
  line.Add("aencbr", static_cast<unsigned>(window.KiloBitRate()));
  line.Add("uencfr", static_cast<int>(params.frameRate));
  line.Add("aencfr", static_cast<unsigned>(window.FrameRate()));
  line.EndObject();
  WVIDEO_LOG(ENCTHREAD_SOURCE, "%s", line.c_str());
}

}  // namespace WVideo
