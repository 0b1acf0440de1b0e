// The benchmarks' one clock: milliseconds from the performance counter, and the mean or the
// median of repeated runs after one warming run.
#pragma once

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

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

// The median resists the odd run slowed by another process on a shared machine; 0 for none.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

template <class Fn>
double MedianMs(int repeats, Fn fn) {
  fn();  // warm
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const double start = NowMs();
    fn();
    times.push_back(NowMs() - start);
  }
  return Median(std::move(times));
}
