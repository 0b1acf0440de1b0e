#include "sender/SenderProgram.h"

#include "sender/ScreenCapture.h"
#include "sender/ScreenSender.h"
#include "sender/TestPattern.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace sender {

namespace {

constexpr uint32_t kReplyTimeoutMs = 5000;
constexpr uint32_t kKeepAliveMs = 2000;

bool ParseUint(const std::string& s, uint32_t lo, uint32_t hi, uint32_t* out) {
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ParseSize(const std::string& s, uint32_t* w, uint32_t* h) {
  size_t x = s.find('x');
  return x != std::string::npos && ParseUint(s.substr(0, x), 1, 65535, w) &&
         ParseUint(s.substr(x + 1), 1, 65535, h);
}

}  // namespace

std::string SenderUsage() {
  return "usage: screen-sender --host ADDR --port N [--format I420|YV12|YUY2|UYVY|RGB24|RGB32]\n"
         "         [--size WxH] [--fps N] [--frames N | --seconds S] [--encoding raw|zlib]\n"
         "         [--tile WxH] [--source pattern|screen]\n"
         "The access text is read from the environment variable " +
         std::string(kAccessTextVariable) + ".\n";
}

bool ParseSenderOptions(const std::vector<std::string>& args, SenderOptions* o, std::string* error) {
  *o = SenderOptions();
  bool framesGiven = false, secondsGiven = false, formatGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    static const char* const kKnown[] = {"--host", "--port", "--format", "--size", "--fps", "--frames",
                                         "--seconds", "--encoding", "--tile", "--source"};
    if (std::find(std::begin(kKnown), std::end(kKnown), a) == std::end(kKnown)) {
      *error = "unknown option: " + a;
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = "missing value for " + a;
      return false;
    }
    const std::string& v = args[++i];
    uint32_t n = 0;
    if (a == "--host") {
      o->host = v;
    } else if (a == "--port") {
      if (!ParseUint(v, 1, 65535, &n)) return *error = "bad port: " + v, false;
      o->port = static_cast<uint16_t>(n);
    } else if (a == "--format") {
      if (!ParsePixelFormat(v, &o->format)) return *error = "unknown format: " + v, false;
      formatGiven = true;
    } else if (a == "--size") {
      if (!ParseSize(v, &o->width, &o->height)) return *error = "bad size (WxH): " + v, false;
      o->sizeGiven = true;
    } else if (a == "--fps") {
      if (!ParseUint(v, 1, 240, &o->fps)) return *error = "bad frame rate (1 to 240): " + v, false;
    } else if (a == "--frames") {
      if (!ParseUint(v, 1, 100000000, &o->frames)) return *error = "bad frame count: " + v, false;
      framesGiven = true;
    } else if (a == "--seconds") {
      char* end = nullptr;
      double s = std::strtod(v.c_str(), &end);
      if (v.empty() || *end || !(s > 0) || s > 86400) return *error = "bad duration: " + v, false;
      o->seconds = s;
      secondsGiven = true;
    } else if (a == "--encoding") {
      if (v == "raw")
        o->tiles.encoding = TileEncoding::Raw;
      else if (v == "zlib")
        o->tiles.encoding = TileEncoding::Zlib;
      else
        return *error = "unknown encoding: " + v, false;
    } else if (a == "--tile") {
      if (!ParseSize(v, &o->tiles.tileWidth, &o->tiles.tileHeight)) return *error = "bad tile size (WxH): " + v, false;
    } else if (a == "--source") {
      if (v == "pattern")
        o->source = Source::Pattern;
      else if (v == "screen")
        o->source = Source::Screen;
      else
        return *error = "unknown source: " + v, false;
    } else {
      *error = "unknown option: " + a;
      return false;
    }
  }
  if (o->host.empty() || o->port == 0) return *error = "--host and --port are required", false;
  if (framesGiven && secondsGiven) return *error = "give --frames or --seconds, not both", false;
  if (o->source == Source::Screen) {
    if (formatGiven && o->format != PixelFormat::RGB32)
      return *error = "the screen source sends RGB32 only", false;
    o->format = PixelFormat::RGB32;
    if (!o->sizeGiven) o->width = o->height = 0;  // the whole desktop
  } else if (FrameBytes(o->format, o->width, o->height) == 0 || !TestPattern::Fits(o->width, o->height) ||
             o->width % 2 || o->height % 2) {
    *error = "size " + std::to_string(o->width) + "x" + std::to_string(o->height) + " does not suit " +
             Describe(o->format).name + " and the test pattern (even sizes, at least 32 wide)";
    return false;
  }
  if (!framesGiven) o->frames = 0;
  return true;
}

int RunSender(const SenderOptions& o, const std::string& accessText, std::ostream& log, const SenderHooks& hooks) {
  const FormatInfo& fmt = Describe(o.format);
  uint32_t width = o.width, height = o.height;
  std::unique_ptr<ScreenCapture> capture;
  if (o.source == Source::Screen) {
    capture.reset(new ScreenCapture);
    if (!capture->Open(width, height)) {
      log << "screen-sender: cannot capture the desktop\n";
      return kExitSource;
    }
    width = capture->Width();
    height = capture->Height();
  }
  const uint32_t frames = o.frames ? o.frames : static_cast<uint32_t>(o.seconds * o.fps + 0.5);
  TileEncoder encoder(width, height, fmt.bitCount, o.tiles);
  if (!encoder.Valid()) {
    log << "screen-sender: cannot encode " << width << "x" << height << " frames\n";
    return kExitUsage;
  }

  ScreenSender s;
  if (!s.Connect(o.host, o.port)) {
    log << "screen-sender: " << s.LastError() << "\n";
    return kExitConnect;
  }
  switch (s.Handshake(accessText, kReplyTimeoutMs)) {
    case ScreenSender::Reply::Accepted:
      break;
    case ScreenSender::Reply::Refused:
      log << "screen-sender: the receiver refused the connection (wrong access text, or another sender "
             "is connected)\n";
      return kExitRefused;
    case ScreenSender::Reply::NoReply:
      log << "screen-sender: no connect reply within " << kReplyTimeoutMs / 1000 << " s\n";
      return kExitCutOff;
    case ScreenSender::Reply::Lost:
      log << "screen-sender: cut off before the connect reply: " << s.LastError() << "\n";
      return kExitCutOff;
  }
  log << "screen-sender: connected to " << o.host << ":" << o.port << ", sending " << width << "x" << height
      << " " << fmt.name << " at " << o.fps << " fps\n";

  auto cutOff = [&](const std::string& why) {
    log << "screen-sender: cut off: " << why << "\n";
    return kExitCutOff;
  };
  if (!s.SendStreamStart() || !s.SendFormat(o.format, static_cast<uint16_t>(width), static_cast<uint16_t>(height), o.fps))
    return cutOff(s.LastError());

  std::vector<uint8_t> frame(static_cast<size_t>(encoder.FrameBytes())), previous;
  std::vector<ImageBlock> blocks;
  const DWORD start = GetTickCount();
  DWORD lastKeepAlive = start;
  uint32_t sent = 0;
  for (uint32_t n = 0; n < frames; ++n) {
    // Pace against the start, so late frames do not shift every later one.
    DWORD due = start + static_cast<DWORD>(static_cast<uint64_t>(n) * 1000 / o.fps);
    int32_t wait = static_cast<int32_t>(due - GetTickCount());
    if (wait > 0) Sleep(static_cast<DWORD>(wait));

    std::vector<Message> incoming;
    const bool open = s.Poll(&incoming);
    for (const Message& m : incoming) {  // a goodbye read before the close says more than the close
      if (m.type == kDisconnect) {
        // The receiver says goodbye when its host stops: the usual end of a run, not a fault
        // (the exit code still tells a caller that the run was shorter than asked).
        log << "screen-sender: the host ended the run after " << sent << " frames\n";
        return kExitCutOff;
      }
    }
    if (!open) return cutOff(s.LastError());

    if (capture) {
      if (!capture->Grab(&frame)) {
        log << "screen-sender: desktop capture failed\n";
        return kExitSource;
      }
    } else {
      TestPattern::Render(o.format, width, height, n, frame.data());
    }
    blocks.clear();
    if (!encoder.Encode(frame.data(), previous.empty() ? nullptr : previous.data(), &blocks)) {
      log << "screen-sender: a tile could not be encoded\n";
      return kExitSource;
    }
    if (!s.SendFrame(blocks, static_cast<uint16_t>(n))) return cutOff(s.LastError());
    if (hooks.frameSent) hooks.frameSent(n, GetTickCount());
    previous.swap(frame);
    frame.resize(previous.size());
    ++sent;
    if (GetTickCount() - lastKeepAlive >= kKeepAliveMs) {
      if (!s.SendKeepAlive()) return cutOff(s.LastError());
      lastKeepAlive = GetTickCount();
    }
  }
  if (!s.SendStreamEnd() || !s.SendDisconnect()) return cutOff(s.LastError());
  s.Close();
  log << "screen-sender: sent " << sent << " frames, " << s.BytesSent() << " bytes\n";
  return kExitOk;
}

}  // namespace sender
