// The packed layouts the planar input and output kernels are tested over, and one row of a
// kernel table: its name, the kernel, the layout it reads or writes and whether it works in
// interlaced passes.
#pragma once

#include "imagefilter/convert/CspKernelTypes.h"

namespace imgtest {
namespace packed {

enum Layout { kRgb24, kRgb32, kAbgr, kRgba, kArgb, kRgb15, kRgb16, kYuy2, kUyvy };

inline int BytesPerPixel(Layout l) {
  switch (l) {
    case kRgb24: return 3;
    case kRgb32: case kAbgr: case kRgba: case kArgb: return 4;
    default: return 2;
  }
}

struct KernelCase {
  const char* name;
  CspPackedKernel fn;
  Layout layout;
  bool interlaced;
};

}  // namespace packed
}  // namespace imgtest
