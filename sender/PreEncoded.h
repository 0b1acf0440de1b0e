// Frames encoded once and afterwards only sent: a sender replaying them spends nothing on
// drawing or encoding, so its own CPU does not cap the rate it can offer a receiver.
#pragma once

#include "sender/TileEncoder.h"
#include "sender/WireFormat.h"

#include <cstdint>
#include <vector>

namespace sender {

// The image block messages of `blocks`, in order, appended to out; false (out unchanged) when
// a block's data does not fit one message.
bool AppendBlockMessages(const std::vector<ImageBlock>& blocks, Bytes* out);

class PreEncodedFrames {
 public:
  // Adds a frame made of these blocks (its frame end is the sender's to send); false, nothing
  // added, when a block does not fit one message.
  bool Add(const std::vector<ImageBlock>& blocks);
  size_t Count() const { return frames_.size(); }
  // The wire bytes of frame i (i < Count()).
  const Bytes& Frame(size_t i) const { return frames_[i]; }
  uint64_t TotalBytes() const { return totalBytes_; }

 private:
  std::vector<Bytes> frames_;
  uint64_t totalBytes_ = 0;
};

}  // namespace sender
