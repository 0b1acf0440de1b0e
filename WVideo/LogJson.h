// One-line compact JSON objects for the video library's statistics lines: a flat object of
// named texts and numbers, written by the RapidJSON writer. Each line is a local object,
// built, logged and dropped within one call.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Kelvarion {

class IPrintableObject {
 public:
  virtual ~IPrintableObject() {}
  virtual const char* c_str() = 0;
};

class LogJson : public IPrintableObject {
 public:
  LogJson();
  ~LogJson() override;
  LogJson(const LogJson&) = delete;
  LogJson& operator=(const LogJson&) = delete;

  bool StartObject();
  bool EndObject();
  // Each writes the key, then the value; false when the writer refuses (out of place).
  bool Add(const char* key, const char* text);
  bool Add(const char* key, int value);
  bool Add(const char* key, unsigned value);

  // The text so far, NUL-terminated; writing may go on afterwards.
  const char* c_str() override;

 private:
  typedef rapidjson::Writer<rapidjson::StringBuffer> Writer;
  rapidjson::StringBuffer m_buffer;
  Writer* m_writer;
};

}  // namespace Kelvarion
