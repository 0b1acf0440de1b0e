// The frame sink that both plug-in sources report to: the remote screen device (source id 1)
// and the "NO SIGNAL" source (source id 2).
#pragma once

#include <windows.h>
#include <cstdint>

namespace ScreenPlugin {

class IScreenDataCallback {
 public:
  // A sender was admitted; no format yet.
  virtual void OnConnected(uint32_t sourceId) = 0;
  // The source's frame format and rate; frames of that format follow.
  virtual void OnFormat(uint32_t sourceId, const BITMAPINFOHEADER* format, uint32_t framesPerSecond) = 0;
  // One whole frame. The data belongs to the caller and is valid only during the call.
  virtual void OnFrame(uint32_t sourceId, const uint8_t* data, uint32_t length) = 0;
  // The source stopped delivering (stream end, disconnect, closed connection or stop).
  virtual void OnEnd(uint32_t sourceId) = 0;

 protected:
  // Sinks are never deleted through this interface.
  ~IScreenDataCallback() = default;
};

}  // namespace ScreenPlugin
