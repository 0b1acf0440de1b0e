// Crashes on purpose (a write to address 0x10): the suite runs it to prove that a program that
// crashes under the test prefix ends at once with its backtrace.
#include <cstdio>

int main() {
  std::puts("crash-probe: writing to address 0x10");
  std::fflush(stdout);
  *reinterpret_cast<volatile int*>(0x10) = 1;
  return 0;
}
