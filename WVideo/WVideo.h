// The video library's flat interface: plain functions over opaque handles. Initialise with
// WVideo_Initialize, use devices and streams, destroy the streams, then WVideo_Release. The
// frame-rate control, frame timer, caption list and processor functions need no initialisation.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>

#include "WVideo/FrameRateControl.h"
#include "WVideo/FrameTimer.h"
#include "WVideo/VideoCapEncDS.h"
#include "WVideo/VideoEncProcessor.h"
#include "WVideo/VideoLog.h"
#include "WVideo/VideoProcessor.h"
#include "WVideo/VideoRecords.h"
#include "WVideo/VideoTextWriter.h"

struct ConfigCenter;

extern "C" {

// 1, or 0 when already initialised. A non-null sink replaces the current one on every call.
// The host (may be null) gives the ConfigCenter component and its hardware limits.
int WVideo_Initialize(HMODULE module, WVideoLogFn sink, IUnknown* host);
// Unloads the codec modules and lets go of the ConfigCenter; the sink stays.
void WVideo_Release();

int WVideo_InitDevicesInfo();
int WVideo_UpdateDevicesInfo();
int WVideo_ClearDevicesInfo();
int WVideo_SetMaxNumVideoCapDevices(int count);
int WVideo_GetDevicesCount();
int WVideo_GetDevicesInfo(VideoDeviceInfo* array, int count);
int WVideo_GetDevicesName(int deviceIndex, wchar_t* name, int size);
int WVideo_AddDevicesInfo(VideoDeviceInfo* info);
int WVideo_DelDevicesInfo(VideoDeviceInfo* info);

int WVideo_GetCodecCount();
int WVideo_GetCodecInfo(int index, wchar_t* name, uint32_t capacity, uint32_t* codecId);
// The limit in force afterwards (a limit configured in the ConfigCenter wins).
int WVideo_SetMaxHWAccDecoder(int limit);
int WVideo_SetMaxHWAccEncoder(int limit);

// Encode processors; a handle is a CVideoEncProcessor*.
void* WVideo_EncProcessor_Create();
void* WVideo_EncProcessor_Create2();
void WVideo_EncProcessor_Destroy(void* handle);
int WVideo_EncProcessor_Open(void* handle, const BITMAPINFOHEADER* format,
                             const VideoEncParam* params);
int WVideo_EncProcessor_Process(void* handle, VideoCodecFrame* frame);

}  // extern "C"

namespace WVideo {
// The ConfigCenter the library holds between initialisation and release; null otherwise.
ConfigCenter* GetLibraryConfigCenter();
int IsLibraryInitialized();
}  // namespace WVideo
