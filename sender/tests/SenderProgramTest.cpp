// The sender program end to end against the loopback receiver (tests/LoopbackReceiver.h).
#include <winsock2.h>

#include "sender/SenderProgram.h"
#include "sender/ScreenSender.h"
#include "sender/TestPattern.h"
#include "sender/WireFormat.h"
#include "sender/tests/LoopbackReceiver.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace {

using sendertest::Receiver;
using sendertest::Split;

TEST(SenderProgram, ParsesTheCommandLine) {
  sender::SenderOptions o;
  std::string error;
  ASSERT_TRUE(sender::ParseSenderOptions(
      Split("--host 127.0.0.1 --port 1088 --format YUY2 --size 320x240 --fps 30 --frames 9 --encoding zlib --tile 32x16"),
      &o, &error))
      << error;
  EXPECT_EQ("127.0.0.1", o.host);
  EXPECT_EQ(1088, o.port);
  EXPECT_EQ(sender::PixelFormat::YUY2, o.format);
  EXPECT_EQ(320u, o.width);
  EXPECT_EQ(240u, o.height);
  EXPECT_EQ(30u, o.fps);
  EXPECT_EQ(9u, o.frames);
  EXPECT_EQ(sender::TileEncoding::Zlib, o.tiles.encoding);
  EXPECT_EQ(32u, o.tiles.tileWidth);
  EXPECT_EQ(16u, o.tiles.tileHeight);

  ASSERT_TRUE(sender::ParseSenderOptions(Split("--host 127.0.0.1 --port 5 --seconds 2.5"), &o, &error));
  EXPECT_EQ(0u, o.frames);
  EXPECT_DOUBLE_EQ(2.5, o.seconds);
  ASSERT_TRUE(sender::ParseSenderOptions(Split("--host 127.0.0.1 --port 5 --source screen"), &o, &error));
  EXPECT_EQ(sender::PixelFormat::RGB32, o.format);

  const char* bad[] = {
      "--port 1088",                                             // no host
      "--host 127.0.0.1 --port 0",                               // port range
      "--host 127.0.0.1 --port 70000",
      "--host 127.0.0.1 --port 1088 --format NV12",              // unknown format
      "--host 127.0.0.1 --port 1088 --size 321x240",             // odd width for I420
      "--host 127.0.0.1 --port 1088 --size 16x240",              // too narrow for the pattern
      "--host 127.0.0.1 --port 1088 --frames 3 --seconds 1",     // both
      "--host 127.0.0.1 --port 1088 --encoding lz4",
      "--host 127.0.0.1 --port 1088 --fps",                      // missing value
      "--host 127.0.0.1 --port 1088 --access secret",            // never on the command line
      "--host 127.0.0.1 --port 1088 --source screen --format I420",
  };
  for (const char* line : bad) {
    error.clear();
    EXPECT_FALSE(sender::ParseSenderOptions(Split(line), &o, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

sender::SenderOptions Options(uint16_t port, uint32_t frames) {
  sender::SenderOptions o;
  std::string error;
  sender::ParseSenderOptions(Split("--host 127.0.0.1 --port " + std::to_string(port) +
                                   " --format YUY2 --size 160x120 --fps 60 --encoding zlib --tile 48x40 --frames " +
                                   std::to_string(frames)),
                             &o, &error);
  return o;
}

TEST(SenderProgram, StreamsNumberedFramesAndEndsCleanly) {
  Receiver r(Receiver::Mode::Accept);
  std::ostringstream log;
  std::vector<uint32_t> sentNumbers;
  sender::SenderHooks hooks;
  hooks.frameSent = [&](uint32_t n, uint32_t) { sentNumbers.push_back(n); };
  EXPECT_EQ(sender::kExitOk, sender::RunSender(Options(r.Port(), 12), "s3cret!", log, hooks)) << log.str();
  r.Join();
  EXPECT_EQ("s3cret!", r.text);
  ASSERT_EQ(12u, r.numbers.size());
  for (int64_t i = 0; i < 12; ++i) EXPECT_EQ(i, r.numbers[i]) << "frame " << i << " torn or stale";
  EXPECT_EQ(12u, sentNumbers.size());
  EXPECT_EQ(0, r.badBlocks);
  ASSERT_GE(r.types.size(), 5u);
  EXPECT_EQ(sender::kConnectReq, r.types[0]);
  EXPECT_EQ(sender::kStreamStart, r.types[1]);
  EXPECT_EQ(sender::kFormat, r.types[2]);
  EXPECT_EQ(sender::kStreamEnd, r.types[r.types.size() - 2]);
  EXPECT_EQ(sender::kDisconnect, r.types.back());
  EXPECT_TRUE(r.sawEof);
}

TEST(SenderProgram, ExitsWithAClearMessageWhenRefusedCutOffOrUnreachable) {
  {
    Receiver r(Receiver::Mode::Refuse);
    std::ostringstream log;
    EXPECT_EQ(sender::kExitRefused, sender::RunSender(Options(r.Port(), 5), "wrong", log));
    EXPECT_NE(std::string::npos, log.str().find("refused")) << log.str();
  }
  {
    Receiver r(Receiver::Mode::DisconnectAfter3Frames);
    std::ostringstream log;
    EXPECT_EQ(sender::kExitCutOff, sender::RunSender(Options(r.Port(), 600), "x", log));
    // The receiver's goodbye is the normal end of a run, and says so.
    EXPECT_NE(std::string::npos, log.str().find("screen-sender: the host ended the run after "))
        << log.str();
  }
  {
    uint16_t port;
    { Receiver gone(Receiver::Mode::Refuse);  // a port that was just free again
      port = gone.Port();
      sender::ScreenSender s;
      s.Connect("127.0.0.1", port);
      s.Handshake("x", 2000);
    }
    std::ostringstream log;
    EXPECT_EQ(sender::kExitConnect, sender::RunSender(Options(port, 5), "x", log));
    EXPECT_NE(std::string::npos, log.str().find("could not connect")) << log.str();
  }
}

}  // namespace
