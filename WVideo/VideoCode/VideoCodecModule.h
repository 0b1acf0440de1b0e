// The interface of the codec modules loaded at run time: two exports, the per-codec record
// with its table of entry points, the information record and the frame record. Fixed
// layouts across the module boundary; every function is WINAPI (the callee pops).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "WVideo/VideoRecords.h"

// Filled by GetInfo; callers give the whole 156 bytes.
struct VideoCodecInfo {
  uint32_t reserved0;
  uint32_t codecId;       // some readers take only its low byte
  uint32_t infoValue;     // the module's; reported by VIDEO_GetCodecInfoValue
  uint32_t isHWAccel;     // nonzero: counted against the hardware limits
  uint32_t infoFlag;      // the module's; tested by VIDEO_IsCodecInfoFlagSet
  uint32_t reserved20;
  uint32_t decoderMark;   // nonzero for a decoder record (read for some modules only)
  uint8_t reserved28[128];
};

// One frame given to Compress.
struct VideoCodecFrame {
  const uint8_t* input;
  uint32_t inputLength;
  uint8_t* output;
  uint32_t outputLength;  // capacity on entry; encoded length on return
  uint8_t keyFrame;       // 0 on entry; nonzero on return for a key frame
};

typedef void(WINAPI* VideoCodecGetInfoFn)(VideoCodecInfo* out);
typedef void*(WINAPI* VideoCodecOpenEncoderFn)(const VideoEncParam* params,
                                               const BITMAPINFOHEADER* format);
typedef int32_t(WINAPI* VideoCodecCompressFn)(void* instance, VideoCodecFrame* frame);
typedef void(WINAPI* VideoCodecCloseFn)(void* instance);
typedef void*(WINAPI* VideoCodecOpenDecoderFn)(int32_t hardware, void* params);
typedef int32_t(WINAPI* VideoCodecDecompressFn)(void* instance, void* frame, int32_t flag);
typedef int32_t(WINAPI* VideoCodecSetOptionFn)(void* instance, int32_t value);
typedef void(WINAPI* VideoCodecUnusedFn)();

struct VideoCodecFuncTable {
  VideoCodecGetInfoFn GetInfo;              // 0
  VideoCodecOpenEncoderFn OpenEncoder;      // 1
  VideoCodecCompressFn Compress;            // 2
  VideoCodecUnusedFn Unused3;               // 3
  VideoCodecCloseFn CloseEncoder;           // 4
  VideoCodecOpenDecoderFn OpenDecoder;      // 5
  VideoCodecDecompressFn Decompress;        // 6
  VideoCodecCloseFn CloseDecoder;           // 7
  VideoCodecUnusedFn Unused8;               // 8
  VideoCodecUnusedFn Unused9;               // 9
  VideoCodecSetOptionFn SetOption;          // 10
  VideoCodecUnusedFn Unused11;              // 11
};

struct VideoCodecModuleInfo {
  VideoCodecFuncTable funcs;
  uint32_t mark;  // nonzero: the record is usable
};

// Exports of a codec module.
typedef int32_t(WINAPI* ZTVCodecGetCountExFn)(int32_t* count);
typedef int32_t(WINAPI* ZTVCodecGetInfoExFn)(int32_t index, VideoCodecModuleInfo* out);

static_assert(sizeof(void*) == 4, "the codec modules are 32-bit");
static_assert(sizeof(VideoCodecInfo) == 156, "VideoCodecInfo layout");
static_assert(offsetof(VideoCodecInfo, codecId) == 4, "VideoCodecInfo layout");
static_assert(offsetof(VideoCodecInfo, infoValue) == 8, "VideoCodecInfo layout");
static_assert(offsetof(VideoCodecInfo, isHWAccel) == 12, "VideoCodecInfo layout");
static_assert(offsetof(VideoCodecInfo, infoFlag) == 16, "VideoCodecInfo layout");
static_assert(offsetof(VideoCodecInfo, decoderMark) == 24, "VideoCodecInfo layout");
static_assert(offsetof(VideoCodecFrame, outputLength) == 12, "VideoCodecFrame layout");
static_assert(offsetof(VideoCodecFrame, keyFrame) == 16, "VideoCodecFrame layout");
static_assert(sizeof(VideoCodecFuncTable) == 48, "VideoCodecFuncTable layout");
static_assert(offsetof(VideoCodecFuncTable, OpenDecoder) == 20, "VideoCodecFuncTable layout");
static_assert(offsetof(VideoCodecFuncTable, SetOption) == 40, "VideoCodecFuncTable layout");
static_assert(sizeof(VideoCodecModuleInfo) == 52, "VideoCodecModuleInfo layout");
static_assert(offsetof(VideoCodecModuleInfo, mark) == 48, "VideoCodecModuleInfo layout");
