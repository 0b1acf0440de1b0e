#include "WVideo/VideoEncProcessor.h"

#include <mmsystem.h>

#include <cstring>

#include "WVideo/VideoCode/HWAccController.h"
#include "WVideo/VideoLog.h"

#define ENCPROC_SOURCE WVIDEO_SOURCE_DIR "VideoEncProcessor"

namespace WVideo {

namespace {
uint32_t MultimediaClock() { return timeGetTime(); }

// Consecutive failures of a hardware codec that only lose their frames.
const int32_t kHardwareFailuresTolerated = 5;
// Codecs one frame may meet: the open one and every replacement; more encoder rows exist
// for no codec id.
const int kMaxCodecsPerFrame = 8;
}  // namespace

CVideoEncProcessor::CVideoEncProcessor(ClockFn clock)
    : m_codec{nullptr, nullptr, 0},
      m_codecId(0),
      m_width8(0),
      m_height8(0),
      m_streamId(0),
      m_hardware(0),
      m_failures(0),
      m_clock(clock ? clock : &MultimediaClock),
      m_reopenPending(false),
      m_lastOpenTry(0),
      m_fallbackExhausted(false) {
  memset(&m_format, 0, sizeof m_format);
  memset(&m_params, 0, sizeof m_params);
  memset(&m_reopenFormat, 0, sizeof m_reopenFormat);
  memset(&m_reopenParams, 0, sizeof m_reopenParams);
}

CVideoEncProcessor::~CVideoEncProcessor() { Close(); }

int CVideoEncProcessor::Init() { return 1; }

void CVideoEncProcessor::Uninit() { Close(); }

void CVideoEncProcessor::SetStreamId(uint8_t id) {
  m_streamId = id;
  WVIDEO_LOG(ENCPROC_SOURCE, "INF:CVideoEncProcessor::SetStreamId value[%d]\n", id);
}

void CVideoEncProcessor::CloseCodec() {
  if (VIDEO_IsValidCodec(m_codec)) VIDEO_Encode_StopCompress(&m_codec);
  m_codec = VideoCodecHandle{nullptr, nullptr, 0};
}

void CVideoEncProcessor::Close() {
  CloseCodec();
  // Closed on purpose: nothing is to come back by itself, and the next open starts afresh.
  m_reopenPending = false;
  m_fallbackExhausted = false;
}

int CVideoEncProcessor::Open(const BITMAPINFOHEADER* format, const VideoEncParam* params) {
  if (!format || !params) return 0;
  // The caller's own open gives the fallback its rounds back.
  m_fallbackExhausted = false;
  return Reopen(*format, *params);
}

int CVideoEncProcessor::Reopen(const BITMAPINFOHEADER& format, const VideoEncParam& params) {
  // Copies first: the fallback reopens with the stored format and parameters themselves.
  BITMAPINFOHEADER f = format;
  VideoEncParam p = params;
  bool alreadyFailing = m_reopenPending;
  CloseCodec();
  if (StartCodec(f, p)) {
    m_reopenPending = false;
    return 1;
  }
  // The old codec is gone already: without a retry every later frame would be lost quietly
  // until the caller happened to set parameters again.
  if (!alreadyFailing)
    WVIDEO_LOG(ENCPROC_SOURCE,
               "ERR:CVideoEncProcessor::Open open codec failed, codeID[%d] w[%d] h[%d], retrying every %u ms.\n",
               static_cast<int>(p.codecId), static_cast<int>(f.biWidth),
               static_cast<int>(f.biHeight), static_cast<unsigned>(kReopenIntervalMs));
  m_reopenPending = true;
  m_reopenFormat = f;
  m_reopenParams = p;
  m_lastOpenTry = m_clock();
  return 0;
}

void CVideoEncProcessor::RetryOpenWhenDue() {
  if (!m_reopenPending || m_clock() - m_lastOpenTry < kReopenIntervalMs) return;
  if (!Reopen(m_reopenFormat, m_reopenParams)) return;
  WVIDEO_LOG(ENCPROC_SOURCE, "INF:CVideoEncProcessor::Process codec reopened, codeID[%d], isHWAccel[%d].\n",
             m_codecId, static_cast<int>(m_hardware));
}

int CVideoEncProcessor::StartCodec(const BITMAPINFOHEADER& f, const VideoEncParam& p) {
  VideoCodecHandle codec = VIDEO_Encode_StartCompressAuto(&p, &f);
  if (!VIDEO_IsValidCodec(codec)) return 0;
  m_codec = codec;
  VideoCodecInfo info;
  memset(&info, 0, sizeof info);
  m_codec.table->GetInfo(&info);
  m_hardware = info.isHWAccel != 0 ? 1 : 0;
  m_params = p;
  m_codecId = VIDEO_GetCodecType(m_codec);
  m_params.codecId = m_codecId;
  m_width8 = f.biWidth / 8;
  m_height8 = f.biHeight / 8;
  m_format = f;
  return 1;
}

VideoFrameHeader CVideoEncProcessor::MakeHeader(uint8_t codecId, bool key, int32_t width8,
                                                int32_t height8, uint32_t nowMs,
                                                uint32_t previousWord1) {
  VideoFrameHeader h;
  h.word0 = (codecId & 0xFu) | (key ? 0x10u : 0u) | 0x20u |
            ((static_cast<uint32_t>(width8) & 0xFFFu) << 8) |
            ((static_cast<uint32_t>(height8) & 0xFFFu) << 20);
  h.word1 = (nowMs & 0x7FFFFFFu) | (previousWord1 & (3u << 27));
  return h;
}

// Builds the codec's record behind the header room and encodes it.
int CVideoEncProcessor::Encode(VideoCodecFrame* record, const VideoCodecFrame* frame) {
  record->input = frame->input;
  record->inputLength = frame->inputLength;
  record->output = frame->output + sizeof(VideoFrameHeader);
  record->outputLength = frame->outputLength - sizeof(VideoFrameHeader);
  record->keyFrame = frame->keyFrame;
  uint32_t capacity = record->outputLength;
  if (!VIDEO_Encode_Compress(m_codec, record)) return 0;
  // A length past the room given would run the header arithmetic and the reader off the
  // block: such an encode counts as failed.
  return record->outputLength <= capacity ? 1 : 0;
}

CVideoEncProcessor::FallBackResult CVideoEncProcessor::FallBack(
    VideoCodecFrame* record, const VideoCodecFrame* frame, const VideoCodecFuncTable** tried,
    int* triedCount, int capacity) {
  if (!m_hardware || m_fallbackExhausted) return kGiveUp;
  if (m_failures < kHardwareFailuresTolerated) {
    ++m_failures;
    return kGiveUp;
  }
  g_HWAccController.SetUnSupportedEncCodecID(m_codecId);
  if (!Reopen(m_format, m_params)) return kGiveUp;
  // A replacement met before on this frame (a software codec that reports hardware, a module
  // that reports another id than its row) would only start the same round again, on this
  // frame and on every later one: the fallback rests until the codec encodes again or the
  // caller opens or closes. Its later failures lose their frames like a software codec's,
  // each with the one "Compress failed" line.
  bool metBefore = *triedCount >= capacity;
  for (int i = 0; i < *triedCount; ++i)
    if (tried[i] == m_codec.table) metBefore = true;
  if (metBefore) {
    m_fallbackExhausted = true;
    return kGiveUp;
  }
  tried[(*triedCount)++] = m_codec.table;
  WVIDEO_LOG(ENCPROC_SOURCE, "INF:CVideoEncProcessor::Process fall back to codeID[%d], isHWAccel[%d] !\n",
             m_codecId, static_cast<int>(m_hardware));
  memset(record, 0, sizeof *record);
  return Encode(record, frame) ? kEncoded : kReplacementFailed;
}

int CVideoEncProcessor::Process(VideoCodecFrame* frame) {
  if (!frame) return 0;
  // Before the size check: the open being retried brings the size the caller asked for.
  // Until it succeeds the stored size is stale, and its failure was logged once already.
  if (!VIDEO_IsValidCodec(m_codec)) {
    RetryOpenWhenDue();
    if (m_reopenPending) return 0;
  }
  if (frame->inputLength != m_format.biSizeImage) {
    WVIDEO_LOG(ENCPROC_SOURCE, "ERR:CVideoEncProcessor::Process,Invalid frame size %d,correct size = %d.\n",
               static_cast<int>(frame->inputLength), static_cast<int>(m_format.biSizeImage));
    return 0;
  }
  if (!VIDEO_IsValidCodec(m_codec)) return 0;
  if (!frame->input || !frame->output || frame->outputLength < sizeof(VideoFrameHeader)) return 0;

  VideoCodecFrame record;
  memset(&record, 0, sizeof record);
  const VideoCodecFuncTable* tried[kMaxCodecsPerFrame] = {m_codec.table};
  int triedCount = 1;
  bool ok = Encode(&record, frame) != 0;
  // Every round that goes on has added a codec not met before, so the rounds are bounded.
  while (!ok) {
    FallBackResult r = FallBack(&record, frame, tried, &triedCount, kMaxCodecsPerFrame);
    if (r == kGiveUp) break;
    ok = r == kEncoded;
  }
  if (!ok) {
    WVIDEO_LOG(ENCPROC_SOURCE, "ERR:CVideoEncProcessor::Process Compress failed, frame[%p %d %p %d %d]!\n",
               record.input, static_cast<int>(record.inputLength), record.output,
               static_cast<int>(record.outputLength), static_cast<int>(record.keyFrame));
    return 0;
  }

  m_failures = 0;
  m_fallbackExhausted = false;
  VideoFrameHeader previous;
  memcpy(&previous, frame->output, sizeof previous);
  VideoFrameHeader header = MakeHeader(m_codecId, record.keyFrame != 0, m_width8, m_height8,
                                       m_clock(), previous.word1);
  memcpy(frame->output, &header, sizeof header);
  frame->keyFrame = record.keyFrame;
  frame->outputLength = record.outputLength + sizeof(VideoFrameHeader);
  return 1;
}

}  // namespace WVideo
