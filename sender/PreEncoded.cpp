#include "sender/PreEncoded.h"

namespace sender {

bool AppendBlockMessages(const std::vector<ImageBlock>& blocks, Bytes* out) {
  const size_t before = out->size();
  for (const ImageBlock& b : blocks) {
    const Bytes m = wire::ImageBlock(b.encoding, b.x, b.y, b.w, b.h, b.data.data(), b.data.size());
    if (m.empty()) {
      out->resize(before);
      return false;
    }
    out->insert(out->end(), m.begin(), m.end());
  }
  return true;
}

bool PreEncodedFrames::Add(const std::vector<ImageBlock>& blocks) {
  Bytes frame;
  if (!AppendBlockMessages(blocks, &frame)) return false;
  totalBytes_ += frame.size();
  frames_.push_back(std::move(frame));
  return true;
}

}  // namespace sender
