// The renderer window base under allocation failure: preparing the window runs in a filter's
// constructor, reached through COM creation, so a failure comes back as a result.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "WVideo/dshowbase/BaseControlWindow.h"

namespace {
// The thread whose every operator new fails while set; 0: none.
std::atomic<DWORD> g_failNewOn{0};
}  // namespace

// This program's operator new: the usual one unless a test makes its own thread's fail.
void* operator new(std::size_t size) {
  if (g_failNewOn.load(std::memory_order_relaxed) == GetCurrentThreadId()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }  // the sized one comes here too

namespace {

class TestWindow : public dshowbase::CBaseWindow {
 public:
  ~TestWindow() override { DoneWithWindow(); }
  const wchar_t* GetClassWindowStyles(DWORD* classStyles, DWORD* windowStyles,
                                      DWORD* extendedStyles) override {
    *classStyles = 0;
    *windowStyles = WS_OVERLAPPEDWINDOW;
    *extendedStyles = 0;
    return L"BaseWindowTestClass";
  }
};

TEST(BaseWindow, AllocationFailureWhileRegisteringIsAResult) {
  TestWindow window;
  HRESULT hr = S_OK;
  bool thrown = false;
  g_failNewOn = GetCurrentThreadId();
  try {
    hr = window.PrepareWindow();
  } catch (...) {
    thrown = true;
  }
  g_failNewOn = 0;  // before anything of the test's own allocates
  EXPECT_FALSE(thrown) << "an exception left PrepareWindow";
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_EQ(nullptr, window.GetWindowHWND());
  // Nothing was registered half-way: with memory back the class and the window are made.
  WNDCLASSW wc;
  EXPECT_FALSE(GetClassInfoW(dshowbase::CBaseWindow::ModuleInstance(), L"BaseWindowTestClass", &wc));
  EXPECT_EQ(S_OK, window.PrepareWindow());
  EXPECT_NE(nullptr, window.GetWindowHWND());
}

}  // namespace
