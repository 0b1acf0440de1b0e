#include "sender/PreEncoded.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sender::Bytes;
using sender::ImageBlock;
using sender::Message;
using sender::MessageReader;
using sender::PreEncodedFrames;

// A frame replayed from its stored bytes reads back as the blocks it was made of, in order,
// and frames stay apart.
TEST(SenderPreEncoded, StoredFramesReadBackAsTheirBlocks) {
  const std::vector<ImageBlock> first = {{0, 0, 0, 2, 1, Bytes(8, 0x11)},
                                         {1, 300, 2, 4, 4, Bytes{9, 8, 7}}};
  const std::vector<ImageBlock> second = {{0, 65535, 65535, 1, 1, Bytes(sender::kMaxBlockData, 5)}};
  PreEncodedFrames frames;
  ASSERT_TRUE(frames.Add(first));
  ASSERT_TRUE(frames.Add(second));
  ASSERT_EQ(2u, frames.Count());
  EXPECT_EQ(frames.Frame(0).size() + frames.Frame(1).size(), frames.TotalBytes());
  for (size_t f = 0; f < 2; ++f) {
    const std::vector<ImageBlock>& want = f == 0 ? first : second;
    MessageReader reader;
    reader.Feed(frames.Frame(f).data(), frames.Frame(f).size());
    for (const ImageBlock& b : want) {
      Message m;
      ASSERT_TRUE(reader.Next(&m)) << "frame " << f;
      const Bytes header = {uint8_t(b.x), uint8_t(b.x >> 8), uint8_t(b.y), uint8_t(b.y >> 8),
                            uint8_t(b.w), uint8_t(b.w >> 8), uint8_t(b.h), uint8_t(b.h >> 8)};
      EXPECT_EQ(sender::kImageBlock, m.type);
      EXPECT_EQ(b.encoding, m.param);
      ASSERT_EQ(header.size() + b.data.size(), m.body.size());
      EXPECT_EQ(header, Bytes(m.body.begin(), m.body.begin() + 8));
      EXPECT_EQ(b.data, Bytes(m.body.begin() + 8, m.body.end()));
    }
    Message extra;
    EXPECT_FALSE(reader.Next(&extra)) << "frame " << f << " holds only its own blocks";
    EXPECT_FALSE(reader.Broken());
  }
}

// A block no message can carry leaves neither a part of its frame nor a count behind.
TEST(SenderPreEncoded, AFrameWithAnUnsendableBlockIsNotStored) {
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {{"empty data", {}},
                        {"one byte too many", Bytes(sender::kMaxBlockData + 1, 1)}};
  for (const Case& c : cases) {
    const std::vector<ImageBlock> blocks = {{0, 0, 0, 1, 1, Bytes(4, 1)}, {0, 0, 0, 1, 1, c.data}};
    PreEncodedFrames frames;
    EXPECT_FALSE(frames.Add(blocks)) << c.name;
    EXPECT_EQ(0u, frames.Count()) << c.name;
    EXPECT_EQ(0u, frames.TotalBytes()) << c.name;
    Bytes out = {42};
    EXPECT_FALSE(sender::AppendBlockMessages(blocks, &out)) << c.name;
    EXPECT_EQ(Bytes{42}, out) << c.name;
  }
}

}  // namespace
