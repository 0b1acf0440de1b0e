// Calls the network service through raw slot numbers, the way the plug-in reaches a host
// built by another compiler: stdcall with the object first. The fake service records what
// each slot received, so a method declared in the wrong slot shows as the wrong effect.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "testhost/FakeNetwork.h"

namespace {

template <typename Fn>
Fn SlotAs(void* object, int index) {
  return reinterpret_cast<Fn>((*static_cast<void***>(object))[index]);
}

typedef uint32_t(__stdcall* ListenFn)(void*, uint32_t, uint32_t, const NetNotifyTarget*);
typedef void(__stdcall* StopListenFn)(void*, uint32_t);
typedef int32_t(__stdcall* SendFn)(void*, uint32_t, const void*, uint32_t);
typedef NetEvent*(__stdcall* GetEventFn)(void*, uint32_t, uint32_t);
typedef void(__stdcall* FreeEventFn)(void*, uint32_t, NetEvent*);
typedef void(__stdcall* SetOptionFn)(void*, uint32_t, uint32_t, void*, uint32_t*);
typedef void(__stdcall* CloseFn)(void*, uint32_t);

constexpr UINT kNotifyMessage = WM_USER + 100;

}  // namespace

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
