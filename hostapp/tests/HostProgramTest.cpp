// The host program with the module, attacked over loopback by real senders: no crowd of
// silent or chatting connections keeps a sender out, no flood from strangers stops the stream, and no
// repeating sender grows the host's memory or output.
#include <gtest/gtest.h>

#include <vector>

#include "HostPaths.h"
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
  DeleteFileW(snapshot.c_str());
}

}  // namespace
}  // namespace HostApp
