#include "ScreenPlugin/ModuleInstance.h"

#include <atomic>

namespace ScreenPlugin {
namespace {
std::atomic<HINSTANCE> g_instance{nullptr};
}

void SetModuleInstance(HINSTANCE instance) { g_instance.store(instance); }

HINSTANCE GetModuleInstance() {
  HINSTANCE instance = g_instance.load();
  return instance ? instance : GetModuleHandleW(nullptr);
}

}  // namespace ScreenPlugin
