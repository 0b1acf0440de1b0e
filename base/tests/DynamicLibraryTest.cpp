#include <gtest/gtest.h>
#include <windows.h>

#include "base/WDynamicLibrary.h"

using WBASELIB::WDynamicLibrary;

namespace {

TEST(WDynamicLibrary, LoadsLooksUpAndFrees) {
  WDynamicLibrary library;
  EXPECT_EQ(library.GetProcAddress("GetTickCount"), nullptr) << "nothing loaded yet";
  ASSERT_TRUE(library.LoadLibrary(L"kernel32.dll"));
  EXPECT_EQ(library.GetProcAddress("GetTickCount"),
            ::GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"));
  EXPECT_EQ(library.GetProcAddress("NoSuchExportAnywhere"), nullptr);
  EXPECT_EQ(library.GetProcAddress(nullptr), nullptr);

  const HMODULE held = library.GetHandle();
  EXPECT_FALSE(library.LoadLibrary(nullptr));
  EXPECT_EQ(library.GetHandle(), held) << "a null path keeps the module";

  library.FreeLibrary();
  EXPECT_EQ(library.GetHandle(), nullptr);
  EXPECT_EQ(library.GetProcAddress("GetTickCount"), nullptr);
  library.FreeLibrary();  // twice is harmless
}

TEST(WDynamicLibrary, MissingModuleFails) {
  WDynamicLibrary library;
  EXPECT_FALSE(library.LoadLibrary(L"no-such-module-here.dll"));
  EXPECT_EQ(library.GetHandle(), nullptr);
}

TEST(WDynamicLibrary, DestructorUnloads) {
  const wchar_t* name = L"msimg32.dll";
  if (GetModuleHandleW(name)) GTEST_SKIP() << "already loaded by the process";
  {
    WDynamicLibrary library;
    ASSERT_TRUE(library.LoadLibrary(name));
    EXPECT_NE(GetModuleHandleW(name), nullptr);
  }
  EXPECT_EQ(GetModuleHandleW(name), nullptr);
}

}  // namespace
