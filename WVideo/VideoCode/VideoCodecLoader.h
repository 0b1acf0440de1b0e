// Loads the codec modules that lie beside the library's own module, asks each for the codecs
// it offers and builds the codec table the codec start functions choose from. Used from the
// thread that initialises and releases the library; after Init the table is only read.
#pragma once

#include <windows.h>

#include <cstdint>

#include "WVideo/VideoCode/VideoCodecModule.h"
#include "base/WDynamicLibrary.h"

namespace WVideo {

// One row of the codec table.
struct VideoCodecEntry {
  uint32_t codecId;
  int32_t priority;            // higher is preferred
  VideoCodecModuleInfo* slot;  // the module record copy its entry points come from
  char shortName[96];
  uint32_t isHWAccel;
  uint32_t isEncoder;
};

class CVideoCodecLoader {
 public:
  enum { kModuleCount = 7, kMaxRecordsPerModule = 5, kMaxCodecs = 32 };

  // Tells whether the process is ending (the system's shutdown flag unless a test sets one).
  typedef int (*ExitProbeFn)();

  CVideoCodecLoader();
  // Unloads whatever modules it still holds (none after Unload). The process's loader is a
  // global of the library, so in a DLL that links the library (the plug-in) it is destroyed
  // inside that DLL's detach, under the loader lock: when the process ends and also when a
  // FreeLibrary unloads the DLL. While the process ends it leaves the modules loaded: freeing
  // other modules there is not safe, and the system unloads them itself. On a FreeLibrary it
  // frees them, else they would stay loaded with nothing left to free them.
  virtual ~CVideoCodecLoader();
  CVideoCodecLoader(const CVideoCodecLoader&) = delete;
  CVideoCodecLoader& operator=(const CVideoCodecLoader&) = delete;

  // 1 when the table is built (also when it already was), 0 when the module's folder cannot
  // be found.
  int Init(HMODULE module);
  // Frees the modules and forgets the table, so a later Init loads afresh.
  void Unload();
  // The best row of exactly that kind: highest priority, the earliest of equals; null when
  // none matches.
  const VideoCodecFuncTable* FindCodec(uint32_t codecId, uint32_t isEncoder, uint32_t isHWAccel);
  int IsInitialized() const { return m_initialized; }
  int HasHWAccCodec(uint32_t codecId, uint32_t isEncoder);
  uint32_t GetCodecCount() const { return m_codecCount; }

  // The module's folder with its trailing backslash, into a buffer of MAX_PATH characters.
  static int GetModuleDir(HMODULE module, wchar_t* buffer);
  // Null restores the system's flag.
  static void SetExitProbe(ExitProbeFn probe);
  static int ProcessIsExiting();

 private:
  int LoadModule(int index);

  WBASELIB::WDynamicLibrary m_libraries[kModuleCount];
  VideoCodecModuleInfo m_slots[kModuleCount][kMaxRecordsPerModule];
  HMODULE m_module;
  wchar_t m_moduleDir[MAX_PATH];
  VideoCodecEntry m_codecs[kMaxCodecs];
  uint32_t m_codecCount;
  int m_initialized;
};

}  // namespace WVideo

// 1 on Windows NT 6.0 or later.
int IsVistaOrLater();

// The process's loader, built when the module loads.
extern WVideo::CVideoCodecLoader g_VideoCodecLoader;
