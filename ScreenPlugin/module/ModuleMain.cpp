// The module's entry point and its two exports. Built into the DLL target itself so the
// linker keeps them; everything else comes from the libraries linked whole.
#include <windows.h>

#include <cstring>

#include "ScreenPlugin/ModuleInstance.h"
#include "ScreenPlugin/ScreenPlugin.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // The settings dialog loads its template from this module.
  if (reason == DLL_PROCESS_ATTACH) ScreenPlugin::SetModuleInstance(instance);
  return TRUE;
}

HRESULT __stdcall ZTTessarynGetCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT __stdcall ZTTessarynGetInfo(uint32_t index, TessarynInfo* out) {
  if (index != 0) return E_INVALIDARG;
  if (!out) return E_POINTER;
  std::memcpy(out, &ScreenPlugin::PluginInfo(), sizeof(TessarynInfo));
  return S_OK;
}

}  // extern "C"
