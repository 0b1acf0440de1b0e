// Calls the host interfaces through raw slot numbers, the way a host built by another
// compiler lays them out: COM interfaces stdcall with the object first, the log manager and
// log record thiscall with the object in ECX.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdarg>

#include "testhost/HostObject.h"
#include "testhost/LogCentre.h"
#include "testhost/MemoryAllocator.h"

namespace {

void* Slot(void* object, int index) { return (*static_cast<void***>(object))[index]; }

template <typename Fn>
Fn SlotAs(void* object, int index) {
  return reinterpret_cast<Fn>(Slot(object, index));
}

typedef ULONG(__stdcall* ReleaseFn)(void*);
typedef ILogManager*(__stdcall* GetLogManagerFn)(void*);
typedef int(__stdcall* RegisterModuleFn)(void*, const char*, int, int, int);
typedef void(__stdcall* UnregisterModuleFn)(void*, int);
typedef int(__attribute__((thiscall)) * GetLevelFn)(void*, int);
typedef void*(__attribute__((thiscall)) * BeginRecordFn)(void*, int, int, const char*, int);
typedef void(__attribute__((thiscall)) * FormatFn)(void*, const wchar_t*, va_list);
typedef void(__attribute__((thiscall)) * DeletingDtorFn)(void*, unsigned);
typedef HRESULT(__stdcall* AllocFn)(void*, uint32_t, void**);
typedef HRESULT(__stdcall* GetLengthFn)(void*, uint32_t*);
typedef HRESULT(__stdcall* SetLengthFn)(void*, uint32_t);
typedef HRESULT(__stdcall* GetPointerFn)(void*, uint8_t**);
typedef HRESULT(__stdcall* AppendFn)(void*, const void*, uint32_t);

void FormatRaw(void* record, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  SlotAs<FormatFn>(record, 2)(record, format, args);
  va_end(args);
}

}  // namespace

TEST(HostLayout, LogInterfacesSitInTheirSlots) {
  testhost::LogCentre centre;
  centre.SetLevel(1);
  void* c = static_cast<ILogCentre*>(&centre);
  void* manager = SlotAs<GetLogManagerFn>(c, 3)(c);
  ASSERT_EQ(manager, static_cast<ILogManager*>(&centre));
  int module = SlotAs<RegisterModuleFn>(c, 4)(c, "Tessaryn_Screen", 1, 2, 0);
  ASSERT_NE(module, 0);
  EXPECT_EQ(SlotAs<GetLevelFn>(manager, 8)(manager, module), 1);

  void* record = SlotAs<BeginRecordFn>(manager, 10)(manager, module, 2, "src", 77);
  ASSERT_NE(record, nullptr);
  FormatRaw(record, L"n=%d s=%ls", 5, L"wide");
  EXPECT_TRUE(centre.Records().empty());  // emitted only by the deleting destructor
  SlotAs<DeletingDtorFn>(record, 0)(record, 1);
  auto records = centre.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].module, module);
  EXPECT_EQ(records[0].level, 2);
  EXPECT_EQ(records[0].source, "src");
  EXPECT_EQ(records[0].line, 77);
  EXPECT_EQ(records[0].text, L"n=5 s=wide");

  SlotAs<UnregisterModuleFn>(c, 5)(c, module);
  EXPECT_TRUE(centre.RegisteredModules().empty());
}

TEST(HostLayout, MemoryInterfacesSitInTheirSlots) {
  testhost::MemoryAllocator allocator;
  void* a = static_cast<IMemoryAllocator*>(&allocator);
  void* block = nullptr;
  ASSERT_EQ(SlotAs<AllocFn>(a, 3)(a, 8, &block), S_OK);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(SlotAs<AppendFn>(block, 10)(block, "abcd", 4), S_OK);
  uint32_t length = 0;
  EXPECT_EQ(SlotAs<GetLengthFn>(block, 5)(block, &length), S_OK);
  EXPECT_EQ(length, 4u);
  uint8_t* p = nullptr;
  EXPECT_EQ(SlotAs<GetPointerFn>(block, 8)(block, &p), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 4), "abcd");
  EXPECT_EQ(SlotAs<SetLengthFn>(block, 6)(block, 2), S_OK);
  EXPECT_EQ(SlotAs<AppendFn>(block, 10)(block, "xy", 2), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 4), "abxy");
  EXPECT_EQ(allocator.LiveBlocks(), 1);
  SlotAs<ReleaseFn>(block, 2)(block);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}
