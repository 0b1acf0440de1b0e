/*
 * Turns captured frames into encoder input on a worker thread. WriteVideoSample copies a frame of
 * the expected size into a pool buffer; ThreadProcEx takes it out and ProcessData carries it
 * through conversion, captions, filters and scaling to m_encoder. SetParam, SetVideoBitRate and
 * AdjustVideoParamByWndSize ask m_scaler for size and rates, then go through SetEncoderParam,
 * which tells the encoder only of changes. m_lock keeps formats, filters and work buffers steady
 * while a frame is processed; the capture path does not take it and learns the frame size from
 * m_expectedSize. The flat functions at the end wrap the class for C callers.
 */
#include "WVideo/VideoProcessor.h"

#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "WVideo/LogJson.h"
#include "WVideo/VideoFourcc.h"
#include "WVideo/VideoLog.h"
#include "imagefilter/TImage.h"
#include "imagefilter/TImageFilters.h"
#include "libyuv/scale.h"

namespace WVideo {

namespace {
const char kSource[] = WVIDEO_SOURCE_DIR "VideoProcessor";

// Sides beyond this are refused: width x height x 3 must fit the 32-bit buffer arithmetic.
const int32_t kMaxSide = 16384;

// The library's encoder stage: the encoder thread itself.
class EncoderThreadStage : public IVideoEncodeStage {
 public:
  EncoderThreadStage(int streamId, void* user, WVideoEncodedDataFn callback)
      : m_thread(static_cast<uint32_t>(streamId), user, callback) {}
  int Start() override { return m_thread.Start(); }
  void Stop() override { m_thread.Stop(); }
  int SetParam(const BITMAPINFOHEADER* format, const VideoEncParam* params) override {
    return m_thread.SetParam(format, params);
  }
  void SetEncodeEnable(int on) override { m_thread.SetEncodeEnable(on); }
  void WriteVideoSample(const uint8_t* frame, uint32_t length) override {
    m_thread.WriteVideoSample(frame, length);
  }

 private:
  // Held by value, so the encoder thread object lives exactly as long as the stage, which
  // m_encoder owns.
  CVideoEncoderThread m_thread;
};

// The converter answers 0 for a frame it did not convert, except on its semi-planar path,
// which answers libyuv's result: 0 when converted, nonzero when not.
bool Converted(DWORD inputCompression, int result) {
  const bool semiPlanar = inputCompression == kFourccNv12 || inputCompression == kFourccNv21;
  // The same number means opposite things on the two paths: 0 is success for NV12 and failure for
  // any other input, where a negative result fails too.
  return semiPlanar ? result == 0 : result > 0;
}

// Multiplies before dividing, because bits per pixel need not be whole bytes: 12 bits at 640 x 480
// gives 3,686,400 / 8 = 460,800 bytes, while 12 / 8 taken first would be cut to 1.
uint32_t ImageSize(const BITMAPINFOHEADER& f, int width, int height) {
  return static_cast<uint32_t>(f.biBitCount) * static_cast<uint32_t>(height) *
         static_cast<uint32_t>(width) / 8u;
}
}  // namespace

CVideoProcessor::CVideoProcessor(int streamId, void* user, WVideoEncodedDataFn callback)
    : m_encoder(new EncoderThreadStage(streamId, user, callback)),
      m_pool(kPoolBuffers, kPoolBufferSize),
      m_rateControl(nullptr) {
  Init(streamId);
}

// The stage must come from new, since m_encoder deletes it, and must not be null, since Start and
// Stop call it unchecked.
CVideoProcessor::CVideoProcessor(int streamId, IVideoEncodeStage* stage, ClockFn clock)
    : m_encoder(stage),
      m_pool(kPoolBuffers, kPoolBufferSize),
      m_rateControl(clock),
      m_stats(clock) {
  Init(streamId);
}

// Sets the state shared by both constructors. The zero m_expectedSize makes WriteVideoSample
// refuse frames until SetParam has run, and the zero capacity makes the first SetParam allocate
// the work buffers.
void CVideoProcessor::Init(int streamId) {
  m_stopping = 0;
  m_deinterlace = m_denoise = m_convert = 0;
  m_convertFailureLogged = 0;
  memset(&m_inputFormat, 0, sizeof m_inputFormat);
  memset(&m_convOutFormat, 0, sizeof m_convOutFormat);
  memset(&m_procFormat, 0, sizeof m_procFormat);
  memset(&m_encFormat, 0, sizeof m_encFormat);
  m_expectedSize = 0;
  m_converter = nullptr;
  m_denoiseFilter = nullptr;
  m_workCapacity = 0;
  m_workA = m_workB = nullptr;
  memset(&m_encParam, 0, sizeof m_encParam);
  m_dataCallback = nullptr;
  m_dataUser = nullptr;
  m_streamId = streamId;
  m_scaler.SetStreamId(streamId);
}

// The worker uses nearly every member, so it has to be stopped before any of them is destroyed.
CVideoProcessor::~CVideoProcessor() {
  Stop();
  ClearResources();
}

// The encoder stage starts first so that the worker has a running stage to hand frames to. If the
// worker then fails to start, the stage is left running until Stop or the destructor ends it.
int CVideoProcessor::Start() {
  if (!m_encoder->Start()) {
    WVIDEO_LOG(kSource, "ERR:CVideoProcessor::Start stmid[%d] Start encode thread failed.\n",
               m_streamId);
    return 0;
  }
  // Must be cleared before the thread starts, or the worker's loop would end at its first test.
  InterlockedExchange(&m_stopping, 0);
  m_pool.Reset();
  return StartThread(true, nullptr) ? 1 : 0;
}

// The order matters. The flag and the pool come first because the worker may be waiting without
// limit in GetDataBuffer; the encoder stops only after the worker, its source of frames; resources
// go last, when no frame uses them. m_lock is not held here: the worker needs it to finish its
// frame, so waiting for the thread with it held could deadlock.
void CVideoProcessor::Stop() {
  InterlockedExchange(&m_stopping, 1);
  m_pool.Stop();
  StopThread();
  m_encoder->Stop();
  ClearResources();
}

// Rebuilds the whole chain for a capture format: work buffers, converter, captions, denoiser,
// scaler, encoder. A converter or buffer that cannot be made does not fail the call; ProcessData
// drops the frames that need it.
int CVideoProcessor::SetParam(int profile, const BITMAPINFOHEADER* captureFormat, int frameRate,
                              int denoise, int deinterlace, int verticalFlip,
                              const VideoEncParam* encParam) {
  if (!captureFormat || !encParam) return 0;
  if (captureFormat->biWidth == 0 || captureFormat->biHeight == 0 || frameRate < 1) return 0;
  // Negative sides are allowed, as a sign can state orientation. Checking the range here also
  // keeps the abs calls below away from the one value that has no positive counterpart.
  if (captureFormat->biWidth < -kMaxSide || captureFormat->biWidth > kMaxSide ||
      captureFormat->biHeight < -kMaxSide || captureFormat->biHeight > kMaxSide)
    return 0;

  // Held to the end, so the worker sees either the old set of formats and filters or the complete
  // new one.
  WBASELIB::WAutoLock hold(&m_lock);
  VideoEncParam e = *encParam;
  m_rateControl.SetFrameRate(frameRate);
  BITMAPINFOHEADER oldProc = m_procFormat;

  m_deinterlace = deinterlace;
  m_denoise = denoise;
  m_inputFormat = *captureFormat;
  // Later size arithmetic needs positive sides. The sign of the height is not lost: the flip
  // decision below reads it from captureFormat.
  m_inputFormat.biWidth = abs(m_inputFormat.biWidth);
  m_inputFormat.biHeight = abs(m_inputFormat.biHeight);
  // Published atomically because the capture thread reads it without m_lock. The caller has to
  // fill in biSizeImage: with 0 no frame can match.
  InterlockedExchange(&m_expectedSize, static_cast<LONG>(m_inputFormat.biSizeImage));

  // Three bytes a pixel is twice what 4:2:0 needs, which leaves room to scale up to about double
  // the area. 1920 x 1080 gives 6,220,800 bytes against 3,110,400 for one frame; the largest
  // allowed picture gives 805,306,368, within 32 bits.
  uint32_t need = static_cast<uint32_t>(m_inputFormat.biWidth) *
                  static_cast<uint32_t>(m_inputFormat.biHeight) * 3u;
  // The buffers only grow; a smaller format keeps the larger pair.
  if (m_workCapacity < need) {
    FreeWorkBuffers();
    m_workA = static_cast<uint8_t*>(_aligned_malloc(need, 256));
    m_workB = static_cast<uint8_t*>(_aligned_malloc(need, 256));
    if (!m_workA || !m_workB) {
      WVIDEO_LOG(kSource, "ERR:CVideoProcessor::SetParam stmid[%d] malloc proc buff failed!!\n",
                 m_streamId);
      // Capacity stays 0, so the next SetParam tries again; until then frames are dropped.
      FreeWorkBuffers();
    } else {
      m_workCapacity = need;
    }
  }

  m_convertFailureLogged = 0;
  // Two reversals cancel out: a height of -480 with verticalFlip set gives 1 ^ 1 = 0, no flip,
  // while either one alone gives 1.
  int flip = (captureFormat->biHeight < 0 ? 1 : 0) ^ (verticalFlip ? 1 : 0);
  int planar = CVideoTextWriter::CheckFormat(&m_inputFormat, &m_convOutFormat);
  // The converter also does the flipping, so input that is already planar still goes through it
  // when it has to be turned over.
  m_convert = (!planar || flip) ? 1 : 0;
  if (m_convert) {
    if (!CreateImgConverter(&m_inputFormat, &m_convOutFormat, flip))
      WVIDEO_LOG(kSource, "ERR:CVideoProcessor::SetParam stmid[%d] CreateImgConverter failed\n",
                 m_streamId);
  } else if (m_converter) {
    TImage_Convert_Destroy(&m_converter);
    m_converter = nullptr;
  }

  m_procFormat = m_convOutFormat;
  // Captions are set up again only when the processing format really changed, so repeating
  // SetParam with the same format leaves them alone.
  if (memcmp(&m_procFormat, &oldProc, sizeof oldProc) != 0) m_captions.SetFormat(&m_procFormat);

  if (m_denoise) {
    CreateDenoiseFilter(&m_procFormat);
  } else if (m_denoiseFilter) {
    TImage_Denoise_Destroy(m_denoiseFilter);
    m_denoiseFilter = nullptr;
  }

  m_scaler.SetProfile(profile);
  // The frame rate is clamped because a plain cast would wrap: 70000 would become 4464 instead of
  // 65535.
  VideoScaleParam user{static_cast<uint16_t>(m_procFormat.biWidth),
                       static_cast<uint16_t>(m_procFormat.biHeight),
                       static_cast<uint16_t>(frameRate > 0xFFFF ? 0xFFFF : frameRate), 0,
                       static_cast<uint32_t>(e.bitrate)};
  m_scaler.SetUserEncParam(&user);
  VideoScaleParam s{};
  m_scaler.GetEncParam(&s);

  e.bitrate = static_cast<int32_t>(s.bitRate);
  e.frameRate = s.frameRate;
  // The encoder format is the processing format with another size, so compression and bit count
  // carry over.
  BITMAPINFOHEADER candidate = m_procFormat;
  ResizeTo(&candidate, s,
           "INF:CVideoProcessor::SetParam video resize, stmid[%d] input w[%d] h[%d], resize "
           "w[%d] h[%d].\n");

  // m_encFormat and m_encParam are left untouched up to here, because SetEncoderParam compares
  // against them to decide whether the encoder must be told.
  SetEncoderParam(&candidate, &e);
  WVIDEO_LOG(kSource,
             "INF:CVideoProcessor::SetParam success, stmid[%d] w[%d] h[%d] fr[%d] denoise[%d] "
             "deinterface[%d] vflip[%d].\n",
             m_streamId, static_cast<int>(captureFormat->biWidth),
             static_cast<int>(captureFormat->biHeight), static_cast<int>(e.frameRate), denoise,
             deinterlace, verticalFlip);
  return 1;
}

// Keeps one converter across formats and only sets its format anew. After an answer of 0,
// m_converter is null, which ProcessData tests before converting.
int CVideoProcessor::CreateImgConverter(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out,
                                        int flip) {
  if (!m_converter) {
    m_converter = TImage_Convert_Create();
    if (!m_converter) {
      WVIDEO_LOG(kSource, "ERR:CVideoProcessor::CreateImgConverter stmid[%d] TImage_Convert_Create Fail!\n",
                 m_streamId);
      return 0;
    }
  }
  if (!TImage_Convert_SetFormat(m_converter, in, out, flip)) {
    WVIDEO_LOG(kSource,
               "ERR:CVideoProcessor::CreateImgConverter stmid[%d] TImage_Convert_SetFormat,input "
               "compression = %u.\n",
               m_streamId, static_cast<unsigned>(in->biCompression));
    // A refused converter would leave its target as it was: without one, frames are dropped
    // until a format it accepts comes.
    TImage_Convert_Destroy(&m_converter);
    m_converter = nullptr;
    return 0;
  }
  return 1;
}

// A filter that cannot be created is not an error: ProcessData finds the null pointer and passes
// frames on without denoising.
void CVideoProcessor::CreateDenoiseFilter(const BITMAPINFOHEADER* format) {
  if (!m_denoiseFilter) m_denoiseFilter = TImage_Denoise_Create();
  if (!m_denoiseFilter) return;
  TImage_Denoise_SetFormat(m_denoiseFilter, format);
  TImage_Denoise_SetLevel(m_denoiseFilter, kDenoiseLevel);
}

// A null argument keeps the stored record. The stage receives both records even if one changed, so
// a new bitrate arrives together with the current format. ProcessData scales to m_encFormat under
// the same lock, so it does not see a half-written size.
int CVideoProcessor::SetEncoderParam(const BITMAPINFOHEADER* format, const VideoEncParam* params) {
  WBASELIB::WAutoLock hold(&m_lock);
  bool changed = false;
  if (format && memcmp(format, &m_encFormat, sizeof m_encFormat) != 0) {
    m_encFormat = *format;
    changed = true;
  }
  if (params && memcmp(params, &m_encParam, sizeof m_encParam) != 0) {
    m_encParam = *params;
    changed = true;
  }
  if (changed) m_encoder->SetParam(&m_encFormat, &m_encParam);
  WVIDEO_LOG(kSource,
             "INF:CVideoProcessor::SetEncoderParam stmid[%d] w[%d] h[%d] denoise[%d] "
             "deinterlace[%d] encid[%d] mode[%d] fr[%d] br[%d bps].\n",
             m_streamId, static_cast<int>(m_encFormat.biWidth),
             static_cast<int>(m_encFormat.biHeight), m_denoise, m_deinterlace,
             static_cast<int>(m_encParam.codecId), static_cast<int>(m_encParam.mode),
             static_cast<int>(m_encParam.frameRate), static_cast<int>(m_encParam.bitrate));
  return 1;
}

// Gives the values last stored for the encoder, so bitrate and frame rate are the scaler's choice
// and may differ from what SetParam was asked for.
int CVideoProcessor::GetEncoderParam(VideoEncParam* out) {
  if (!out) return 0;
  WBASELIB::WAutoLock hold(&m_lock);
  *out = m_encParam;
  return 1;
}

// The scaler may answer a new bitrate with another frame rate or picture size as well, so all
// three are compared. If none moved, the encoder is left alone.
int CVideoProcessor::SetVideoBitRate(uint32_t bitRate) {
  WBASELIB::WAutoLock hold(&m_lock);
  WVIDEO_LOG(kSource,
             "INF:CVideoProcessor::SetVideoBitRate stmid[%d] ajust video bitrate: last[%d]bps cur "
             "[%d]bps .\n",
             m_streamId, static_cast<int>(m_encParam.bitrate), static_cast<int>(bitRate));
  VideoEncParam e = m_encParam;
  BITMAPINFOHEADER f = m_encFormat;
  m_scaler.SetBitRate(bitRate);
  VideoScaleParam s{};
  m_scaler.GetEncParam(&s);

  bool changed = static_cast<int32_t>(s.bitRate) != e.bitrate || s.frameRate != e.frameRate;
  if (changed) {
    e.bitrate = static_cast<int32_t>(s.bitRate);
    e.frameRate = s.frameRate;
  }
  bool sameSize = s.width == f.biWidth && s.height == f.biHeight;
  if (sameSize && !changed) return 1;
  if (!sameSize) {
    ResizeTo(&f, s,
             "INF:CVideoProcessor::SetVideoBitRate stmid[%d] input w[%d] h[%d],resize w[%d] "
             "h[%d].\n");
  }
  // Replaces the mode given to SetParam, and stays stored until the next SetParam.
  // AdjustVideoParamByWndSize leaves the mode as it is.
  e.mode = 1;
  SetEncoderParam(&f, &e);
  return 1;
}

// Changes only the sides and the image size; format must already hold its bit count, from which
// the size is computed. line serves as a printf format and so needs exactly five integer fields.
void CVideoProcessor::ResizeTo(BITMAPINFOHEADER* format, const VideoScaleParam& s, const char* line) {
  format->biWidth = s.width;
  format->biHeight = s.height;
  format->biSizeImage = ImageSize(*format, s.width, s.height);
  if (s.width != m_procFormat.biWidth || s.height != m_procFormat.biHeight)
    WVIDEO_LOG(kSource, line, m_streamId, static_cast<int>(m_procFormat.biWidth),
               static_cast<int>(m_procFormat.biHeight), static_cast<int>(s.width), static_cast<int>(s.height));
}

int CVideoProcessor::AdjustVideoParamByWndSize(int width, int height) {
  WBASELIB::WAutoLock hold(&m_lock);
  VideoEncParam e = m_encParam;
  // Clamps to 16 bits instead of wrapping: -5 becomes 0 and 70000 becomes 65535.
  auto side = [](int v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v)); };
  m_scaler.SetWndSize(side(width), side(height));
  VideoScaleParam s{};
  m_scaler.GetEncParam(&s);
  // The picture size is the trigger here: while it stays the same, the encoder is not told
  // anything.
  if (s.width == m_encFormat.biWidth && s.height == m_encFormat.biHeight) return 1;

  BITMAPINFOHEADER f = m_encFormat;
  ResizeTo(&f, s,
           "INF:CVideoProcessor::AdjustVideoParamByWndSize stmid[%d] input w[%d] h[%d],resize "
           "w[%d] h[%d].\n");
  if (static_cast<int32_t>(s.bitRate) != e.bitrate || s.frameRate != e.frameRate) {
    e.bitrate = static_cast<int32_t>(s.bitRate);
    e.frameRate = s.frameRate;
  }
  SetEncoderParam(&f, &e);
  return 1;
}

int CVideoProcessor::SetVideoMinBitRate(uint32_t bitRate) {
  m_scaler.SetVideoMinBitRate(bitRate);
  return 1;
}

int CVideoProcessor::SetBitRateNotify(CBitRateNotify* notify) {
  m_scaler.SetBitRateNotify(notify);
  return 1;
}

// Both fields change under m_lock, so a callback is never paired with another's user pointer.
// ProcessData calls it with the lock held, so once this returns to another thread the previous
// callback is no longer running. Null ends the calls.
void CVideoProcessor::SetDataCallback(void* user, WVideoProcessedFrameFn callback) {
  WBASELIB::WAutoLock hold(&m_lock);
  m_dataUser = user;
  m_dataCallback = callback;
}

// Goes straight to the stage: conversion, captions and the data callback carry on whatever the
// setting.
void CVideoProcessor::SetEncodeEnable(int on) { m_encoder->SetEncodeEnable(on); }

void CVideoProcessor::SetTextEx(int id, const wchar_t* text, COLORREF colour, int scaleNum,
                                int scaleDen, int x, int y) {
  m_captions.SetTextEx(id, text, colour, x, y, CaptionScale(scaleNum, scaleDen));
}

void CVideoProcessor::SetText(const wchar_t* text, COLORREF colour, int scaleNum, int scaleDen,
                              int x, int y) {
  m_captions.SetText(text, colour, x, y, CaptionScale(scaleNum, scaleDen));
}

void CVideoProcessor::SetTextSimple(const wchar_t* text) { m_captions.SetTextSimple(text); }

// Null pointers are skipped. One lock covers all three copies, so they belong to the same
// SetParam.
void CVideoProcessor::GetFormats(BITMAPINFOHEADER* input, BITMAPINFOHEADER* processing,
                                 BITMAPINFOHEADER* encode) {
  WBASELIB::WAutoLock hold(&m_lock);
  if (input) *input = m_inputFormat;
  if (processing) *processing = m_procFormat;
  if (encode) *encode = m_encFormat;
}

// Tells whether the format calls for conversion, not whether a converter exists; it stays 1 when
// creating one failed.
int CVideoProcessor::IsConverting() {
  WBASELIB::WAutoLock hold(&m_lock);
  return m_convert;
}

int CVideoProcessor::IsDeinterlacing() {
  WBASELIB::WAutoLock hold(&m_lock);
  return m_deinterlace;
}

// Reports the setting: it is nonzero even for pictures too wide for ProcessData to denoise.
int CVideoProcessor::IsDenoising() {
  WBASELIB::WAutoLock hold(&m_lock);
  return m_denoise;
}

void CVideoProcessor::WriteVideoSample(double, const uint8_t* data, int length) {
  // Read once, so the test and the log line use the same value even if SetParam changes it
  // meanwhile.
  LONG expected = m_expectedSize;
  if (!data || length <= 0 || length != expected) {
    WVIDEO_LOG(kSource,
               "ERR:CVideoProcessor::WriteVideoSample stmid[%d] Invalid video sample size "
               "%d,correct size = %d.\n",
               m_streamId, length, static_cast<int>(expected));
    return;
  }
  // Asked before a buffer is taken, so a frame thinned out here costs neither a copy nor a pool
  // slot.
  if (!m_rateControl.IsFrameDue()) return;
  WBASELIB::WFlexBuffer* buffer = m_pool.GetFreeBuffer(0);
  if (!buffer) {
    WVIDEO_LOG(kSource, "ERR:CVideoProcessor::WriteVideoSample stmid[%d] GetFreeBuffer Fail.\n",
               m_streamId);
    return;
  }
  uint8_t* p = buffer->GetBuffer(static_cast<uint32_t>(length) + 1024u);
  if (!p) {
    WVIDEO_LOG(kSource,
               "ERR:CVideoProcessor::WriteVideoSample stmid[%d] space is too small[%d>768K].\n",
               m_streamId, length);
    // Without this the buffer would be lost to the pool, and three such frames would use up all
    // three.
    m_pool.AddFreeBuffer(buffer);
    return;
  }
  memcpy(p, data, static_cast<size_t>(length));
  // Only the real length is recorded, so the extra 1024 bytes asked for never count as image data.
  buffer->SetLength(static_cast<uint32_t>(length));
  // From here the buffer belongs to the worker and must not be touched on this thread.
  m_pool.AddDataBuffer(buffer);
}

unsigned int CVideoProcessor::ThreadProcEx() {
  // COM is set up per thread, so the matching CoUninitialize has to run on this one; the loop is
  // therefore left by break, not by return.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WVIDEO_LOG(kSource, "INF:CVideoProcessor::ThreadProcEx,Enter Video Process stmid[%d] Thread[%d].\n",
             m_streamId, static_cast<int>(GetCurrentThreadId()));
  while (!m_stopping) {
    WBASELIB::WFlexBuffer* buffer = m_pool.GetDataBuffer(INFINITE);
    if (!buffer) break;
    ProcessData(buffer->GetPtr(), buffer->GetLength());
    // Reached whichever way ProcessData returns, so a dropped frame still gives its buffer back.
    m_pool.AddFreeBuffer(buffer);
  }
  WVIDEO_LOG(kSource, "INF:CVideoProcessor::ThreadProcEx,Leave Video Process stmid[%d] Thread[%d].\n",
             m_streamId, static_cast<int>(GetCurrentThreadId()));
  CoUninitialize();
  return 0;
}

// Takes one frame through the chain with m_lock held throughout. Without conversion it edits the
// pool buffer in place. Each early return drops the frame.
void CVideoProcessor::ProcessData(uint8_t* data, uint32_t length) {
  WBASELIB::WAutoLock hold(&m_lock);
  // Checked again because SetParam may have run while the frame was queued: a 460,800-byte 640 x
  // 480 frame that meets a new 1280 x 720 format expecting 1,382,400 bytes is dropped here.
  if (length != m_inputFormat.biSizeImage) {
    WVIDEO_LOG(kSource,
               "ERR:CVideoProcessor::ProcessData stmid[%d] invalid video sample size %d,correct "
               "size = %d.\n",
               m_streamId, static_cast<int>(length), static_cast<int>(m_inputFormat.biSizeImage));
    return;
  }
  const uint32_t w = static_cast<uint32_t>(m_procFormat.biWidth);
  const uint32_t h = static_cast<uint32_t>(m_procFormat.biHeight);
  // Full-size luma plus two chroma planes halved each way: 640 x 480 gives 307,200 + 2 x 76,800 =
  // 460,800 bytes.
  const uint32_t planar = w * h + 2 * ((w / 2) * (h / 2));

  uint8_t* frame = data;
  uint32_t size = length;
  // The scaler cannot write over its own source, so spare names a work buffer that does not hold
  // the frame: A while the frame sits in the pool buffer, B once conversion has filled A.
  uint8_t* spare = m_workA;
  if (m_convert) {
    // Without a converter or a working buffer there is nothing to convert into.
    if (!m_converter || !m_workA) return;
    // The input stride uses whole bytes a pixel: at width 640, 24 bits give 1920, and 12 bits give
    // 12 / 8 = 1, thus 640, the length of a luma row.
    const int result = TImage_Convert_Process(
        m_converter, data, static_cast<int>(length),
        static_cast<int>((m_inputFormat.biBitCount / 8) * m_inputFormat.biWidth), m_workA,
        m_inputFormat.biWidth);
    // Working buffer A then holds an earlier frame or nothing yet: this one goes nowhere.
    if (!Converted(m_inputFormat.biCompression, result)) {
      if (!m_convertFailureLogged) {
        m_convertFailureLogged = 1;
        WVIDEO_LOG(kSource,
                   "ERR:CVideoProcessor::ProcessData stmid[%d] TImage_Convert_Process failed, "
                   "input compression = %u.\n",
                   m_streamId, static_cast<unsigned>(m_inputFormat.biCompression));
      }
      return;
    }
    frame = m_workA;
    size = m_convOutFormat.biSizeImage;
    spare = m_workB;
  }
  // Every step below reads a whole 4:2:0 frame: a device that states a smaller image than
  // its size asks for is not read past its end.
  if (size < planar) return;

  // Runs before the captions are drawn, so the line filter works on the picture alone and leaves
  // the lettering sharp.
  if (m_deinterlace) TImage_LineFilter_ProcessYUV420(frame, static_cast<int>(w), static_cast<int>(h));
  m_captions.Draw(frame, static_cast<int>(w));
  // Called with m_lock held: a slow callback holds up control calls from other threads and, once
  // the pool is full, costs captured frames.
  if (m_dataCallback) m_dataCallback(m_dataUser, &m_procFormat, frame, size);
  if (w < kDenoiseMaxWidth && m_denoise && m_denoiseFilter)
    TImage_Denoise_Process(m_denoiseFilter, frame, static_cast<int>(m_procFormat.biSizeImage),
                           static_cast<int>(w));

  const uint32_t ew = static_cast<uint32_t>(m_encFormat.biWidth);
  const uint32_t eh = static_cast<uint32_t>(m_encFormat.biHeight);
  if (ew != w || eh != h) {
    const uint32_t encPlanar = ew * eh + 2 * ((ew / 2) * (eh / 2));
    // The capacity test is what limits upscaling: the scaled frame must fit a buffer sized from
    // the capture format.
    if (!spare || ew == 0 || eh == 0 || encPlanar > m_workCapacity) return;
    // Planes lie back to back as Y, U, V. From 640 x 480 to 320 x 240 the source chroma starts at
    // 307,200 and 384,000, the target's at 76,800 and 96,000. The box filter averages source
    // pixels when shrinking.
    libyuv::I420Scale(frame, w, frame + w * h, w / 2, frame + w * h + (w * h) / 4, w / 2, w, h,
                      spare, ew, spare + ew * eh, ew / 2, spare + ew * eh + (ew * eh) / 4, ew / 2,
                      ew, eh, libyuv::kFilterBox);
    frame = spare;
    size = m_encFormat.biSizeImage;
  }
  // Counted only here, so the measured rate leaves out every frame dropped above.
  CountProcessed();
  // frame points into a pool or work buffer that later frames reuse, so the stage must be done
  // with it, or have copied it, when this returns.
  m_encoder->WriteVideoSample(frame, size);
}

void CVideoProcessor::CountProcessed() {
  CStatsWindow::Summary window;
  // Most frames end here; a line is logged only when Count reports a finished window. It sets the
  // rate control's frame rate beside the rate measured.
  if (!m_stats.Count(0, &window)) return;
  Kelvarion::LogJson line;
  line.StartObject();
  line.Add("title", "vidproc");
  line.Add("stmid", static_cast<unsigned>(m_streamId));
  line.Add("encw", static_cast<int>(m_encFormat.biWidth));
  line.Add("ench", static_cast<int>(m_encFormat.biHeight));
  line.Add("enccsp", static_cast<unsigned>(m_convOutFormat.biCompression));
  line.Add("bctlencfr", m_rateControl.GetFrameRate());
  line.Add("actlencfr", static_cast<unsigned>(window.FrameRate()));
  line.EndObject();
  // The text goes in as an argument, not as the format, so a percent sign in it could do no harm.
  WVIDEO_LOG(kSource, "%s", line.c_str());
}

// _aligned_free accepts null, so this also cleans up when only one allocation succeeded. Pointers
// and capacity are reset together: a nonzero capacity means both buffers exist.
void CVideoProcessor::FreeWorkBuffers() {
  _aligned_free(m_workA);
  _aligned_free(m_workB);
  m_workA = m_workB = nullptr;
  m_workCapacity = 0;
}

// Every pointer is nulled after its release, so the second run from the destructor frees nothing
// twice. The zeroed m_expectedSize makes WriteVideoSample refuse further frames.
void CVideoProcessor::ClearResources() {
  WBASELIB::WAutoLock hold(&m_lock);
  if (m_denoiseFilter) {
    TImage_Denoise_Destroy(m_denoiseFilter);
    m_denoiseFilter = nullptr;
  }
  m_captions.Clear();
  if (m_converter) {
    TImage_Convert_Destroy(&m_converter);
    m_converter = nullptr;
  }
  FreeWorkBuffers();
  m_deinterlace = m_denoise = m_convert = 0;
  memset(&m_encParam, 0, sizeof m_encParam);
  memset(&m_inputFormat, 0, sizeof m_inputFormat);
  memset(&m_convOutFormat, 0, sizeof m_convOutFormat);
  memset(&m_procFormat, 0, sizeof m_procFormat);
  memset(&m_encFormat, 0, sizeof m_encFormat);
  InterlockedExchange(&m_expectedSize, 0);
}

}  // namespace WVideo

using WVideo::CVideoProcessor;

namespace {
// The cast is unchecked: a handle must be a pointer that WVideo_Processor_Create returned and that
// has not been destroyed.
CVideoProcessor* AsProcessor(void* handle) { return static_cast<CVideoProcessor*>(handle); }
}  // namespace

extern "C" {

void* WVideo_Processor_Create(int streamId, void* user, WVideoEncodedDataFn callback) {
  CVideoProcessor* p = nullptr;
  // No C++ exception may cross the C interface, so a failed construction becomes null.
  try {
    p = new CVideoProcessor(streamId, user, callback);
  } catch (...) {
    return nullptr;
  }
  if (!p->Start()) {
    // The destructor calls Stop, which also ends an encoder stage that had started before the
    // worker failed.
    delete p;
    return nullptr;
  }
  return p;
}

// No other thread may still be inside a call on this handle. Clearing the caller's variable makes
// a second call with it do nothing.
void WVideo_Processor_Destroy(void** handle) {
  if (!handle || !*handle) return;
  AsProcessor(*handle)->Stop();
  delete AsProcessor(*handle);
  *handle = nullptr;
}

// Here 0 stands for a null handle as well as for refused arguments.
int WVideo_Processor_SetParam(void* handle, int profile, const BITMAPINFOHEADER* captureFormat,
                              int frameRate, int denoise, int deinterlace, int verticalFlip,
                              const VideoEncParam* encParam) {
  return handle ? AsProcessor(handle)->SetParam(profile, captureFormat, frameRate, denoise,
                                                deinterlace, verticalFlip, encParam)
                : 0;
}

// sampleTime is accepted but not used further on; whether a frame is due is left to the rate
// control.
void WVideo_Processor_WriteVideoSample(void* handle, double sampleTime, const uint8_t* data,
                                       int length) {
  if (handle) AsProcessor(handle)->WriteVideoSample(sampleTime, data, length);
}

void WVideo_Processor_SetEncodeEnable(void* handle, int on) {
  if (handle) AsProcessor(handle)->SetEncodeEnable(on);
}

int WVideo_Processor_GetEncoderParam(void* handle, VideoEncParam* out) {
  return handle ? AsProcessor(handle)->GetEncoderParam(out) : 0;
}

// The method itself answers 1 on every path, so 0 here means a null handle; the same holds for the
// minimum bitrate, notify and window size calls.
int WVideo_Processor_SetVideoBitRate(void* handle, uint32_t bitRate) {
  return handle ? AsProcessor(handle)->SetVideoBitRate(bitRate) : 0;
}

int WVideo_Processor_SetVideoMinBitRate(void* handle, uint32_t bitRate) {
  return handle ? AsProcessor(handle)->SetVideoMinBitRate(bitRate) : 0;
}

int WVideo_Processor_SetBitRateNotify(void* handle, CBitRateNotify* notify) {
  return handle ? AsProcessor(handle)->SetBitRateNotify(notify) : 0;
}

int WVideo_Processor_AdjustVideoParamByWndSize(void* handle, int width, int height) {
  return handle ? AsProcessor(handle)->AdjustVideoParamByWndSize(width, height) : 0;
}

// With a null handle nothing is registered and the caller is not told, as with the other functions
// here that return nothing.
void WVideo_Processor_SetDataCallback(void* handle, void* user, WVideoProcessedFrameFn callback) {
  if (handle) AsProcessor(handle)->SetDataCallback(user, callback);
}

void WVideo_Processor_SetTextEx(void* handle, int id, const wchar_t* text, COLORREF colour,
                                int scaleNum, int scaleDen, int x, int y) {
  if (handle) AsProcessor(handle)->SetTextEx(id, text, colour, scaleNum, scaleDen, x, y);
}

void WVideo_Processor_SetText(void* handle, const wchar_t* text, COLORREF colour, int scaleNum,
                              int scaleDen, int x, int y) {
  if (handle) AsProcessor(handle)->SetText(text, colour, scaleNum, scaleDen, x, y);
}

void WVideo_Processor_SetTextSimple(void* handle, const wchar_t* text) {
  if (handle) AsProcessor(handle)->SetTextSimple(text);
}

}  // extern "C"
