#include "ScreenPlugin/ScreenPlugin.h"

#include <new>

#include "ScreenPlugin/RemoteScreenCapture.h"
#include "base/hostlog/HostLog.h"

namespace ScreenPlugin {
namespace {

// {0fd87efc-487b-4251-aa2a-7390d60b1eff}
constexpr GUID kPluginClsid = {0x0fd87efc, 0x487b, 0x4251,
                               {0xaa, 0x2a, 0x73, 0x90, 0xd6, 0x0b, 0x1e, 0xff}};

const TessarynInfo kInfo = {
    offsetof(TessarynInfo, operations),
    kPluginClsid,
    0x01000000,
    0x00000201,
    0x00000012,
    L"Screen Push Plugin",
    {
        ScreenPlugin_Create,
        ScreenPlugin_SetParam,
        ScreenPlugin_Configure,
        ScreenPlugin_Enable,
        ScreenPlugin_SetCallback,
        ScreenPlugin_Enable,
        ScreenPlugin_Reserved6,
        ScreenPlugin_Reserved7,
        ScreenPlugin_SetFormat,
        ScreenPlugin_GetFormat,
        ScreenPlugin_Destroy,
    },
};

CRemoteScreenCapture* AsCapture(TessarynInstance instance) {
  return static_cast<CRemoteScreenCapture*>(instance);
}

}  // namespace

const TessarynInfo& PluginInfo() { return kInfo; }

}  // namespace ScreenPlugin

using ScreenPlugin::AsCapture;
using ScreenPlugin::CRemoteScreenCapture;

extern "C" {

TessarynInstance __stdcall ScreenPlugin_Create(IUnknown* host, const wchar_t* configPath) {
  // Registration belongs to the process: a second instance finds it in place.
  HostLogRegister(host, "Tessaryn_Screen", 1);
  CRemoteScreenCapture* capture = new (std::nothrow) CRemoteScreenCapture();
  if (!capture) return nullptr;
  if (capture->Init(host, configPath) != 0) {
    delete capture;
    return nullptr;
  }
  return capture;
}

void __stdcall ScreenPlugin_SetParam(TessarynInstance instance, uint32_t value) {
  if (instance) AsCapture(instance)->SetParam(value);
}

void __stdcall ScreenPlugin_Configure(TessarynInstance instance, HWND parent) {
  if (instance) AsCapture(instance)->Configure(parent);
}

void __stdcall ScreenPlugin_Enable(TessarynInstance instance, uint32_t streamType, uint32_t enable) {
  if (instance) AsCapture(instance)->Enable(streamType, enable);
}

void __stdcall ScreenPlugin_SetCallback(TessarynInstance instance, uint32_t streamType,
                                        TessarynFrameCallback callback, void* context) {
  if (instance) AsCapture(instance)->SetCallback(streamType, callback, context);
}

void __stdcall ScreenPlugin_Reserved6(uint32_t, uint32_t) {}

int __stdcall ScreenPlugin_Reserved7(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return -1;
}

int __stdcall ScreenPlugin_SetFormat(TessarynInstance instance, uint32_t streamType,
                                     const TessarynVideoFormat* format, uint32_t size) {
  if (!instance) return -1;
  return AsCapture(instance)->SetFormat(streamType, format, size);
}

int __stdcall ScreenPlugin_GetFormat(TessarynInstance instance, uint32_t streamType,
                                     TessarynVideoFormat* out, uint32_t size) {
  if (!instance) return -1;
  return AsCapture(instance)->GetFormat(streamType, out, size);
}

int __stdcall ScreenPlugin_Destroy(TessarynInstance instance) {
  if (instance) {
    CRemoteScreenCapture* capture = AsCapture(instance);
    capture->Stop();
    delete capture;
  }
  // Unregisters for the whole process, also while other instances live.
  HostLogUnregister();
  return 0;
}

void __stdcall ScreenPlugin_Unlisted1(uint32_t) {}

int __stdcall ScreenPlugin_Unlisted4(uint32_t, uint32_t, uint32_t, uint32_t) { return -1; }

}  // extern "C"
