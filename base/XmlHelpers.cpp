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

// Each value's UTF-8 text in a scratch buffer of kScratch bytes, each kind within its own
// limit; false, with nothing to store, when the value is null or its text does not fit.
const int kScratch = 1024;

bool ToUtf8(int value, char* text) {
  int n = snprintf(text, 32, "%d", value);
  return n > 0 && n < 32;
}

// "%.3f" of a large magnitude is longer than 256 bytes: refused, not cut.
bool ToUtf8(double value, char* text) {
  int n = snprintf(text, 256, "%.3f", value);
  return n > 0 && n < 256;
}

bool ToUtf8(const char* ansi, char* text) { return ansi && AnsiToUtf8(ansi, text, kScratch); }

bool ToUtf8(const wchar_t* wide, char* text) {
  return wide && UnicodeToUtf8(wide, text, kScratch);
}

bool ToUtf8(const GUID* guid, char* text) {
  if (!guid) return false;
  wchar_t wide[128];
  if (StringFromGUID2(*guid, wide, 128) == 0) return false;
  return UnicodeToUtf8(wide, text, 260) != 0;
}

typedef void (*ChildWriter)(TiXmlElement* parent, const char* name, const char* utf8);

template <typename T>
void WriteChild(ChildWriter write, TiXmlElement* parent, const char* name, T value) {
  char text[kScratch];
  if (ToUtf8(value, text)) write(parent, name, text);
}

}  // namespace

void XmlAddChildElement(TiXmlElement* parent, const char* name, const char* utf8) {
  if (!parent || !name || !utf8) return;
  TiXmlElement element(name);
  element.InsertEndChild(TiXmlText(utf8));
  parent->InsertEndChild(element);
}

void XmlAddChildInt(TiXmlElement* parent, const char* name, int value) {
  WriteChild(XmlAddChildElement, parent, name, value);
}

void XmlAddChildDouble(TiXmlElement* parent, const char* name, double value) {
  WriteChild(XmlAddChildElement, parent, name, value);
}

void XmlAddChildText(TiXmlElement* parent, const char* name, const char* ansi) {
  WriteChild(XmlAddChildElement, parent, name, ansi);
}

void XmlAddChildTextW(TiXmlElement* parent, const char* name, const wchar_t* wide) {
  WriteChild(XmlAddChildElement, parent, name, wide);
}

void XmlAddChildGuid(TiXmlElement* parent, const char* name, const GUID* guid) {
  WriteChild(XmlAddChildElement, parent, name, guid);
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
  WriteChild(XmlSetChildElement, parent, name, value);
}

void XmlSetChildDouble(TiXmlElement* parent, const char* name, double value) {
  WriteChild(XmlSetChildElement, parent, name, value);
}

void XmlSetChildText(TiXmlElement* parent, const char* name, const char* ansi) {
  WriteChild(XmlSetChildElement, parent, name, ansi);
}

void XmlSetChildTextW(TiXmlElement* parent, const char* name, const wchar_t* wide) {
  WriteChild(XmlSetChildElement, parent, name, wide);
}

void XmlSetChildGuid(TiXmlElement* parent, const char* name, const GUID* guid) {
  WriteChild(XmlSetChildElement, parent, name, guid);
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
