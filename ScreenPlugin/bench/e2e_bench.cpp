// End-to-end benchmark: an RGB32 sender over loopback TCP into the module (loaded by
// LoadLibraryW) and out of the host callback as I420 at the host's frame rate. Reports the
// delivered rate, the latency from the sender's frame end to the callback, and CPU time by
// thread: the module's own threads (each, with its share of one core: a thread near 1.0 is the
// limit), per received and per delivered frame, and apart from them the test host's network
// thread, the sender and the rest of the process. Each frame carries its number in two stamps
// (top and bottom), so torn and stale frames are counted.
//
// Variants: "zlib-tenth" changes exactly a tenth of the sender's 64x64 tiles per frame (each
// changed tile sent once, zlib); "raw-full" sends every tile raw. The stamps go as small blocks
// of their own after the tiles. The sender draws and encodes each frame as it goes ("live"), or
// replays frames encoded before the run ("pre-encoded"), so its own CPU does not cap the rate.
//
// "module_threads" lists the module's threads in the order they started, each with its CPU ms
// and its share of one core over the run ("busy"); "calls_back" marks the one the host callback
// ran on. "wineserver" is the Wine server's CPU for the whole prefix (null when not found).
//
// Usage: e2e_bench [--seconds S] [--variant zlib|raw|both] [--size 720p|1080p|2160p]
//                  [--host-fps N] [--sender-fps N] [--sender live|pre-encoded] [--module PATH]
// Exits 1 when a frame is torn, stale or unreadable, none is delivered, a frame changes other
// than the tiles it should, or the thread that calls back is not found among the module's.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ScreenPlugin/AccessText.h"
#include "hostsdk/TessarynPlugin.h"
#include "sender/PreEncoded.h"
#include "sender/TileEncoder.h"
#include "sender/WireFormat.h"
#include "testhost/HostObject.h"
#include "testhost/WinsockNetwork.h"
#include "testsupport/BenchClock.h"
#include "testsupport/BenchSize.h"
#include "testsupport/FreePort.h"

namespace {

constexpr int kTile = 64;
constexpr int kCell = 16;  // stamp cell, pixels
constexpr int kStampBits = 24;
constexpr uint32_t kMaxFrames = 60 * 600;  // the sender's number table (bounded run)

struct Options {
  double seconds = 20;
  std::string variant = "both";
  BenchSize size{1920, 1080, "1080p"};
  uint32_t hostFps = 15;
  uint32_t senderFps = 30;
  bool preEncoded = false;
  std::string modulePath;
};

double FileTimeMs(const FILETIME& ft) {
  return double((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000.0;
}

double ThreadCpuMs(HANDLE thread) {
  FILETIME c, e, k, u;
  if (!GetThreadTimes(thread, &c, &e, &k, &u)) return 0;
  return FileTimeMs(k) + FileTimeMs(u);
}

double ProcessCpuMs() {
  FILETIME c, e, k, u;
  GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
  return FileTimeMs(k) + FileTimeMs(u);
}

// CPU ms of the Wine server of this program's prefix (it does the work of many system calls,
// for every process of the prefix), read from the Unix side's process table through Wine's
// root drive; -1 when there is none to read (not under Wine, or no server found).
double WineServerCpuMs() {
  char prefix[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
  if (n == 0 || n >= sizeof prefix) return -1;
  auto read = [](const std::string& path, std::string* out) {
    out->clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    for (size_t got; out->size() < 65536 && (got = fread(buf, 1, sizeof buf, f)) > 0;)
      out->append(buf, got);
    fclose(f);
    return true;
  };
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
  if (find == INVALID_HANDLE_VALUE) return -1;
  double ms = -1;
  std::string stat, env;
  do {
    const std::string pid = entry.cFileName;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string dir = "Z:\\proc\\" + pid + "\\";
    if (!read(dir + "stat", &stat) || stat.find("(wineserver") == std::string::npos) continue;
    if (!read(dir + "environ", &env)) continue;
    const std::string nul(1, '\0');
    if ((nul + env + nul).find(nul + "WINEPREFIX=" + prefix + nul) == std::string::npos) continue;
    // utime and stime, fields 14 and 15, in ticks of 10 ms; the name field may hold spaces.
    unsigned long utime = 0, stime = 0;
    const size_t close = stat.rfind(')');
    if (close != std::string::npos &&
        sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
               &utime, &stime) == 2)
      ms = double(utime + stime) * 10.0;
    break;
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return ms;
}

// ---- The sender's picture -----------------------------------------------------------------

// A desktop in a bottom-up BGRX frame, cut into the sender's tiles. The tiles are counted as
// the tile encoder cuts them: from the first row in memory (the picture's bottom), so the
// partial row of tiles is the picture's top one.
class Picture {
 public:
  Picture(int width, int height)
      : width_(width), height_(height), cols_((width + kTile - 1) / kTile),
        rows_((height + kTile - 1) / kTile), tiles_(cols_ * rows_), changing_(tiles_ / 10) {
    base_.resize(size_t(width) * height * 4);
    const int w = width, h = height;
    FillRect(0, 0, w, h, 0x80, 0x50, 0x20);
    // Windows at the places they have on a 1920x1080 desktop, scaled.
    const int windows[][4] = {{120, 90, 900, 620}, {700, 300, 1000, 650}, {1300, 80, 520, 400}};
    for (const auto& r : windows) {
      const int x0 = r[0] * w / 1920, y0 = r[1] * h / 1080;
      const int ww = r[2] * w / 1920, wh = r[3] * h / 1080;
      FillRect(x0, y0, ww, wh, 0xF0, 0xF0, 0xF0);
      FillRect(x0, y0, ww, 28, 0xA0, 0x60, 0x30);
      for (int line = y0 + 44; line + 10 < y0 + wh; line += 18)
        for (int x = x0 + 16; x + 8 < x0 + ww - 16; x += 9)
          if (((x * 7 + line * 3) / 11) % 5) FillRect(x, line, 6, 9, 0x20, 0x20, 0x20);
    }
    FillRect(0, h - 40, w, 40, 0x30, 0x30, 0x30);
    // A step coprime to the tile count spreads each frame's tiles over the picture.
    step_ = 37;
    while (Gcd(step_, tiles_) != 1) ++step_;
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Cols() const { return cols_; }
  int Tiles() const { return tiles_; }
  int Changing() const { return changing_; }
  const std::vector<uint8_t>& Base() const { return base_; }

  // Draws frame n's changes (n >= 1) into a frame that holds frame n - 1. Changes are the
  // tiles at places (n - 1) * Changing() .. n * Changing() - 1 of an endless walk over every
  // tile; a tile's content alternates between two variants, both unlike the base, so each
  // changed tile really differs from what it held.
  void Advance(uint32_t n, uint8_t* frame) const {
    for (int i = 0; i < changing_; ++i) {
      const uint64_t place = uint64_t(n - 1) * uint64_t(changing_) + uint64_t(i);
      const int tile = int(place % uint64_t(tiles_) * uint64_t(step_) % uint64_t(tiles_));
      DrawTile(tile, int(place / uint64_t(tiles_) % 2), frame);
    }
  }

  // Frames after which the changes repeat: Period() * Changing() is a multiple of 2 * Tiles().
  uint32_t Period() const { return uint32_t(2 * tiles_ / Gcd(2 * tiles_, changing_)); }

  // The tile a block starting at (x, y) in memory lies in.
  int TileAt(int x, int y) const { return (y / kTile) * cols_ + x / kTile; }

 private:
  static int Gcd(int a, int b) { return b == 0 ? a : Gcd(b, a % b); }

  // (x, y) in top-down picture coordinates.
  void FillRect(int x0, int y0, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    for (int y = std::max(0, y0); y < y0 + h && y < height_; ++y)
      for (int x = std::max(0, x0); x < x0 + w && x < width_; ++x) {
        uint8_t* p = &base_[(size_t(height_ - 1 - y) * width_ + x) * 4];
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
      }
  }

  void DrawTile(int tile, int variant, uint8_t* frame) const {
    const int x0 = (tile % cols_) * kTile, r0 = (tile / cols_) * kTile;
    const int w = std::min(kTile, width_ - x0);
    const uint8_t key = variant ? 0xAA : 0x55;
    for (int r = r0; r < std::min(r0 + kTile, height_); ++r) {
      const size_t at = (size_t(r) * width_ + x0) * 4;
      for (int x = 0; x < w * 4; x += 4) {
        frame[at + x] = uint8_t(base_[at + x] ^ key);
        frame[at + x + 1] = uint8_t(base_[at + x + 1] ^ key);
        frame[at + x + 2] = base_[at + x + 2];
      }
    }
  }

  int width_, height_, cols_, rows_, tiles_, changing_;
  int step_;
  std::vector<uint8_t> base_;
};

// ---- The stamps ---------------------------------------------------------------------------

// Each stamp cell black and white, encoded as blocks of their own at both stamp rows (the top
// one at picture row 0, the bottom one at picture row height - kCell). They belong to the
// measurement, not to the picture: both sender modes send them pre-encoded after the tiles.
class Stamps {
 public:
  Stamps(const Picture& picture, sender::TileSettings settings) {
    settings.tileWidth = kCell;
    settings.tileHeight = kCell;
    for (int row = 0; row < 2; ++row)
      for (int bit = 0; bit < kStampBits; ++bit)
        for (int white = 0; white < 2; ++white) {
          sender::TileEncoder encoder(kCell, kCell, 32, settings);
          std::vector<uint8_t> cell(kCell * kCell * 4, white ? 255 : 0);
          std::vector<sender::ImageBlock> blocks;
          encoder.Encode(cell.data(), nullptr, &blocks);
          for (sender::ImageBlock& b : blocks) {
            b.x = uint16_t(b.x + bit * kCell);
            b.y = uint16_t(b.y + (row == 0 ? picture.Height() - kCell : 0));
          }
          cells_.Add(blocks);
        }
  }

  void Append(uint32_t number, sender::Bytes* out) const {
    for (int row = 0; row < 2; ++row)
      for (int bit = 0; bit < kStampBits; ++bit) {
        const size_t white = (number >> bit) & 1;
        const sender::Bytes& cell = cells_.Frame(size_t(row * kStampBits + bit) * 2 + white);
        out->insert(out->end(), cell.begin(), cell.end());
      }
  }

 private:
  sender::PreEncodedFrames cells_;
};

// The number in an I420 frame's stamp at row y0, or -1 when a cell is neither black nor white.
int64_t ReadStamp(const uint8_t* y, int width, int y0) {
  uint32_t n = 0;
  for (int bit = 0; bit < kStampBits; ++bit) {
    const uint8_t v = y[size_t(y0 + kCell / 2) * width + bit * kCell + kCell / 2];
    if (v > 160)
      n |= 1u << bit;
    else if (v > 96)
      return -1;
  }
  return n;
}

// ---- The frames a sender sends --------------------------------------------------------------

// The tiles of each frame the sender sends, counted so that the bench can hold the variant to
// what it says it changes.
struct TileCount {
  int min = 1 << 30, max = 0;
  void Note(const Picture& picture, const std::vector<sender::ImageBlock>& blocks) {
    std::vector<bool> seen(size_t(picture.Tiles()), false);
    int n = 0;
    for (const sender::ImageBlock& b : blocks) {
      const size_t t = size_t(picture.TileAt(b.x, b.y));
      if (t < seen.size() && !seen[t]) seen[t] = true, ++n;
    }
    min = std::min(min, n);
    max = std::max(max, n);
  }
};

// Draws and encodes frame after frame, or hands out frames encoded up front.
class FrameSource {
 public:
  FrameSource(const Picture& picture, bool zlib, bool preEncoded)
      : picture_(picture), zlib_(zlib), preEncoded_(preEncoded),
        encoder_(uint32_t(picture.Width()), uint32_t(picture.Height()), 32, Settings(zlib)),
        frame_(picture.Base()) {
    if (!preEncoded) {
      if (zlib) previous_ = frame_;
      return;
    }
    // Frame 0 (every tile), then one period of changes; raw-full sends every tile whatever
    // changed, so two frames of it are as good as a period and hold far less memory.
    previous_ = frame_;
    const uint32_t frames = zlib ? picture.Period() : 2;
    std::vector<sender::ImageBlock> blocks;
    for (uint32_t n = 0; n <= frames; ++n) {
      blocks.clear();
      if (!Encode(n, &blocks) || !stored_.Add(blocks)) break;
    }
    frame_.clear();
    frame_.shrink_to_fit();
    previous_.clear();
    previous_.shrink_to_fit();
  }

  static sender::TileSettings Settings(bool zlib) {
    sender::TileSettings settings;
    settings.encoding = zlib ? sender::TileEncoding::Zlib : sender::TileEncoding::Raw;
    settings.tileWidth = kTile;
    settings.tileHeight = kTile;
    return settings;
  }

  // Appends frame n's image block messages (without stamps and frame end).
  bool Append(uint32_t n, sender::Bytes* out) {
    if (preEncoded_) {
      if (stored_.Count() < 2) return false;  // the encoding up front failed
      const size_t i = n == 0 ? 0 : 1 + (n - 1) % (stored_.Count() - 1);
      out->insert(out->end(), stored_.Frame(i).begin(), stored_.Frame(i).end());
      return true;
    }
    blocks_.clear();
    return Encode(n, &blocks_) && sender::AppendBlockMessages(blocks_, out);
  }

  const TileCount& FirstFrameTiles() const { return first_; }
  const TileCount& LaterFrameTiles() const { return later_; }

 private:
  bool Encode(uint32_t n, std::vector<sender::ImageBlock>* blocks) {
    if (n > 0) picture_.Advance(n, frame_.data());
    // The raw variant sends the whole frame every time; zlib only the changed tiles.
    const uint8_t* previous = zlib_ && n > 0 ? previous_.data() : nullptr;
    const bool ok = encoder_.Encode(frame_.data(), previous, blocks);
    (n == 0 ? first_ : later_).Note(picture_, *blocks);
    // The previous frame follows by drawing the same tiles, not by copying the whole frame.
    if (zlib_ && n > 0) picture_.Advance(n, previous_.data());
    return ok;
  }

  const Picture& picture_;
  bool zlib_, preEncoded_;
  sender::TileEncoder encoder_;
  std::vector<uint8_t> frame_, previous_;
  std::vector<sender::ImageBlock> blocks_;
  sender::PreEncodedFrames stored_;
  TileCount first_, later_;
};

// ---- The host side --------------------------------------------------------------------------

struct Delivery {
  explicit Delivery(const Picture& p) : width(p.Width()), height(p.Height()) {
    InitializeCriticalSection(&lock);
  }
  ~Delivery() { DeleteCriticalSection(&lock); }
  const int width, height;
  std::vector<double> sentAt = std::vector<double>(kMaxFrames, 0.0);
  std::vector<double> latencies;
  uint32_t delivered = 0;
  uint32_t torn = 0, stale = 0, unreadable = 0;
  int64_t last = -1;
  double first = 0, lastAt = 0;
  std::atomic<DWORD> callbackThread{0};
  CRITICAL_SECTION lock;
};

void __stdcall OnFrame(const TessarynFrame* frame, void* context) {
  Delivery& d = *static_cast<Delivery*>(context);
  const double now = NowMs();
  if (!frame->pFormat || frame->pFormat->dwWidth != uint32_t(d.width) ||
      frame->pFormat->dwHeight != uint32_t(d.height))
    return;  // "NO SIGNAL" before the sender's format
  d.callbackThread = GetCurrentThreadId();
  EnterCriticalSection(&d.lock);
  const int64_t top = ReadStamp(frame->pData, d.width, 0);
  const int64_t bottom = ReadStamp(frame->pData, d.width, d.height - kCell);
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

int64_t LastDelivered(Delivery* d) {
  EnterCriticalSection(&d->lock);
  const int64_t last = d->last;
  LeaveCriticalSection(&d->lock);
  return last;
}

// ---- The sender ------------------------------------------------------------------------------

bool SendAll(SOCKET s, const uint8_t* data, size_t n) {
  while (n) {
    const int piece = int(std::min<size_t>(n, 1 << 20));
    const int sent = send(s, reinterpret_cast<const char*>(data), piece, 0);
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

struct SenderJob {
  uint16_t port = 0;
  const Options* options = nullptr;
  const Picture* picture = nullptr;
  FrameSource* source = nullptr;
  const Stamps* stamps = nullptr;
  Delivery* delivery = nullptr;
  // Results
  uint32_t frames = 0;
  double elapsedMs = 0;
  double cpuMs = 0;  // read by the thread itself: Wine reports no times for a thread that ended
  uint64_t bytes = 0;
  bool ok = false;
};

SOCKET ConnectAndAdmit(uint16_t port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    fprintf(stderr, "e2e_bench: cannot connect to port %u\n", port);
    if (s != INVALID_SOCKET) closesocket(s);
    return INVALID_SOCKET;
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
    return INVALID_SOCKET;
  }
  return s;
}

DWORD WINAPI RunSender(void* param) {
  SenderJob& job = *static_cast<SenderJob*>(param);
  const Options& o = *job.options;
  Delivery* d = job.delivery;
  SOCKET s = ConnectAndAdmit(job.port);
  if (s == INVALID_SOCKET) return 1;
  SendAll(s, sender::wire::Format(32, 0, uint16_t(job.picture->Width()),
                                  uint16_t(job.picture->Height()), o.senderFps));
  sender::Bytes wireBytes;
  const sender::Bytes end = sender::wire::FrameEnd(1);
  const double start = NowMs();
  const double period = 1000.0 / o.senderFps;
  double due = start;
  for (uint32_t n = 0; n < kMaxFrames; ++n) {
    if (due - start >= o.seconds * 1000.0) break;
    while (NowMs() < due) Sleep(1);
    // A sender that falls behind skips the slots it missed, as a screen grabber would.
    due += period;
    if (NowMs() > due) due = start + period * (uint32_t((NowMs() - start) / period) + 1);
    // The blocks in one send, the frame end in a second: every call into the socket layer is
    // a round trip under Wine.
    wireBytes.clear();
    if (!job.source->Append(n, &wireBytes)) break;
    job.stamps->Append(n, &wireBytes);
    job.bytes += wireBytes.size() + end.size();
    bool ok = SendAll(s, wireBytes);
    EnterCriticalSection(&d->lock);
    d->sentAt[n] = NowMs();  // before the send: the callback may run before send returns
    LeaveCriticalSection(&d->lock);
    ok = ok && SendAll(s, end);
    if (!ok) break;
    ++job.frames;
    Drain(s);
  }
  job.elapsedMs = NowMs() - start;
  // Still connected, the module works off what it has queued: wait until the last frame is
  // delivered or deliveries stop moving, so every frame sent counts as received.
  int64_t seen = LastDelivered(d);
  for (double quiet = NowMs(), stop = quiet + 10000; NowMs() < stop && NowMs() - quiet < 1000;) {
    Sleep(10);
    const int64_t last = LastDelivered(d);
    if (last + 1 >= int64_t(job.frames)) break;
    if (last != seen) seen = last, quiet = NowMs();
  }
  SendAll(s, sender::wire::Disconnect());
  job.ok = job.frames > 0;
  shutdown(s, SD_BOTH);
  closesocket(s);
  job.cpuMs = ThreadCpuMs(GetCurrentThread());
  return 0;
}

// ---- Threads ---------------------------------------------------------------------------------

std::vector<DWORD> ProcessThreads() {
  std::vector<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 t;
  t.dwSize = sizeof t;
  for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
    if (t.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(t.th32ThreadID);
  CloseHandle(snap);
  return ids;
}

// Threads that appear in the process, by the part that started them: a thread first seen
// after a mark belongs to the group named at that mark. Times are read while the threads run
// (Wine reports none for a thread that has ended), so a look at the end of a run finds every
// thread whose times can count; looking more often would only cost (a snapshot is dear
// under Wine).
class ThreadCensus {
 public:
  struct Thread {
    DWORD id;
    HANDLE handle;
    int group;
    double cpuAtStart;
    double created;  // ms, for the order
  };
  ThreadCensus() : known_(ProcessThreads()) {}
  ~ThreadCensus() {
    for (Thread& t : threads_) CloseHandle(t.handle);
  }
  ThreadCensus(const ThreadCensus&) = delete;
  ThreadCensus& operator=(const ThreadCensus&) = delete;

  // Threads that appeared since the last look go to `group`.
  void Look(int group) {
    for (DWORD id : ProcessThreads()) {
      if (std::find(known_.begin(), known_.end(), id) != known_.end()) continue;
      known_.push_back(id);
      HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
      if (!h) continue;
      FILETIME c, e, k, u;
      const double created = GetThreadTimes(h, &c, &e, &k, &u) ? FileTimeMs(c) : 0;
      threads_.push_back(Thread{id, h, group, 0, created});
    }
  }
  // A thread this program starts itself and measures on its own: never counted by a look.
  void Exclude(DWORD id) { known_.push_back(id); }
  void StartMeasuring() {
    for (Thread& t : threads_) t.cpuAtStart = ThreadCpuMs(t.handle);
  }
  // CPU ms since StartMeasuring (since its start, for a thread that appeared later).
  double CpuMs(const Thread& t) const { return ThreadCpuMs(t.handle) - t.cpuAtStart; }
  double GroupCpuMs(int group) const {
    double ms = 0;
    for (const Thread& t : threads_)
      if (t.group == group) ms += CpuMs(t);
    return ms;
  }
  std::vector<Thread> Group(int group) const {
    std::vector<Thread> out;
    for (const Thread& t : threads_)
      if (t.group == group) out.push_back(t);
    std::sort(out.begin(), out.end(),
              [](const Thread& a, const Thread& b) { return a.created < b.created; });
    return out;
  }
 private:
  std::vector<DWORD> known_;
  std::vector<Thread> threads_;
};

enum Group { kNetworkThreads, kModuleThreads };

// ---- One run ---------------------------------------------------------------------------------

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

// Creates the plug-in listening on a port the system names free (both configured ports the
// same, so the sender knows where it listens): a port may be held by another program on the
// machine, also between the naming and the listen, so a few are tried.
TessarynInstance CreateOnFreePort(const TessarynOperations& ops, testhost::HostObject* host,
                                  uint16_t* port) {
  wchar_t dir[MAX_PATH], config[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  swprintf(config, MAX_PATH, L"%lse2e_bench_%lu.xml", dir, GetCurrentProcessId());
  for (int attempt = 0; attempt < 20; ++attempt) {
    const uint16_t p = testsupport::FreeLoopbackPort();
    if (p == 0) continue;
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

bool SetHostRate(const TessarynOperations& ops, TessarynInstance instance, uint32_t fps) {
  TessarynVideoFormat format = {};
  format.dwSize = sizeof format;
  if (ops.GetFormat(instance, TESSARYN_STREAM_VIDEO, &format, sizeof format) != 0) return false;
  format.dwFrameRate = fps;
  return ops.SetFormat(instance, TESSARYN_STREAM_VIDEO, &format, sizeof format) == 0;
}

int RunVariant(const TessarynOperations& ops, const Options& o, bool zlib) {
  const Picture picture(o.size.width, o.size.height);
  const Stamps stamps(picture, FrameSource::Settings(zlib));
  FrameSource source(picture, zlib, o.preEncoded);
  Delivery d(picture);

  ThreadCensus census;
  testhost::WinsockNetwork network;
  census.Look(kNetworkThreads);
  testhost::HostObject host;
  host.SetNetwork(&network);
  uint16_t port = 0;
  TessarynInstance instance = CreateOnFreePort(ops, &host, &port);
  if (!instance) {
    fprintf(stderr, "e2e_bench: the plug-in could not be created\n");
    return 1;
  }
  if (!SetHostRate(ops, instance, o.hostFps)) {
    fprintf(stderr, "e2e_bench: the plug-in refused the frame rate %u\n", o.hostFps);
    ops.Destroy(instance);
    return 1;
  }
  ops.SetCallback(instance, TESSARYN_STREAM_VIDEO, OnFrame, &d);
  ops.Enable(instance, TESSARYN_STREAM_VIDEO, 1);
  census.Look(kModuleThreads);

  SenderJob job;
  job.port = port;
  job.options = &o;
  job.picture = &picture;
  job.source = &source;
  job.stamps = &stamps;
  job.delivery = &d;
  DWORD senderId = 0;
  HANDLE sender = CreateThread(nullptr, 0, RunSender, &job, CREATE_SUSPENDED, &senderId);
  if (!sender) {
    ops.Destroy(instance);
    return 1;
  }
  census.Exclude(senderId);
  census.StartMeasuring();
  const double cpu0 = ProcessCpuMs(), wall0 = NowMs(), server0 = WineServerCpuMs();
  ResumeThread(sender);
  WaitForSingleObject(sender, INFINITE);
  CloseHandle(sender);
  census.Look(kModuleThreads);
  const double wallMs = NowMs() - wall0;
  const double processMs = ProcessCpuMs() - cpu0;
  const double moduleMs = census.GroupCpuMs(kModuleThreads);
  const double networkMs = census.GroupCpuMs(kNetworkThreads);
  const double senderMs = job.cpuMs;
  const double otherMs = std::max(0.0, processMs - moduleMs - networkMs - senderMs);
  const double server1 = WineServerCpuMs();
  const double serverMs = server0 >= 0 && server1 >= 0 ? server1 - server0 : -1;
  const std::vector<ThreadCensus::Thread> moduleThreads = census.Group(kModuleThreads);
  std::string threads;
  bool callbackSeen = false;
  double busiest = 0;
  size_t busiestAt = 0;
  for (const ThreadCensus::Thread& t : moduleThreads) {
    callbackSeen = callbackSeen || t.id == d.callbackThread;
    const double busy = wallMs > 0 ? census.CpuMs(t) / wallMs : 0.0;
    if (busy > busiest) {
      busiest = busy;
      busiestAt = size_t(&t - moduleThreads.data());
    }
    char one[96];
    snprintf(one, sizeof one, "%s{\"cpu_ms\":%.0f,\"busy\":%.2f%s}", threads.empty() ? "" : ",",
             census.CpuMs(t), wallMs > 0 ? census.CpuMs(t) / wallMs : 0.0,
             t.id == d.callbackThread ? ",\"calls_back\":true" : "");
    threads += one;
  }
  ops.Destroy(instance);

  EnterCriticalSection(&d.lock);
  const uint32_t delivered = d.delivered, received = job.frames;
  const double span = (d.lastAt - d.first) / 1000.0;
  const double fps = span > 0 && delivered > 1 ? (delivered - 1) / span : 0;
  const TileCount& later = source.LaterFrameTiles();
  const int wantTiles = zlib ? picture.Changing() : picture.Tiles();
  const bool tilesOk = source.FirstFrameTiles().min == picture.Tiles() &&
                       (received < 2 || (later.min == wantTiles && later.max == wantTiles));
  auto per = [](double ms, uint32_t frames) { return frames ? ms / frames : 0.0; };
  char server[32] = "null";
  if (serverMs >= 0) snprintf(server, sizeof server, "%.2f", per(serverMs, received));
  printf("{\"variant\":\"%s\",\"sender\":\"%s\",\"size\":\"%s\",\"host_fps\":%u,\"seconds\":%.1f,"
         "\"tiles_per_frame\":%d,\"of_tiles\":%d,\"sender_frames\":%u,\"sender_fps\":%.2f,"
         "\"sender_mbytes\":%.1f,\"delivered\":%u,\"delivered_fps\":%.2f,"
         "\"latency_ms_median\":%.2f,\"latency_ms_p95\":%.2f,\"latency_samples\":%zu,"
         "\"torn\":%u,\"stale\":%u,\"unreadable\":%u,"
         "\"module_cpu_ms_per_received\":%.2f,\"module_cpu_ms_per_delivered\":%.2f,"
         "\"module_threads\":[%s],"
         "\"cpu_ms_per_received\":{\"testhost_network\":%.2f,\"sender\":%.2f,\"other\":%.2f,"
         "\"wineserver\":%s}}\n",
         zlib ? "zlib-tenth" : "raw-full", o.preEncoded ? "pre-encoded" : "live", o.size.name,
         o.hostFps, o.seconds, zlib ? later.max : picture.Tiles(), picture.Tiles(), job.frames,
         job.elapsedMs > 0 ? job.frames * 1000.0 / job.elapsedMs : 0.0, job.bytes / 1e6, delivered,
         fps, Percentile(d.latencies, 0.5), Percentile(d.latencies, 0.95), d.latencies.size(),
         d.torn, d.stale, d.unreadable, per(moduleMs, received), per(moduleMs, delivered),
         threads.c_str(), per(networkMs, received), per(senderMs, received),
         per(otherMs, received), server);
  fflush(stdout);
  // Said in words as well: a module thread near a full core is the module's limit (frames
  // then queue, the latency climbs and the rate falls short), not the sender's or the network's.
  if (busiest >= 0.9)
    fprintf(stderr,
            "e2e_bench: %s %s: the module's thread %zu (in start order) ran at %.2f of a core, "
            "the module's limit: %.2f of %u fps delivered, latency p95 %.0f ms\n",
            zlib ? "zlib-tenth" : "raw-full", o.size.name, busiestAt + 1, busiest, fps,
            std::min(o.hostFps, o.senderFps), Percentile(d.latencies, 0.95));
  bool ok = job.ok && delivered > 0 && d.torn == 0 && d.stale == 0 && d.unreadable == 0;
  LeaveCriticalSection(&d.lock);
  if (!tilesOk) {
    fprintf(stderr, "e2e_bench: frames changed %d..%d tiles, not %d (first frame %d of %d)\n",
            later.min, later.max, wantTiles, source.FirstFrameTiles().min, picture.Tiles());
    ok = false;
  }
  if (!callbackSeen) {
    fprintf(stderr, "e2e_bench: the thread that called back is not among the module's\n");
    ok = false;
  }
  return ok ? 0 : 1;
}

const char kUsage[] =
    "usage: e2e_bench [--seconds S] [--variant zlib|raw|both] [--size 720p|1080p|2160p]\n"
    "                 [--host-fps N] [--sender-fps N] [--sender live|pre-encoded]\n"
    "                 [--module PATH]\n";

// A whole number in [lo, hi], or 0.
uint32_t Rate(const char* text, uint32_t lo, uint32_t hi) {
  char* end = nullptr;
  const long v = strtol(text, &end, 10);
  return end && *end == 0 && v >= long(lo) && v <= long(hi) ? uint32_t(v) : 0;
}

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--seconds") {
      o->seconds = std::min(600.0, std::max(1.0, atof(v)));
    } else if (a == "--variant") {
      o->variant = v;
      if (o->variant != "zlib" && o->variant != "raw" && o->variant != "both") return false;
    } else if (a == "--size") {
      if (!ParseBenchSize(v, &o->size)) return false;
    } else if (a == "--host-fps") {
      if (!(o->hostFps = Rate(v, 1, 60))) return false;
    } else if (a == "--sender-fps") {
      if (!(o->senderFps = Rate(v, 1, 60))) return false;
    } else if (a == "--sender") {
      if (strcmp(v, "live") != 0 && strcmp(v, "pre-encoded") != 0) return false;
      o->preEncoded = strcmp(v, "pre-encoded") == 0;
    } else if (a == "--module") {
      o->modulePath = v;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) {
    fputs(kUsage, stderr);
    return 2;
  }
  if (o.modulePath.empty()) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    o.modulePath = exe;
    o.modulePath =
        o.modulePath.substr(0, o.modulePath.find_last_of("\\/") + 1) + "Tessaryn_Screen.dll";
  }
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  HMODULE module = LoadLibraryA(o.modulePath.c_str());
  if (!module) {
    fprintf(stderr, "e2e_bench: cannot load %s\n", o.modulePath.c_str());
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
  if (o.variant != "raw") rc |= RunVariant(info.operations, o, true);
  if (o.variant != "zlib") rc |= RunVariant(info.operations, o, false);
  FreeLibrary(module);
  WSACleanup();
  return rc;
}
