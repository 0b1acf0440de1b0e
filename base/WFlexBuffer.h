// A byte buffer that grows on demand. Growing drops the old contents: callers that grow a
// buffer are about to overwrite it whole.
#pragma once

#include <cstdint>

namespace WBASELIB {

class WFlexBuffer {
 public:
  explicit WFlexBuffer(uint32_t capacity);
  virtual ~WFlexBuffer();
  WFlexBuffer(const WFlexBuffer&) = delete;
  WFlexBuffer& operator=(const WFlexBuffer&) = delete;

  // At least `size` bytes of storage (null when that could not be had).
  virtual uint8_t* GetBuffer(uint32_t size);
  virtual uint8_t* GetPtr();
  // Copies n bytes to the start, growing when needed; false when it could not.
  virtual bool SetData(const void* source, uint32_t n);
  // Valid bytes; kept within the capacity.
  virtual void SetLength(uint32_t n);
  virtual uint32_t GetLength();
  virtual uint32_t GetCapacity();
  // Ensures the capacity. On failure the buffer is left empty (capacity and length 0).
  virtual bool Reserve(uint32_t size);

 private:
  uint32_t m_capacity;
  uint32_t m_length;
  uint8_t* m_data;
};

}  // namespace WBASELIB
