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

CRemoteScreenCapture::CRemoteScreenCapture() : m_pool(1, 1024) {
  std::memset(&m_format, 0, sizeof(m_format));
  m_format.dwSize = sizeof(TessarynVideoFormat);
  m_format.dwFourCC = TessarynFourCC('I', '4', '2', '0');
  m_format.dwFrameRate = kDefaultRate;
  m_format.dwBitCount = 12;
  m_frameRateControl = WVideo_FrameRateControl_Create();
  WVideo_FrameRateControl_SetFrameRate(m_frameRateControl, kDefaultRate);
}

CRemoteScreenCapture::~CRemoteScreenCapture() {
  Stop();
  WVideo_FrameRateControl_Destroy(m_frameRateControl);
  m_frameRateControl = nullptr;
}

int CRemoteScreenCapture::Init(IUnknown* host, const wchar_t* configPath) {
  if (!host) return -1;
  void* service = nullptr;
  if (FAILED(host->QueryInterface(IID_IScreenServices, &service)) || !service) return -1;
  m_service = static_cast<IScreenServices*>(service);
  m_config.Load(configPath);
  if (!m_config.HasAccessText()) {
    // Name the variable, never its value.
    HostLogWrite(2, kLogSource, __LINE__,
                 L"RemoteScreenCapture::access text from %ls is not 7 printable ASCII characters.\n",
                 kAccessTextVariable);
    m_service->Release();
    m_service = nullptr;
    return -1;
  }
  if (!m_device.Start(m_service, static_cast<uint16_t>(m_config.ListenPort),
                     static_cast<uint16_t>(m_config.ListenPort2), m_config.accessText)) {
    m_service->Release();
    m_service = nullptr;
    return -1;
  }
  m_pool.Reset();
  StartThread(true, nullptr);
  return 0;
}

void CRemoteScreenCapture::Stop() {
  {
    WBASELIB::WAutoLock lock(&m_sourceLock);
    m_blank.Stop();
  }
  m_device.SetCallback(nullptr, kSourceRemote);
  m_device.Stop();
  m_pool.Stop();
  StopThread();
  {
    WBASELIB::WAutoLock lock(&m_converterLock);
    ResetConverterLocked();
  }
  if (m_service) {
    m_service->Release();
    m_service = nullptr;
  }
  WBASELIB::WAutoLock lock(&m_callbackLock);
  m_frameCallback = nullptr;
  m_callbackContext = nullptr;
}

bool CRemoteScreenCapture::IsStopped() { return m_pool.IsStopped(); }

void CRemoteScreenCapture::Configure(HWND parent) {
  m_config.Configure(parent);
  const uint16_t port1 = static_cast<uint16_t>(m_config.ListenPort);
  if (m_device.GetListenPort() != port1) {
    m_device.Stop();
    m_device.Start(m_service, port1, static_cast<uint16_t>(m_config.ListenPort2),
                  m_config.accessText);
  }
}

void CRemoteScreenCapture::Enable(uint32_t streamType, uint32_t enable) {
  if (streamType == TESSARYN_STREAM_VIDEO) m_enabled = enable;
}

void CRemoteScreenCapture::SetCallback(uint32_t streamType, TessarynFrameCallback callback,
                                       void* context) {
  if (streamType != TESSARYN_STREAM_VIDEO) return;
  {
    WBASELIB::WAutoLock lock(&m_callbackLock);
    m_callbackContext = context;
    m_frameCallback = callback;
  }
  if (callback)
    m_device.SendSinkSet();
  else
    m_device.SendSinkCleared();
}

int CRemoteScreenCapture::SetFormat(uint32_t streamType, const TessarynVideoFormat* format,
                                    uint32_t size) {
  if (streamType != TESSARYN_STREAM_VIDEO || !format || size != sizeof(TessarynVideoFormat))
    return -1;
  const TessarynVideoFormat wanted = *format;
  bool same;
  {
    WBASELIB::WAutoLock lock(&m_converterLock);
    m_format.dwFrameRate = wanted.dwFrameRate;
    same = wanted.dwFourCC == m_format.dwFourCC && wanted.dwBitCount == m_format.dwBitCount;
  }
  WVideo_FrameRateControl_SetFrameRate(m_frameRateControl, static_cast<int>(wanted.dwFrameRate));
  if (same) return 0;
  WBASELIB::WAutoLock lock(&m_converterLock);
  m_format.dwFourCC = wanted.dwFourCC;
  m_format.dwBitCount = wanted.dwBitCount;
  ResetConverterLocked();
  BuildConverterLocked();
  return 0;
}

int CRemoteScreenCapture::GetFormat(uint32_t streamType, TessarynVideoFormat* out, uint32_t size) {
  if (streamType != TESSARYN_STREAM_VIDEO || !out || size != sizeof(TessarynVideoFormat))
    return -1;
  WBASELIB::WAutoLock lock(&m_converterLock);
  *out = m_format;
  return 0;
}

void CRemoteScreenCapture::SetParam(uint32_t value) { m_config.SetParam(value); }

void CRemoteScreenCapture::OnConnected(uint32_t) {}

void CRemoteScreenCapture::OnFormat(uint32_t sourceId, const BITMAPINFOHEADER* header,
                                    uint32_t) {
  if (sourceId == kSourceRemote) {
    WBASELIB::WAutoLock lock(&m_sourceLock);
    if (m_currentSource != kSourceRemote) {
      m_blank.Stop();
      m_currentSource = kSourceRemote;
    }
  }
  if (sourceId != m_currentSource || !header) return;
  WBASELIB::WAutoLock lock(&m_converterLock);
  if (std::memcmp(header, &m_inputFormat, sizeof(BITMAPINFOHEADER)) == 0) return;
  m_inputFormat = *header;
  ResetConverterLocked();
  BuildConverterLocked();
}

void CRemoteScreenCapture::OnFrame(uint32_t sourceId, const uint8_t* data, uint32_t length) {
  if (sourceId != m_currentSource || !data) return;
  WBASELIB::WFlexBuffer* buffer = nullptr;
  {
    WBASELIB::WAutoLock lock(&m_converterLock);
    if (length != m_inputFormat.biSizeImage || m_format.dwImageSize == 0) return;
    buffer = m_pool.GetFreeBuffer(0);
    if (!buffer) return;
    const uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (m_inputFormat.biCompression == m_format.dwFourCC) {
      bytes = data;
      n = length;
    } else if (m_converter && m_outBuffer) {
      TImage_Convert_Process(m_converter, data, static_cast<int>(length),
                             RowStride(m_inputFormat.biBitCount, m_inputFormat.biWidth), m_outBuffer,
                             RowStride(m_format.dwBitCount, m_inputFormat.biWidth));
      bytes = m_outBuffer;
      n = m_format.dwImageSize;
    }
    uint8_t* target = bytes ? buffer->GetBuffer(n / 4 * 5 + n % 4) : nullptr;
    if (target) {
      std::memcpy(target, bytes, n);
      buffer->SetLength(n);
      m_bufferGeneration[buffer] = m_formatGeneration;
      m_pool.AddDataBuffer(buffer);
      return;
    }
  }
  m_pool.AddFreeBuffer(buffer);
}

void CRemoteScreenCapture::OnEnd(uint32_t sourceId) {
  if (sourceId != kSourceRemote) return;
  // Also before the capture thread has chosen a source: a sender that ends before its
  // format reached us must not leave the instance without one.
  WBASELIB::WAutoLock lock(&m_sourceLock);
  if (m_currentSource != kSourceBlank) {
    m_currentSource = kSourceBlank;
    m_blank.Start(kSourceBlank, kBlankWidth, kBlankHeight, kBlankRate, this);
  }
}

void CRemoteScreenCapture::ResetConverterLocked() {
  // Frames queued for the old format must not reach the host under the new one.
  m_pool.RecycleDataBuffers(m_pool.GetDataCount(), 0);
  ++m_formatGeneration;
  if (m_converter) TImage_Convert_Destroy(&m_converter);
  m_converter = nullptr;
  if (m_outBuffer) _aligned_free(m_outBuffer);
  m_outBuffer = nullptr;
  m_outSize = 0;
}

int CRemoteScreenCapture::BuildConverterLocked() {
  const uint32_t outBytes = FrameBytes(m_format.dwBitCount, m_inputFormat.biWidth,
                                       m_inputFormat.biHeight);
  const bool inputUsable =
      m_inputFormat.biSizeImage != 0 &&
      m_inputFormat.biSizeImage ==
          FrameBytes(m_inputFormat.biBitCount, m_inputFormat.biWidth, m_inputFormat.biHeight);
  m_format.dwWidth = m_inputFormat.biWidth > 0 ? static_cast<uint32_t>(m_inputFormat.biWidth) : 0;
  m_format.dwHeight = m_inputFormat.biHeight > 0 ? static_cast<uint32_t>(m_inputFormat.biHeight) : 0;
  // A size of 0 makes every frame drop: no usable input, or a frame too large to take on.
  m_format.dwImageSize = inputUsable ? outBytes : 0;
  if (!inputUsable || outBytes == 0 || m_inputFormat.biCompression == m_format.dwFourCC) return 1;
  // 15-bit rows, as both strides here count them, pack pixels across bytes; the converter
  // works in whole bytes a pixel and would refuse every frame, leaving outBuffer's blank bytes
  // to be delivered. Such frames drop as with no converter. (12 bits is the 4:2:0 layout, one
  // byte a luma sample.)
  const auto wholeBytes = [](uint32_t bits) { return bits % 8 == 0 || bits == 12; };
  if (!wholeBytes(m_inputFormat.biBitCount) || !wholeBytes(m_format.dwBitCount)) return 0;

  m_converter = TImage_Convert_Create();
  if (!m_converter) return 0;
  BITMAPINFOHEADER out = m_inputFormat;
  out.biCompression = m_format.dwFourCC;
  out.biBitCount = static_cast<WORD>(m_format.dwBitCount);
  out.biSizeImage = outBytes;
  if (!TImage_Convert_SetFormat(m_converter, &m_inputFormat, &out, 0)) {
    // A refused pair drops frames as if there were no converter.
    TImage_Convert_Destroy(&m_converter);
    m_converter = nullptr;
    return 0;
  }
  m_outSize = outBytes / 4 * 5 + outBytes % 4;
  m_outBuffer = static_cast<uint8_t*>(_aligned_malloc(m_outSize, 256));
  if (!m_outBuffer) {
    m_outSize = 0;
    return 0;
  }
  // A conversion that writes nothing must not hand the host stale or uninitialised bytes.
  std::memset(m_outBuffer, 0, m_outSize);
  return 1;
}

void CRemoteScreenCapture::DeliverFrame(WBASELIB::WFlexBuffer* buffer) {
  if (!WVideo_FrameRateControl_IsFrameDue(m_frameRateControl)) return;
  const uint8_t* data = buffer->GetPtr();
  const uint32_t length = buffer->GetLength();
  // The host reads this copy: the record stays consistent even if SetFormat runs meanwhile.
  TessarynVideoFormat format;
  {
    WBASELIB::WAutoLock lock(&m_converterLock);
    const auto filled = m_bufferGeneration.find(buffer);
    if (filled == m_bufferGeneration.end() || filled->second != m_formatGeneration) return;
    format = m_format;
  }
  if (length != format.dwImageSize || !m_enabled) return;
  TessarynFrameCallback callback;
  void* context;
  {
    WBASELIB::WAutoLock lock(&m_callbackLock);
    callback = m_frameCallback;
    context = m_callbackContext;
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
  m_device.SetCallback(this, kSourceRemote);
  {
    // The device marks a sender streaming before it tells its sink, and the sink's format
    // switch takes m_sourceLock: a format arriving now is either seen here or stops "NO
    // SIGNAL" right after, so it never keeps running while a sender streams.
    WBASELIB::WAutoLock lock(&m_sourceLock);
    if (m_currentSource == kSourceNone && !m_device.IsConnected()) {
      m_currentSource = kSourceBlank;
      m_blank.Start(kSourceBlank, kBlankWidth, kBlankHeight, kBlankRate, this);
    }
  }
  for (;;) {
    WBASELIB::WFlexBuffer* buffer = m_pool.GetDataBuffer(INFINITE);
    if (!buffer) break;
    DeliverFrame(buffer);
    m_pool.AddFreeBuffer(buffer);
  }
  // Detach from the device first, so no stream end can restart "NO SIGNAL" behind us.
  m_device.SetCallback(nullptr, kSourceRemote);
  {
    WBASELIB::WAutoLock lock(&m_sourceLock);
    m_blank.Stop();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace ScreenPlugin
