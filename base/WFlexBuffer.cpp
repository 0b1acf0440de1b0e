#include "base/WFlexBuffer.h"

#include <cstring>
#include <new>

namespace WBASELIB {

WFlexBuffer::WFlexBuffer(uint32_t capacity) : m_capacity(0), m_length(0), m_data(nullptr) {
  if (capacity) {
    m_data = new (std::nothrow) uint8_t[capacity];
    if (m_data) m_capacity = capacity;
  }
}

WFlexBuffer::~WFlexBuffer() { delete[] m_data; }

uint8_t* WFlexBuffer::GetBuffer(uint32_t size) {
  Reserve(size);
  return m_data;
}

uint8_t* WFlexBuffer::GetPtr() { return m_data; }

bool WFlexBuffer::SetData(const void* source, uint32_t n) {
  if (n > 0 && !source) return false;
  if (n > m_capacity && !Reserve(n)) return false;
  if (n > 0) std::memcpy(m_data, source, n);
  m_length = n;
  return true;
}

void WFlexBuffer::SetLength(uint32_t n) { m_length = n <= m_capacity ? n : m_capacity; }

uint32_t WFlexBuffer::GetLength() { return m_length; }

uint32_t WFlexBuffer::GetCapacity() { return m_capacity; }

bool WFlexBuffer::Reserve(uint32_t size) {
  if (size <= m_capacity) return true;
  // No copy: growing loses the contents; the length stays (it is within the new capacity).
  delete[] m_data;
  m_data = new (std::nothrow) uint8_t[size];
  if (!m_data) {
    // Nothing valid is left: a stale length would point readers past a null block.
    m_capacity = 0;
    m_length = 0;
    return false;
  }
  m_capacity = size;
  return true;
}

}  // namespace WBASELIB
