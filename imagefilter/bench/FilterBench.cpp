// Per-frame cost of the picture filters and the caption blend, each run with the MMX row
// kernels and with the portable ones on the same frames. Prints medians in milliseconds and
// exits 1 when the two kernel sets give different frames.
//
//   filter_bench [--brief]     --brief: one size, few runs (for CI)
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "imagefilter/ImgCpu.h"
#include "testsupport/BenchClock.h"
#include "imagefilter/TImageFilters.h"

namespace {

// Describes an I420 frame with rows of exactly w bytes; 640x480 gives a biSizeImage of 460800.
BITMAPINFOHEADER Header(int w, int h) {
  BITMAPINFOHEADER b;
  memset(&b, 0, sizeof(b));
  b.biSize = sizeof(b);
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 3;
  b.biBitCount = 12;
  b.biCompression = MAKEFOURCC('I', '4', '2', '0');
  b.biSizeImage = DWORD(w * h * 3 / 2);
  return b;
}

// Fills luma and chroma alike with a repeating slope plus noise. The top four bits of the seed add
// 0 to 15, so values run from 40 to at most 40 + 159 + 15 = 214 and never wrap. The same seed
// gives the same picture.
void Picture(std::vector<uint8_t>& f, int w, int h, uint32_t seed) {
  for (size_t i = 0; i < f.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const size_t x = i % size_t(w), y = (i / size_t(w)) % size_t(h);
    f[i] = uint8_t(40 + (x * 3 + y * 2) % 160 + (seed >> 28));
  }
}

// A timed filter: reset has to run before step, because step uses the object that reset creates.
struct Job {
  const char* name;
  // Prepares a fresh filter object and returns the per-frame step; cleanup runs afterwards.
  std::function<void(uint8_t* frame)> step;
  // Destroys the object of the previous variant and makes a new one, so no state carries over from
  // one kernel set to the other.
  std::function<void()> reset;
};

}  // namespace

int main(int argc, char** argv) {
  const bool brief = argc > 1 && strcmp(argv[1], "--brief") == 0;
  // Kept so that the full flag set can be put back after each job has run with reduced flags.
  const uint32_t detected = ImgCpuFlags;
  const int runs = brief ? 3 : 31;
  struct Size {
    int w, h;
  };
  std::vector<Size> sizes = {{640, 480}};
  if (!brief) sizes.push_back({1280, 720});
  int mismatches = 0;
  printf("%-22s %10s %12s %12s %8s\n", "filter", "size", "mmx ms", "portable ms", "same");
  for (const Size& s : sizes) {
    const int w = s.w, h = s.h;
    const BITMAPINFOHEADER fmt = Header(w, h);
    const int size = int(fmt.biSizeImage);
    // The jobs capture these handles by reference, since reset replaces the object and step must
    // see the new one. They therefore have to outlive the jobs list.
    void* denoise = nullptr;
    void* sharpen = nullptr;
    void* enhance = nullptr;
    void* writer = nullptr;
    std::vector<Job> jobs = {
        {"denoise (level 30)",
         [&](uint8_t* f) { TImage_Denoise_Process(denoise, f, size, w); },
         [&] {
           TImage_Denoise_Destroy(denoise);
           denoise = TImage_Denoise_Create();
           TImage_Denoise_SetFormat(denoise, &fmt);
           TImage_Denoise_SetLevel(denoise, 30);
         }},
        {"sharpen", [&](uint8_t* f) { TImage_Sharpen_Process(sharpen, f, size, w); },
         [&] {
           TImage_Sharpen_Destroy(sharpen);
           sharpen = TImage_Sharpen_Create();
           TImage_Sharpen_SetFormat(sharpen, &fmt);
         }},
        {"line filter", [&](uint8_t* f) { TImage_LineFilter_ProcessYUV420(f, w, h); }, [] {}},
        {"colour enhancement",
         [&](uint8_t* f) { TImage_ColorEnhance_Process(enhance, f, size, w); },
         [&] {
           TImage_ColorEnhance_Destroy(enhance);
           enhance = TImage_ColorEnhance_Create();
           TImage_ColorEnhance_SetFormat(enhance, &fmt);
         }},
        {"caption blend", [&](uint8_t* f) { TImage_TextWriter_DrawDefault(writer, f, w); },
         [&] {
           TImage_TextWriter_Destroy(&writer);
           writer = TImage_TextWriter_Create();
           TImage_TextWriter_SetFormat(writer, &fmt);
           TImage_TextWriter_SetText(writer, L"Caption benchmark 0123456789\nsecond line",
                                     0xFFFFFF, 16, -16);
         }},
    };
    std::vector<uint8_t> src(size_t(size) + 0), frame(src.size());
    Picture(src, w, h, 5);
    for (Job& job : jobs) {
      double ms[2];
      std::vector<uint8_t> result[2];
      // Variant 0 uses the detected flags, variant 1 the same flags without the two MMX bits. On a
      // processor that reports neither bit both variants run with equal flags.
      for (int variant = 0; variant < 2; ++variant) {
        // The sharpen engine runs only with MMX, so its portable column measures nothing.
        ImgApplyCpuFlags(variant == 0 ? detected : detected & ~uint32_t(IMG_CPU_MMX | IMG_CPU_MMXEXT));
        // Comes after the flag change, so the object is created and run under the same kernel set.
        job.reset();
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
          // The filters work in place, so each run needs the unfiltered frame again. The copy
          // stays outside the timed part.
          memcpy(frame.data(), src.data(), src.size());
          const double t0 = NowMs();
          job.step(frame.data());
          times.push_back(NowMs() - t0);
          if (r == 0) result[variant] = frame;  // first frame: the same history for both sets
        }
        ms[variant] = Median(times);
      }
      // Restored before the next job and before the final destroy calls.
      ImgApplyCpuFlags(detected);
      const bool sharpenWithoutMmx = strcmp(job.name, "sharpen") == 0;
      // Sharpen is exempt from the comparison: it prints n/a and cannot add to the mismatches.
      const bool same = sharpenWithoutMmx || result[0] == result[1];
      if (!same) ++mismatches;
      printf("%-22s %4dx%-5d %12.3f %12.3f %8s\n", job.name, w, h, ms[0], ms[1],
             sharpenWithoutMmx ? "n/a" : same ? "yes" : "NO");
    }
    // The handles still hold the objects of the last variant. They are declared anew for each
    // size, so skipping this would leak one set per size.
    TImage_Denoise_Destroy(denoise);
    TImage_Sharpen_Destroy(sharpen);
    TImage_ColorEnhance_Destroy(enhance);
    TImage_TextWriter_Destroy(&writer);
  }
  return mismatches ? 1 : 0;
}
