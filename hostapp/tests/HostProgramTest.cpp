// The host program with the module, attacked over loopback by real senders: no crowd of
// silent or chatting connections keeps a sender out, no flood from strangers stops the stream, and no
// repeating sender grows the host's memory or output.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <vector>

#include "HostPaths.h"
#include "ScreenPlugin/tests/ConfigTestFiles.h"
#include "hostapp/HostAttack.h"
#include "sender/ScreenSender.h"

namespace HostApp {
namespace {

class HostProgramUnderAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartAttackedHost(&host_, TESSARYN_HOST_PROGRAM, TESSARYN_MODULE,
                                  L"--fps 30", &port_, &error))
        << error;
  }
  void TearDown() override { EXPECT_TRUE(host_.Running()) << "the host program died"; }

  HostProcess host_;
  uint16_t port_ = 0;
};

TEST_F(HostProgramUnderAttack, ARealSenderIsAdmittedPastAHundredSilentConnections) {
  EXPECT_TRUE(AdmitPastIdleConnections(port_, 100, false).admitted);
  EXPECT_TRUE(host_.WaitStderr("silent ones replaced by newer ones", 10000)) << "turning away is logged";
}

// A keep-alive is answered on any socket, so a crowd that chats has spoken; it was never
// admitted all the same.
TEST_F(HostProgramUnderAttack, ARealSenderIsAdmittedPastAHundredChattingConnections) {
  EXPECT_TRUE(AdmitPastIdleConnections(port_, 100, true).admitted);
  EXPECT_TRUE(host_.WaitStderr("never taken on replaced by newer ones", 10000))
      << "turning away is logged";
}

// Connections whose peer has already gone hold no place a live sender needs, however fast one
// peer connects and closes, orderly or with resets.
TEST_F(HostProgramUnderAttack, ARealSenderIsAdmittedAtEveryTryDuringConnectCloseChurn) {
  for (bool reset : {false, true}) {
    const ChurnResult r = AdmitDuringChurn(port_, 5, reset);
    EXPECT_EQ(r.tries, r.admitted) << (reset ? "with resets" : "orderly closes") << " at "
                                   << r.perSecond << " connect/close a second";
  }
}

// A crowd from one address that keeps sending half a connect request takes the places of its
// own connections only: a sender from another address is admitted at every try.
TEST_F(HostProgramUnderAttack, ASenderFromAnotherAddressIsAdmittedPastACrowdFromOne) {
  // Each try waits up to 60 s: the listener's accept queue holds the crowd's connections
  // ahead of the sender, and under Wine every one of them costs the one server of the run.
  const ChurnResult r = AdmitPastACrowd(port_, 3, "127.0.0.1", "127.0.0.2", 60000);
  EXPECT_EQ(r.tries, r.admitted) << "while the crowd opened " << r.perSecond << " connections a second";
}

// The admitted stream's bytes are served ahead of strangers' connections: churn costs the
// strangers' turns, not the stream's rate. Against the rate before the churn, and generous
// (a third of it), so that a slow or busy machine does not matter: a stream that waits behind
// 16 churning peers drops to a few frames a second.
TEST_F(HostProgramUnderAttack, AnAdmittedStreamKeepsItsRateWhilePeersChurn) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "with resets" : "orderly closes");
    const ChurnStreamResult r = StreamDuringChurn(host_, port_, 16, reset);
    EXPECT_TRUE(r.streamed);
    EXPECT_TRUE(r.refusalRead) << "a second sender was not answered during the churn";
    EXPECT_GT(r.fpsBefore, 0);
    EXPECT_GE(r.lowestFps, r.fpsBefore / 3) << "at " << r.perSecond << " connect/close a second; "
                                             << r.fpsDuring << " fps during the churn";
  }
}

// Together the strangers queue far more than one of them may have waiting: served first in,
// first out, a bystander's keep-alive would wait behind nearly all of it (the seconds the
// burst takes to drain); in turn, behind one event of each.
TEST_F(HostProgramUnderAttack, KeepAliveBurstsFromStrangersDoNotStopTheStream) {
  const uint32_t strangers = 32, keepAlives = 100000;
  const BurstResult r = StreamThroughKeepAliveBurst(host_, port_, keepAlives, strangers);
  EXPECT_TRUE(r.streamed);
  EXPECT_EQ(strangers * keepAlives, r.answered);
  // Generous: the rate is the benchmark's business; a stalled stream delivers nothing at all.
  EXPECT_GT(r.fpsBefore, 0);
  EXPECT_GE(r.lowestFps, 1) << "a second without a frame during the burst";
  // Against the burst's own length, so that neither a fast machine nor a slow one matters.
  EXPECT_GT(r.bystanderAnswers, 0u);
  EXPECT_LT(r.bystanderMs, r.answeredMs / 3)
      << "a bystander's keep-alive waited behind the burst, which took " << static_cast<int>(r.answeredMs) << " ms";
}

TEST_F(HostProgramUnderAttack, ARepeatingSenderLeavesTheHostsMemoryAndOutputBounded) {
  const RepeatResult r = RepeatMessages(host_, port_, 200000, false);
  ASSERT_TRUE(r.admitted);
  ASSERT_TRUE(r.finished);
  EXPECT_LT(r.lines, 10u);
  // The host writes the count once the stream end breaks the run, before the keep-alive's
  // answer; only its way through the pipe to our reader is left, however slow the machine.
  EXPECT_TRUE(host_.WaitStderr("... repeated 199999 times", 30000));
  EXPECT_LT(r.memoryAfter, r.memoryBefore + (16u << 20));
}

// Two messages in turn make no run of identical lines; the output stays bounded all the same.
TEST_F(HostProgramUnderAttack, ASenderAlternatingTwoMessagesLeavesTheOutputBounded) {
  const RepeatResult r = RepeatMessages(host_, port_, 200000, true);
  ASSERT_TRUE(r.admitted);
  ASSERT_TRUE(r.finished);
  EXPECT_LT(r.bytes, 200000u) << r.lines << " lines";  // unbounded: about 12 MB
  EXPECT_TRUE(host_.WaitStderr("more lines from", 5000)) << "what was left out is counted";
  EXPECT_LT(r.memoryAfter, r.memoryBefore + (16u << 20));
}

// A flood of two messages in turn that stops, the sender staying connected and silent: no
// line follows to bring the count of what was left out, so the host's tick must.
TEST_F(HostProgramUnderAttack, TheCountOfAFloodThatStoppedIsWrittenWithoutAnotherLine) {
  sender::ScreenSender s;
  ASSERT_TRUE(s.Connect("127.0.0.1", port_));
  ASSERT_EQ(sender::ScreenSender::Reply::Accepted, s.Handshake(kAttackAccessText, 10000));
  const uint64_t before = host_.StderrLineCount();
  std::vector<uint8_t> flood;
  for (int i = 0; i < 2000; ++i)  // stream starts and ends
    flood.insert(flood.end(), {0x04, 0x00, static_cast<uint8_t>(i & 1 ? 0x09 : 0x08), 0x00});
  ASSERT_TRUE(s.SendRaw(flood.data(), flood.size()));
  // Its answer comes once the module has handled all before it.
  ASSERT_TRUE(s.SendKeepAlive());
  sender::Message m;
  bool answered = false;
  while (!answered && s.Receive(&m, 30000)) answered = m.type == sender::kKeepAlive;
  ASSERT_TRUE(answered);
  // Within about a second; generous, as the machine may be busy.
  EXPECT_TRUE(host_.WaitStderr("more lines from", 10000, before));
  s.SendDisconnect();
}

// A short run of the real module ("NO SIGNAL" frames) ends with its summary; the module
// listens on a port that was free, never on one a neighbour may hold.
TEST(HostProgram, RunsTheModuleAndEndsWithItsSummary) {
  // A name of this process's own: another run of the test beside it deletes its own only.
  const std::wstring snapshot = std::wstring(TESSARYN_HOST_TEST_FOLDER) + L"\\host-test-snapshot-" +
                                std::to_wstring(GetCurrentProcessId()) + L".bmp";
  DeleteFileW(snapshot.c_str());
  HostProcess host;
  uint16_t port = 0;
  std::string error;
  ASSERT_TRUE(StartAttackedHost(&host, TESSARYN_HOST_PROGRAM, TESSARYN_MODULE,
                                L"--format RGB24 --frames 3 --snapshot \"" + snapshot + L"\"", &port,
                                &error))
      << error;
  for (int waited = 0; waited < 300 && host.Running(); ++waited) Sleep(100);
  ASSERT_FALSE(host.Running()) << "three frames take well under 30 s";
  // The program's last line may still be on its way through the pipe to our reader.
  std::string summary;
  for (int waited = 0; waited < 200 && summary.empty(); ++waited) {
    for (const auto& line : host.StdoutLines())
      if (line.text.find("\"summary\":true") != std::string::npos) summary = line.text;
    if (summary.empty()) Sleep(50);
  }
  EXPECT_NE(std::string::npos, summary.find("\"format\":\"RGB24\"")) << summary;
  EXPECT_NE(std::string::npos, summary.find("\"frames\":3,")) << summary;
  EXPECT_NE(std::string::npos, summary.find("\"width\":320,\"height\":240")) << summary;
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(snapshot.c_str())) << "the snapshot";
  DWORD code = 0;
  EXPECT_TRUE(host.WaitExit(0, &code));
  EXPECT_EQ(0u, code);
  DeleteFileW(snapshot.c_str());
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

bool StderrHas(const HostProcess& host, const std::string& needle) {
  for (const std::string& line : host.StderrLines())
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

// A file asked for that cannot be written stops the program at once, before it loads the
// module, with the path and the reason; the check leaves every path as it found it. (With
// --frames 1 a run that wrongly goes ahead ends soon.)
TEST(HostProgram, RefusesAtOnceAFileItCannotWrite) {
  configtest::ScratchFolder folder;
  const std::wstring existing = folder.File(L"existing.y4m"), fresh = folder.File(L"fresh.y4m");
  const std::wstring missing = folder.File(L"no-such-folder\\x.y4m");
  const std::wstring aFolder = folder.File(L"a-folder.bmp");
  {
    FILE* f = _wfopen(existing.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fputs("keep", f);
    fclose(f);
  }
  ASSERT_TRUE(CreateDirectoryW(aFolder.c_str(), nullptr));
  const struct {
    std::wstring args;
    std::string message;
  } cases[] = {
      {L"--out \"" + missing + L"\"",
       "cannot write " + Narrow(missing) + " (--out): its folder does not exist"},
      {L"--out \"" + fresh + L"\" --snapshot \"" + missing + L"\"",
       "cannot write " + Narrow(missing) + " (--snapshot): its folder does not exist"},
      {L"--out \"" + existing + L"\" --snapshot \"" + aFolder + L"\"",
       "cannot write " + Narrow(aFolder) + " (--snapshot): it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.args));
    HostProcess host;
    std::string error;
    ASSERT_TRUE(host.Start(TESSARYN_HOST_PROGRAM,
                           L"--module \"" TESSARYN_MODULE L"\" --config unused.xml --frames 1 " + c.args, &error))
        << error;
    DWORD code = 0;
    ASSERT_TRUE(host.WaitExit(30000, &code)) << "it stops at once";
    EXPECT_EQ(6u, code);
    host.Kill();  // the readers have the program's last lines
    EXPECT_TRUE(StderrHas(host, "tessaryn-host: " + c.message));
    EXPECT_FALSE(StderrHas(host, "plug-in \"")) << "the module was loaded";
  }
  RemoveDirectoryW(aFolder.c_str());
  EXPECT_FALSE(configtest::Exists(fresh)) << "the check's file stayed";
  std::string bytes;
  ASSERT_TRUE(configtest::ReadFileBytes(existing, &bytes));
  EXPECT_EQ(bytes, "keep") << "the check changed an existing file";
}

// A snapshot that cannot be written at the end (a folder took its name during the run) makes
// the exit code 6 and leaves the summary's snapshot empty; the recording written is counted.
TEST(HostProgram, ASnapshotThatFailsAtTheEndMakesTheExitNonZero) {
  configtest::ScratchFolder folder;
  const std::wstring out = folder.File(L"run.y4m"), snapshot = folder.File(L"run.bmp");
  HostProcess host;
  uint16_t port = 0;
  std::string error;
  ASSERT_TRUE(StartAttackedHost(&host, TESSARYN_HOST_PROGRAM, TESSARYN_MODULE,
                                L"--seconds 4 --out \"" + out + L"\" --snapshot \"" + snapshot + L"\"",
                                &port, &error))
      << error;
  const bool blocked = CreateDirectoryW(snapshot.c_str(), nullptr) != 0;
  const bool inTime = host.Running();
  DWORD code = 0;
  const bool ended = host.WaitExit(30000, &code);
  host.Kill();
  if (blocked) RemoveDirectoryW(snapshot.c_str());
  ASSERT_TRUE(blocked);
  ASSERT_TRUE(inTime) << "the run ended before the snapshot's name was taken";
  ASSERT_TRUE(ended) << "a 4 s run takes well under 30 s";
  EXPECT_EQ(6u, code);
  EXPECT_TRUE(StderrHas(host, "tessaryn-host: no snapshot written: cannot write " + Narrow(snapshot)));
  std::string summary;
  for (const auto& line : host.StdoutLines())
    if (line.text.find("\"summary\":true") != std::string::npos) summary = line.text;
  EXPECT_NE(std::string::npos, summary.find("\"files\":1,")) << summary;
  EXPECT_NE(std::string::npos, summary.find("\"snapshot\":\"\"")) << summary;
}

}  // namespace
}  // namespace HostApp

namespace HostApp {
namespace {

// A loopback port held by a listener of this process; port 0 when none could be made.
class HeldPort {
 public:
  HeldPort() {
    WSADATA data;
    up_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    s_ = up_ ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(a);
    if (s_ != INVALID_SOCKET && bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        listen(s_, 1) == 0 && getsockname(s_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port = ntohs(a.sin_port);
  }
  ~HeldPort() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    if (up_) WSACleanup();
  }
  uint16_t port = 0;

 private:
  bool up_;
  SOCKET s_;
};

// This process's environment variable set for the scope (the host program inherits it).
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[256];
    const DWORD n = GetEnvironmentVariableW(name, old, 256);
    had_ = n > 0 && n < 256;
    if (had_) old_ = old;
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_;
  std::wstring old_;
};

// A plug-in that cannot be made, or an option that cannot work: the host says what is known
// (the module's own last log line), never a guess at the cause.
TEST(HostProgram, SaysWhyThePlugInCouldNotBeCreated) {
  const HeldPort first, second;  // the configuration's two ports, both taken
  ASSERT_NE(0, first.port);
  ASSERT_NE(0, second.port);
  configtest::ScratchFolder folder;
  const std::wstring config = folder.File(L"held-ports.xml");
  {
    FILE* f = _wfopen(config.c_str(), L"w");
    ASSERT_NE(nullptr, f);
    fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<config><ListenPort>%u</ListenPort>"
               "<ListenPort2>%u</ListenPort2></config>\n", first.port, second.port);
    fclose(f);
  }
  const std::string ports = std::to_string(first.port) + "," + std::to_string(second.port);
  const struct {
    const wchar_t* accessText;
    const wchar_t* extra;
    DWORD code;
    std::string message;
  } cases[] = {
      {L"Atk-5x7", L"", 5,
       "the plug-in could not be created; its last log line: "
       "RemoteScreenDevice::Failed to listen port :" + ports + "."},
      {L"short", L"", 5,
       "the plug-in could not be created; its last log line: RemoteScreenCapture::access text "
       "from TESSARYN_SCREEN_ACCESS_TEXT is not 7 printable ASCII characters."},
      {L"Atk-5x7", L"--bind 999.1.1.1", 2, "--bind wants a dotted IPv4 address such as 127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ScopedVariable access(L"TESSARYN_SCREEN_ACCESS_TEXT", c.accessText);
    HostProcess host;
    std::string error;
    ASSERT_TRUE(host.Start(TESSARYN_HOST_PROGRAM,
                           L"--module \"" TESSARYN_MODULE L"\" --config \"" + config +
                               L"\" --frames 1 " + c.extra,
                           &error))
        << error;
    DWORD code = 0;
    ASSERT_TRUE(host.WaitExit(30000, &code)) << "it stops at once";
    EXPECT_EQ(c.code, code);
    host.Kill();  // the readers have the program's last lines
    EXPECT_TRUE(StderrHas(host, "tessaryn-host: " + c.message));
    EXPECT_FALSE(StderrHas(host, "no listener on either port?")) << "a guess";
  }
}

}  // namespace
}  // namespace HostApp
