// The host engine's services as the plug-in calls them. Shared by the plug-in and by our own
// test host, which implements them. Slot positions are the contract: every interface lists
// all slots up to the last one used, unused ones as Reserved placeholders.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Network and memory services (COM style: stdcall, object first) -----------------------

// {f9c9b576-de20-47f0-aec1-2217f2483a25}
static const GUID IID_IScreenServices =
    {0xf9c9b576, 0xde20, 0x47f0, {0xae, 0xc1, 0x22, 0x17, 0xf2, 0x48, 0x3a, 0x25}};
// {ecae2e31-47f3-4365-9552-158c0c727cfb}
static const GUID IID_INetwork =
    {0xecae2e31, 0x47f3, 0x4365, {0x95, 0x52, 0x15, 0x8c, 0x0c, 0x72, 0x7c, 0xfb}};
// {122cf2d6-086d-4e0a-ab0a-c5ddbadb40b9}
static const GUID IID_IMemoryAllocator =
    {0x122cf2d6, 0x086d, 0x4e0a, {0xab, 0x0a, 0xc5, 0xdd, 0xba, 0xdb, 0x40, 0xb9}};

enum : uint32_t {
  NET_NOTIFY_THREAD_MESSAGE = 2,  // NetNotifyTarget::kind: post a thread message
  NET_EVENT_DATA = 0x1003,        // bytes received
  NET_EVENT_CLOSED = 0x1005,      // connection closed
};

// Where the network service signals that events are ready: it posts `message` to thread
// `threadId` with the event cookie in lParam.
struct NetNotifyTarget {
  uint32_t kind;
  uint32_t threadId;
  uint32_t message;
};
static_assert(sizeof(NetNotifyTarget) == 12, "NetNotifyTarget is three words");

// One socket event; valid until INetwork::FreeEvent.
struct NetEvent {
  uint32_t kind;
  uint32_t socket;
  const uint8_t* data;
  uint32_t length;
};
static_assert(sizeof(NetEvent) == 16, "NetEvent is four words");
static_assert(offsetof(NetEvent, socket) == 4 && offsetof(NetEvent, data) == 8 &&
                  offsetof(NetEvent, length) == 12, "NetEvent layout");

struct IScreenServices : IUnknown {
  // Only QueryInterface is used, for INetwork and IMemoryAllocator.
};

struct INetwork : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  // slot 5: returns a listen handle, 0 on failure.
  virtual uint32_t STDMETHODCALLTYPE Listen(uint32_t zero, uint32_t port, const NetNotifyTarget* target) = 0;
  virtual void STDMETHODCALLTYPE StopListen(uint32_t handle) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  virtual int32_t STDMETHODCALLTYPE Send(uint32_t socket, const void* data, uint32_t length) = 0;  // 11
  virtual NetEvent* STDMETHODCALLTYPE GetEvent(uint32_t cookie, uint32_t zero) = 0;           // 12
  virtual void STDMETHODCALLTYPE FreeEvent(uint32_t cookie, NetEvent* event) = 0;             // 13
  virtual void STDMETHODCALLTYPE SetOption(uint32_t socket, uint32_t option, void* value,
                                           uint32_t* valueLength) = 0;                        // 14
  virtual HRESULT STDMETHODCALLTYPE Reserved15() = 0;
  virtual void STDMETHODCALLTYPE Close(uint32_t socket) = 0;                                  // 16
};

struct IMemoryBlock : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLength(uint32_t* out) = 0;          // 5
  virtual HRESULT STDMETHODCALLTYPE SetLength(uint32_t length) = 0;        // 6
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPointer(uint8_t** out) = 0;         // 8
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Append(const void* data, uint32_t count) = 0;  // 10
};

struct IMemoryAllocator : IUnknown {
  // slot 3: a negative result means no block.
  virtual HRESULT STDMETHODCALLTYPE Alloc(uint32_t size, IMemoryBlock** out) = 0;
};

// Options the device sets on an accepted socket (each a u32 value of length 4).
enum : uint32_t {
  NET_OPTION_2001 = 0x2001,
  NET_OPTION_2002 = 0x2002,
  NET_OPTION_2008 = 0x2008,
};

// ---- Log service ----------------------------------------------------------------------------

// {E67F5F27-CB02-D0B6-62E2-500AB0C5B0D6}
static const GUID IID_ILogCentre =
    {0xE67F5F27, 0xCB02, 0xD0B6, {0x62, 0xE2, 0x50, 0x0A, 0xB0, 0xC5, 0xB0, 0xD6}};
// {19B9932D-1068-4ADD-A642-0B95EBF338A9}
static const GUID IID_IHostComponent2 =
    {0x19B9932D, 0x1068, 0x4ADD, {0xA6, 0x42, 0x0B, 0x95, 0xEB, 0xF3, 0x38, 0xA9}};

// One log message. Not a COM object: member calls with the object as hidden first argument
// (thiscall). Slot 0 is the compiler's deleting destructor; declared as a plain virtual
// taking the flag, since GCC would give a virtual destructor two slots.
struct ILogRecord {
  virtual void DeletingDestructor(unsigned int flag) = 0;   // 0: flag 1 emits and frees
  virtual void Reserved1() = 0;
  virtual void Format(const wchar_t* format, va_list args) = 0;  // 2
 protected:
  ~ILogRecord() = default;
};

// The log manager, likewise thiscall.
struct ILogManager {
  virtual void Reserved0() = 0;
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  virtual int GetLevel(int module) = 0;  // 8
  virtual void Reserved9() = 0;
  virtual ILogRecord* BeginRecord(int module, int level, const char* sourceFile, int line) = 0;  // 10
 protected:
  ~ILogManager() = default;
};

struct ILogCentre : IUnknown {
  virtual ILogManager* STDMETHODCALLTYPE GetLogManager() = 0;                                 // 3
  virtual int STDMETHODCALLTYPE RegisterModule(const char* name, int flag, int two, int zero) = 0;  // 4
  virtual void STDMETHODCALLTYPE UnregisterModule(int module) = 0;                            // 5
  virtual HRESULT STDMETHODCALLTYPE Call6(uint32_t a, uint32_t b) = 0;                        // 6
  virtual HRESULT STDMETHODCALLTYPE Call7(uint32_t a, uint32_t b) = 0;                        // 7
};

struct IHostComponent2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Create4(uint32_t a, uint32_t b, uint32_t c, void** out) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE Create5(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                            void** out) = 0;                                 // 4
};
