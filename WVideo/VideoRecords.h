// Plain records that cross the video library's flat interface and pass between its objects.
// Exact little-endian layouts of signed 32-bit words: callers outside the module fill them.
#pragma once

#include <cstddef>
#include <cstdint>

// What a stream captures.
struct VideoCapParam {
  int32_t deviceIndex;    // record of the capture-device table
  int32_t width;          // requested picture size in pixels
  int32_t height;
  int32_t frameRate;      // requested frames per second
  int32_t inputIndex;     // crossbar input to select
  int32_t videoStandard;  // analogue video standard
  int32_t denoise;        // nonzero: denoise the frames
  int32_t verticalFlip;   // nonzero: flip the frames upside down
};

// How a stream encodes; handed to the codec as a whole.
struct VideoEncParam {
  int32_t codecId;      // an id of the codec name list
  int32_t mode;         // encoding mode; a bitrate adjustment sets it to 1
  int32_t frameRate;    // encoded frames per second
  int32_t quality1;     // handed to the codec unchanged
  int32_t quality2;
  int32_t bitrate;      // bits per second
  int32_t keyInterval;  // key-frame interval
  int32_t reserved1;    // not read by the library
  int32_t reserved2;
};

// The parameter record of a capture-and-encode stream.
struct VideoCapEncParam {
  int32_t profile;  // encoding profile, 0 to 3
  VideoCapParam cap;
  VideoEncParam enc;
};

// The caller's capture-device record.
struct VideoDeviceInfo {
  uint32_t deviceIndex;      // the device table's record number
  wchar_t devicePath[256];   // the friendly name when the device has no path
  wchar_t friendlyName[256];
  wchar_t description[256];
  uint32_t userValue1;       // kept for the caller; 0 for enumerated devices
  uint32_t userValue2;
  uint32_t userValue3;
};

static_assert(sizeof(wchar_t) == 2, "device texts are UTF-16");
static_assert(sizeof(VideoCapParam) == 32, "VideoCapParam layout");
static_assert(offsetof(VideoCapParam, inputIndex) == 16, "VideoCapParam layout");
static_assert(offsetof(VideoCapParam, verticalFlip) == 28, "VideoCapParam layout");
static_assert(sizeof(VideoEncParam) == 36, "VideoEncParam layout");
static_assert(offsetof(VideoEncParam, frameRate) == 8, "VideoEncParam layout");
static_assert(offsetof(VideoEncParam, bitrate) == 20, "VideoEncParam layout");
static_assert(offsetof(VideoEncParam, keyInterval) == 24, "VideoEncParam layout");
static_assert(offsetof(VideoEncParam, reserved2) == 32, "VideoEncParam layout");
static_assert(sizeof(VideoCapEncParam) == 72, "VideoCapEncParam layout");
static_assert(offsetof(VideoCapEncParam, cap) == 4, "VideoCapEncParam layout");
static_assert(offsetof(VideoCapEncParam, enc) == 36, "VideoCapEncParam layout");
static_assert(sizeof(VideoDeviceInfo) == 1552, "VideoDeviceInfo layout");
static_assert(offsetof(VideoDeviceInfo, devicePath) == 4, "VideoDeviceInfo layout");
static_assert(offsetof(VideoDeviceInfo, friendlyName) == 516, "VideoDeviceInfo layout");
static_assert(offsetof(VideoDeviceInfo, description) == 1028, "VideoDeviceInfo layout");
static_assert(offsetof(VideoDeviceInfo, userValue1) == 1540, "VideoDeviceInfo layout");
static_assert(offsetof(VideoDeviceInfo, userValue3) == 1548, "VideoDeviceInfo layout");
