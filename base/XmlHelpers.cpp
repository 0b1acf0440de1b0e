#include "base/XmlHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/TextConvert.h"

namespace WBASELIB {
namespace {

// The value of the element's first child node of any kind, "" for an empty value; null when
// the element is missing or has no content.
const char* ValueOf(const TiXmlElement* element) {
  if (!element) return nullptr;
  const TiXmlNode* first = element->FirstChild();
  if (!first) return nullptr;
  const char* value = first->Value();
  return value ? value : "";
}

bool FormatInt(int value, char (&text)[32]) {
  int n = snprintf(text, sizeof text, "%d", value);
  return n > 0 && n < static_cast<int>(sizeof text);
}

// "%.3f" of a large magnitude is longer than the 256-byte scratch text: refused, not cut.
bool FormatDouble(double value, char (&text)[256]) {
  int n = snprintf(text, sizeof text, "%.3f", value);
  return n > 0 && n < static_cast<int>(sizeof text);
}

bool FormatGuid(const GUID* guid, char (&text)[260]) {
  if (!guid) return false;
  wchar_t wide[128];
  if (StringFromGUID2(*guid, wide, 128) == 0) return false;
  return UnicodeToUtf8(wide, text, sizeof text) != 0;
}

}  // namespace

void XmlAddChildElement(TiXmlElement* parent, const char* name, const char* utf8) {
  if (!parent || !name || !utf8) return;
  TiXmlElement element(name);
  element.InsertEndChild(TiXmlText(utf8));
  parent->InsertEndChild(element);
}

void XmlAddChildInt(TiXmlElement* parent, const char* name, int value) {
  char text[32];
  if (FormatInt(value, text)) XmlAddChildElement(parent, name, text);
}

void XmlAddChildDouble(TiXmlElement* parent, const char* name, double value) {
  char text[256];
  if (FormatDouble(value, text)) XmlAddChildElement(parent, name, text);
}

void XmlAddChildText(TiXmlElement* parent, const char* name, const char* ansi) {
  char text[1024];
  if (ansi && AnsiToUtf8(ansi, text, sizeof text)) XmlAddChildElement(parent, name, text);
}

void XmlAddChildTextW(TiXmlElement* parent, const char* name, const wchar_t* wide) {
  char text[1024];
  if (wide && UnicodeToUtf8(wide, text, sizeof text)) XmlAddChildElement(parent, name, text);
}

void XmlAddChildGuid(TiXmlElement* parent, const char* name, const GUID* guid) {
  char text[260];
  if (FormatGuid(guid, text)) XmlAddChildElement(parent, name, text);
}

void XmlSetChildElement(TiXmlElement* parent, const char* name, const char* utf8) {
  if (!parent || !name || !utf8) return;
  TiXmlElement* element = parent->FirstChildElement(name);
  if (!element) {
    XmlAddChildElement(parent, name, utf8);
    return;
  }
  TiXmlNode* first = element->FirstChild();
  if (first && first->ToText()) {
    first->SetValue(utf8);
  } else {
    element->InsertEndChild(TiXmlText(utf8));
  }
}

void XmlSetChildInt(TiXmlElement* parent, const char* name, int value) {
  char text[32];
  if (FormatInt(value, text)) XmlSetChildElement(parent, name, text);
}

void XmlSetChildDouble(TiXmlElement* parent, const char* name, double value) {
  char text[256];
  if (FormatDouble(value, text)) XmlSetChildElement(parent, name, text);
}

void XmlSetChildText(TiXmlElement* parent, const char* name, const char* ansi) {
  char text[1024];
  if (ansi && AnsiToUtf8(ansi, text, sizeof text)) XmlSetChildElement(parent, name, text);
}

void XmlSetChildTextW(TiXmlElement* parent, const char* name, const wchar_t* wide) {
  char text[1024];
  if (wide && UnicodeToUtf8(wide, text, sizeof text)) XmlSetChildElement(parent, name, text);
}

void XmlSetChildGuid(TiXmlElement* parent, const char* name, const GUID* guid) {
  char text[260];
  if (FormatGuid(guid, text)) XmlSetChildElement(parent, name, text);
}

const char* XmlGetChildText(const TiXmlElement* parent, const char* name) {
  if (!parent || !name) return nullptr;
  return ValueOf(parent->FirstChildElement(name));
}

const char* XmlGetChildInt(const TiXmlElement* parent, const char* name, int* out) {
  const char* text = XmlGetChildText(parent, name);
  if (text && out) *out = static_cast<int>(strtol(text, nullptr, 10));
  return text;
}

const char* XmlGetChildDouble(const TiXmlElement* parent, const char* name, double* out) {
  const char* text = XmlGetChildText(parent, name);
  if (text && out) *out = strtod(text, nullptr);
  return text;
}

const char* XmlGetChildGuid(const TiXmlElement* parent, const char* name, GUID* out) {
  const char* text = XmlGetChildText(parent, name);
  if (!text) return nullptr;
  wchar_t wide[64];
  if (Utf8ToUnicode(text, wide, 64) == 0) return nullptr;
  if (out) CLSIDFromString(wide, out);  // a malformed text leaves what the platform leaves
  return text;
}

const char* XmlGetChildTextA(const TiXmlElement* parent, const char* name, char* buffer,
                             int size) {
  const char* text = XmlGetChildText(parent, name);
  if (!text || Utf8ToAnsi(text, buffer, size) == 0) return nullptr;
  return text;
}

const char* XmlGetChildTextW(const TiXmlElement* parent, const char* name, wchar_t* buffer,
                             int size) {
  const char* text = XmlGetChildText(parent, name);
  if (!text || Utf8ToUnicode(text, buffer, size) == 0) return nullptr;
  return text;
}

const char* XmlGetChildTextCopy(const TiXmlElement* parent, const char* name, char* buffer,
                                uint32_t size) {
  const char* text = XmlGetChildText(parent, name);
  if (!text || !buffer) return nullptr;
  size_t length = strlen(text);
  if (length >= size) return nullptr;
  memcpy(buffer, text, length + 1);
  return text;
}

const char* XmlGetSiblingText(const TiXmlNode* node, const char* name) {
  if (!node || !name) return nullptr;
  return ValueOf(node->NextSiblingElement(name));
}

}  // namespace WBASELIB
