// A camera for tests: a live push source filter with one capture output pin, registered
// in-process as a video input device. Its capabilities, controls and optional analogue input
// are configured per device; the filter records what the driver did to it.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakecap {

struct Capability {
  LONG width;
  LONG height;
  DWORD compression;  // FOURCC, or 0 for plain RGB
  WORD bitCount;
  GUID subtype;       // GUID_NULL: derived from compression and bit count
  REFERENCE_TIME interval = 333333;
};

struct ProcAmpRange {
  long property;
  long min, max, step, def;
  long current;
};

// What a device is and what the tests read back from it. Shared by the factory and every
// filter the factory makes; guarded by lock where the streaming thread touches it.
struct DeviceConfig {
  std::wstring friendlyName;
  std::wstring devicePath;  // empty: no DevicePath property
  std::vector<Capability> caps;
  int currentCap = 0;
  bool streamConfig = true;  // IAMStreamConfig on the capture pin
  int capsRecordSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  DWORD reportedSizeImage = (DWORD)-1;  // -1: the true size; else the header says this
  bool exposeProcAmp = false;
  std::vector<ProcAmpRange> procAmp;
  std::vector<std::pair<long, long>> procAmpSets;  // (property, value) in call order
  std::vector<long> procAmpSetFlags;
  bool exposeDecoder = false;
  long acceptedTvFormats = 0;  // bit mask put_TVFormat accepts with S_OK
  long currentTvFormat = 0;
  std::vector<long> tvFormatsTried;
  IPin* analogUpstream = nullptr;  // when set: an analogue video input pin connected to it
  std::vector<int> setFormatCalls;  // capability index of each accepted SetFormat
  int frameIntervalMs = 10;
  bool refuseConnection = false;  // the capture pin's Connect fails
  bool videoInfo2 = false;        // the capture pin connects with a VIDEOINFOHEADER2 block
  bool previewPin = false;        // a second output pin, of the preview category, never connected
  bool throwInSetFormat = false;  // IAMStreamConfig::SetFormat throws a C++ exception
  bool throwInTvFormat = false;   // IAMAnalogVideoDecoder::put_TVFormat throws one
  int pinEnumOutOfSync = 0;       // this many pin-enumerator Next calls answer VFW_E_ENUM_OUT_OF_SYNC

  std::mutex lock;
  int filtersAlive = 0;
  int framesPushed = 0;
  int runs = 0;
};

// Builds the media type of a capability (caller frees with FreeFakeType).
AM_MEDIA_TYPE* NewFakeType(const Capability& cap, DWORD sizeImageOverride);
void FreeFakeType(AM_MEDIA_TYPE* mt);

// Registers devices into the video input category and their class objects in this apartment;
// everything is unregistered by Clear or the destructor. One registry at a time across
// processes (a named mutex), since the category is shared by every process of the prefix.
class DeviceRegistry {
 public:
  DeviceRegistry();
  ~DeviceRegistry();
  bool Lock();
  std::shared_ptr<DeviceConfig> Add(const std::wstring& friendlyName, const std::wstring& devicePath,
                                    std::vector<Capability> caps);
  void Clear();

 private:
  void RemoveStale();
  struct Entry;
  std::vector<std::unique_ptr<Entry>> m_entries;
  HANDLE m_mutex = nullptr;
  bool m_locked = false;
};

// A filter made directly, not through the device category (for graph-utility tests).
IBaseFilter* CreateFakeCaptureFilter(std::shared_ptr<DeviceConfig> config);

}  // namespace fakecap
