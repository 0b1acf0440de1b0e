// The instance handle of the module that carries the plug-in's resources. The module's entry
// point sets it; until then it is the process's main module, so a program that links the
// resources into itself finds them too.
#pragma once

#include <windows.h>

namespace ScreenPlugin {

void SetModuleInstance(HINSTANCE instance);
HINSTANCE GetModuleInstance();

}  // namespace ScreenPlugin
