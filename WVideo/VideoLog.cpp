#include "WVideo/VideoLog.h"

#include <atomic>

namespace WVideo {

namespace {
// Read without a lock by every thread of the library: one atomic word.
std::atomic<WVideoLogFn> g_sink{nullptr};
}  // namespace

void SetLogSink(WVideoLogFn sink) { g_sink.store(sink); }

WVideoLogFn GetLogSink() { return g_sink.load(); }

}  // namespace WVideo
