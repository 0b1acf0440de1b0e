/*
 * Implements the library's flat entry points. Initialisation sets the log sink, prepares the codec
 * loader, fetches the host's ConfigCenter and applies its hardware limits, then raises a flag that
 * turns further calls away until release. Release unloads the codecs and detaches the hardware
 * controller before giving up the ConfigCenter. The other functions pass their work to the capture
 * class, the codec layer or an encode processor behind a handle.
 */
#include "WVideo/WVideo.h"

#include <new>

#include "WVideo/DSCapture.h"
#include "WVideo/VideoCode/HWAccController.h"
#include "WVideo/VideoCode/VideoCodecLoader.h"
#include "WVideo/VideoCode/VideoCoder.h"
#include "hostsdk/ConfigCenter.h"

namespace {
const char kSource[] = WVIDEO_SOURCE_DIR "WVideo";

// Process-wide state; initialisation and release run while nothing else calls the library.
int g_initialized = 0;
// Holds the reference obtained by QueryInterface; null when there was no host or it lacks the
// component.
ConfigCenter* g_configCenter = nullptr;

// Needs a non-null g_configCenter, and a message with one %d for the value. A key that cannot be
// read leaves the current limit as it is.
void ApplyConfiguredLimit(const char* key, const char* message, int (*apply)(int)) {
  int64_t value = 0;
  if (!g_configCenter->GetInt64(key, &value)) return;
  // Only the low 32 bits count: 0x100000002 gives 2, and 0xFFFFFFFF gives -1.
  int32_t low = static_cast<int32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
  WVIDEO_LOG(kSource, message, low);
  apply(low);
}
}  // namespace

namespace WVideo {
ConfigCenter* GetLibraryConfigCenter() { return g_configCenter; }
int IsLibraryInitialized() { return g_initialized; }
}  // namespace WVideo

using WVideo::CVideoCaptureWin;
using WVideo::CVideoEncProcessor;

extern "C" {

int WVideo_Initialize(HMODULE module, WVideoLogFn sink, IUnknown* host) {
  // This stands before the check below so that a repeated call can still change the sink.
  if (sink) WVideo::SetLogSink(sink);
  if (g_initialized) return 0;
  g_VideoCodecLoader.Init(module);
  if (host) {
    void* out = nullptr;
    HRESULT hr = host->QueryInterface(IID_ConfigCenter, &out);
    // A host without the component is no error: the library starts without configured limits and
    // still returns 1.
    if (FAILED(hr)) {
      WVIDEO_LOG(kSource, "WVideo_Initialize QueryInterface ConfigCenter Component failed.\n");
      out = nullptr;
    }
    // QueryInterface was asked for this very interface, so the untyped pointer can be cast
    // directly.
    g_configCenter = static_cast<ConfigCenter*>(out);
    if (g_configCenter) {
      // The controller gets the ConfigCenter before the limits are applied, because the setters
      // called next read their result back from it.
      g_HWAccController.SetConfigCenter(g_configCenter);
      ApplyConfiguredLimit(CONFIG_KEY_GPU_DEC_NUM,
                           "WVideo_Initialize:: From ConfigCenter video HW decoder enabled routines=%d.\n",
                           &WVideo_SetMaxHWAccDecoder);
      ApplyConfiguredLimit(CONFIG_KEY_GPU_ENC_NUM,
                           "WVideo_Initialize:: From ConfigCenter video HW encoder enabled routines=%d.\n",
                           &WVideo_SetMaxHWAccEncoder);
    }
  }
  // Set last, once the loader and limits are in place; from here a further call returns 0.
  g_initialized = 1;
  WVIDEO_LOG(kSource, "Initialized video,Module = %u.\n",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(module)));
  return 1;
}

void WVideo_Release() {
  g_VideoCodecLoader.Unload();
  if (g_configCenter) {
    // The controller first gives back the hardware claims of codecs still open, so the
    // host's counts do not stay raised once their stops can no longer reach the centre.
    g_HWAccController.SetConfigCenter(nullptr);
    // Released only after the controller has let go of it, as the controller would otherwise keep
    // a pointer to an object the library no longer holds.
    g_configCenter->Release();
    g_configCenter = nullptr;
  }
  // Lets a later WVideo_Initialize run in full again, with a new module and host.
  g_initialized = 0;
  WVIDEO_LOG(kSource, "Release video.\n");
}

// The device functions take no handle: they go to static members of the capture class and return
// their results unchanged.
int WVideo_InitDevicesInfo() { return CVideoCaptureWin::InitDevicesInfo(); }
int WVideo_UpdateDevicesInfo() { return CVideoCaptureWin::UpdateDevicesInfo(); }
int WVideo_ClearDevicesInfo() { return CVideoCaptureWin::ClearDevicesInfo(); }
int WVideo_SetMaxNumVideoCapDevices(int count) {
  return CVideoCaptureWin::SetMaxNumVideoCapDevices(count);
}
int WVideo_GetDevicesCount() { return CVideoCaptureWin::GetDevicesCount(); }
int WVideo_GetDevicesInfo(VideoDeviceInfo* array, int count) {
  return CVideoCaptureWin::GetDevicesInfo(array, count);
}
int WVideo_GetDevicesName(int deviceIndex, wchar_t* name, int size) {
  return CVideoCaptureWin::GetDevicesName(deviceIndex, name, size);
}
int WVideo_AddDevicesInfo(VideoDeviceInfo* info) { return CVideoCaptureWin::AddDevicesInfo(info); }
int WVideo_DelDevicesInfo(VideoDeviceInfo* info) { return CVideoCaptureWin::DelDevicesInfo(info); }

int WVideo_GetCodecCount() { return VIDEO_GetCodecCount(); }
int WVideo_GetCodecInfo(int index, wchar_t* name, uint32_t capacity, uint32_t* codecId) {
  return VIDEO_GetCodecInfo(index, name, capacity, codecId);
}

int WVideo_SetMaxHWAccDecoder(int limit) {
  VIDEO_SetMaxHWAccDecoder(limit);
  // The result is read back from the controller, not echoed from the argument, so a caller can see
  // when its request was not taken as given.
  return static_cast<int>(g_HWAccController.GetMaxHWAccDecoder());
}

int WVideo_SetMaxHWAccEncoder(int limit) {
  VIDEO_SetMaxHWAccEncoder(limit);
  // Read back for the same reason as the decoder limit.
  return static_cast<int>(g_HWAccController.GetMaxHWAccEncoder());
}

void* WVideo_EncProcessor_Create() {
  CVideoEncProcessor* p = new (std::nothrow) CVideoEncProcessor();
  if (!p) return nullptr;
  // A processor that fails to initialise is closed before deletion, in the same order as in
  // WVideo_EncProcessor_Destroy, and the caller sees only null.
  if (!p->Init()) {
    p->Close();
    delete p;
    return nullptr;
  }
  return p;
}

// Gives the same kind of handle, so the same destroy, open and process functions serve it.
void* WVideo_EncProcessor_Create2() { return WVideo_EncProcessor_Create(); }

// A null handle is ignored. Otherwise the handle must not be used again, since the object behind
// it is deleted.
void WVideo_EncProcessor_Destroy(void* handle) {
  if (!handle) return;
  static_cast<CVideoEncProcessor*>(handle)->Close();
  delete static_cast<CVideoEncProcessor*>(handle);
}

int WVideo_EncProcessor_Open(void* handle, const BITMAPINFOHEADER* format,
                             const VideoEncParam* params) {
  // A null handle gives 0; the format and parameters are handed on without a check here.
  return handle ? static_cast<CVideoEncProcessor*>(handle)->Open(format, params) : 0;
}

int WVideo_EncProcessor_Process(void* handle, VideoCodecFrame* frame) {
  return handle ? static_cast<CVideoEncProcessor*>(handle)->Process(frame) : 0;
}

}  // extern "C"
