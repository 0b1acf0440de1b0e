// Helpers for the remote screen device's tests: a frame sink that records what it is told,
// a builder of wire bytes, and zlib tiles as a sender makes them.
#pragma once

#include <windows.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ScreenPlugin/IScreenDataCallback.h"
#include "ScreenPlugin/ScrTransMsgProcessor.h"

namespace device_test {

using Bytes = std::vector<uint8_t>;

// Records each sink call as text ("Connected", "Format(32,0,8,4,15)", "Frame(128)", "End"),
// keeps every frame's bytes, and lets a test wait for a number of calls.
class RecordingSink : public ScreenPlugin::IScreenDataCallback {
 public:
  void OnConnected(uint32_t sourceId) override { Note(sourceId, "Connected"); }
  void OnFormat(uint32_t sourceId, const BITMAPINFOHEADER* f, uint32_t fps) override {
    char buf[96];
    snprintf(buf, sizeof(buf), "Format(%u,%lx,%ld,%ld,%u,size=%lu)", f->biBitCount,
             static_cast<unsigned long>(f->biCompression), static_cast<long>(f->biWidth),
             static_cast<long>(f->biHeight), fps, static_cast<unsigned long>(f->biSizeImage));
    std::lock_guard<std::mutex> g(m_);
    lastFormat_ = *f;
    NoteLocked(sourceId, buf);
  }
  void OnFrame(uint32_t sourceId, const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> g(m_);
    frames_.emplace_back(data, data + length);
    NoteLocked(sourceId, "Frame(" + std::to_string(length) + ")");
  }
  void OnEnd(uint32_t sourceId) override { Note(sourceId, "End"); }

  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
  }
  std::vector<Bytes> Frames() const {
    std::lock_guard<std::mutex> g(m_);
    return frames_;
  }
  BITMAPINFOHEADER LastFormat() const {
    std::lock_guard<std::mutex> g(m_);
    return lastFormat_;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    calls_.clear();
    frames_.clear();
  }
  bool WaitCalls(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> g(m_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return calls_.size() >= count; });
  }

 private:
  void Note(uint32_t sourceId, const std::string& what) {
    std::lock_guard<std::mutex> g(m_);
    NoteLocked(sourceId, what);
  }
  void NoteLocked(uint32_t sourceId, const std::string& what) {
    calls_.push_back(sourceId == 1 ? what : std::to_string(sourceId) + ":" + what);
    changed_.notify_all();
  }

  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<Bytes> frames_;
  BITMAPINFOHEADER lastFormat_ = {};
};

// Frames messages with the protocol's own senders and collects their bytes.
class Wire : private INetwork {
 public:
  Wire() { proc_.Init(this, &alloc_, nullptr); }
  // The senders write into this wire whatever socket they are given.
  ScreenPlugin::CScrTransMsgProcessor& Msg() { return proc_; }
  Bytes Take() {
    Bytes out;
    out.swap(bytes_);
    return out;
  }

 private:
  class HeapAllocator final : public IMemoryAllocator {
    class Block final : public IMemoryBlock {
     public:
      explicit Block(uint32_t size) : data_(size) {}
      HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
      ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
      ULONG STDMETHODCALLTYPE Release() override {
        delete this;
        return 0;
      }
      HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
      HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
      HRESULT STDMETHODCALLTYPE GetLength(uint32_t* out) override {
        *out = length_;
        return S_OK;
      }
      HRESULT STDMETHODCALLTYPE SetLength(uint32_t n) override {
        if (n > data_.size()) return E_INVALIDARG;
        length_ = n;
        return S_OK;
      }
      HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
      HRESULT STDMETHODCALLTYPE GetPointer(uint8_t** out) override {
        *out = data_.data();
        return S_OK;
      }
      HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
      HRESULT STDMETHODCALLTYPE Append(const void* p, uint32_t n) override {
        if (n > data_.size() - length_) return E_INVALIDARG;
        memcpy(data_.data() + length_, p, n);
        length_ += n;
        return S_OK;
      }

     private:
      std::vector<uint8_t> data_;
      uint32_t length_ = 0;
    };

   public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Alloc(uint32_t size, IMemoryBlock** out) override {
      *out = new Block(size);
      return S_OK;
    }
  };

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  uint32_t STDMETHODCALLTYPE Listen(uint32_t, uint32_t, const NetNotifyTarget*) override { return 0; }
  void STDMETHODCALLTYPE StopListen(uint32_t) override {}
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  int32_t STDMETHODCALLTYPE Send(uint32_t, const void* data, uint32_t length) override {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + length);
    return static_cast<int32_t>(length);
  }
  NetEvent* STDMETHODCALLTYPE GetEvent(uint32_t, uint32_t) override { return nullptr; }
  void STDMETHODCALLTYPE FreeEvent(uint32_t, NetEvent*) override {}
  void STDMETHODCALLTYPE SetOption(uint32_t, uint32_t, void*, uint32_t*) override {}
  HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE Close(uint32_t) override {}

  HeapAllocator alloc_;
  ScreenPlugin::CScrTransMsgProcessor proc_;
  Bytes bytes_;
};

// A rectangle's rows as a zlib stream the way a sender makes it: flushed, and unfinished
// unless `finish` is set.
inline Bytes Deflate(const Bytes& rows, bool finish = false) {
  z_stream s;
  memset(&s, 0, sizeof(s));
  deflateInit(&s, 6);
  Bytes out(deflateBound(&s, static_cast<uLong>(rows.size())) + 64);
  s.next_in = const_cast<Bytef*>(rows.data());
  s.avail_in = static_cast<uInt>(rows.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, finish ? Z_FINISH : Z_SYNC_FLUSH);
  out.resize(out.size() - s.avail_out);
  deflateEnd(&s);
  return out;
}

}  // namespace device_test
