// The desktop source end to end. The desktop is shared by every process in the display, so
// these tests run alone (their own executable, run serially): another test's window appearing
// in the captured corner would otherwise change tiles between frames.
#include <winsock2.h>

#include "sender/SenderProgram.h"
#include "sender/tests/LoopbackReceiver.h"

#include <gtest/gtest.h>

namespace {

using sendertest::Receiver;
using sendertest::Split;

TEST(SenderProgram, TheScreenSourceSendsTheDesktopAsRgb32AndThenOnlyWhatChanged) {
  Receiver r(Receiver::Mode::Accept);
  sender::SenderOptions o;
  std::string error;
  ASSERT_TRUE(sender::ParseSenderOptions(
      Split("--host 127.0.0.1 --port " + std::to_string(r.Port()) + " --source screen --size 256x128 --fps 20 "
            "--frames 3 --encoding zlib --tile 64x64"),
      &o, &error))
      << error;
  sender::SenderHooks hooks;
  hooks.frameSent = [](uint32_t n, uint32_t) {
    if (n != 0) return;
    // Paint one tile's worth of the desktop between the first and the second frame.
    HDC dc = GetDC(nullptr);
    RECT rc{70, 10, 90, 30};
    // A colour the desktop does not show there yet, so the tile changes on every run.
    COLORREF now = GetPixel(dc, 80, 20);
    HBRUSH brush = CreateSolidBrush(now == RGB(250, 10, 10) ? RGB(10, 250, 10) : RGB(250, 10, 10));
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    GdiFlush();
    ReleaseDC(nullptr, dc);
  };
  std::ostringstream log;
  ASSERT_EQ(sender::kExitOk, sender::RunSender(o, "t", log, hooks)) << log.str();
  r.Join();
  EXPECT_EQ(32u, r.formatBits);
  EXPECT_EQ(0u, r.formatFourcc) << "plain RGB";
  EXPECT_EQ(256u, r.formatW);
  EXPECT_EQ(128u, r.formatH);
  ASSERT_EQ(3u, r.blocksPerFrame.size());
  EXPECT_EQ(8, r.blocksPerFrame[0]) << "the first frame carries every tile";
  EXPECT_EQ(1, r.blocksPerFrame[1]) << "only the painted tile";
  EXPECT_LE(r.blocksPerFrame[2], 1) << "nothing new, or the painted tile repainted";
  EXPECT_EQ(0, r.badBlocks);
}

}  // namespace
