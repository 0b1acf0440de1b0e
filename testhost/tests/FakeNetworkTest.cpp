#include "testhost/FakeNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kNotifyMessage = WM_USER + 100;

// A consumer thread the way the device runs one: a message loop that drains the queue named
// by each notification's cookie and frees every event.
class Consumer {
 public:
  struct Seen {
    uint32_t kind;
    uint32_t socket;
    std::string bytes;
    LPARAM cookie;
  };
  explicit Consumer(INetwork* net) : net_(net), ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this] { Run(); });
    WaitForSingleObject(ready_, 10000);
  }
  ~Consumer() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
    CloseHandle(ready_);
  }
  NetNotifyTarget Target() const { return {NET_NOTIFY_THREAD_MESSAGE, threadId_, kNotifyMessage}; }
  std::vector<Seen> seen;  // read only after the destructor or WaitIdle
  int notifications = 0;

 private:
  void Run() {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // make the queue before anyone posts
    threadId_ = GetCurrentThreadId();
    SetEvent(ready_);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message != kNotifyMessage) continue;
      ++notifications;
      while (NetEvent* e = net_->GetEvent(static_cast<uint32_t>(msg.lParam), 0)) {
        seen.push_back({e->kind, e->socket,
                        std::string(reinterpret_cast<const char*>(e->data), e->length), msg.lParam});
        net_->FreeEvent(static_cast<uint32_t>(msg.lParam), e);
      }
    }
  }
  INetwork* net_;
  HANDLE ready_;
  DWORD threadId_ = 0;
  std::thread thread_;
};

TEST(FakeNetwork, DeliversInjectedEventsThroughTheNotifyMessageInOrder) {
  testhost::FakeNetwork net;
  std::vector<Consumer::Seen> seen;
  uint32_t cookie = 0;
  {
    Consumer consumer(&net);
    NetNotifyTarget target = consumer.Target();
    uint32_t listener = net.Listen(0, 1088, &target);
    ASSERT_NE(0u, listener);
    cookie = net.CookieOf(listener);
    uint32_t a = net.Connect(listener), b = net.Connect(listener);
    ASSERT_TRUE(net.InjectData(a, "abc", 3));
    ASSERT_TRUE(net.InjectData(b, "xy", 2));
    ASSERT_TRUE(net.InjectClose(a));
    EXPECT_FALSE(net.InjectData(a, "late", 4)) << "nothing after the peer's close";
    ASSERT_TRUE(net.WaitIdle(5000));
    EXPECT_EQ(0u, net.OutstandingEvents());
    seen = consumer.seen;
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(NET_EVENT_DATA, seen[0].kind);
    EXPECT_EQ("abc", seen[0].bytes);
    EXPECT_EQ(a, seen[0].socket);
    EXPECT_EQ(NET_EVENT_DATA, seen[1].kind);
    EXPECT_EQ(b, seen[1].socket);
    EXPECT_EQ("xy", seen[1].bytes);
    EXPECT_EQ(NET_EVENT_CLOSED, seen[2].kind);
    EXPECT_EQ(a, seen[2].socket);
    for (const auto& s : seen) EXPECT_EQ(static_cast<LPARAM>(cookie), s.cookie);
  }
}

TEST(FakeNetwork, CloseDropsQueuedEventsAndRefusesFurtherTraffic) {
  testhost::FakeNetwork net;
  // No consumer thread: the events stay queued until the socket is closed.
  NetNotifyTarget target{NET_NOTIFY_THREAD_MESSAGE, GetCurrentThreadId(), kNotifyMessage};
  uint32_t listener = net.Listen(0, 5000, &target);
  uint32_t a = net.Connect(listener), b = net.Connect(listener);
  net.InjectData(a, "1", 1);
  net.InjectData(b, "2", 1);
  net.InjectData(a, "3", 1);
  EXPECT_EQ(3u, net.QueuedEvents());
  net.Close(a);
  EXPECT_TRUE(net.IsClosed(a));
  EXPECT_EQ(1u, net.QueuedEvents());
  EXPECT_FALSE(net.InjectData(a, "4", 1));
  EXPECT_EQ(-1, net.Send(a, "x", 1));
  uint32_t cookie = net.CookieOf(listener);
  NetEvent* e = net.GetEvent(cookie, 0);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(b, e->socket);
  net.FreeEvent(cookie, e);
  EXPECT_EQ(nullptr, net.GetEvent(cookie, 0));
  MSG msg;
  while (PeekMessageW(&msg, nullptr, kNotifyMessage, kNotifyMessage, PM_REMOVE)) {
  }
}

TEST(FakeNetwork, RecordsListensSendsOptionsAndCloses) {
  testhost::FakeNetwork net;
  NetNotifyTarget target{NET_NOTIFY_THREAD_MESSAGE, GetCurrentThreadId(), kNotifyMessage};
  net.FailListenOn(1088);
  EXPECT_EQ(0u, net.Listen(0, 1088, &target));
  uint32_t h = net.Listen(0, 21088, &target);
  ASSERT_NE(0u, h);
  EXPECT_EQ(0u, net.Listen(0, 3000, nullptr));
  auto listens = net.Listens();
  ASSERT_EQ(3u, listens.size());
  EXPECT_EQ(1088u, listens[0].port);
  EXPECT_EQ(0u, listens[0].handle);
  EXPECT_EQ(21088u, listens[1].port);
  EXPECT_EQ(kNotifyMessage, listens[1].target.message);

  uint32_t s = net.Connect(h);
  uint32_t value = 15000, length = 4;
  net.SetOption(s, NET_OPTION_2002, &value, &length);
  auto options = net.Options(s);
  ASSERT_EQ(1u, options.size());
  EXPECT_EQ(NET_OPTION_2002, options[0].option);
  EXPECT_EQ(15000u, options[0].value);
  EXPECT_EQ(4u, options[0].length);

  EXPECT_EQ(4, net.Send(s, "\x04\x00\x0A\x00", 4));
  EXPECT_EQ(2, net.Send(s, "ab", 2));
  net.SetSendResult(-7);
  EXPECT_EQ(-7, net.Send(s, "c", 1));
  EXPECT_EQ(3u, net.Sends(s).size());
  EXPECT_EQ(std::vector<uint8_t>({4, 0, 10, 0, 'a', 'b', 'c'}), net.SentBytes(s));

  net.StopListen(h);
  EXPECT_FALSE(net.IsListening(h));
  EXPECT_EQ(0u, net.Connect(h)) << "no connections on a stopped listener";
  net.Close(s);
  net.Close(s);
  EXPECT_EQ(std::vector<uint32_t>({s, s}), net.Closes()) << "repeated closes stay visible";
  EXPECT_EQ(std::vector<uint32_t>({h}), net.StopListens());
}

TEST(FakeNetwork, IdsAreNonzeroAndNeverReused) {
  testhost::FakeNetwork net;
  NetNotifyTarget target{NET_NOTIFY_THREAD_MESSAGE, GetCurrentThreadId(), kNotifyMessage};
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    uint32_t h = net.Listen(0, 7000, &target);
    ids.push_back(h);
    for (int j = 0; j < 3; ++j) {
      uint32_t s = net.Connect(h);
      ids.push_back(s);
      net.Close(s);
    }
    net.StopListen(h);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids.end(), std::adjacent_find(ids.begin(), ids.end()));
  EXPECT_NE(0u, ids.front());
}

TEST(FakeNetwork, CountsReferencesWithoutDeletingItself) {
  testhost::FakeNetwork net;
  INetwork* p = nullptr;
  ASSERT_EQ(S_OK, net.QueryInterface(IID_INetwork, reinterpret_cast<void**>(&p)));
  EXPECT_EQ(2u, net.RefCount());
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, net.QueryInterface(IID_IMemoryAllocator, &other));
  EXPECT_EQ(nullptr, other);
  p->Release();
  EXPECT_EQ(1u, net.RefCount());
}

}  // namespace
