// Glue to the host's log service: process-wide registration of one module with the host's
// log centre, the level gate, and the record that carries one message. Without the service
// everything here works silently.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdarg>
#include <cstdint>

#include "hostsdk/HostInterfaces.h"

// Registers the module once per process. E_FAIL for a null host or name, or when a
// registration is already held; otherwise HostLogQueryCentre's result.
HRESULT __stdcall HostLogRegister(IUnknown* host, const char* moduleName, int flag);
// Asks the host for its log centre (unless one is held), takes the manager and registers the
// module. A centre that registers nothing (module 0) is released again: E_INVALIDARG.
HRESULT HostLogQueryCentre(IUnknown* host, const char* name, int flag, ILogManager** outManager,
                           int* outModule);
// Undoes the registration; harmless without one. Returns 0.
int HostLogUnregister();
// Unregisters the module (when nonzero) and releases the held centre. Returns 0.
int HostLogReleaseCentre(int module);

// Writes one message when registered and the module's level is at or below `level`.
// The format is wide printf; use %ls for wide text arguments.
void HostLogWrite(int level, const char* sourcePath, int line, const wchar_t* format, ...);

// Pass-throughs to the log centre's slots 6 and 7, asked afresh from the host each time.
HRESULT HostLogCentreCall6(IUnknown* host, const void* first, uint32_t second);
HRESULT HostLogCentreCall7(IUnknown* host, const void* first, uint32_t second);
// The second host component: creates the process-wide object through slot 3 or 4 unless one
// is already held (then S_OK and nothing is called); HostComponentRelease drops it.
HRESULT HostComponentCreate4(IUnknown* host, uint32_t a, uint32_t b, uint32_t c);
HRESULT HostComponentCreate5(IUnknown* host, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void HostComponentRelease();
void* HostComponentObject();

// One log record for a scope: begun at construction (nothing without a manager), emitted and
// freed at destruction.
class LogRecordPtr {
 public:
  LogRecordPtr(ILogManager* manager, int module, int level, const char* sourcePath, int line);
  ~LogRecordPtr();
  LogRecordPtr(const LogRecordPtr&) = delete;
  LogRecordPtr& operator=(const LogRecordPtr&) = delete;

  void Format(const wchar_t* format, ...);
  void FormatV(const wchar_t* format, va_list args);
  bool HasRecord() const { return m_record != nullptr; }

 private:
  ILogRecord* m_record;
};
