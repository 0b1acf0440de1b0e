// End-to-end benchmark: a 1920x1080 RGB32 sender at 30 frames a second over loopback TCP into
// the module (loaded by LoadLibraryW) and out of the host callback as I420 at the host's
// default 15 frames a second. Reports the delivered rate, the host side's CPU time per
// delivered frame, and the latency from the sender's frame end to the callback. Each frame
// carries its number in two stamps (top and bottom), so torn and stale frames are counted.
//
// Usage: e2e_bench [--seconds S] [--variant zlib|raw|both] [--module PATH]
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ScreenPlugin/AccessText.h"
#include "hostsdk/TessarynPlugin.h"
#include "sender/TileEncoder.h"
#include "sender/WireFormat.h"
#include "testhost/HostObject.h"
#include "testhost/WinsockNetwork.h"
#include "testsupport/BenchClock.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTile = 64;
constexpr int kSenderFps = 30;
constexpr int kCell = 16;      // stamp cell, pixels
constexpr int kStampBits = 24;
constexpr size_t kMaxFrames = 30 * 600;  // the sender's number table (bounded run)

double FileTimeMs(const FILETIME& ft) {
  return double((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000.0;
}

// ---- The sender's picture -----------------------------------------------------------------

// Pixel (x, y) of the picture, top-down coordinates, in a bottom-up BGRX frame.
inline uint8_t* Pixel(std::vector<uint8_t>& f, int x, int y) {
  return &f[(size_t(kHeight - 1 - y) * kWidth + x) * 4];
}

void FillRect(std::vector<uint8_t>& f, int x0, int y0, int w, int h, uint8_t b, uint8_t g,
              uint8_t r) {
  for (int y = y0; y < y0 + h && y < kHeight; ++y)
    for (int x = x0; x < x0 + w && x < kWidth; ++x) {
      uint8_t* p = Pixel(f, x, y);
      p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
    }
}

// A desktop: a plain background, windows with title bars and lines of "text".
std::vector<uint8_t> DesktopBase() {
  std::vector<uint8_t> f(size_t(kWidth) * kHeight * 4);
  FillRect(f, 0, 0, kWidth, kHeight, 0x80, 0x50, 0x20);
  const int windows[][4] = {{120, 90, 900, 620}, {700, 300, 1000, 650}, {1300, 80, 520, 400}};
  for (const auto& w : windows) {
    FillRect(f, w[0], w[1], w[2], w[3], 0xF0, 0xF0, 0xF0);
    FillRect(f, w[0], w[1], w[2], 28, 0xA0, 0x60, 0x30);
    for (int line = w[1] + 44; line + 10 < w[1] + w[3]; line += 18)
      for (int x = w[0] + 16; x + 8 < w[0] + w[2] - 16; x += 9)
        if (((x * 7 + line * 3) / 11) % 5) FillRect(f, x, line, 6, 9, 0x20, 0x20, 0x20);
  }
  FillRect(f, 0, kHeight - 40, kWidth, 40, 0x30, 0x30, 0x30);
  return f;
}

void Stamp(std::vector<uint8_t>& f, uint32_t number, int y0) {
  for (int bit = 0; bit < kStampBits; ++bit) {
    const uint8_t v = (number >> bit) & 1 ? 255 : 0;
    FillRect(f, bit * kCell, y0, kCell, kCell, v, v, v);
  }
}

// Frame n: the base with a tenth of the tiles redrawn (the stamp tiles among them).
void RenderFrame(const std::vector<uint8_t>& base, uint32_t n, std::vector<uint8_t>* out) {
  const int cols = kWidth / kTile, rows = (kHeight + kTile - 1) / kTile;
  const int tiles = cols * rows;
  const int changing = tiles / 10;
  if (out->empty()) *out = base;
  // The tiles changed in the previous frame go back to the base, then this frame's are drawn.
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t m = pass == 0 ? n - 1 : n;
    if (pass == 0 && n == 0) continue;
    for (int k = 0; k < changing; ++k) {
      const int t = int((uint64_t(m) * 37 + uint64_t(k) * 101) % tiles);
      const int tx = (t % cols) * kTile, ty = (t / cols) * kTile;
      for (int y = ty; y < std::min(ty + kTile, kHeight); ++y) {
        const uint8_t* src = &base[(size_t(kHeight - 1 - y) * kWidth + tx) * 4];
        uint8_t* dst = &(*out)[(size_t(kHeight - 1 - y) * kWidth + tx) * 4];
        if (pass == 0) {
          std::memcpy(dst, src, kTile * 4);
        } else {
          for (int x = 0; x < kTile; ++x) {
            dst[x * 4 + 0] = uint8_t(src[x * 4 + 0] ^ (m * 5 + x));
            dst[x * 4 + 1] = uint8_t(src[x * 4 + 1] + y);
            dst[x * 4 + 2] = uint8_t(m * 3);
          }
        }
      }
    }
  }
  Stamp(*out, n, 0);
  Stamp(*out, n, kHeight - kCell);
}

// The number in an I420 frame's stamp at row y0, or -1 when a cell is neither black nor white.
int64_t ReadStamp(const uint8_t* y, int y0) {
  uint32_t n = 0;
  for (int bit = 0; bit < kStampBits; ++bit) {
    const uint8_t v = y[size_t(y0 + kCell / 2) * kWidth + bit * kCell + kCell / 2];
    if (v > 160)
      n |= 1u << bit;
    else if (v > 96)
      return -1;
  }
  return n;
}

// ---- The host side --------------------------------------------------------------------------

struct Delivery {
  std::vector<double> sentAt = std::vector<double>(kMaxFrames, 0.0);
  std::vector<double> latencies;
  std::atomic<uint32_t> delivered{0};
  uint32_t senderFrames = 0;
  uint32_t torn = 0, stale = 0, unreadable = 0;
  int64_t last = -1;
  double first = 0, lastAt = 0;
  CRITICAL_SECTION lock;
};

void __stdcall OnFrame(const TessarynFrame* frame, void* context) {
  Delivery& d = *static_cast<Delivery*>(context);
  const double now = NowMs();
  if (!frame->pFormat || frame->pFormat->dwWidth != kWidth || frame->pFormat->dwHeight != kHeight)
    return;  // "NO SIGNAL" before the sender's format
  EnterCriticalSection(&d.lock);
  const int64_t top = ReadStamp(frame->pData, 0);
  const int64_t bottom = ReadStamp(frame->pData, kHeight - kCell);
  if (top < 0 || bottom < 0) {
    ++d.unreadable;
  } else if (top != bottom) {
    ++d.torn;
  } else if (top <= d.last) {
    ++d.stale;
  } else {
    d.last = top;
    if (size_t(top) < kMaxFrames && d.sentAt[size_t(top)] > 0)
      d.latencies.push_back(now - d.sentAt[size_t(top)]);
  }
  if (d.delivered == 0) d.first = now;
  d.lastAt = now;
  ++d.delivered;
  LeaveCriticalSection(&d.lock);
}

bool SendAll(SOCKET s, const uint8_t* data, size_t n) {
  while (n) {
    const int sent = send(s, reinterpret_cast<const char*>(data), int(std::min<size_t>(n, 1 << 20)), 0);
    if (sent <= 0) return false;
    data += sent;
    n -= size_t(sent);
  }
  return true;
}

bool SendAll(SOCKET s, const sender::Bytes& b) { return SendAll(s, b.data(), b.size()); }

void Drain(SOCKET s) {
  u_long pending = 0;
  char buf[4096];
  while (ioctlsocket(s, FIONREAD, &pending) == 0 && pending > 0)
    if (recv(s, buf, int(std::min<u_long>(pending, sizeof buf)), 0) <= 0) break;
}

struct SenderResult {
  uint32_t frames = 0;
  double cpuMs = 0;
  double elapsedMs = 0;
  uint64_t bytes = 0;
  bool ok = false;
};

void RunSender(uint16_t port, bool zlib, double seconds, Delivery* d, SenderResult* result) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    fprintf(stderr, "e2e_bench: cannot connect to port %u\n", port);
    if (s != INVALID_SOCKET) closesocket(s);
    return;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  char text[ScreenPlugin::kAccessTextLength + 1];
  ScreenPlugin::ResolveAccessText(text);
  SendAll(s, sender::wire::ConnectReq(text));
  ScreenPlugin::WipeAccessText(text);
  uint8_t reply[4] = {};
  int got = 0;
  while (got < 4) {
    const int n = recv(s, reinterpret_cast<char*>(reply) + got, 4 - got, 0);
    if (n <= 0) break;
    got += n;
  }
  if (got != 4 || reply[2] != 2 || reply[3] != 0) {
    fprintf(stderr, "e2e_bench: the module refused the sender\n");
    closesocket(s);
    return;
  }
  SendAll(s, sender::wire::Format(32, 0, kWidth, kHeight, kSenderFps));

  sender::TileSettings settings;
  settings.encoding = zlib ? sender::TileEncoding::Zlib : sender::TileEncoding::Raw;
  settings.tileWidth = kTile;
  settings.tileHeight = kTile;
  sender::TileEncoder encoder(kWidth, kHeight, 32, settings);
  const std::vector<uint8_t> base = DesktopBase();
  std::vector<uint8_t> frame, previous;
  std::vector<sender::ImageBlock> blocks;
  std::vector<uint8_t> wireBytes;
  const double start = NowMs();
  const double period = 1000.0 / kSenderFps;
  double due = start;
  for (uint32_t n = 0; n < kMaxFrames; ++n) {
    if (due - start >= seconds * 1000.0) break;
    while (NowMs() < due) Sleep(1);
    // A sender that falls behind skips the slots it missed, as a screen grabber would.
    due += period;
    if (NowMs() > due) due = start + period * (uint32_t((NowMs() - start) / period) + 1);
    RenderFrame(base, n, &frame);
    blocks.clear();
    // The raw variant sends the whole frame every time; zlib only the changed tiles.
    encoder.Encode(frame.data(), zlib && n > 0 ? previous.data() : nullptr, &blocks);
    if (n == 0) previous = frame;
    // The blocks in one send, the frame end in a second: every call into the socket layer is
    // a round trip under Wine.
    wireBytes.clear();
    for (const sender::ImageBlock& b : blocks) {
      const sender::Bytes m =
          sender::wire::ImageBlock(b.encoding, b.x, b.y, b.w, b.h, b.data.data(), b.data.size());
      wireBytes.insert(wireBytes.end(), m.begin(), m.end());
    }
    const sender::Bytes end = sender::wire::FrameEnd(1);
    result->bytes += wireBytes.size() + end.size();
    bool ok = SendAll(s, wireBytes);
    EnterCriticalSection(&d->lock);
    d->sentAt[n] = NowMs();  // before the send: the callback may run before send returns
    LeaveCriticalSection(&d->lock);
    ok = ok && SendAll(s, end);
    if (!ok) break;
    ++result->frames;
    // The previous frame follows by redrawing the same tenth, not by copying 8 MB.
    RenderFrame(base, n, &previous);
    Drain(s);
  }
  result->elapsedMs = NowMs() - start;
  SendAll(s, sender::wire::Disconnect());
  FILETIME c, e, k, u;
  GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u);
  result->cpuMs = FileTimeMs(k) + FileTimeMs(u);
  result->ok = result->frames > 0;
  shutdown(s, SD_BOTH);
  closesocket(s);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

double ProcessCpuMs() {
  FILETIME c, e, k, u;
  GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
  return FileTimeMs(k) + FileTimeMs(u);
}

// Creates the plug-in listening on a free port near base (both configured ports the same, so
// the sender knows where it listens): a port may be held by another program on the machine.
TessarynInstance CreateOnFreePort(const TessarynOperations& ops, testhost::HostObject* host,
                                  uint16_t base, uint16_t* port) {
  wchar_t dir[MAX_PATH], config[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  swprintf(config, MAX_PATH, L"%lse2e_bench_%lu.xml", dir, GetCurrentProcessId());
  for (uint16_t p = base; p < base + 200; p += 2) {
    FILE* f = _wfopen(config, L"wb");
    if (!f) return nullptr;
    fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<config><ListenPort>%u</ListenPort>"
               "<ListenPort2>%u</ListenPort2></config>\n", p, p);
    fclose(f);
    TessarynInstance instance = ops.Create(host, config);
    if (instance) {
      DeleteFileW(config);
      *port = p;
      return instance;
    }
  }
  DeleteFileW(config);
  return nullptr;
}

int RunVariant(const TessarynOperations& ops, bool zlib, double seconds) {
  testhost::WinsockNetwork network;
  testhost::HostObject host;
  host.SetNetwork(&network);
  Delivery d;
  InitializeCriticalSection(&d.lock);
  uint16_t port = 0;
  TessarynInstance instance =
      CreateOnFreePort(ops, &host, uint16_t(20000 + GetCurrentProcessId() % 10000), &port);
  if (!instance) {
    fprintf(stderr, "e2e_bench: the plug-in could not be created\n");
    DeleteCriticalSection(&d.lock);
    return 1;
  }
  ops.SetCallback(instance, TESSARYN_STREAM_VIDEO, OnFrame, &d);
  ops.Enable(instance, TESSARYN_STREAM_VIDEO, 1);

  const double cpu0 = ProcessCpuMs();
  SenderResult sent;
  std::thread sender([&] { RunSender(port, zlib, seconds, &d, &sent); });
  sender.join();
  Sleep(200);  // the last frames drain
  ops.Destroy(instance);
  const double hostCpu = ProcessCpuMs() - cpu0 - sent.cpuMs;

  EnterCriticalSection(&d.lock);
  const uint32_t delivered = d.delivered;
  const double span = (d.lastAt - d.first) / 1000.0;
  const double fps = span > 0 && delivered > 1 ? (delivered - 1) / span : 0;
  printf("{\"variant\":\"%s\",\"seconds\":%.1f,\"sender_frames\":%u,\"sender_fps\":%.2f,"
         "\"sender_mbytes\":%.1f,\"delivered\":%u,\"delivered_fps\":%.2f,"
         "\"host_cpu_ms_per_frame\":%.2f,\"latency_ms_median\":%.2f,\"latency_ms_p95\":%.2f,"
         "\"latency_samples\":%zu,\"torn\":%u,\"stale\":%u,\"unreadable\":%u}\n",
         zlib ? "zlib-tenth" : "raw-full", seconds, sent.frames,
         sent.elapsedMs > 0 ? sent.frames * 1000.0 / sent.elapsedMs : 0.0,
         sent.bytes / 1e6, delivered, fps, delivered ? hostCpu / delivered : 0.0,
         Percentile(d.latencies, 0.5), Percentile(d.latencies, 0.95), d.latencies.size(), d.torn,
         d.stale, d.unreadable);
  fflush(stdout);
  const bool ok = sent.ok && delivered > 0 && d.torn == 0 && d.stale == 0 && d.unreadable == 0;
  LeaveCriticalSection(&d.lock);
  DeleteCriticalSection(&d.lock);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  std::string variant = "both";
  std::string modulePath;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::min(600.0, std::max(1.0, atof(argv[i + 1])));
    else if (a == "--variant") variant = argv[i + 1];
    else if (a == "--module") modulePath = argv[i + 1];
  }
  if (variant != "zlib" && variant != "raw" && variant != "both") {
    fprintf(stderr, "usage: e2e_bench [--seconds S] [--variant zlib|raw|both] [--module PATH]\n");
    return 2;
  }
  if (modulePath.empty()) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    modulePath = exe;
    modulePath = modulePath.substr(0, modulePath.find_last_of("\\/") + 1) + "Tessaryn_Screen.dll";
  }
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  HMODULE module = LoadLibraryA(modulePath.c_str());
  if (!module) {
    fprintf(stderr, "e2e_bench: cannot load %s\n", modulePath.c_str());
    return 1;
  }
  auto getInfo = reinterpret_cast<TessarynGetInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(module, TESSARYN_GET_INFO_NAME)));
  TessarynInfo info = {};
  if (!getInfo || getInfo(0, &info) != S_OK) {
    fprintf(stderr, "e2e_bench: no info record\n");
    FreeLibrary(module);
    return 1;
  }
  int rc = 0;
  if (variant != "raw") rc |= RunVariant(info.operations, true, seconds);
  if (variant != "zlib") rc |= RunVariant(info.operations, false, seconds);
  FreeLibrary(module);
  WSACleanup();
  return rc;
}
