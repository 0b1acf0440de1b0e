/*
 * Builds a JSON line through a heap-allocated RapidJSON writer that appends to the object's own
 * buffer.
 */
#include "WVideo/LogJson.h"

namespace Kelvarion {

LogJson::LogJson() : m_writer(new Writer(m_buffer)) {}

// The writer refers to m_buffer, so it goes first; members are destroyed after this body.
LogJson::~LogJson() { delete m_writer; }

bool LogJson::StartObject() { return m_writer->StartObject(); }

bool LogJson::EndObject() { return m_writer->EndObject(); }

bool LogJson::Add(const char* key, const char* text) {
  if (!key || !m_writer->String(key)) return false;
  // A null text becomes an empty string, so the key still gets a value.
  return m_writer->String(text ? text : "");
}

bool LogJson::Add(const char* key, int value) {
  if (!key || !m_writer->String(key)) return false;
  return m_writer->Int(value);
}

bool LogJson::Add(const char* key, unsigned value) {
  if (!key || !m_writer->String(key)) return false;
  return m_writer->Uint(value);
}

const char* LogJson::c_str() { return m_buffer.GetString(); }

}  // namespace Kelvarion
