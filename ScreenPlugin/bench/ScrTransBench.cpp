// Throughput of the receiving side, each figure beside a baseline measured in the same run:
//  1. reassembly of 64 KiB image-block messages by CScrTransMsgProcessor::OnReceive, fed in
//     64 KiB pieces as the network delivers them, against a plain memcpy of the same bytes;
//  2. assembly of a 1920x1080 32-bit frame from raw tiles and from zlib tiles by the remote
//     screen device, against zlib's own inflate of the same compressed tiles.
// Usage: scrtrans_bench [repetitions]   (best of the repetitions is reported)
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include "testsupport/BenchClock.h"
#include <vector>

#include "ScreenPlugin/RemoteScreenDevice.h"
#include "ScreenPlugin/ScrTransMsgProcessor.h"
#include "testhost/FakeNetwork.h"
#include "testhost/HostObject.h"
#include "testhost/MemoryAllocator.h"

using ScreenPlugin::CRemoteScreenDevice;
using ScreenPlugin::CScrTransMsgProcessor;
using Bytes = std::vector<uint8_t>;

namespace {

// Best time of `reps` runs of each function. The runs alternate, so that a busy machine or a
// warm cache favours neither side of a ratio.
std::vector<double> Best(int reps, const std::vector<std::function<void()>>& fns) {
  std::vector<double> best(fns.size(), 1e30);
  for (int i = 0; i < reps; ++i)
    for (size_t f = 0; f < fns.size(); ++f) {
      const double t0 = NowSeconds();
      fns[f]();
      best[f] = std::min(best[f], NowSeconds() - t0);
    }
  return best;
}

// Counts image blocks and touches their data, as a receiver must at least do.
class CountingCallback : public ScreenPlugin::IScrTransMsgCallback {
 public:
  uint32_t blocks = 0;
  uint32_t checksum = 0;
  int OnConnectReq(uint32_t, const char*) override { return 1; }
  int OnConnectRsp(uint32_t, uint8_t) override { return 1; }
  int OnFormat(uint32_t, uint8_t, uint32_t, uint16_t, uint16_t, uint32_t) override { return 1; }
  int OnMsg4(uint32_t, uint16_t) override { return 1; }
  int OnFrameEnd(uint32_t, uint16_t) override { return 1; }
  int OnImageBlock(uint32_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, const uint8_t* d,
                   uint32_t n) override {
    ++blocks;
    checksum += d[0] + d[n - 1];
    return 1;
  }
  int OnDisconnect(uint32_t) override { return 1; }
  int onstreamstart(uint32_t) override { return 1; }
  int onstreamend(uint32_t) override { return 1; }
  int OnKeepAlive(uint32_t) override { return 1; }
  int OnSinkCleared(uint32_t) override { return 1; }
  int OnSinkSet(uint32_t) override { return 1; }
};

// The bytes a processor's sender frames.
Bytes FrameBytes(const std::function<void(CScrTransMsgProcessor&, uint32_t)>& send) {
  testhost::FakeNetwork net;
  testhost::MemoryAllocator alloc;
  NetNotifyTarget target = {NET_NOTIFY_THREAD_MESSAGE, GetCurrentThreadId(), WM_USER};
  const uint32_t sock = net.Connect(net.Listen(0, 1, &target));
  CScrTransMsgProcessor proc;
  proc.Init(&net, &alloc, nullptr);
  send(proc, sock);
  return net.SentBytes(sock);
}

// A screen-like picture: smooth gradients with a little noise, so zlib has real work.
Bytes Picture(uint32_t w, uint32_t h) {
  Bytes px(static_cast<size_t>(w) * h * 4);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      const uint8_t noise = static_cast<uint8_t>((seed >> 16) & 7);
      p[0] = static_cast<uint8_t>(x / 8 + noise);
      p[1] = static_cast<uint8_t>(y / 4);
      p[2] = static_cast<uint8_t>((x + y) / 16);
      p[3] = 0;
    }
  return px;
}

struct Tile {
  uint16_t x, y, w, h;
  Bytes raw, packed;
};

Bytes Deflate(const Bytes& rows) {
  z_stream s;
  memset(&s, 0, sizeof(s));
  deflateInit(&s, 1);
  Bytes out(deflateBound(&s, static_cast<uLong>(rows.size())) + 64);
  s.next_in = const_cast<Bytef*>(rows.data());
  s.avail_in = static_cast<uInt>(rows.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_SYNC_FLUSH);  // flushed, never finished, as a sender does it
  out.resize(out.size() - s.avail_out);
  deflateEnd(&s);
  return out;
}

void BenchReassembly(int reps) {
  // 256 messages of 65535 bytes (the largest the length field allows), about 16 MiB.
  Bytes data(ScreenPlugin::SCRTRANS_MAX_IMAGE_DATA);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
  const Bytes one = FrameBytes([&](CScrTransMsgProcessor& p, uint32_t s) {
    p.SendImageBlock(s, 0, 0, 0, 128, 128, data.data(), static_cast<uint32_t>(data.size()));
  });
  Bytes stream;
  for (int i = 0; i < 256; ++i) stream.insert(stream.end(), one.begin(), one.end());
  const uint32_t piece = 65536;

  testhost::FakeNetwork net;
  testhost::MemoryAllocator alloc;
  CountingCallback counter;
  CScrTransMsgProcessor proc;
  proc.Init(&net, &alloc, &counter);

  Bytes target(piece);
  volatile uint8_t sink = 0;
  const std::vector<double> times = Best(reps, {
      [&] {
        for (size_t off = 0; off < stream.size(); off += piece) {
          const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, stream.size() - off));
          if (!proc.OnReceive(stream.data() + off, n, 1)) abort();
        }
      },
      [&] {
        for (size_t off = 0; off < stream.size(); off += piece) {
          const size_t n = std::min<size_t>(piece, stream.size() - off);
          memcpy(target.data(), stream.data() + off, n);
          sink = sink + target[n - 1];
        }
      }});
  const double tReassemble = times[0], tCopy = times[1];
  if (counter.blocks != 256u * reps) {
    fprintf(stderr, "reassembly dispatched %u blocks, expected %u\n", counter.blocks, 256u * reps);
    exit(1);
  }

  const double mib = stream.size() / 1048576.0;
  printf("reassembly of 64 KiB image blocks: %8.1f MiB/s (OnReceive, 64 KiB receives)\n", mib / tReassemble);
  printf("memcpy of the same bytes:          %8.1f MiB/s\n", mib / tCopy);
  printf("  ratio OnReceive / memcpy throughput: %.3f\n", tCopy / tReassemble);
}

void BenchAssembly(int reps) {
  const uint16_t W = 1920, H = 1080, T = 64;
  const Bytes picture = Picture(W, H);
  std::vector<Tile> tiles;
  size_t rawBytes = 0, packedBytes = 0;
  for (uint16_t y = 0; y < H; y += T)
    for (uint16_t x = 0; x < W; x += T) {
      Tile t;
      t.x = x;
      t.y = y;
      t.w = static_cast<uint16_t>(std::min<int>(T, W - x));
      t.h = static_cast<uint16_t>(std::min<int>(T, H - y));
      t.raw.resize(static_cast<size_t>(t.w) * t.h * 4);
      for (uint16_t r = 0; r < t.h; ++r)
        memcpy(&t.raw[static_cast<size_t>(r) * t.w * 4], &picture[(static_cast<size_t>(y + r) * W + x) * 4],
               static_cast<size_t>(t.w) * 4);
      t.packed = Deflate(t.raw);
      rawBytes += t.raw.size();
      packedBytes += t.packed.size();
      tiles.push_back(std::move(t));
    }

  // A device with an admitted sender, driven directly through its message callbacks.
  testhost::HostObject host;
  testhost::FakeNetwork net;
  host.SetNetwork(&net);
  CRemoteScreenDevice device;
  if (!device.Start(host.Services(), 1088, 21088, "bench")) abort();
  const uint32_t sock = net.Connect(net.Listens().back().handle);
  if (!device.OnConnectReq(sock, "bench") || !device.OnFormat(sock, 32, 0, W, H, 30)) abort();

  Bytes out(CRemoteScreenDevice::INFLATE_BUFFER_SIZE);
  size_t inflated = 0;
  const std::vector<double> times = Best(reps, {
      [&] {
        for (const Tile& t : tiles)
          device.OnImageBlock(sock, 0, t.x, t.y, t.w, t.h, t.raw.data(), static_cast<uint32_t>(t.raw.size()));
      },
      [&] {
        for (const Tile& t : tiles)
          device.OnImageBlock(sock, 1, t.x, t.y, t.w, t.h, t.packed.data(),
                              static_cast<uint32_t>(t.packed.size()));
      },
      [&] {
        inflated = 0;
        for (const Tile& t : tiles) {
          z_stream s;
          memset(&s, 0, sizeof(s));
          inflateInit(&s);
          s.next_in = const_cast<Bytef*>(t.packed.data());
          s.avail_in = static_cast<uInt>(t.packed.size());
          s.next_out = out.data();
          s.avail_out = static_cast<uInt>(out.size());
          inflate(&s, Z_FULL_FLUSH);
          inflated += out.size() - s.avail_out;
          inflateEnd(&s);
        }
      }});
  const double tRaw = times[0], tZlib = times[1], tInflate = times[2];
  if (inflated != rawBytes) {
    fprintf(stderr, "inflate produced %u bytes, expected %u\n", unsigned(inflated), unsigned(rawBytes));
    exit(1);
  }
  device.Stop();

  printf("1920x1080x32 frame, %u tiles of %ux%u; %.1f MiB raw, %.1f MiB zlib (level 1)\n",
         unsigned(tiles.size()), T, T, rawBytes / 1048576.0, packedBytes / 1048576.0);
  printf("assembly from raw tiles:   %8.3f ms/frame\n", tRaw * 1e3);
  printf("assembly from zlib tiles:  %8.3f ms/frame\n", tZlib * 1e3);
  printf("zlib inflate alone:        %8.3f ms/frame\n", tInflate * 1e3);
  printf("  ratio zlib assembly / inflate alone: %.3f\n", tZlib / tInflate);
  printf("  ratio raw assembly / inflate alone:  %.3f\n", tRaw / tInflate);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
  BenchReassembly(reps);
  BenchAssembly(reps);
  return 0;
}
