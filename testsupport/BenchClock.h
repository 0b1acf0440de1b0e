// The benchmarks' one clock: milliseconds from the performance counter, and the mean of repeated
// runs after one warming run.
#pragma once

#include <windows.h>

inline double NowMs() {
  static const LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(freq.QuadPart);
}

inline double NowSeconds() { return NowMs() / 1000.0; }

template <class Fn>
double MeanMs(int repeats, Fn fn) {
  fn();  // warm
  const double start = NowMs();
  for (int i = 0; i < repeats; ++i) fn();
  return (NowMs() - start) / repeats;
}
