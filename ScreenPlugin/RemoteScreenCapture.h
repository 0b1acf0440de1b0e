// The plug-in instance: follows one source at a time (the remote sender or "NO SIGNAL"),
// converts its frames to the host's format, queues them and delivers them, paced, to the
// host's frame callback from the capture thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>

#include "ScreenPlugin/BlankScreenDevice.h"
#include "ScreenPlugin/Config.h"
#include "ScreenPlugin/IScreenDataCallback.h"
#include "ScreenPlugin/RemoteScreenDevice.h"
#include "base/WBufferPool.h"
#include "base/WLock.h"
#include "base/WThread.h"
#include "hostsdk/HostInterfaces.h"
#include "hostsdk/TessarynPlugin.h"

namespace ScreenPlugin {

class CRemoteScreenCapture : public IScreenDataCallback, public WBASELIB::WThread {
 public:
  enum : uint32_t { kSourceNone = 0, kSourceRemote = 1, kSourceBlank = 2 };

  CRemoteScreenCapture();
  ~CRemoteScreenCapture() override;
  CRemoteScreenCapture(const CRemoteScreenCapture&) = delete;
  CRemoteScreenCapture& operator=(const CRemoteScreenCapture&) = delete;

  // 0 on success, -1 without IScreenServices or when the device cannot listen.
  int Init(IUnknown* host, const wchar_t* configPath);
  void Stop();
  void Configure(HWND parent);
  void Enable(uint32_t streamType, uint32_t enable);
  void SetCallback(uint32_t streamType, TessarynFrameCallback callback, void* context);
  int SetFormat(uint32_t streamType, const TessarynVideoFormat* format, uint32_t size);
  int GetFormat(uint32_t streamType, TessarynVideoFormat* out, uint32_t size);
  void SetParam(uint32_t value);
  bool IsStopped();

  // IScreenDataCallback
  void OnConnected(uint32_t sourceId) override;
  void OnFormat(uint32_t sourceId, const BITMAPINFOHEADER* header, uint32_t frameRate) override;
  void OnFrame(uint32_t sourceId, const uint8_t* data, uint32_t length) override;
  void OnEnd(uint32_t sourceId) override;

 protected:
  uint32_t ThreadProcEx() override;

 private:
  // Empties the queue, drops the converter and builds the one the current pair needs,
  // updating the host format's size, all as one step under m_converterLock.
  void RebuildConverter();
  // Both expect m_converterLock held.
  void ResetConverterLocked();
  int BuildConverterLocked();
  // Hands one queued buffer to the host, unless the format changed after it was filled.
  void DeliverFrame(WBASELIB::WFlexBuffer* buffer);

  WBASELIB::WLock m_converterLock;
  WBASELIB::WBufferPool m_pool;
  IScreenServices* m_service = nullptr;
  CConfig m_config;
  BITMAPINFOHEADER m_inputFormat = {};
  void* m_converter = nullptr;
  uint8_t* m_outBuffer = nullptr;
  uint32_t m_outSize = 0;
  // Bumped by every converter reset; each queued buffer carries the value it was filled
  // under, so a frame of an older format is never delivered under the new one.
  uint32_t m_formatGeneration = 0;
  std::map<const WBASELIB::WFlexBuffer*, uint32_t> m_bufferGeneration;
  // Callback and context change together under m_callbackLock.
  WBASELIB::WLock m_callbackLock;
  TessarynFrameCallback m_frameCallback = nullptr;
  void* m_callbackContext = nullptr;
  std::atomic<uint32_t> m_enabled{0};
  TessarynVideoFormat m_format;
  void* m_frameRateControl = nullptr;
  CRemoteScreenDevice m_device;
  CBlankScreenDevice m_blank;
  // Serialises the switches between the sources (taken inside the device's sink lock,
  // before m_converterLock); "NO SIGNAL" starts and stops only under it.
  WBASELIB::WLock m_sourceLock;
  std::atomic<uint32_t> m_currentSource{kSourceNone};
};

}  // namespace ScreenPlugin
