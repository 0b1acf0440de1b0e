// The plug-in ABI as the host engine sees it: the module's two exports, the 204-byte info
// record with its operation table, and the records that carry video across the boundary.
// Shared by the plug-in module and our own host program. Every function is stdcall.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <cstddef>
#include <cstdint>

enum : uint32_t {
  TESSARYN_STREAM_VIDEO = 2,           // the only stream type the plug-in serves
  TESSARYN_INFO_SIZE = 204,
  TESSARYN_VIDEO_FORMAT_SIZE = 28,
  TESSARYN_FRAME_SIZE = 32,
  TESSARYN_OPERATION_COUNT = 11,
  TESSARYN_NAME_UNITS = 64,
};

#pragma pack(push, 4)

struct TessarynVideoFormat {
  uint32_t dwSize;       // 28
  uint32_t dwFourCC;     // 0 for uncompressed RGB
  uint32_t dwFrameRate;  // frames per second
  uint32_t dwWidth;
  uint32_t dwHeight;
  uint32_t dwBitCount;
  uint32_t dwImageSize;  // bytes of one frame
};

struct TessarynFrame {
  uint32_t dwSize;        // 32
  uint32_t dwStreamType;  // 2
  const TessarynVideoFormat* pFormat;
  uint32_t dwFormatSize;  // 28
  uint32_t dwTimeStamp;   // timeGetTime at delivery, ms
  uint16_t wReserved;
  uint16_t padding;
  const uint8_t* pData;
  uint32_t dwDataSize;    // equals pFormat->dwImageSize
};

// The host's frame sink. The record and the bytes are valid only during the call.
typedef void(__stdcall* TessarynFrameCallback)(const TessarynFrame* frame, void* context);

typedef void* TessarynInstance;

// The operation table, in slot order.
typedef TessarynInstance(__stdcall* TessarynCreateFn)(IUnknown* host, const wchar_t* configPath);
typedef void(__stdcall* TessarynSetParamFn)(TessarynInstance instance, uint32_t value);
typedef void(__stdcall* TessarynConfigureFn)(TessarynInstance instance, HWND parent);
typedef void(__stdcall* TessarynEnableFn)(TessarynInstance instance, uint32_t streamType,
                                          uint32_t enable);
typedef void(__stdcall* TessarynSetCallbackFn)(TessarynInstance instance, uint32_t streamType,
                                               TessarynFrameCallback callback, void* context);
typedef void(__stdcall* TessarynReserved6Fn)(uint32_t a, uint32_t b);
typedef int(__stdcall* TessarynReserved7Fn)(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                            uint32_t e);
typedef int(__stdcall* TessarynSetFormatFn)(TessarynInstance instance, uint32_t streamType,
                                            const TessarynVideoFormat* format, uint32_t size);
typedef int(__stdcall* TessarynGetFormatFn)(TessarynInstance instance, uint32_t streamType,
                                            TessarynVideoFormat* out, uint32_t size);
typedef int(__stdcall* TessarynDestroyFn)(TessarynInstance instance);

struct TessarynOperations {
  TessarynCreateFn Create;             // 0
  TessarynSetParamFn SetParam;         // 1
  TessarynConfigureFn Configure;       // 2
  TessarynEnableFn Enable;             // 3
  TessarynSetCallbackFn SetCallback;   // 4
  TessarynEnableFn Enable2;            // 5
  TessarynReserved6Fn Reserved6;       // 6
  TessarynReserved7Fn Reserved7;       // 7
  TessarynSetFormatFn SetFormat;       // 8
  TessarynGetFormatFn GetFormat;       // 9
  TessarynDestroyFn Destroy;           // 10
};

struct TessarynInfo {
  uint32_t dwOperationsOffset;  // 160: where the operation table starts in this record
  GUID clsid;
  uint32_t dwFixed1;            // 0x01000000
  uint32_t dwFixed2;            // 0x00000201
  uint32_t dwFixed3;            // 0x00000012
  wchar_t szName[TESSARYN_NAME_UNITS];
  TessarynOperations operations;
};

#pragma pack(pop)

static_assert(sizeof(TessarynVideoFormat) == 28, "TessarynVideoFormat is 28 bytes");
static_assert(offsetof(TessarynVideoFormat, dwFourCC) == 4 &&
                  offsetof(TessarynVideoFormat, dwFrameRate) == 8 &&
                  offsetof(TessarynVideoFormat, dwWidth) == 12 &&
                  offsetof(TessarynVideoFormat, dwHeight) == 16 &&
                  offsetof(TessarynVideoFormat, dwBitCount) == 20 &&
                  offsetof(TessarynVideoFormat, dwImageSize) == 24,
              "TessarynVideoFormat layout");

static_assert(sizeof(void*) == 4, "the host ABI is 32-bit");
static_assert(sizeof(TessarynFrame) == 32, "TessarynFrame is 32 bytes");
static_assert(offsetof(TessarynFrame, dwStreamType) == 4 &&
                  offsetof(TessarynFrame, pFormat) == 8 &&
                  offsetof(TessarynFrame, dwFormatSize) == 12 &&
                  offsetof(TessarynFrame, dwTimeStamp) == 16 &&
                  offsetof(TessarynFrame, wReserved) == 20 &&
                  offsetof(TessarynFrame, pData) == 24 &&
                  offsetof(TessarynFrame, dwDataSize) == 28,
              "TessarynFrame layout");

static_assert(sizeof(TessarynOperations) == 44, "eleven operation pointers");
static_assert(sizeof(TessarynInfo) == TESSARYN_INFO_SIZE, "TessarynInfo is 204 bytes");
static_assert(offsetof(TessarynInfo, clsid) == 4 && offsetof(TessarynInfo, dwFixed1) == 20 &&
                  offsetof(TessarynInfo, dwFixed2) == 24 &&
                  offsetof(TessarynInfo, dwFixed3) == 28 &&
                  offsetof(TessarynInfo, szName) == 32 &&
                  offsetof(TessarynInfo, operations) == 160,
              "TessarynInfo layout");
static_assert(offsetof(TessarynOperations, Destroy) == 40, "Destroy is slot 10");

// The module's exports, looked up by these undecorated names.
#define TESSARYN_GET_COUNT_NAME "ZTTessarynGetCount"
#define TESSARYN_GET_INFO_NAME "ZTTessarynGetInfo"
typedef HRESULT(__stdcall* TessarynGetCountFn)(uint32_t* count);
typedef HRESULT(__stdcall* TessarynGetInfoFn)(uint32_t index, TessarynInfo* out);

// FOURCC from four characters, little-endian ("I420" is 0x30323449).
constexpr uint32_t TessarynFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}
static_assert(TessarynFourCC('I', '4', '2', '0') == 0x30323449, "FOURCC byte order");
