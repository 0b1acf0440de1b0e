// Stand-ins for the platform decoders that Wine lacks (MJPEG decompressor, DV decoder): a
// transform filter that takes one compressed subtype and delivers YUY2 frames downstream.
// Registered as the platform's class in this apartment for the life of the object.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <memory>

#include "WVideo/tests/fakesource/FakeComBase.h"

namespace fakecap {

struct DecoderRecord {
  std::atomic<int> made{0};
  std::atomic<int> alive{0};
  std::atomic<int> framesIn{0};
  std::atomic<int> display{-1};  // last put_IPDisplay
};

class FakeDecoderClass {
 public:
  // clsid: the class to stand in for; inputSubtype: what its input takes; dv: answers IIPDVDec
  // and scales its output by the display resolution.
  FakeDecoderClass(const CLSID& clsid, const GUID& inputSubtype, bool dv);
  bool Registered() const { return m_class.Registered(); }
  std::shared_ptr<DecoderRecord> record = std::make_shared<DecoderRecord>();

 private:
  FakeClassRegistration m_class;
};

}  // namespace fakecap
