// The process-wide table of capture devices. Each known device (enumerated or added by the
// caller) holds one numbered record; the number is the device index streams open a device by.
// A device that leaves and comes back regains its number while its record is not retaken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "WVideo/VideoRecords.h"
#include "base/WLock.h"

// One record of the table.
struct VideoDeviceSlot {
  uint32_t state;   // kSlotFree, kSlotReleased or kSlotInUse
  uint32_t number;  // the record's position; fixed once the table is initialised
  uint32_t userValue1;
  uint32_t userValue2;  // 0: found by enumeration; nonzero: the enumeration leaves it alone
  uint32_t userValue3;
  wchar_t devicePath[256];
  wchar_t friendlyName[256];
  wchar_t description[256];
};

static_assert(sizeof(VideoDeviceSlot) == 1556, "VideoDeviceSlot layout");
static_assert(offsetof(VideoDeviceSlot, devicePath) == 20, "VideoDeviceSlot layout");
static_assert(offsetof(VideoDeviceSlot, description) == 1044, "VideoDeviceSlot layout");

class CVideoDevMgr {
 public:
  enum : uint32_t { kSlotFree = 0, kSlotReleased = 1, kSlotInUse = 2 };
  static const uint32_t kMaxSlots = 64;
  static const uint32_t kDefaultCount = 6;

  // The one table, made and initialised on the first call; null when it cannot be made.
  static CVideoDevMgr* GetInstance();

  CVideoDevMgr() = default;
  CVideoDevMgr(const CVideoDevMgr&) = delete;
  CVideoDevMgr& operator=(const CVideoDevMgr&) = delete;

  // Every record zeroed, numbered and free; count := 6.
  int Init();
  // As Init, but the count stays.
  int ClearDevicesInfo();
  // 1 and count := n when n is at most 64; 0 otherwise.
  int SetMaxNumVideoCapDevices(uint32_t n);
  // 0 and info->deviceIndex set; -1 for null or when no record is available.
  int AddDevicesInfo(VideoDeviceInfo* info);
  // Releases the record numbered info->deviceIndex; 0 also when none is in use; -1 for null.
  int DelDevicesInfo(VideoDeviceInfo* info);
  int GetDevicesCount();
  // Copies the records in use; their number, or -1 for a null array or capacity 0.
  int GetDevicesInfo(VideoDeviceInfo* array, uint32_t capacity);
  // 0 and the friendly name copied (zero-padded to size), whatever the record's state.
  int GetDevicesName(int number, wchar_t* buffer, uint32_t size);
  // 0 when record number is in use and its device path equals text exactly.
  int MatchDevicesInfo(uint32_t number, const wchar_t* text, uint32_t size);
  // Brings the table in line with a fresh enumeration of local devices.
  int UpdateDevicesInfo(VideoDeviceInfo* list, uint32_t count);

 private:
  void ResetSlots();

  VideoDeviceSlot m_slots[kMaxSlots] = {};
  WBASELIB::WLock m_lock;
  uint32_t m_count = kDefaultCount;
};
