// The capture-device table: numbering, release and reuse, enumeration updates, bounds.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "WVideo/VideoDevResMgr.h"
#include "WVideo/tests/CaptureTestLog.h"

using capturetest::LogLines;

namespace {

// Builds a record for the tests. The memset matters twice: wcsncpy with 255 leaves the last
// element of each 256-character field zero, so the texts stay terminated, and unset fields compare
// predictably. deviceIndex starts at 0xEEEE, a number the table never hands out here, so a test
// can tell whether a call wrote it.
VideoDeviceInfo Device(const wchar_t* path, const wchar_t* name = L"Cam", uint32_t value2 = 0) {
  VideoDeviceInfo d;
  memset(&d, 0, sizeof(d));
  wcsncpy(d.devicePath, path, 255);
  wcsncpy(d.friendlyName, name, 255);
  wcsncpy(d.description, L"desc", 255);
  d.userValue1 = 7;
  d.userValue2 = value2;
  d.userValue3 = 9;
  d.deviceIndex = 0xEEEE;
  return d;
}

// Each test gets its own table instead of the shared one from GetInstance, so numbering starts at
// 0 and no record leaks from one test into the next.
class DevTable : public ::testing::Test {
 protected:
  void SetUp() override {
    LogLines::Install();
    table.reset(new CVideoDevMgr());
    table->Init();
  }
  // Looks a path up among the records the table reports as in use and gives its number, or -1. The
  // buffer holds 64 entries, the largest count SetMaxNumVideoCapDevices accepts, so no record is
  // cut off. A failed call returns -1, which skips the loop and also ends in -1.
  int NumberOf(const wchar_t* path) {
    VideoDeviceInfo all[64];
    int n = table->GetDevicesInfo(all, 64);
    for (int i = 0; i < n; ++i)
      if (wcscmp(all[i].devicePath, path) == 0) return (int)all[i].deviceIndex;
    return -1;
  }
  std::unique_ptr<CVideoDevMgr> table;
};

TEST_F(DevTable, SixRecordsByDefaultAndTheSeventhIsRefused) {
  for (int i = 0; i < 7; ++i) {
    // The temporary wstring lives until the end of this statement, and Device copies the text, so
    // no pointer to it is kept.
    VideoDeviceInfo d = Device((L"path" + std::to_wstring(i)).c_str());
    int r = table->AddDevicesInfo(&d);
    if (i < 6) {
      EXPECT_EQ(0, r);
      EXPECT_EQ((uint32_t)i, d.deviceIndex);
    } else {
      EXPECT_EQ(-1, r);
      // A refused add leaves the caller's record untouched.
      EXPECT_EQ(0xEEEEu, d.deviceIndex);
    }
  }
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoDevMgr::AddDevicesInfo no more space!\n"));
  EXPECT_EQ(std::vector<std::string>({"..\\..\\..\\..\\Orlund\\WVideo\\VideoDevResMgr"}), LogLines::Get().sources);
  EXPECT_EQ(6, table->GetDevicesCount());
}

TEST_F(DevTable, RecordsCopyAllFieldsBothWays) {
  VideoDeviceInfo d = Device(L"\\\\?\\usb#cam", L"Front", 5);
  ASSERT_EQ(0, table->AddDevicesInfo(&d));
  VideoDeviceInfo out[2];
  // Filled with a non-zero pattern so that zeros and terminators found below must have been
  // written by the table.
  memset(out, 0xCC, sizeof(out));
  ASSERT_EQ(1, table->GetDevicesInfo(out, 2));
  EXPECT_EQ(0u, out[0].deviceIndex);
  EXPECT_STREQ(L"\\\\?\\usb#cam", out[0].devicePath);
  EXPECT_STREQ(L"Front", out[0].friendlyName);
  EXPECT_STREQ(L"desc", out[0].description);
  EXPECT_EQ(7u, out[0].userValue1);
  EXPECT_EQ(5u, out[0].userValue2);
  EXPECT_EQ(9u, out[0].userValue3);
  EXPECT_EQ(-1, table->GetDevicesInfo(nullptr, 2));
  EXPECT_EQ(-1, table->GetDevicesInfo(out, 0));
}

TEST_F(DevTable, UnpluggedCameraKeepsItsNumberAndNewCameraTakesAFreeRecord) {
  VideoDeviceInfo first[2] = {Device(L"A"), Device(L"B")};
  table->UpdateDevicesInfo(first, 2);
  EXPECT_EQ(0, NumberOf(L"A"));
  EXPECT_EQ(1, NumberOf(L"B"));
  // A is unplugged, C plugged in: C must not take A's released record.
  VideoDeviceInfo second[2] = {Device(L"B"), Device(L"C")};
  // A held 0 and B holds 1. Record 2 has never been used, so C gets 2 while record 0 still
  // remembers A's path.
  table->UpdateDevicesInfo(second, 2);
  EXPECT_EQ(-1, NumberOf(L"A"));
  EXPECT_EQ(2, NumberOf(L"C"));
  // The update also writes the number into the caller's array, at the position the device had
  // there.
  EXPECT_EQ(2u, second[1].deviceIndex);
  // A comes back: its old number.
  VideoDeviceInfo third[3] = {Device(L"C"), Device(L"A"), Device(L"B")};
  // A is listed second but is matched by path, not by position, and so returns to record 0. B and
  // C keep 1 and 2.
  table->UpdateDevicesInfo(third, 3);
  EXPECT_EQ(0, NumberOf(L"A"));
  EXPECT_EQ(0u, third[1].deviceIndex);
  EXPECT_EQ(3, table->GetDevicesCount());
}

TEST_F(DevTable, ReleasedRecordIsReusedOnlyWhenNoFreeRecordIsLeft) {
  ASSERT_EQ(1, table->SetMaxNumVideoCapDevices(2));
  VideoDeviceInfo a = Device(L"A"), b = Device(L"B"), c = Device(L"C");
  ASSERT_EQ(0, table->AddDevicesInfo(&a));
  ASSERT_EQ(0, table->AddDevicesInfo(&b));
  ASSERT_EQ(0, table->DelDevicesInfo(&a));
  ASSERT_EQ(0, table->AddDevicesInfo(&c));
  // With two records, B in use and A released, nothing unused remains, so C takes over A's number
  // 0.
  EXPECT_EQ(0u, c.deviceIndex);
}

TEST_F(DevTable, EmptyEnumerationReleasesLocalDevicesAndKeepsCallerAdded) {
  VideoDeviceInfo local[1] = {Device(L"L")};
  table->UpdateDevicesInfo(local, 1);
  VideoDeviceInfo added = Device(L"N", L"Net", 3);
  ASSERT_EQ(0, table->AddDevicesInfo(&added));
  EXPECT_EQ(0, table->UpdateDevicesInfo(nullptr, 0));
  EXPECT_EQ(1, LogLines::Count("INF:CVideoDevMgr::UpdateDevicesInfo Clear Local Devices.\n"));
  EXPECT_EQ(-1, NumberOf(L"L"));
  // Releasing L at 0 does not renumber the others: N stays at 1.
  EXPECT_EQ(1, NumberOf(L"N"));
}

TEST_F(DevTable, CountLimits) {
  EXPECT_EQ(0, table->SetMaxNumVideoCapDevices(65));
  EXPECT_EQ(1, table->SetMaxNumVideoCapDevices(64));
  // Zero is a valid count; the table then has no room, and the next add fails.
  EXPECT_EQ(1, table->SetMaxNumVideoCapDevices(0));
  VideoDeviceInfo d = Device(L"A");
  EXPECT_EQ(-1, table->AddDevicesInfo(&d));
  EXPECT_EQ(-1, table->AddDevicesInfo(nullptr));
  // Only the null argument logs this line; the add to the zero-sized table fails for lack of
  // space.
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoDevMgr::AddDevicesInfo args err!\n"));
}

TEST_F(DevTable, DeleteOfAnIndexNotInUseChangesNothing) {
  VideoDeviceInfo a = Device(L"A");
  ASSERT_EQ(0, table->AddDevicesInfo(&a));
  VideoDeviceInfo other = Device(L"X");
  // Index 4 lies within the default six records but was never handed out. The delete reports
  // success and A stays.
  other.deviceIndex = 4;
  EXPECT_EQ(0, table->DelDevicesInfo(&other));
  EXPECT_EQ(1, table->GetDevicesCount());
  EXPECT_EQ(-1, table->DelDevicesInfo(nullptr));
  // Release clears the second and third values and keeps the strings.
  ASSERT_EQ(0, table->DelDevicesInfo(&a));
  EXPECT_EQ(0, table->GetDevicesCount());
  wchar_t name[8];
  // The name can still be read from a released record, whereas MatchDevicesInfo refuses one.
  EXPECT_EQ(0, table->GetDevicesName(0, name, 8));
  EXPECT_STREQ(L"Cam", name);
}

TEST_F(DevTable, GetDevicesNamePadsAndAlwaysTerminates) {
  VideoDeviceInfo a = Device(L"A", L"Camera");
  ASSERT_EQ(0, table->AddDevicesInfo(&a));
  wchar_t name[10];
  wmemset(name, L'#', 10);
  ASSERT_EQ(0, table->GetDevicesName(0, name, 10));
  EXPECT_STREQ(L"Camera", name);
  // "Camera" fills 0 to 5; the rest of the buffer must be zeroed, not left as '#'.
  for (int i = 6; i < 10; ++i) EXPECT_EQ(0, name[i]);
  // A name as long as the buffer, or longer, is cut so that the terminator fits.
  struct Case {
    uint32_t size;
    const wchar_t* expected;
  } cases[] = {{1, L""}, {3, L"Ca"}, {6, L"Camer"}, {7, L"Camera"}};
  for (const Case& c : cases) {
    wmemset(name, L'#', 10);
    ASSERT_EQ(0, table->GetDevicesName(0, name, c.size)) << c.size;
    EXPECT_STREQ(c.expected, name) << c.size;
    // For size 3 the call writes 'C', 'a' and the terminator, so name[3] must still be '#'. The
    // largest size, 7, keeps this index inside the ten-element buffer.
    EXPECT_EQ(L'#', name[c.size]) << c.size;  // nothing written past the buffer
  }
  EXPECT_EQ(-1, table->GetDevicesName(0, nullptr, 3));
  EXPECT_EQ(-1, table->GetDevicesName(0, name, 0));
  EXPECT_EQ(-1, table->GetDevicesName(99, name, 10));
  EXPECT_EQ(1, LogLines::Count("ERR:CVideoDevMgr::GetDevicesName The Device[99] Is Not Exist!\n"));
}

TEST_F(DevTable, MatchNeedsARecordInUseAndTheExactPath) {
  VideoDeviceInfo a = Device(L"usb#1");
  ASSERT_EQ(0, table->AddDevicesInfo(&a));
  struct Case {
    uint32_t number;
    const wchar_t* text;
    uint32_t size;
    int expected;
  } cases[] = {
      {0, L"usb#1", 5, 0},  {0, L"usb#1", 1, 0},  // the size only matters when 0
      {0, L"usb#", 4, -1},  {0, L"usb#12", 6, -1}, {0, L"usb#1", 0, -1},
      {0, nullptr, 5, -1},  {1, L"", 1, -1},       {6, L"usb#1", 5, -1},
  };
  // The paths one character shorter and longer than the stored one rule out prefix matching.
  // Record 1 is unused, and 6 is just past the default six.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, table->MatchDevicesInfo(c.number, c.text, c.size)) << c.number;
  table->DelDevicesInfo(&a);
  EXPECT_EQ(-1, table->MatchDevicesInfo(0, L"usb#1", 5));
}

TEST_F(DevTable, ClearKeepsTheCountAndFreesEveryRecord) {
  ASSERT_EQ(1, table->SetMaxNumVideoCapDevices(3));
  VideoDeviceInfo a = Device(L"A"), b = Device(L"B");
  table->AddDevicesInfo(&a);
  table->AddDevicesInfo(&b);
  // Leaves one record released, one in use and one never used, so the clear is tried on all three
  // states.
  table->DelDevicesInfo(&a);
  EXPECT_EQ(0, table->ClearDevicesInfo());
  EXPECT_EQ(0, table->GetDevicesCount());
  for (int i = 0; i < 4; ++i) {
    VideoDeviceInfo d = Device((L"N" + std::to_wstring(i)).c_str());
    // The fourth add fails because the limit of 3 survives the clear; a return to the default six
    // would accept it.
    EXPECT_EQ(i < 3 ? 0 : -1, table->AddDevicesInfo(&d));
    if (i < 3) {
      EXPECT_EQ((uint32_t)i, d.deviceIndex);
    }
  }
}

TEST_F(DevTable, UnterminatedCallerTextsAreCutToTheField) {
  VideoDeviceInfo d = Device(L"A");
  // Overwrites all 256 elements, the terminator included. The table must therefore stop at 255
  // characters and add its own terminator, or wcslen below would run past the field.
  wmemset(d.devicePath, L'p', 256);
  wmemset(d.friendlyName, L'f', 256);
  ASSERT_EQ(0, table->AddDevicesInfo(&d));
  VideoDeviceInfo out;
  ASSERT_EQ(1, table->GetDevicesInfo(&out, 1));
  EXPECT_EQ(255u, wcslen(out.devicePath));
  EXPECT_EQ(255u, wcslen(out.friendlyName));
}

TEST(DevTableInstance, GetInstanceMakesOneTable) {
  CVideoDevMgr* a = CVideoDevMgr::GetInstance();
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, CVideoDevMgr::GetInstance());
}

}  // namespace
