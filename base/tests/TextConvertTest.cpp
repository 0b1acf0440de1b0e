#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

#include "base/TextConvert.h"

using namespace WBASELIB;

namespace {

// Every conversion follows one buffer rule: n units with the terminator need n + 1 units of
// buffer, and the spare one gets a second zero.
struct NarrowToWideCase {
  const char* name;
  int (*convert)(const char*, wchar_t*, int);
  const char* source;
  const wchar_t* expected;
};

TEST(TextConvert, NarrowToWideNeedsOneSpareUnit) {
  const NarrowToWideCase cases[] = {
      {"AnsiToUnicode", &AnsiToUnicode, "abc", L"abc"},
      {"AnsiToWide", &AnsiToWide, "abc", L"abc"},
      {"Utf8ToUnicode", &Utf8ToUnicode, "\xC3\xA9t\xC3\xA9", L"\u00e9t\u00e9"},
      {"Utf8ToWide", &Utf8ToWide, "\xE4\xB8\xAD", L"\u4e2d"},
      {"Utf8ToUnicode empty", &Utf8ToUnicode, "", L""},
  };
  for (const NarrowToWideCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(wcslen(c.expected)) + 1;
    wchar_t buffer[16];
    wmemset(buffer, L'#', 16);
    EXPECT_EQ(c.convert(c.source, buffer, n), 0);
    EXPECT_EQ(buffer[0], 0) << "a refused buffer holds an empty text";
    wmemset(buffer, L'#', 16);
    ASSERT_EQ(c.convert(c.source, buffer, n + 1), n);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[n], 0);
    EXPECT_EQ(buffer[n + 1], L'#') << "nothing written past the buffer";
  }
}

struct ToNarrowCase {
  const char* name;
  int (*wide)(const wchar_t*, char*, int);
  int (*narrow)(const char*, char*, int);
  const wchar_t* wideSource;
  const char* narrowSource;
  const char* expected;
};

TEST(TextConvert, ToNarrowNeedsOneSpareByte) {
  const bool latin1 = GetACP() == 1252;
  const ToNarrowCase cases[] = {
      {"UnicodeToAnsi", &UnicodeToAnsi, nullptr, L"abc", nullptr, "abc"},
      {"WideToAnsi", &WideToAnsi, nullptr, L"xy", nullptr, "xy"},
      {"UnicodeToUtf8", &UnicodeToUtf8, nullptr, L"a\u00e9\u4e2d", nullptr,
       "a\xC3\xA9\xE4\xB8\xAD"},
      {"AnsiToUtf8", nullptr, &AnsiToUtf8, nullptr, latin1 ? "caf\xE9" : "cafe",
       latin1 ? "caf\xC3\xA9" : "cafe"},
      {"Utf8ToAnsi", nullptr, &Utf8ToAnsi, nullptr, latin1 ? "caf\xC3\xA9" : "cafe",
       latin1 ? "caf\xE9" : "cafe"},
  };
  for (const ToNarrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto convert = [&](char* buffer, int size) {
      return c.wide ? c.wide(c.wideSource, buffer, size) : c.narrow(c.narrowSource, buffer, size);
    };
    const int n = static_cast<int>(strlen(c.expected)) + 1;
    char buffer[32];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(convert(buffer, n), 0);
    EXPECT_EQ(buffer[0], 0);
    memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(convert(buffer, n + 1), n);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[n], 0);
    EXPECT_EQ(buffer[n + 1], '#');
  }
}

TEST(TextConvert, NullArgumentsGiveZero) {
  wchar_t wide[8];
  char narrow[8];
  EXPECT_EQ(AnsiToUnicode(nullptr, wide, 8), 0);
  EXPECT_EQ(Utf8ToUnicode("abc", nullptr, 8), 0);
  EXPECT_EQ(UnicodeToUtf8(L"abc", narrow, 0), 0);
  EXPECT_EQ(AnsiToUtf8(nullptr, narrow, 8), 0);
  EXPECT_EQ(Utf8ToAnsi("abc", nullptr, 8), 0);
}

// {6B29FC40-CA47-1067-B31D-00DD010662DA}
const GUID kGuid = {0x6b29fc40, 0xca47, 0x1067, {0xb3, 0x1d, 0x00, 0xdd, 0x01, 0x06, 0x62, 0xda}};

TEST(TextConvert, GuidTextIsLowerCaseAndNeeds39Bytes) {
  char text[64];
  memset(text, '#', sizeof text);
  EXPECT_EQ(GUIDToString(&kGuid, text, 38), 0);
  EXPECT_EQ(text[0], '#');
  EXPECT_EQ(GUIDToString(&kGuid, nullptr, 64), 0);
  ASSERT_EQ(GUIDToString(&kGuid, text, 39), 38);
  EXPECT_STREQ(text, "{6b29fc40-ca47-1067-b31d-00dd010662da}");
}

TEST(TextConvert, StringToGuidParsesBracedTextAndPassesPlatformErrors) {
  GUID parsed = {};
  EXPECT_EQ(StringToGUID("{6B29FC40-CA47-1067-B31D-00DD010662DA}", &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, kGuid));
  char text[40];
  GUIDToString(&kGuid, text, sizeof text);
  parsed = GUID{};
  EXPECT_EQ(StringToGUID(text, &parsed), S_OK) << "our own text reads back";
  EXPECT_TRUE(IsEqualGUID(parsed, kGuid));

  EXPECT_EQ(StringToGUID("6B29FC40-CA47-1067-B31D-00DD010662DA", &parsed), CO_E_CLASSSTRING);
  EXPECT_EQ(StringToGUID(nullptr, &parsed), E_INVALIDARG);
  EXPECT_EQ(StringToGUID(text, nullptr), E_INVALIDARG);
  EXPECT_EQ(StringToGUID(std::string(80, 'a').c_str(), &parsed), E_OUTOFMEMORY);
}

TEST(TextConvert, IntegerTexts) {
  struct Case {
    int value, radix;
    const wchar_t* expected;
  } cases[] = {
      {0, 10, L"0"},          {-42, 10, L"-42"}, {INT_MIN, 10, L"-2147483648"},
      {255, 16, L"ff"},       {-1, 16, L"ffffffff"}, {INT_MIN, 16, L"80000000"},
      {5, 2, L""},  // would not fit the 12-unit output
  };
  for (const Case& c : cases) {
    wchar_t out[12];
    wmemset(out, L'#', 12);
    EXPECT_EQ(IntToStringW(out, c.value, c.radix), static_cast<int>(wcslen(c.expected)));
    EXPECT_STREQ(out, c.expected) << c.value << " radix " << c.radix;
  }
  wchar_t out[12];
  EXPECT_EQ(IntToHexStringW(out, 0xABC), 3);
  EXPECT_STREQ(out, L"abc");
  EXPECT_EQ(IntToDecStringW(out, 2026), 4);
  EXPECT_STREQ(out, L"2026");
}

TEST(TextConvert, SmallTextTools) {
  const char* text = "a/b/c";
  EXPECT_EQ(FindChar(text, '/'), text + 1);
  EXPECT_EQ(FindChar(text, 'x'), nullptr);
  EXPECT_EQ(FindChar(nullptr, 'a'), nullptr);
  const wchar_t* wide = L"x\\y";
  EXPECT_EQ(FindCharW(wide, L'\\'), wide + 1);
  EXPECT_EQ(FindCharW(wide, L'z'), nullptr);

  char path[] = "a/b/c";
  EXPECT_EQ(ReplaceChar(path, '/', '\\'), path);
  EXPECT_STREQ(path, "a\\b\\c");
  wchar_t widePath[] = L"a/b";
  EXPECT_EQ(ReplaceCharW(widePath, L'/', L'_'), widePath);
  EXPECT_STREQ(widePath, L"a_b");
  EXPECT_EQ(ReplaceChar(nullptr, 'a', 'b'), nullptr);
  EXPECT_EQ(ReplaceCharW(nullptr, L'a', L'b'), nullptr);

  EXPECT_EQ(WStringLength(L"four"), 4);
  EXPECT_EQ(WStringLength(L""), 0);
  EXPECT_EQ(WStringLength(nullptr), 0);
}

TEST(TextConvert, Utf8CharCountFollowsLeadBytesAndStopsAtTheTerminator) {
  struct Case {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9" "a", 2},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", 2},
      {"\xFE\xFF", 2},             // lengths of one
      {"a\xE4\xB8", 2},            // sequence cut by the terminator
      {"\xFC\x80", 1},             // six-byte lead with one byte left
      {"\x80\x80", 2},             // continuation bytes count alone
  };
  for (const Case& c : cases) {
    // Copy into a buffer whose bytes after the terminator would count if read.
    char buffer[16];
    memset(buffer, 'z', sizeof buffer);
    memcpy(buffer, c.text, strlen(c.text) + 1);
    EXPECT_EQ(Utf8CharCount(buffer), c.expected) << "case \"" << c.text << "\"";
  }
  EXPECT_EQ(Utf8CharCount(nullptr), 0u);
}

}  // namespace
