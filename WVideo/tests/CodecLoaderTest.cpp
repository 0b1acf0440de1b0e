#include <gtest/gtest.h>

#include <string>

#include "WVideo/VideoCode/VideoCodecLoader.h"
#include "WVideo/tests/CodecTestSupport.h"

using codectest::FakeModule;
using codectest::Logged;
using WVideo::CVideoCodecLoader;

namespace {

// What the chosen codec reports about itself: module index * 100 + codec id; -1 for none.
int Chosen(CVideoCodecLoader& loader, uint32_t id, uint32_t encoder, uint32_t hw) {
  const VideoCodecFuncTable* t = loader.FindCodec(id, encoder, hw);
  if (!t) return -1;
  VideoCodecInfo info = {};
  t->GetInfo(&info);
  return static_cast<int>(info.infoValue);
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class CodecLoader : public ::testing::Test {
 protected:
  void SetUp() override { codectest::StartCapture(); }
  void TearDown() override { WVideo::SetLogSink(nullptr); }
};

}  // namespace

TEST_F(CodecLoader, AllModulesGiveTheTableAndItsBestChoices) {
  CVideoCodecLoader loader;
  EXPECT_EQ(loader.IsInitialized(), 0);
  EXPECT_EQ(loader.HasHWAccCodec(3, 1), 0);  // nothing before Init
  ASSERT_EQ(loader.Init(GetModuleHandleW(nullptr)), 1);
  EXPECT_EQ(loader.IsInitialized(), 1);
  EXPECT_EQ(loader.GetCodecCount(), 21u);

  struct Case {
    uint32_t id, encoder, hw;
    int expected;
  };
  const Case cases[] = {
      {3, 1, 1, 203},  // Intel H.264 encoder
      {9, 1, 1, 209},  // Intel H.265 encoder
      {3, 1, 0, 103},  // X264
      {9, 1, 0, 9},    // X265
      {3, 0, 1, 503},  // NMC wrapper (60) before Intel (40)
      {9, 0, 1, 509},  // NMC wrapper (60) before Intel (30)
      {3, 0, 0, 403},  // FFmpeg H.264 decoder
      {2, 0, 0, 502},  // external WMV9 (60) before FFmpeg (50)
      {6, 0, 0, 606},  // external VP8 decoder before FFmpeg
      {7, 0, 0, 607},
      {2, 1, 0, 502},  // one record serves both directions
      {5, 1, 0, 505},
      {5, 0, 0, 505},
      {6, 1, 0, 606},
      {7, 1, 0, 607},
      {6, 1, 1, -1},   // no hardware VP8
      {1, 1, 0, -1},   // no codec of id 1
      {2, 1, 1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.id << "/" << k.encoder << "/" << k.hw);
    EXPECT_EQ(Chosen(loader, k.id, k.encoder, k.hw), k.expected);
  }
  EXPECT_EQ(loader.HasHWAccCodec(3, 1), 1);
  EXPECT_EQ(loader.HasHWAccCodec(6, 1), 0);
  EXPECT_EQ(loader.HasHWAccCodec(9, 0), 1);

  EXPECT_TRUE(Logged("cszShortName:Intel H.264 Encoder, isEncoder:1, isHWAccel:1\n"));
  EXPECT_TRUE(Logged("CVideoCodecLoader: Load Ambrisol Native MeidaCodec H.264 Decoder Success."));
  EXPECT_TRUE(Logged("CVideoCodecLoader: Load  VP8/9 codec Success.\n"));
  EXPECT_TRUE(Logged("Load X264 Encoder Success.\n"));
  for (const codectest::LogLine& l : codectest::Lines())
    EXPECT_EQ(l.source, "..\\..\\..\\..\\Orlund\\WVideo\\VideoCode\\VideoCodecLoader");
}

TEST_F(CodecLoader, SecondInitLoadsNothingAndUnloadStartsAfresh) {
  CVideoCodecLoader loader;
  ASSERT_EQ(loader.Init(GetModuleHandleW(nullptr)), 1);
  size_t lines = codectest::Lines().size();
  EXPECT_EQ(loader.Init(GetModuleHandleW(nullptr)), 1);
  EXPECT_EQ(codectest::Lines().size(), lines);

  loader.Unload();
  // The rows pointed into the freed modules: none is handed out any more.
  EXPECT_EQ(loader.IsInitialized(), 0);
  EXPECT_EQ(loader.FindCodec(3, 1, 0), nullptr);
  EXPECT_EQ(GetModuleHandleW((codectest::ExeDir() + L"Beltrove.dll").c_str()), nullptr);
  ASSERT_EQ(loader.Init(GetModuleHandleW(nullptr)), 1);
  EXPECT_EQ(Chosen(loader, 3, 1, 0), 103);
}

TEST_F(CodecLoader, DestructionUnloadsTheModules) {
  const std::wstring path = codectest::ExeDir() + L"Taldrane.dll";
  {
    CVideoCodecLoader loader;
    ASSERT_EQ(loader.Init(GetModuleHandleW(nullptr)), 1);
    EXPECT_NE(GetModuleHandleW(path.c_str()), nullptr);
  }
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

TEST_F(CodecLoader, FolderWithoutModulesGivesAnEmptyTable) {
  HMODULE anchor = codectest::LoadBeside(L"codecs_none\\Anchor.dll");
  ASSERT_NE(anchor, nullptr);
  CVideoCodecLoader loader;
  EXPECT_EQ(loader.Init(anchor), 1);
  EXPECT_EQ(loader.GetCodecCount(), 0u);
  for (uint32_t id : {2u, 3u, 5u, 6u, 7u, 9u})
    for (uint32_t enc = 0; enc < 2; ++enc)
      for (uint32_t hw = 0; hw < 2; ++hw) EXPECT_EQ(loader.FindCodec(id, enc, hw), nullptr);
  // Each missing module is named with its full path.
  std::string dir = Narrow(codectest::ExeDir()) + "codecs_none\\";
  EXPECT_TRUE(Logged("Load X264 encoder library " + dir + "Beltrove.dll failed.\n"));
  EXPECT_TRUE(Logged("CVideoCodecLoader: Load Taldrane library " + dir + "Taldrane.dll failed.\n"));
  EXPECT_EQ(codectest::Lines().size(), 7u);
  FreeLibrary(anchor);
}

// Folders with only the software H.264 encoder; in the second its module imports from a
// module that lies only in that folder, found there and not in the program's folder.
TEST_F(CodecLoader, OnlyTheSoftwareH264Module) {
  for (const wchar_t* anchor : {L"codecs_beltrove\\Beltrove.dll", L"codecs_dependent\\Anchor.dll"}) {
    SCOPED_TRACE(Narrow(anchor));
    HMODULE only = codectest::LoadBeside(anchor);
    ASSERT_NE(only, nullptr);
    {
      CVideoCodecLoader loader;
      ASSERT_EQ(loader.Init(only), 1);
      EXPECT_EQ(Chosen(loader, 3, 1, 0), 103);
      EXPECT_EQ(Chosen(loader, 3, 1, 1), -1);
      EXPECT_EQ(loader.GetCodecCount(), 1u);
    }
    FreeLibrary(only);
  }
}

TEST_F(CodecLoader, ModuleWithoutExportsAddsNoRow) {
  HMODULE bare = codectest::LoadBeside(L"codecs_noexports\\Beltrove.dll");
  ASSERT_NE(bare, nullptr);
  CVideoCodecLoader loader;
  ASSERT_EQ(loader.Init(bare), 1);
  EXPECT_EQ(loader.GetCodecCount(), 0u);
  EXPECT_TRUE(Logged("Load X264 Encoder Success.\n"));  // it loaded
  FreeLibrary(bare);
}

// How a module's record decides whether its row exists.
TEST_F(CodecLoader, RecordMarksAndEntriesDecideTheRow) {
  struct Case {
    const wchar_t* module;
    int codecId;
    FakeCodecOption option;
    int value;
    uint32_t encoder;
    int expected;
  };
  const Case cases[] = {
      {L"Beltrove.dll", 3, FAKE_MARK, 0, 1, 103},          // own mark 0, open entry present: row
      {L"Beltrove.dll", 3, FAKE_OFFERED, 0, 1, -1},        // no record: no row
      {L"Beltrove.dll", 3, FAKE_NO_OPEN_ENTRY, 1, 1, -1},  // marked usable but nothing to open
      {L"Fenwater.dll", 3, FAKE_DECODER_MARK, 0, 0, -1},   // FFmpeg H.264 needs its decoder mark
      {L"Fenwater.dll", 2, FAKE_DECODER_MARK, 0, 0, 502},  // ... WMV9 does not (external wins)
      {L"Fenwater.dll", 6, FAKE_DECODER_MARK, 0, 0, 606},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.codecId << " option " << k.option);
    // Unloaded again at the end of the pass, so the next pass finds the module as built.
    FakeModule fake(k.module);
    ASSERT_TRUE(fake.Ok());
    fake.Set(k.codecId, k.option, k.value);
    {
      CVideoCodecLoader loader;
      ASSERT_EQ(loader.Init(GetModuleHandleW(nullptr)), 1);
      EXPECT_EQ(Chosen(loader, k.codecId, k.encoder, 0), k.expected);
    }
  }
}

TEST_F(CodecLoader, ModuleDirectoryKeepsItsBackslash) {
  wchar_t dir[MAX_PATH];
  ASSERT_EQ(CVideoCodecLoader::GetModuleDir(GetModuleHandleW(nullptr), dir), 1);
  EXPECT_EQ(std::wstring(dir), codectest::ExeDir());
  EXPECT_EQ(IsVistaOrLater(), 1);
}

namespace {
int Exiting() { return 1; }
}  // namespace

// While the process ends the loader leaves the modules to the system. Otherwise (on a
// FreeLibrary of the DLL that links the library, or in a test whose probe says no) it frees
// them.
TEST_F(CodecLoader, DestructionAtProcessExitLeavesTheModulesLoaded) {
  EXPECT_EQ(CVideoCodecLoader::ProcessIsExiting(), 0);
  const std::wstring path = codectest::ExeDir() + L"Taldrane.dll";
  CVideoCodecLoader::SetExitProbe(&Exiting);
  {
    CVideoCodecLoader loader;
    ASSERT_EQ(loader.Init(GetModuleHandleW(nullptr)), 1);
  }
  CVideoCodecLoader::SetExitProbe(nullptr);
  HMODULE left = GetModuleHandleW(path.c_str());
  EXPECT_NE(left, nullptr);
  if (left) FreeLibrary(left);  // the one reference the loader left
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}
