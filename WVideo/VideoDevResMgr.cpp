/*
 * Keeps capture devices in numbered records of one shared table. A record goes from free to in
 * use, and to released when its device leaves; a released record keeps its texts, so
 * UpdateDevicesInfo can recognise a returning device by its path and give it the same number.
 * Additions use up free records before released ones, which preserves those old numbers as long as
 * possible. Searches cover only the first m_count records, and records are changed under m_lock.
 */
#include "WVideo/VideoDevResMgr.h"

#include <new>
#include <string.h>
#include <wchar.h>

#include "WVideo/VideoLog.h"

#define DEVMGR_SOURCE WVIDEO_SOURCE_DIR "VideoDevResMgr"

namespace {

CVideoDevMgr* g_table = nullptr;

// Records cross from callers whose strings may lack a terminator inside 256 units: copy at
// most 255 and always terminate, so the table never holds an unterminated text.
void CopyDeviceText(wchar_t (&to)[256], const wchar_t (&from)[256]) {
  size_t n = 0;
  while (n < 255 && from[n] != 0) {
    to[n] = from[n];
    ++n;
  }
  // At least one unit is cleared, since n stops at 255. Filling the whole rest also removes the
  // tail of a longer text when a record is reused.
  memset(to + n, 0, (256 - n) * sizeof(wchar_t));
}

// The bound of 256 keeps the comparison inside both arrays even if a caller's text has no
// terminator.
bool SameText(const wchar_t (&a)[256], const wchar_t (&b)[256]) {
  return wcsncmp(a, b, 256) == 0;
}

}  // namespace

// A failed allocation leaves g_table null, so the next call tries again.
CVideoDevMgr* CVideoDevMgr::GetInstance() {
  if (g_table) return g_table;
  CVideoDevMgr* table = new (std::nothrow) CVideoDevMgr();
  if (!table) {
    WVIDEO_LOG(DEVMGR_SOURCE, "ERR:CVideoDevMgr::GetInstance new CVideoDevMgr Fail!\n");
    return nullptr;
  }
  g_table = table;
  table->Init();
  return table;
}

// Zeroing makes each record free, because kSlotFree is 0, but wipes its number as well, hence the
// loop. Covers all 64 records whatever m_count is; callers hold m_lock.
void CVideoDevMgr::ResetSlots() {
  memset(m_slots, 0, sizeof(m_slots));
  for (uint32_t i = 0; i < kMaxSlots; ++i) m_slots[i].number = i;
}

int CVideoDevMgr::Init() {
  WBASELIB::WAutoLock hold(&m_lock);
  ResetSlots();
  m_count = kDefaultCount;
  return 0;
}

int CVideoDevMgr::ClearDevicesInfo() {
  WBASELIB::WAutoLock hold(&m_lock);
  ResetSlots();
  return 0;
}

// Records past a lowered count are hidden, not cleared: raising the count again brings them back
// with their state and texts. With n = 0 each later addition fails for lack of space.
int CVideoDevMgr::SetMaxNumVideoCapDevices(uint32_t n) {
  if (n > kMaxSlots) return 0;
  m_count = n;
  return 1;
}

// Does not look for an existing record with the same path; UpdateDevicesInfo does that search
// before it calls here.
int CVideoDevMgr::AddDevicesInfo(VideoDeviceInfo* info) {
  if (!info) {
    WVIDEO_LOG(DEVMGR_SOURCE, "ERR:CVideoDevMgr::AddDevicesInfo args err!\n");
    return -1;
  }
  WBASELIB::WAutoLock hold(&m_lock);
  VideoDeviceSlot* chosen = nullptr;
  VideoDeviceSlot* released = nullptr;
  // The first free record ends the search, while the first released one is only remembered. With
  // record 0 in use, 1 released and 2 free, the new device gets 2 and record 1 can still go back
  // to its former device.
  for (uint32_t i = 0; i < m_count; ++i) {
    if (m_slots[i].state == kSlotFree) {
      chosen = &m_slots[i];
      break;
    }
    if (m_slots[i].state == kSlotReleased && !released) released = &m_slots[i];
  }
  if (!chosen) chosen = released;
  if (!chosen) {
    WVIDEO_LOG(DEVMGR_SOURCE, "ERR:CVideoDevMgr::AddDevicesInfo no more space!\n");
    return -1;
  }
  chosen->state = kSlotInUse;
  CopyDeviceText(chosen->devicePath, info->devicePath);
  CopyDeviceText(chosen->description, info->description);
  CopyDeviceText(chosen->friendlyName, info->friendlyName);
  chosen->userValue2 = info->userValue2;
  chosen->userValue3 = info->userValue3;
  chosen->userValue1 = info->userValue1;
  // Tells the caller the number under which the device can later be deleted, named or matched.
  info->deviceIndex = chosen->number;
  return 0;
}

int CVideoDevMgr::DelDevicesInfo(VideoDeviceInfo* info) {
  if (!info) {
    WVIDEO_LOG(DEVMGR_SOURCE, "ERR:CVideoDevMgr::DelDevicesInfo args err!\n");
    return -1;
  }
  WBASELIB::WAutoLock hold(&m_lock);
  for (uint32_t i = 0; i < m_count; ++i) {
    VideoDeviceSlot& slot = m_slots[i];
    if (slot.state == kSlotInUse && slot.number == info->deviceIndex) {
      // The texts and userValue1 stay for a possible return. With userValue2 at 0, a record
      // revived by an enumeration is from then on treated as an enumerated one.
      slot.userValue2 = 0;
      slot.userValue3 = 0;
      slot.state = kSlotReleased;
      break;
    }
  }
  return 0;
}

int CVideoDevMgr::GetDevicesCount() {
  WBASELIB::WAutoLock hold(&m_lock);
  int n = 0;
  for (uint32_t i = 0; i < m_count; ++i)
    if (m_slots[i].state == kSlotInUse) ++n;
  return n;
}

// Packs the records in use at the front of the array, so an array position is not a device number;
// deviceIndex carries that. When capacity is smaller than the number in use, the result is the
// number copied, not the total.
int CVideoDevMgr::GetDevicesInfo(VideoDeviceInfo* array, uint32_t capacity) {
  if (!array || capacity == 0) {
    WVIDEO_LOG(DEVMGR_SOURCE, "ERR:CVideoDevMgr::GetDevicesInfo Args[%p,%d] Error!\n", array,
               (int)capacity);
    return -1;
  }
  WBASELIB::WAutoLock hold(&m_lock);
  uint32_t n = 0;
  for (uint32_t i = 0; i < m_count && n < capacity; ++i) {
    const VideoDeviceSlot& slot = m_slots[i];
    if (slot.state != kSlotInUse) continue;
    VideoDeviceInfo& out = array[n++];
    out.deviceIndex = slot.number;
    out.userValue1 = slot.userValue1;
    out.userValue2 = slot.userValue2;
    out.userValue3 = slot.userValue3;
    CopyDeviceText(out.devicePath, slot.devicePath);
    CopyDeviceText(out.friendlyName, slot.friendlyName);
    CopyDeviceText(out.description, slot.description);
  }
  return (int)n;
}

int CVideoDevMgr::GetDevicesName(int number, wchar_t* buffer, uint32_t size) {
  if (!buffer || size == 0) {
    WVIDEO_LOG(DEVMGR_SOURCE, "ERR:CVideoDevMgr::GetDevicesName Args[%d,%p,%d] Error!\n", number,
               buffer, (int)size);
    return -1;
  }
  WBASELIB::WAutoLock hold(&m_lock);
  for (uint32_t i = 0; i < m_count; ++i) {
    const VideoDeviceSlot& slot = m_slots[i];
    // State is not tested, so a released device can still be named, and a free record after a
    // reset gives an empty name with result 0.
    if ((int)slot.number != number) continue;
    // Zero-padded, and always terminated: a name as long as the buffer is cut by one unit.
    wcsncpy(buffer, slot.friendlyName, size);
    buffer[size - 1] = 0;
    return 0;
  }
  WVIDEO_LOG(DEVMGR_SOURCE, "ERR:CVideoDevMgr::GetDevicesName The Device[%d] Is Not Exist!\n",
             number);
  return -1;
}

int CVideoDevMgr::MatchDevicesInfo(uint32_t number, const wchar_t* text, uint32_t size) {
  if (number >= m_count || !text || size == 0) {
    WVIDEO_LOG(DEVMGR_SOURCE,
               "ERR:CVideoDevMgr::MatchDevicesInfo unID[%d] or wszName[%p] or unSize[%d] err.\n",
               (int)number, text, (int)size);
    return -1;
  }
  WBASELIB::WAutoLock hold(&m_lock);
  const VideoDeviceSlot& slot = m_slots[number];
  // A released record still holds its path but must not match, as its device is gone.
  if (slot.state != kSlotInUse) return -1;
  // The stored path ends within 256 units, so the comparison never reads past it.
  return wcsncmp(slot.devicePath, text, 256) == 0 ? 0 : -1;
}

// Works in two passes: first releases enumerated devices missing from the list, then revives,
// refreshes or adds each listed one. If devices A and B hold 0 and 1, a list of A alone releases
// 1; a later list of A and B finds B's path there and returns index 1. A null or empty list runs
// only the first pass.
int CVideoDevMgr::UpdateDevicesInfo(VideoDeviceInfo* list, uint32_t count) {
  if (!list || count == 0) {
    WVIDEO_LOG(DEVMGR_SOURCE, "INF:CVideoDevMgr::UpdateDevicesInfo Clear Local Devices.\n");
    list = nullptr;
    count = 0;
  }
  {
    WBASELIB::WAutoLock hold(&m_lock);
    for (uint32_t i = 0; i < m_count; ++i) {
      VideoDeviceSlot& slot = m_slots[i];
      // Records with a nonzero userValue2 were added by a caller and may be absent from an
      // enumeration, so they are not released here.
      if (slot.state != kSlotInUse || slot.userValue2 != 0) continue;
      bool present = false;
      for (uint32_t k = 0; k < count && !present; ++k)
        present = SameText(slot.devicePath, list[k].devicePath);
      if (!present) slot.state = kSlotReleased;
    }
  }
  for (uint32_t k = 0; k < count; ++k) {
    VideoDeviceInfo& element = list[k];
    bool found = false;
    {
      // Held for one element's search only, because AddDevicesInfo below takes the same lock
      // itself.
      WBASELIB::WAutoLock hold(&m_lock);
      for (uint32_t i = 0; i < m_count; ++i) {
        VideoDeviceSlot& slot = m_slots[i];
        // Compares paths without regard to state, which is how a released record is found again.
        // The user values of a matched record are left as they are.
        if (!SameText(slot.devicePath, element.devicePath)) continue;
        CopyDeviceText(slot.description, element.description);
        CopyDeviceText(slot.friendlyName, element.friendlyName);
        slot.state = kSlotInUse;
        element.deviceIndex = slot.number;
        found = true;
        break;
      }
    }
    if (!found) AddDevicesInfo(&element);
  }
  return 0;
}
