#include "ScreenPlugin/RemoteScreenCapture.h"

#include <malloc.h>
#include <mmsystem.h>
#include <objbase.h>

#include <cstring>

#include "WVideo/FrameRateControl.h"
#include "base/hostlog/HostLog.h"
#include "imagefilter/TImage.h"

namespace ScreenPlugin {
namespace {

constexpr char kLogSource[] = "..\\..\\..\\..\\Tessaryns\\ScreenPlugin\\RemoteScreenCapture";
constexpr uint32_t kFourccI420 = 0x30323449;
constexpr uint32_t kBlankWidth = 320;
constexpr uint32_t kBlankHeight = 240;
constexpr uint32_t kBlankRate = 5;
constexpr uint32_t kDefaultRate = 15;
// Largest frame the instance takes on; also keeps n * 5 / 4 within 32 bits.
constexpr uint64_t kMaxFrameBytes = 0x10000000;

// Bytes of one frame, 0 when the size is not usable.
uint32_t FrameBytes(uint32_t bitCount, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || bitCount == 0) return 0;
  const uint64_t bytes = uint64_t(bitCount) * uint64_t(uint32_t(height)) * uint64_t(uint32_t(width)) / 8;
  return bytes <= kMaxFrameBytes ? static_cast<uint32_t>(bytes) : 0;
}

// Row stride of a frame: bytes per pixel times width for packed formats, the luma row for
// planar 4:2:0 (12 bits per pixel gives one byte per pixel).
int RowStride(uint32_t bitCount, int32_t width) { return static_cast<int>(bitCount / 8) * width; }

}  // namespace

CRemoteScreenCapture::CRemoteScreenCapture() : pool_(1, 1024) {
  std::memset(&format_, 0, sizeof(format_));
  format_.dwSize = sizeof(TessarynVideoFormat);
  format_.dwFourCC = kFourccI420;
  format_.dwFrameRate = kDefaultRate;
  format_.dwBitCount = 12;
  frameRateControl_ = WVideo_FrameRateControl_Create();
  WVideo_FrameRateControl_SetFrameRate(frameRateControl_, kDefaultRate);
}

CRemoteScreenCapture::~CRemoteScreenCapture() {
  Stop();
  WVideo_FrameRateControl_Destroy(frameRateControl_);
  frameRateControl_ = nullptr;
}

int CRemoteScreenCapture::Init(IUnknown* host, const wchar_t* configPath) {
  if (!host) return -1;
  void* service = nullptr;
  if (FAILED(host->QueryInterface(IID_IScreenServices, &service)) || !service) return -1;
  service_ = static_cast<IScreenServices*>(service);
  config_.Load(configPath);
  if (!config_.HasAccessText()) {
    // Name the variable, never its value.
    HostLogWrite(2, kLogSource, __LINE__,
                 L"RemoteScreenCapture::access text from %ls is not 7 printable ASCII characters.\n",
                 kAccessTextVariable);
    service_->Release();
    service_ = nullptr;
    return -1;
  }
  if (!device_.Start(service_, static_cast<uint16_t>(config_.ListenPort),
                     static_cast<uint16_t>(config_.ListenPort2), config_.accessText)) {
    service_->Release();
    service_ = nullptr;
    return -1;
  }
  pool_.Reset();
  StartThread(true, nullptr);
  return 0;
}

void CRemoteScreenCapture::Stop() {
  {
    WBASELIB::WAutoLock lock(&sourceLock_);
    blank_.Stop();
  }
  device_.SetCallback(nullptr, kSourceRemote);
  device_.Stop();
  pool_.Stop();
  StopThread();
  {
    WBASELIB::WAutoLock lock(&converterLock_);
    ResetConverterLocked();
  }
  if (service_) {
    service_->Release();
    service_ = nullptr;
  }
  WBASELIB::WAutoLock lock(&callbackLock_);
  frameCallback_ = nullptr;
  callbackContext_ = nullptr;
}

bool CRemoteScreenCapture::IsStopped() { return pool_.IsStopped(); }

void CRemoteScreenCapture::Configure(HWND parent) {
  config_.Configure(parent);
  const uint16_t port1 = static_cast<uint16_t>(config_.ListenPort);
  if (device_.GetListenPort() != port1) {
    device_.Stop();
    device_.Start(service_, port1, static_cast<uint16_t>(config_.ListenPort2),
                  config_.accessText);
  }
}

void CRemoteScreenCapture::Enable(uint32_t streamType, uint32_t enable) {
  if (streamType == TESSARYN_STREAM_VIDEO) enabled_ = enable;
}

void CRemoteScreenCapture::SetCallback(uint32_t streamType, TessarynFrameCallback callback,
                                       void* context) {
  if (streamType != TESSARYN_STREAM_VIDEO) return;
  {
    WBASELIB::WAutoLock lock(&callbackLock_);
    callbackContext_ = context;
    frameCallback_ = callback;
  }
  if (callback)
    device_.SendSinkSet();
  else
    device_.SendSinkCleared();
}

int CRemoteScreenCapture::SetFormat(uint32_t streamType, const TessarynVideoFormat* format,
                                    uint32_t size) {
  if (streamType != TESSARYN_STREAM_VIDEO || !format || size != sizeof(TessarynVideoFormat))
    return -1;
  const TessarynVideoFormat wanted = *format;
  bool same;
  {
    WBASELIB::WAutoLock lock(&converterLock_);
    format_.dwFrameRate = wanted.dwFrameRate;
    same = wanted.dwFourCC == format_.dwFourCC && wanted.dwBitCount == format_.dwBitCount;
  }
  WVideo_FrameRateControl_SetFrameRate(frameRateControl_, static_cast<int>(wanted.dwFrameRate));
  if (same) return 0;
  WBASELIB::WAutoLock lock(&converterLock_);
  format_.dwFourCC = wanted.dwFourCC;
  format_.dwBitCount = wanted.dwBitCount;
  ResetConverterLocked();
  BuildConverterLocked();
  return 0;
}

int CRemoteScreenCapture::GetFormat(uint32_t streamType, TessarynVideoFormat* out, uint32_t size) {
  if (streamType != TESSARYN_STREAM_VIDEO || !out || size != sizeof(TessarynVideoFormat))
    return -1;
  WBASELIB::WAutoLock lock(&converterLock_);
  *out = format_;
  return 0;
}

void CRemoteScreenCapture::SetParam(uint32_t value) { config_.SetParam(value); }

void CRemoteScreenCapture::OnConnected(uint32_t) {}

void CRemoteScreenCapture::OnFormat(uint32_t sourceId, const BITMAPINFOHEADER* header,
                                    uint32_t) {
  if (sourceId == kSourceRemote) {
    WBASELIB::WAutoLock lock(&sourceLock_);
    if (currentSource_ != kSourceRemote) {
      blank_.Stop();
      currentSource_ = kSourceRemote;
    }
  }
  if (sourceId != currentSource_ || !header) return;
  WBASELIB::WAutoLock lock(&converterLock_);
  if (std::memcmp(header, &inputFormat_, sizeof(BITMAPINFOHEADER)) == 0) return;
  inputFormat_ = *header;
  ResetConverterLocked();
  BuildConverterLocked();
}

void CRemoteScreenCapture::OnFrame(uint32_t sourceId, const uint8_t* data, uint32_t length) {
  if (sourceId != currentSource_ || !data) return;
  WBASELIB::WFlexBuffer* buffer = nullptr;
  {
    WBASELIB::WAutoLock lock(&converterLock_);
    if (length != inputFormat_.biSizeImage || format_.dwImageSize == 0) return;
    buffer = pool_.GetFreeBuffer(0);
    if (!buffer) return;
    const uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (inputFormat_.biCompression == format_.dwFourCC) {
      bytes = data;
      n = length;
    } else if (converter_ && outBuffer_) {
      TImage_Convert_Process(converter_, data, static_cast<int>(length),
                             RowStride(inputFormat_.biBitCount, inputFormat_.biWidth), outBuffer_,
                             RowStride(format_.dwBitCount, inputFormat_.biWidth));
      bytes = outBuffer_;
      n = format_.dwImageSize;
    }
    uint8_t* target = bytes ? buffer->GetBuffer(n / 4 * 5 + n % 4) : nullptr;
    if (target) {
      std::memcpy(target, bytes, n);
      buffer->SetLength(n);
      bufferGeneration_[buffer] = formatGeneration_;
      pool_.AddDataBuffer(buffer);
      return;
    }
  }
  pool_.AddFreeBuffer(buffer);
}

void CRemoteScreenCapture::OnEnd(uint32_t sourceId) {
  if (sourceId != kSourceRemote) return;
  // Also before the capture thread has chosen a source: a sender that ends before its
  // format reached us must not leave the instance without one.
  WBASELIB::WAutoLock lock(&sourceLock_);
  if (currentSource_ != kSourceBlank) {
    currentSource_ = kSourceBlank;
    blank_.Start(kSourceBlank, kBlankWidth, kBlankHeight, kBlankRate, this);
  }
}

void CRemoteScreenCapture::ResetConverterLocked() {
  // Frames queued for the old format must not reach the host under the new one.
  pool_.RecycleDataBuffers(pool_.GetDataCount(), 0);
  ++formatGeneration_;
  if (converter_) TImage_Convert_Destroy(&converter_);
  converter_ = nullptr;
  if (outBuffer_) _aligned_free(outBuffer_);
  outBuffer_ = nullptr;
  outSize_ = 0;
}

int CRemoteScreenCapture::BuildConverterLocked() {
  const uint32_t outBytes = FrameBytes(format_.dwBitCount, inputFormat_.biWidth,
                                       inputFormat_.biHeight);
  const bool inputUsable =
      inputFormat_.biSizeImage != 0 &&
      inputFormat_.biSizeImage ==
          FrameBytes(inputFormat_.biBitCount, inputFormat_.biWidth, inputFormat_.biHeight);
  format_.dwWidth = inputFormat_.biWidth > 0 ? static_cast<uint32_t>(inputFormat_.biWidth) : 0;
  format_.dwHeight = inputFormat_.biHeight > 0 ? static_cast<uint32_t>(inputFormat_.biHeight) : 0;
  // A size of 0 makes every frame drop: no usable input, or a frame too large to take on.
  format_.dwImageSize = inputUsable ? outBytes : 0;
  if (!inputUsable || outBytes == 0 || inputFormat_.biCompression == format_.dwFourCC) return 1;
  // 15-bit rows, as both strides here count them, pack pixels across bytes; the converter
  // works in whole bytes a pixel and would refuse every frame, leaving outBuffer's blank bytes
  // to be delivered. Such frames drop as with no converter. (12 bits is the 4:2:0 layout, one
  // byte a luma sample.)
  const auto wholeBytes = [](uint32_t bits) { return bits % 8 == 0 || bits == 12; };
  if (!wholeBytes(inputFormat_.biBitCount) || !wholeBytes(format_.dwBitCount)) return 0;

  converter_ = TImage_Convert_Create();
  if (!converter_) return 0;
  BITMAPINFOHEADER out = inputFormat_;
  out.biCompression = format_.dwFourCC;
  out.biBitCount = static_cast<WORD>(format_.dwBitCount);
  out.biSizeImage = outBytes;
  if (!TImage_Convert_SetFormat(converter_, &inputFormat_, &out, 0)) {
    // A refused pair drops frames as if there were no converter.
    TImage_Convert_Destroy(&converter_);
    converter_ = nullptr;
    return 0;
  }
  outSize_ = outBytes / 4 * 5 + outBytes % 4;
  outBuffer_ = static_cast<uint8_t*>(_aligned_malloc(outSize_, 256));
  if (!outBuffer_) {
    outSize_ = 0;
    return 0;
  }
  // A conversion that writes nothing must not hand the host stale or uninitialised bytes.
  std::memset(outBuffer_, 0, outSize_);
  return 1;
}

void CRemoteScreenCapture::DeliverFrame(WBASELIB::WFlexBuffer* buffer) {
  if (!WVideo_FrameRateControl_IsFrameDue(frameRateControl_)) return;
  const uint8_t* data = buffer->GetPtr();
  const uint32_t length = buffer->GetLength();
  // The host reads this copy: the record stays consistent even if SetFormat runs meanwhile.
  TessarynVideoFormat format;
  {
    WBASELIB::WAutoLock lock(&converterLock_);
    const auto filled = bufferGeneration_.find(buffer);
    if (filled == bufferGeneration_.end() || filled->second != formatGeneration_) return;
    format = format_;
  }
  if (length != format.dwImageSize || !enabled_) return;
  TessarynFrameCallback callback;
  void* context;
  {
    WBASELIB::WAutoLock lock(&callbackLock_);
    callback = frameCallback_;
    context = callbackContext_;
  }
  if (!callback) return;
  TessarynFrame frame = {};
  frame.dwSize = sizeof(TessarynFrame);
  frame.dwStreamType = TESSARYN_STREAM_VIDEO;
  frame.pFormat = &format;
  frame.dwFormatSize = sizeof(TessarynVideoFormat);
  frame.dwTimeStamp = timeGetTime();
  frame.wReserved = 0;
  frame.pData = data;
  frame.dwDataSize = length;
  callback(&frame, context);
}

uint32_t CRemoteScreenCapture::ThreadProcEx() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  device_.SetCallback(this, kSourceRemote);
  {
    // The device marks a sender streaming before it tells its sink, and the sink's format
    // switch takes sourceLock_: a format arriving now is either seen here or stops "NO
    // SIGNAL" right after, so it never keeps running while a sender streams.
    WBASELIB::WAutoLock lock(&sourceLock_);
    if (currentSource_ == kSourceNone && !device_.IsConnected()) {
      currentSource_ = kSourceBlank;
      blank_.Start(kSourceBlank, kBlankWidth, kBlankHeight, kBlankRate, this);
    }
  }
  for (;;) {
    WBASELIB::WFlexBuffer* buffer = pool_.GetDataBuffer(INFINITE);
    if (!buffer) break;
    DeliverFrame(buffer);
    pool_.AddFreeBuffer(buffer);
  }
  // Detach from the device first, so no stream end can restart "NO SIGNAL" behind us.
  device_.SetCallback(nullptr, kSourceRemote);
  {
    WBASELIB::WAutoLock lock(&sourceLock_);
    blank_.Stop();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace ScreenPlugin
