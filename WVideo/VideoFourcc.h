// The FOURCC codes the library compares and writes, as little-endian DWORDs.
#pragma once

#include <windows.h>

namespace WVideo {

constexpr DWORD MakeFourcc(char a, char b, char c, char d) {
  return (DWORD)(unsigned char)a | ((DWORD)(unsigned char)b << 8) | ((DWORD)(unsigned char)c << 16) |
         ((DWORD)(unsigned char)d << 24);
}

constexpr DWORD kFourccMjpg = MakeFourcc('M', 'J', 'P', 'G');
constexpr DWORD kFourccYv12 = MakeFourcc('Y', 'V', '1', '2');
constexpr DWORD kFourccI420 = MakeFourcc('I', '4', '2', '0');
constexpr DWORD kFourccIyuv = MakeFourcc('I', 'Y', 'U', 'V');
constexpr DWORD kFourccYuy2 = MakeFourcc('Y', 'U', 'Y', '2');
constexpr DWORD kFourccYuyv = MakeFourcc('Y', 'U', 'Y', 'V');
constexpr DWORD kFourccUyvy = MakeFourcc('U', 'Y', 'V', 'Y');
constexpr DWORD kFourccNv12 = MakeFourcc('N', 'V', '1', '2');
constexpr DWORD kFourccNv21 = MakeFourcc('N', 'V', '2', '1');
// 5-5-5 RGB, told apart from 5-6-5 for the image library.
constexpr DWORD kFourccRgb5 = MakeFourcc('R', 'G', 'B', '5');

static_assert(kFourccMjpg == 0x47504A4D, "FOURCC byte order");
static_assert(kFourccRgb5 == 0x35424752, "FOURCC byte order");
static_assert(kFourccNv12 == 0x3231564E, "FOURCC byte order");

}  // namespace WVideo
