// The codec layer's flat functions: open, drive and close one encoder or decoder taken from
// the codec loader's table, deciding between hardware and software within the hardware
// limits; and the list of codec names the library reports.
#pragma once

#include <windows.h>

#include <cstdint>

#include "WVideo/VideoCode/VideoCodecModule.h"
#include "WVideo/VideoRecords.h"

// An open codec: its entry points and the module's instance. Valid when both are set. The
// hardware claim its start made for a hardware row stays with it (the controller's token, 0
// for none): the stop gives back exactly that, whatever the module's own report says.
struct VideoCodecHandle {
  const VideoCodecFuncTable* table;
  void* instance;
  uint32_t hwClaim;
};
static_assert(sizeof(VideoCodecHandle) == 12, "VideoCodecHandle layout");

extern "C" {

int VIDEO_GetCodecCount();
// Characters copied without the terminator; 0 (nothing written) for an index outside 0 to 6
// or a capacity not larger than the name's length.
int VIDEO_GetCodecInfo(int index, wchar_t* name, uint32_t capacity, uint32_t* codecId);

// Empty on failure; a hardware row's codec holds one claim of the limits until its stop.
VideoCodecHandle VIDEO_Encode_StartCompress(const VideoEncParam* params,
                                            const BITMAPINFOHEADER* format, int softwareOnly);
VideoCodecHandle VIDEO_Encode_StartCompressAuto(const VideoEncParam* params,
                                                const BITMAPINFOHEADER* format);
int VIDEO_Encode_Compress(VideoCodecHandle codec, VideoCodecFrame* frame);
void VIDEO_Encode_StopCompress(VideoCodecHandle* codec);

VideoCodecHandle VIDEO_Decode_StartDecompressEx(int codecId, int hardwareWanted, void* params);
VideoCodecHandle VIDEO_Decode_StartDecompress(int codecId, void* params);
int VIDEO_Decode_DecompressEx(VideoCodecHandle codec, void* frame, int flag);
int VIDEO_Decode_Decompress(VideoCodecHandle codec, void* frame);
void VIDEO_Decode_StopDecompress(VideoCodecHandle* codec);

int VIDEO_Codec_SetOption(VideoCodecHandle codec, int value);
int VIDEO_IsValidCodec(VideoCodecHandle codec);
// Low byte of the codec id the codec reports; 0xFF without a table.
uint8_t VIDEO_GetCodecType(VideoCodecHandle codec);
// The information record's value word; 0xFFFFFFFF without a table.
uint32_t VIDEO_GetCodecInfoValue(VideoCodecHandle codec);
int VIDEO_IsCodecInfoFlagSet(VideoCodecHandle codec);
}
