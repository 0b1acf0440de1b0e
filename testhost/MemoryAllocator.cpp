#include "testhost/MemoryAllocator.h"

#include <cstring>
#include <new>

namespace testhost {

namespace {

class MemoryBlock final : public IMemoryBlock {
 public:
  MemoryBlock(std::shared_ptr<MemoryAllocator::Stats> stats, uint8_t* storage, uint32_t capacity)
      : stats_(std::move(stats)), storage_(storage), capacity_(capacity) {
    ++stats_->live;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
  }

  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(uint32_t* out) override {
    if (!out) return E_POINTER;
    *out = length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLength(uint32_t length) override {
    if (length > capacity_) return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPointer(uint8_t** out) override {
    if (!out) return E_POINTER;
    *out = storage_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Append(const void* data, uint32_t count) override {
    if (count == 0) return S_OK;
    if (!data) return E_POINTER;
    if (count > capacity_ - length_) return E_INVALIDARG;  // length_ <= capacity_ always
    std::memcpy(storage_ + length_, data, count);
    length_ += count;
    return S_OK;
  }

 private:
  ~MemoryBlock() {
    delete[] storage_;
    --stats_->live;
  }

  LONG refs_ = 1;
  std::shared_ptr<MemoryAllocator::Stats> stats_;
  uint8_t* storage_;
  uint32_t capacity_;
  uint32_t length_ = 0;
};

}  // namespace

MemoryAllocator::MemoryAllocator() : stats_(std::make_shared<Stats>()) {}
MemoryAllocator::~MemoryAllocator() = default;

HRESULT STDMETHODCALLTYPE MemoryAllocator::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMemoryAllocator)) {
    *out = static_cast<IMemoryAllocator*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MemoryAllocator::AddRef() { return InterlockedIncrement(&refs_); }
ULONG STDMETHODCALLTYPE MemoryAllocator::Release() { return InterlockedDecrement(&refs_); }
ULONG MemoryAllocator::RefCount() const { return refs_; }

HRESULT STDMETHODCALLTYPE MemoryAllocator::Alloc(uint32_t size, IMemoryBlock** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  bool refuse = failAll_.load();
  unsigned pending = failNext_.load();
  while (!refuse && pending > 0) {
    if (failNext_.compare_exchange_weak(pending, pending - 1)) refuse = true;
  }
  uint32_t max = maxBlock_.load();
  if (max != 0 && size > max) refuse = true;
  uint8_t* storage = refuse ? nullptr : new (std::nothrow) uint8_t[size ? size : 1];
  if (!storage) {
    ++stats_->refused;
    return E_OUTOFMEMORY;
  }
  MemoryBlock* block = new (std::nothrow) MemoryBlock(stats_, storage, size);
  if (!block) {
    delete[] storage;
    ++stats_->refused;
    return E_OUTOFMEMORY;
  }
  *out = block;
  ++stats_->total;
  return S_OK;
}

void MemoryAllocator::SetFailAll(bool fail) { failAll_ = fail; }
void MemoryAllocator::FailNext(unsigned count) { failNext_ = count; }
void MemoryAllocator::SetMaxBlockSize(uint32_t max) { maxBlock_ = max; }
long MemoryAllocator::LiveBlocks() const { return stats_->live; }
long MemoryAllocator::TotalAllocs() const { return stats_->total; }
long MemoryAllocator::RefusedAllocs() const { return stats_->refused; }

}  // namespace testhost
