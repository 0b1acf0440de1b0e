#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "ScreenPlugin/AccessText.h"
#include "ScreenPlugin/Config.h"
#include "ScreenPlugin/tests/ConfigTestFiles.h"

using ScreenPlugin::CConfig;
using ScreenPlugin::ResolveAccessText;
using namespace configtest;

namespace {

bool IsPrintableAscii7(const char* text) {
  if (strlen(text) != 7) return false;
  for (const char* p = text; *p; ++p)
    if (*p < 0x20 || *p > 0x7E) return false;
  return true;
}

TEST(AccessText, BuildDefaultIsSevenPrintableCharacters) {
  ScopedEnv unset(ScreenPlugin::kAccessTextVariable, nullptr);
  char text[8];
  memset(text, 'x', sizeof text);
  ASSERT_TRUE(ResolveAccessText(text));
  EXPECT_TRUE(IsPrintableAscii7(text));
  EXPECT_EQ(text[7], 0);
}

TEST(AccessText, EnvironmentReplacesTheDefault) {
  ScopedEnv set(ScreenPlugin::kAccessTextVariable, L"Ab 3~!z");
  char text[8];
  ASSERT_TRUE(ResolveAccessText(text));
  EXPECT_STREQ(text, "Ab 3~!z");
  CConfig config;
  EXPECT_TRUE(config.HasAccessText());
  EXPECT_STREQ(config.accessText, "Ab 3~!z");
}

TEST(AccessText, MalformedEnvironmentValueIsRefused) {
  const wchar_t* cases[] = {
      L"",           L"abcdef",        L"abcdefgh",     L"abc\tdef",
      L"abcd\u00e9f", L"abc\u4e2ddef", L"abcdef\x7f",
  };
  for (const wchar_t* value : cases) {
    ScopedEnv set(ScreenPlugin::kAccessTextVariable, value);
    char text[8];
    memset(text, 'x', sizeof text);
    EXPECT_FALSE(ResolveAccessText(text)) << "length " << wcslen(value);
    EXPECT_EQ(std::string(text, 8), std::string(8, '\0')) << "nothing of it is kept";
    CConfig config;
    EXPECT_FALSE(config.HasAccessText());
    EXPECT_STREQ(config.accessText, "");
  }
}

TEST(Config, DefaultsAndAccessTextFromTheResolver) {
  ScopedEnv unset(ScreenPlugin::kAccessTextVariable, nullptr);
  CConfig config;
  EXPECT_EQ(config.ListenPort, 1088);
  EXPECT_EQ(config.ListenPort2, 21088);
  EXPECT_STREQ(config.path, L"");
  char expected[8];
  ASSERT_TRUE(ResolveAccessText(expected));
  EXPECT_TRUE(config.HasAccessText());
  EXPECT_STREQ(config.accessText, expected);
}

struct LoadCase {
  const char* name;
  const char* xml;
  int result;
  int port1;
  int port2;
};

// Each load starts from ports 111 and 222, so "unchanged" is told apart from "default".
TEST(Config, LoadCases) {
  const LoadCase cases[] = {
      {"both", "<config><ListenPort>2000</ListenPort><ListenPort2>3000</ListenPort2></config>",
       1, 2000, 3000},
      {"with declaration",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<config><ListenPort>5</ListenPort>"
       "<ListenPort2>6</ListenPort2></config>",
       1, 5, 6},
      {"no second port", "<config><ListenPort>2000</ListenPort></config>", 1, 2000, 21088},
      {"empty second port", "<config><ListenPort>2000</ListenPort><ListenPort2/></config>", 1,
       2000, 21088},
      {"other root", "<settings><ListenPort>2000</ListenPort></settings>", 0, 111, 222},
      {"empty first port", "<config><ListenPort></ListenPort><ListenPort2>3000</ListenPort2></config>",
       0, 111, 222},
      {"no first port", "<config><ListenPort2>3000</ListenPort2></config>", 0, 111, 222},
      {"letters read as 0, out of range", "<config><ListenPort>abc</ListenPort></config>", 0, 111,
       222},
      {"leading number", "<config><ListenPort> 4000xyz</ListenPort></config>", 1, 4000, 21088},
      {"too large", "<config><ListenPort>70000</ListenPort><ListenPort2>3000</ListenPort2></config>",
       0, 111, 222},
      {"65535", "<config><ListenPort>65535</ListenPort></config>", 0, 111, 222},
      {"negative", "<config><ListenPort>-5</ListenPort></config>", 0, 111, 222},
      {"edges", "<config><ListenPort>65534</ListenPort><ListenPort2>1</ListenPort2></config>", 1,
       65534, 1},
      {"second too large",
       "<config><ListenPort>2000</ListenPort><ListenPort2>70000</ListenPort2></config>", 1, 2000,
       21088},
      {"malformed", "<config><ListenPort>2000</config>", 0, 111, 222},
      {"empty file", "", 0, 111, 222},
  };
  ScratchFolder folder;
  const std::wstring file = folder.File(L"screen.xml");
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(file, c.xml);
    CConfig config;
    config.ListenPort = 111;
    config.ListenPort2 = 222;
    EXPECT_EQ(config.Load(file.c_str()), c.result);
    EXPECT_EQ(config.ListenPort, c.port1);
    EXPECT_EQ(config.ListenPort2, c.port2);
    EXPECT_EQ(file, config.path) << "the path is kept, loaded or not";
  }
}

TEST(Config, MissingFileKeepsDefaults) {
  ScratchFolder folder;
  CConfig config;
  EXPECT_EQ(config.Load(folder.File(L"absent.xml").c_str()), 0);
  EXPECT_EQ(config.ListenPort, 1088);
  EXPECT_EQ(config.ListenPort2, 21088);
}

TEST(Config, NullAndOverlongPathsAreRefusedWithoutTouchingThePathField) {
  CConfig config;
  EXPECT_EQ(config.Load(nullptr), 0);
  EXPECT_STREQ(config.path, L"");

  std::wstring fits = L"C:\\" + std::wstring(CConfig::kPathUnits - 4, L'a');  // 259 units
  EXPECT_EQ(config.Load(fits.c_str()), 0);  // no such file, but kept
  EXPECT_EQ(fits, config.path);

  std::wstring tooLong = L"C:\\" + std::wstring(CConfig::kPathUnits, L'b');
  EXPECT_EQ(config.Load(tooLong.c_str()), 0);
  EXPECT_EQ(fits, config.path) << "an overlong path changes nothing";
  EXPECT_EQ(config.ListenPort, 1088);
}

// 0 when a file of this name can be made (it is removed again), else the system's error.
DWORD MakeAndRemove(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  DeleteFileW(path.c_str());
  return 0;
}

TEST(Config, SaveAndLoadRoundTripThroughAWideNameWithoutTheAccessText) {
  ScopedEnv set(ScreenPlugin::kAccessTextVariable, L"Qz8#Qz8");
  ScratchFolder folder;
  // Characters outside the ANSI code page: the file must be opened by its wide name.
  const std::wstring file = folder.File(L"\u914d\u7f6e-\u0416.xml");
  // Save fails silently; a name the file system cannot take would only show as a failed read.
  ASSERT_EQ(0u, MakeAndRemove(file))
      << "the file system cannot take the wide name; under Wine the Unix locale must be a "
         "UTF-8 one (e.g. LC_ALL=C.UTF-8)";
  CConfig saved;
  saved.ListenPort = 4321;
  saved.ListenPort2 = -17;  // written as it is; the reader judges the range
  saved.Save(file.c_str());

  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, &bytes));
  EXPECT_NE(bytes.find("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<config>"), std::string::npos);
  EXPECT_NE(bytes.find("<ListenPort>4321</ListenPort>"), std::string::npos);
  EXPECT_NE(bytes.find("<ListenPort2>-17</ListenPort2>"), std::string::npos);
  EXPECT_EQ(bytes.find(saved.accessText), std::string::npos) << "the access text is not stored";
  EXPECT_EQ(bytes.find("Qz8"), std::string::npos);

  saved.ListenPort2 = 9000;
  saved.Save(file.c_str());
  CConfig loaded;
  EXPECT_EQ(loaded.Load(file.c_str()), 1);
  EXPECT_EQ(loaded.ListenPort, 4321);
  EXPECT_EQ(loaded.ListenPort2, 9000);
  EXPECT_STREQ(loaded.accessText, "Qz8#Qz8") << "from the deployment, not from the file";
}

TEST(Config, FailingSaveIsSilentAndKeepsTheValues) {
  ScratchFolder folder;
  CConfig config;
  config.ListenPort = 1234;
  config.Save(folder.File(L"no-such-folder\\screen.xml").c_str());
  config.Save(nullptr);
  config.Save(L"");
  EXPECT_EQ(config.ListenPort, 1234);
  EXPECT_FALSE(Exists(folder.File(L"no-such-folder")));
}

}  // namespace
