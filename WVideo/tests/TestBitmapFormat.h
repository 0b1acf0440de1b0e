// The frame format header the video tests hand around.
#pragma once

#include <windows.h>

#include <stdlib.h>

namespace videotest {

// An uncompressed or FOURCC frame of w x h at `bits` per pixel; the image size ignores the
// sign of the height (bottom-up or top-down).
inline BITMAPINFOHEADER Format(DWORD fourcc, int w, int h, WORD bits) {
  BITMAPINFOHEADER f{};
  f.biSize = sizeof f;
  f.biWidth = w;
  f.biHeight = h;
  f.biPlanes = 1;
  f.biBitCount = bits;
  f.biCompression = fourcc;
  f.biSizeImage = static_cast<DWORD>(abs(w) * abs(h) * bits / 8);
  return f;
}

}  // namespace videotest
