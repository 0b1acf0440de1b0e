// The frame format header and the parameter records the video tests hand around.
#pragma once

#include <windows.h>

#include <stdlib.h>

#include "WVideo/VideoRecords.h"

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

// Encoding with codec 3 (H.264) at fps frames a second.
inline VideoEncParam EncParam(int fps, int bitrate, int keyInterval) {
  VideoEncParam e{};
  e.codecId = 3;
  e.frameRate = fps;
  e.bitrate = bitrate;
  e.keyInterval = keyInterval;
  return e;
}

// A stream of profile 1 that captures w x h from the device and encodes, both at fps.
inline VideoCapEncParam CapEncParam(int device, int w, int h, int fps, int bitrate, int keyInterval) {
  VideoCapEncParam p{};
  p.profile = 1;
  p.cap.deviceIndex = device;
  p.cap.width = w;
  p.cap.height = h;
  p.cap.frameRate = fps;
  p.enc = EncParam(fps, bitrate, keyInterval);
  return p;
}

}  // namespace videotest
