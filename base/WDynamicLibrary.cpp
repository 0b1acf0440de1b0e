#include "base/WDynamicLibrary.h"

namespace WBASELIB {

WDynamicLibrary::~WDynamicLibrary() { FreeLibrary(); }

bool WDynamicLibrary::LoadLibrary(const wchar_t* path, DWORD flags) {
  if (!path) return false;
  m_module = ::LoadLibraryExW(path, nullptr, flags);
  return m_module != nullptr;
}

FARPROC WDynamicLibrary::GetProcAddress(const char* name) const {
  if (!m_module || !name) return nullptr;
  return ::GetProcAddress(m_module, name);
}

void WDynamicLibrary::FreeLibrary() {
  if (m_module) {
    ::FreeLibrary(m_module);
    m_module = nullptr;
  }
}

}  // namespace WBASELIB
