#include "sender/WireFormat.h"

#include <gtest/gtest.h>

namespace {

using sender::Bytes;
namespace wire = sender::wire;

TEST(SenderWireFormat, BuildsEachMessageByteForByte) {
  struct Case {
    const char* name;
    Bytes got, want;
  };
  const uint8_t rgb[3] = {1, 2, 3};
  const Case cases[] = {
      {"keep-alive", wire::KeepAlive(), {4, 0, 10, 0}},
      {"frame end 1", wire::FrameEnd(1), {6, 0, 6, 0, 1, 0}},
      {"connect reply refused", wire::ConnectRsp(255), {4, 0, 2, 0xFF}},
      {"disconnect", wire::Disconnect(), {4, 0, 7, 0}},
      {"stream start", wire::StreamStart(), {4, 0, 8, 0}},
      {"stream end", wire::StreamEnd(), {4, 0, 9, 0}},
      {"msg4", wire::Msg4(0x1234), {6, 0, 4, 0, 0x34, 0x12}},
      {"format", wire::Format(12, 0x30323449, 640, 480, 15),
       {16, 0, 3, 12, 0x49, 0x34, 0x32, 0x30, 0x80, 0x02, 0xE0, 0x01, 15, 0, 0, 0}},
      {"image block", wire::ImageBlock(1, 2, 3, 1, 1, rgb, 3),
       {15, 0, 5, 1, 2, 0, 3, 0, 1, 0, 1, 0, 1, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.name;
}

TEST(SenderWireFormat, ConnectRequestCarriesAtMost31CharactersZeroFilled) {
  Bytes m = wire::ConnectReq("abc");
  ASSERT_EQ(36u, m.size());
  EXPECT_EQ(Bytes({36, 0, 1, 0, 'a', 'b', 'c'}), Bytes(m.begin(), m.begin() + 7));
  for (size_t i = 7; i < 36; ++i) EXPECT_EQ(0, m[i]);
  Bytes longer = wire::ConnectReq(std::string(40, 'x'));
  ASSERT_EQ(36u, longer.size());
  EXPECT_EQ('x', longer[34]);
  EXPECT_EQ(0, longer[35]) << "the last byte of the field stays a terminator";
}

TEST(SenderWireFormat, ImageBlockRefusesDataTheLengthFieldCannotHold) {
  Bytes data(sender::kMaxBlockData + 1, 7);
  EXPECT_TRUE(wire::ImageBlock(0, 0, 0, 1, 1, data.data(), data.size()).empty());
  Bytes fits = wire::ImageBlock(0, 0, 0, 1, 1, data.data(), sender::kMaxBlockData);
  ASSERT_EQ(65535u, fits.size());
  EXPECT_EQ(0xFF, fits[0]);
  EXPECT_EQ(0xFF, fits[1]);
  EXPECT_TRUE(wire::ImageBlock(0, 0, 0, 1, 1, data.data(), 0).empty());
  // The unchecked framer writes whatever length it is told, for malformed input.
  EXPECT_EQ(Bytes({1, 0, 7, 0}), wire::Frame(7, 0, {}, 1));
}

TEST(SenderWireFormat, ReaderReassemblesSplitMessagesAndStopsAtAnImpossibleLength) {
  Bytes stream = wire::ConnectRsp(0);
  Bytes k = wire::KeepAlive(), end = wire::FrameEnd(9);
  stream.insert(stream.end(), k.begin(), k.end());
  stream.insert(stream.end(), end.begin(), end.end());
  sender::MessageReader r;
  std::vector<sender::Message> got;
  for (uint8_t b : stream) {  // one byte at a time
    r.Feed(&b, 1);
    sender::Message m;
    while (r.Next(&m)) got.push_back(m);
  }
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(sender::kConnectRsp, got[0].type);
  EXPECT_EQ(sender::kKeepAlive, got[1].type);
  EXPECT_EQ(sender::kFrameEnd, got[2].type);
  EXPECT_EQ(Bytes({9, 0}), got[2].body);

  sender::MessageReader broken;
  Bytes bad = {2, 0, 10, 0, 4, 0, 10, 0};
  broken.Feed(bad.data(), bad.size());
  sender::Message m;
  EXPECT_FALSE(broken.Next(&m));
  EXPECT_TRUE(broken.Broken());
}

}  // namespace
