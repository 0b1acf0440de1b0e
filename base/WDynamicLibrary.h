// One code module loaded at run time; the codec loader binds its codec modules with it.
#pragma once

#include <windows.h>

namespace WBASELIB {

class WDynamicLibrary {
 public:
  WDynamicLibrary() = default;
  virtual ~WDynamicLibrary();

  WDynamicLibrary(const WDynamicLibrary&) = delete;
  WDynamicLibrary& operator=(const WDynamicLibrary&) = delete;

  // Loads path (with LoadLibraryExW's flags); a null path gives false and keeps what is held.
  // A module held before is not unloaded first: callers unload before loading another.
  bool LoadLibrary(const wchar_t* path, DWORD flags = 0);
  // Null when nothing is loaded or the name is not exported.
  FARPROC GetProcAddress(const char* name) const;
  void FreeLibrary();
  // Forgets the module and leaves it loaded: at process exit the system unloads it itself.
  void Abandon() { m_module = nullptr; }

  HMODULE GetHandle() const { return m_module; }

 private:
  HMODULE m_module = nullptr;
};

}  // namespace WBASELIB
