// The plug-in's info record and the eleven operations of its table. The module's exports
// hand out this record; everything the host does to an instance goes through these.
#pragma once

#include "hostsdk/TessarynPlugin.h"

namespace ScreenPlugin {

// The constant 204-byte record of the one plug-in of this module.
const TessarynInfo& PluginInfo();

}  // namespace ScreenPlugin

extern "C" {
TessarynInstance __stdcall ScreenPlugin_Create(IUnknown* host, const wchar_t* configPath);
void __stdcall ScreenPlugin_SetParam(TessarynInstance instance, uint32_t value);
void __stdcall ScreenPlugin_Configure(TessarynInstance instance, HWND parent);
void __stdcall ScreenPlugin_Enable(TessarynInstance instance, uint32_t streamType, uint32_t enable);
void __stdcall ScreenPlugin_SetCallback(TessarynInstance instance, uint32_t streamType,
                                        TessarynFrameCallback callback, void* context);
void __stdcall ScreenPlugin_Reserved6(uint32_t a, uint32_t b);
int __stdcall ScreenPlugin_Reserved7(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
int __stdcall ScreenPlugin_SetFormat(TessarynInstance instance, uint32_t streamType,
                                     const TessarynVideoFormat* format, uint32_t size);
int __stdcall ScreenPlugin_GetFormat(TessarynInstance instance, uint32_t streamType,
                                     TessarynVideoFormat* out, uint32_t size);
int __stdcall ScreenPlugin_Destroy(TessarynInstance instance);

// Two more of the family that no table slot lists; kept for completeness.
void __stdcall ScreenPlugin_Unlisted1(uint32_t a);
int __stdcall ScreenPlugin_Unlisted4(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
}
