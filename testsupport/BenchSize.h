// The frame sizes the benchmarks take by name: 720p, 1080p, 2160p.
#pragma once

#include <cstring>

struct BenchSize {
  int width = 0, height = 0;
  const char* name = "";
};

// False for a name that is not one of the three.
inline bool ParseBenchSize(const char* text, BenchSize* out) {
  static const BenchSize kSizes[] = {{1280, 720, "720p"}, {1920, 1080, "1080p"},
                                     {3840, 2160, "2160p"}};
  for (const BenchSize& s : kSizes)
    if (std::strcmp(text, s.name) == 0) {
      *out = s;
      return true;
    }
  return false;
}
