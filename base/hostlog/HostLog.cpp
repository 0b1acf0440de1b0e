#include "base/hostlog/HostLog.h"

#include <atomic>

namespace {

// Written by the host's thread at create and destroy, read by every writing thread.
std::atomic<ILogManager*> g_logManager{nullptr};
std::atomic<int> g_logModule{0};
std::atomic<ILogCentre*> g_logCentre{nullptr};
std::atomic<IUnknown*> g_component2{nullptr};

template <typename T>
HRESULT AskHost(IUnknown* host, const GUID& iid, T** out) {
  *out = nullptr;
  return host->QueryInterface(iid, reinterpret_cast<void**>(out));
}

}  // namespace

HRESULT __stdcall HostLogRegister(IUnknown* host, const char* moduleName, int flag) {
  if (!host || !moduleName || g_logManager.load()) return E_FAIL;
  ILogManager* manager = nullptr;
  int module = 0;
  HRESULT hr = HostLogQueryCentre(host, moduleName, flag, &manager, &module);
  // Module first: a writer that sees the manager must also see the module.
  g_logModule.store(module);
  g_logManager.store(manager);
  return hr;
}

HRESULT HostLogQueryCentre(IUnknown* host, const char* name, int flag, ILogManager** outManager,
                           int* outModule) {
  if (!host || !name || !outManager || !outModule) return E_FAIL;
  if (!g_logCentre.load()) {
    ILogCentre* centre = nullptr;
    HRESULT hr = AskHost(host, IID_ILogCentre, &centre);
    if (FAILED(hr)) return hr;
    if (!centre) return E_FAIL;
    g_logCentre.store(centre);
  }
  ILogCentre* centre = g_logCentre.load();
  *outManager = centre->GetLogManager();
  *outModule = centre->RegisterModule(name, flag, 2, 0);
  if (*outModule != 0) return S_OK;
  *outManager = nullptr;
  g_logCentre.store(nullptr);
  centre->Release();
  return E_INVALIDARG;
}

int HostLogUnregister() {
  // Clear the gate before the centre goes, so no writer starts a record for a dead module.
  int module = g_logModule.exchange(0);
  g_logManager.store(nullptr);
  HostLogReleaseCentre(module);
  return 0;
}

int HostLogReleaseCentre(int module) {
  ILogCentre* centre = g_logCentre.exchange(nullptr);
  if (!centre) return 0;
  if (module != 0) centre->UnregisterModule(module);
  centre->Release();
  return 0;
}

void HostLogWrite(int level, const char* sourcePath, int line, const wchar_t* format, ...) {
  // Each read once: a concurrent unregister cannot make this call through null.
  ILogManager* manager = g_logManager.load();
  int module = g_logModule.load();
  if (!manager || module == 0 || !format) return;
  if (manager->GetLevel(module) > level) return;
  LogRecordPtr record(manager, module, level, sourcePath, line);
  va_list args;
  va_start(args, format);
  record.FormatV(format, args);
  va_end(args);
}

namespace {

HRESULT CentreCall(IUnknown* host, const void* first, uint32_t second, bool slot7) {
  if (!host || !first) return E_FAIL;
  ILogCentre* centre = nullptr;
  HRESULT hr = AskHost(host, IID_ILogCentre, &centre);
  if (FAILED(hr)) return hr;
  if (!centre) return E_FAIL;
  uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first));
  hr = slot7 ? centre->Call7(a, second) : centre->Call6(a, second);
  centre->Release();
  return hr;
}

template <typename Call>
HRESULT ComponentCreate(IUnknown* host, Call call) {
  if (!host) return E_FAIL;
  if (g_component2.load()) return S_OK;
  IHostComponent2* component = nullptr;
  HRESULT hr = AskHost(host, IID_IHostComponent2, &component);
  if (FAILED(hr)) return hr;
  if (!component) return E_FAIL;
  void* object = nullptr;
  hr = call(component, &object);
  component->Release();
  if (FAILED(hr)) return hr;
  g_component2.store(static_cast<IUnknown*>(object));
  return S_OK;
}

}  // namespace

HRESULT HostLogCentreCall6(IUnknown* host, const void* first, uint32_t second) {
  return CentreCall(host, first, second, false);
}

HRESULT HostLogCentreCall7(IUnknown* host, const void* first, uint32_t second) {
  return CentreCall(host, first, second, true);
}

HRESULT HostComponentCreate4(IUnknown* host, uint32_t a, uint32_t b, uint32_t c) {
  return ComponentCreate(host, [&](IHostComponent2* comp, void** out) {
    return comp->Create4(a, b, c, out);
  });
}

HRESULT HostComponentCreate5(IUnknown* host, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return ComponentCreate(host, [&](IHostComponent2* comp, void** out) {
    return comp->Create5(a, b, c, d, out);
  });
}

void HostComponentRelease() {
  IUnknown* object = g_component2.exchange(nullptr);
  if (object) object->Release();
}

void* HostComponentObject() { return g_component2.load(); }

LogRecordPtr::LogRecordPtr(ILogManager* manager, int module, int level, const char* sourcePath,
                           int line)
    : m_record(manager ? manager->BeginRecord(module, level, sourcePath, line) : nullptr) {}

LogRecordPtr::~LogRecordPtr() {
  if (m_record) m_record->DeletingDestructor(1);
}

void LogRecordPtr::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void LogRecordPtr::FormatV(const wchar_t* format, va_list args) {
  if (m_record && format) m_record->Format(format, args);
}
