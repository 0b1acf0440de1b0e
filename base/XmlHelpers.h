// Simple values stored as child elements of a TinyXML element: one child per value, named by
// the value's name and holding the value as UTF-8 text. Every helper accepts a null parent or
// name (and then does nothing, or gives null).
#pragma once

#include <windows.h>
#include <cstdint>
#include <tinyxml.h>

namespace WBASELIB {

// Adding: always appends a new element, also when one of that name exists. Nothing is added
// when the value is null or its conversion does not fit the scratch buffer.
void XmlAddChildElement(TiXmlElement* parent, const char* name, const char* utf8);
void XmlAddChildInt(TiXmlElement* parent, const char* name, int value);
void XmlAddChildDouble(TiXmlElement* parent, const char* name, double value);
void XmlAddChildText(TiXmlElement* parent, const char* name, const char* ansi);
void XmlAddChildTextW(TiXmlElement* parent, const char* name, const wchar_t* text);
void XmlAddChildGuid(TiXmlElement* parent, const char* name, const GUID* guid);

// Setting: replaces the value of the first child element of that name, else adds one.
void XmlSetChildElement(TiXmlElement* parent, const char* name, const char* utf8);
void XmlSetChildInt(TiXmlElement* parent, const char* name, int value);
void XmlSetChildDouble(TiXmlElement* parent, const char* name, double value);
void XmlSetChildText(TiXmlElement* parent, const char* name, const char* ansi);
void XmlSetChildTextW(TiXmlElement* parent, const char* name, const wchar_t* text);
void XmlSetChildGuid(TiXmlElement* parent, const char* name, const GUID* guid);

// Getting: each returns the element's UTF-8 text (owned by the document), or null when there
// is no value or the conversion fails; out arguments are untouched then.
const char* XmlGetChildText(const TiXmlElement* parent, const char* name);
const char* XmlGetChildInt(const TiXmlElement* parent, const char* name, int* out);
const char* XmlGetChildDouble(const TiXmlElement* parent, const char* name, double* out);
const char* XmlGetChildGuid(const TiXmlElement* parent, const char* name, GUID* out);
const char* XmlGetChildTextA(const TiXmlElement* parent, const char* name, char* buffer, int size);
const char* XmlGetChildTextW(const TiXmlElement* parent, const char* name, wchar_t* buffer,
                             int size);
// Copies the text unchanged only when its length is below size.
const char* XmlGetChildTextCopy(const TiXmlElement* parent, const char* name, char* buffer,
                                uint32_t size);
// Like XmlGetChildText, for the next sibling element of that name after node.
const char* XmlGetSiblingText(const TiXmlNode* node, const char* name);

}  // namespace WBASELIB
