// Calls the host interfaces through raw slot numbers, the way a host built by another
// compiler lays them out: COM interfaces stdcall with the object first, the log manager and
// log record thiscall with the object in ECX. The fakes record what each slot received, so a
// method declared in the wrong slot shows as the wrong effect.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdarg>
#include <string>

#include "testhost/FakeNetwork.h"
#include "testhost/HostObject.h"
#include "testhost/LogCentre.h"
#include "testhost/MemoryAllocator.h"

namespace {

void* Slot(void* object, int index) { return (*static_cast<void***>(object))[index]; }

template <typename Fn>
Fn SlotAs(void* object, int index) {
  return reinterpret_cast<Fn>(Slot(object, index));
}

typedef ULONG(__stdcall* ReleaseFn)(void*);
typedef ILogManager*(__stdcall* GetLogManagerFn)(void*);
typedef int(__stdcall* RegisterModuleFn)(void*, const char*, int, int, int);
typedef void(__stdcall* UnregisterModuleFn)(void*, int);
typedef int(__attribute__((thiscall)) * GetLevelFn)(void*, int);
typedef void*(__attribute__((thiscall)) * BeginRecordFn)(void*, int, int, const char*, int);
typedef void(__attribute__((thiscall)) * FormatFn)(void*, const wchar_t*, va_list);
typedef void(__attribute__((thiscall)) * DeletingDtorFn)(void*, unsigned);
typedef HRESULT(__stdcall* AllocFn)(void*, uint32_t, void**);
typedef HRESULT(__stdcall* GetLengthFn)(void*, uint32_t*);
typedef HRESULT(__stdcall* SetLengthFn)(void*, uint32_t);
typedef HRESULT(__stdcall* GetPointerFn)(void*, uint8_t**);
typedef HRESULT(__stdcall* AppendFn)(void*, const void*, uint32_t);

typedef uint32_t(__stdcall* ListenFn)(void*, uint32_t, uint32_t, const NetNotifyTarget*);
typedef void(__stdcall* StopListenFn)(void*, uint32_t);
typedef int32_t(__stdcall* SendFn)(void*, uint32_t, const void*, uint32_t);
typedef NetEvent*(__stdcall* GetEventFn)(void*, uint32_t, uint32_t);
typedef void(__stdcall* FreeEventFn)(void*, uint32_t, NetEvent*);
typedef void(__stdcall* SetOptionFn)(void*, uint32_t, uint32_t, void*, uint32_t*);
typedef void(__stdcall* CloseFn)(void*, uint32_t);

constexpr UINT kNotifyMessage = WM_USER + 100;

void FormatRaw(void* record, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  SlotAs<FormatFn>(record, 2)(record, format, args);
  va_end(args);
}

}  // namespace

TEST(HostLayout, LogInterfacesSitInTheirSlots) {
  testhost::LogCentre centre;
  centre.SetLevel(1);
  void* c = static_cast<ILogCentre*>(&centre);
  void* manager = SlotAs<GetLogManagerFn>(c, 3)(c);
  ASSERT_EQ(manager, static_cast<ILogManager*>(&centre));
  int module = SlotAs<RegisterModuleFn>(c, 4)(c, "Tessaryn_Screen", 1, 2, 0);
  ASSERT_NE(module, 0);
  EXPECT_EQ(SlotAs<GetLevelFn>(manager, 8)(manager, module), 1);

  void* record = SlotAs<BeginRecordFn>(manager, 10)(manager, module, 2, "src", 77);
  ASSERT_NE(record, nullptr);
  FormatRaw(record, L"n=%d s=%ls", 5, L"wide");
  EXPECT_TRUE(centre.Records().empty());  // emitted only by the deleting destructor
  SlotAs<DeletingDtorFn>(record, 0)(record, 1);
  auto records = centre.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].module, module);
  EXPECT_EQ(records[0].level, 2);
  EXPECT_EQ(records[0].source, "src");
  EXPECT_EQ(records[0].line, 77);
  EXPECT_EQ(records[0].text, L"n=5 s=wide");

  SlotAs<UnregisterModuleFn>(c, 5)(c, module);
  EXPECT_TRUE(centre.RegisteredModules().empty());
}

TEST(HostLayout, MemoryInterfacesSitInTheirSlots) {
  testhost::MemoryAllocator allocator;
  void* a = static_cast<IMemoryAllocator*>(&allocator);
  void* block = nullptr;
  ASSERT_EQ(SlotAs<AllocFn>(a, 3)(a, 8, &block), S_OK);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(SlotAs<AppendFn>(block, 10)(block, "abcd", 4), S_OK);
  uint32_t length = 0;
  EXPECT_EQ(SlotAs<GetLengthFn>(block, 5)(block, &length), S_OK);
  EXPECT_EQ(length, 4u);
  uint8_t* p = nullptr;
  EXPECT_EQ(SlotAs<GetPointerFn>(block, 8)(block, &p), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 4), "abcd");
  EXPECT_EQ(SlotAs<SetLengthFn>(block, 6)(block, 2), S_OK);
  EXPECT_EQ(SlotAs<AppendFn>(block, 10)(block, "xy", 2), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 4), "abxy");
  EXPECT_EQ(allocator.LiveBlocks(), 1);
  SlotAs<ReleaseFn>(block, 2)(block);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST(HostLayout, NetworkInterfaceSitsInItsSlots) {
  testhost::FakeNetwork fake;
  void* net = static_cast<INetwork*>(&fake);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread takes the notifications

  const NetNotifyTarget target = {NET_NOTIFY_THREAD_MESSAGE, GetCurrentThreadId(), kNotifyMessage};
  const uint32_t listener = SlotAs<ListenFn>(net, 5)(net, 0, 4321, &target);
  ASSERT_NE(listener, 0u);
  ASSERT_EQ(fake.Listens().size(), 1u);
  EXPECT_EQ(fake.Listens()[0].port, 4321u);
  EXPECT_EQ(fake.Listens()[0].target.threadId, GetCurrentThreadId());
  EXPECT_EQ(fake.Listens()[0].target.message, kNotifyMessage);

  const uint32_t sock = fake.Connect(listener);
  ASSERT_NE(sock, 0u);
  uint32_t value = 0x10000;
  uint32_t length = sizeof(value);
  SlotAs<SetOptionFn>(net, 14)(net, sock, NET_OPTION_2008, &value, &length);
  ASSERT_EQ(fake.Options(sock).size(), 1u);
  EXPECT_EQ(fake.Options(sock)[0].option, static_cast<uint32_t>(NET_OPTION_2008));
  EXPECT_EQ(fake.Options(sock)[0].value, 0x10000u);
  EXPECT_EQ(fake.Options(sock)[0].length, 4u);

  EXPECT_EQ(SlotAs<SendFn>(net, 11)(net, sock, "abc", 3), 3);
  const std::vector<uint8_t> sent = fake.SentBytes(sock);
  EXPECT_EQ(std::string(sent.begin(), sent.end()), "abc");

  ASSERT_TRUE(fake.InjectData(sock, "xyz", 3));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, kNotifyMessage, kNotifyMessage, PM_REMOVE));
  const uint32_t cookie = static_cast<uint32_t>(msg.lParam);
  EXPECT_EQ(cookie, fake.CookieOf(listener));
  NetEvent* event = SlotAs<GetEventFn>(net, 12)(net, cookie, 0);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->kind, static_cast<uint32_t>(NET_EVENT_DATA));
  EXPECT_EQ(event->socket, sock);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(event->data), event->length), "xyz");
  EXPECT_EQ(fake.OutstandingEvents(), 1u);
  SlotAs<FreeEventFn>(net, 13)(net, cookie, event);
  EXPECT_EQ(fake.OutstandingEvents(), 0u);
  EXPECT_EQ(SlotAs<GetEventFn>(net, 12)(net, cookie, 0), nullptr);

  SlotAs<CloseFn>(net, 16)(net, sock);
  EXPECT_TRUE(fake.IsClosed(sock));
  EXPECT_TRUE(fake.IsListening(listener));
  SlotAs<StopListenFn>(net, 6)(net, listener);
  EXPECT_FALSE(fake.IsListening(listener));
  ASSERT_EQ(fake.StopListens().size(), 1u);
  EXPECT_EQ(fake.StopListens()[0], listener);
}
