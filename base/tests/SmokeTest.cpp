#include <gtest/gtest.h>
#include <windows.h>

TEST(Harness, RunsUnderWindows) {
  OSVERSIONINFOW v = {sizeof(v)};
  EXPECT_TRUE(GetVersionExW(&v));
  EXPECT_GE(v.dwMajorVersion, 6u);
}
