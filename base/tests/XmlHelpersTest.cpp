/*
 * Checks helpers that read and write child elements of a TinyXML element as integers, doubles,
 * GUIDs and text in several encodings. Tests either parse hand-written XML or fill a bare root
 * through the Add and Set helpers, then read the result back. A getter reports a missing or
 * unusable value by returning null. A refused write reports nothing, so the tests look at the tree
 * itself, for an absent element or for old text still in place.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <tinyxml.h>

#include "base/XmlHelpers.h"

using namespace WBASELIB;

namespace {

// A parent element parsed from text, so tests can start from hand-written content.
struct Parsed {
  explicit Parsed(const char* xml) {
    doc.Parse(xml, nullptr, TIXML_ENCODING_UTF8);
    root = doc.RootElement();
  }
  TiXmlDocument doc;
  // Points into `doc`, which owns the nodes, so it is valid only while this object lives. It stays
  // null when the text yields no root element, hence the assertion in the first test.
  TiXmlElement* root = nullptr;
};

int CountChildren(const TiXmlElement* parent, const char* name) {
  int n = 0;
  for (const TiXmlElement* e = parent->FirstChildElement(name); e; e = e->NextSiblingElement(name))
    ++n;
  return n;
}

// Stream printing leaves out indentation and line breaks, so the result can be compared as one
// exact string.
std::string Print(const TiXmlElement* element) {
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  element->Accept(&printer);
  return printer.CStr();
}

TEST(XmlHelpers, IntReadsLeadingNumberAndEmptyCountsAsMissing) {
  Parsed p("<r><a>42</a><b></b><c>  -7xyz</c><d>abc</d><e><!--note--></e></r>");
  ASSERT_NE(p.root, nullptr);
  int value = 5;
  EXPECT_STREQ(XmlGetChildInt(p.root, "a", &value), "42");
  EXPECT_EQ(value, 42);

  // 5 serves as a marker: it is still there afterwards only if the getter wrote nothing.
  value = 5;
  EXPECT_EQ(XmlGetChildInt(p.root, "b", &value), nullptr);
  EXPECT_EQ(value, 5) << "an empty element leaves the value untouched";
  EXPECT_EQ(XmlGetChildInt(p.root, "missing", &value), nullptr);
  EXPECT_EQ(value, 5);

  // Leading blanks are skipped and reading stops at the first character that is no digit, so "
  // -7xyz" gives -7. Text without a number still counts as found: "abc" returns non-null and
  // stores 0, unlike the empty element.
  EXPECT_NE(XmlGetChildInt(p.root, "c", &value), nullptr);
  EXPECT_EQ(value, -7);
  EXPECT_NE(XmlGetChildInt(p.root, "d", &value), nullptr);
  EXPECT_EQ(value, 0) << "no number reads as 0";
  // The first child need not be text: its value is what is read.
  EXPECT_STREQ(XmlGetChildText(p.root, "e"), "note");

  EXPECT_EQ(XmlGetChildInt(nullptr, "a", &value), nullptr);
  EXPECT_EQ(XmlGetChildInt(p.root, nullptr, &value), nullptr);
}

TEST(XmlHelpers, SetReplacesTheFirstAndAddAppends) {
  TiXmlElement root("r");
  XmlSetChildInt(&root, "port", 1);
  XmlSetChildInt(&root, "port", 2);
  EXPECT_EQ(CountChildren(&root, "port"), 1);
  int value = 0;
  XmlGetChildInt(&root, "port", &value);
  EXPECT_EQ(value, 2);

  XmlAddChildInt(&root, "n", 1);
  XmlAddChildInt(&root, "n", 2);
  EXPECT_EQ(CountChildren(&root, "n"), 2);
  EXPECT_STREQ(XmlGetChildText(&root, "n"), "1");
  // The search starts after the given element: from the first "n" it finds "2", from the second it
  // finds nothing.
  EXPECT_STREQ(XmlGetSiblingText(root.FirstChildElement("n"), "n"), "2");
  EXPECT_EQ(XmlGetSiblingText(root.FirstChildElement("n")->NextSiblingElement("n"), "n"), nullptr);
}

TEST(XmlHelpers, SetFillsAnElementWithoutText) {
  Parsed p("<r><empty></empty><mixed><x/></mixed></r>");
  XmlSetChildElement(p.root, "empty", "now");
  EXPECT_STREQ(XmlGetChildText(p.root, "empty"), "now");
  // This element has a child but no text, so the new text is appended after <x/> and the child is
  // kept.
  XmlSetChildElement(p.root, "mixed", "t");
  EXPECT_EQ(Print(p.root->FirstChildElement("mixed")), "<mixed><x />t</mixed>");
}

TEST(XmlHelpers, TextConversionsAndTheirLimits) {
  TiXmlElement root("r");
  XmlAddChildTextW(&root, "w", L"caf\u00e9 \u4e2d");
  // UTF-8 takes two bytes for the accented letter and three for the last character.
  EXPECT_STREQ(XmlGetChildText(&root, "w"), "caf\xC3\xA9 \xE4\xB8\xAD");
  wchar_t wide[16];
  EXPECT_NE(XmlGetChildTextW(&root, "w", wide, 16), nullptr);
  EXPECT_STREQ(wide, L"caf\u00e9 \u4e2d");
  // The text has six UTF-16 units and needs a seventh for the terminator, so room for 6 is one
  // short.
  EXPECT_EQ(XmlGetChildTextW(&root, "w", wide, 6), nullptr) << "buffer too small";

  XmlAddChildText(&root, "a", "plain");
  char narrow[16];
  EXPECT_STREQ(XmlGetChildTextA(&root, "a", narrow, 16), "plain");
  EXPECT_STREQ(narrow, "plain");

  // 1023 bytes and the terminator fill the 1024-byte scratch buffer: refused; 1022 fit.
  XmlAddChildText(&root, "long", std::string(1023, 'x').c_str());
  EXPECT_EQ(root.FirstChildElement("long"), nullptr);
  XmlAddChildText(&root, "long", std::string(1022, 'x').c_str());
  EXPECT_EQ(strlen(XmlGetChildText(&root, "long")), 1022u);
  // Each of these characters becomes one UTF-8 byte, so the wide route meets its limit at the same
  // length.
  XmlAddChildTextW(&root, "longw", std::wstring(1023, L'x').c_str());
  EXPECT_EQ(root.FirstChildElement("longw"), nullptr);

  // A null text, name or parent makes the call do nothing.
  XmlAddChildText(&root, "null", nullptr);
  XmlAddChildElement(&root, nullptr, "x");
  XmlAddChildElement(nullptr, "x", "x");
  EXPECT_EQ(root.FirstChildElement("null"), nullptr);
}

TEST(XmlHelpers, TextCopyNeedsRoomForTheTerminator) {
  Parsed p("<r><four>abcd</four><five>abcde</five></r>");
  // Four characters and the terminator fill this exactly; "abcde" would need six bytes.
  char buffer[5];
  EXPECT_STREQ(XmlGetChildTextCopy(p.root, "four", buffer, sizeof buffer), "abcd");
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(XmlGetChildTextCopy(p.root, "five", buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "abcd") << "a refused copy writes nothing";
}

TEST(XmlHelpers, DoublesKeepThreeDecimalsAndHugeOnesAreRefused) {
  TiXmlElement root("r");
  XmlAddChildDouble(&root, "d", 2.5);
  EXPECT_STREQ(XmlGetChildText(&root, "d"), "2.500");
  double value = 0;
  XmlGetChildDouble(&root, "d", &value);
  EXPECT_DOUBLE_EQ(value, 2.5);
  // The third decimal is rounded, not cut off: -0.1239 becomes -0.124.
  XmlSetChildDouble(&root, "d", -0.1239);
  EXPECT_STREQ(XmlGetChildText(&root, "d"), "-0.124");

  // 1e300 has 301 digits before the decimal point.
  XmlAddChildDouble(&root, "huge", 1e300);  // its "%.3f" text is over 256 bytes
  EXPECT_EQ(root.FirstChildElement("huge"), nullptr);
  // A refused Set leaves the element as it was, so the earlier text can still be read.
  XmlSetChildDouble(&root, "d", -1e300);
  EXPECT_STREQ(XmlGetChildText(&root, "d"), "-0.124");
}

TEST(XmlHelpers, GuidsUseThePlatformForm) {
  const GUID guid = {0x6b29fc40, 0xca47, 0x1067, {0xb3, 0x1d, 0x00, 0xdd, 0x01, 0x06, 0x62, 0xda}};
  TiXmlElement root("r");
  XmlAddChildGuid(&root, "g", &guid);
  EXPECT_STREQ(XmlGetChildText(&root, "g"), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  GUID read = {};
  EXPECT_NE(XmlGetChildGuid(&root, "g", &read), nullptr);
  EXPECT_TRUE(IsEqualGUID(read, guid));

  // GUID_NULL is written like any other value and replaces the first one; a null pointer, below,
  // adds no element.
  XmlSetChildGuid(&root, "g", &GUID_NULL);
  EXPECT_EQ(CountChildren(&root, "g"), 1);
  EXPECT_STREQ(XmlGetChildText(&root, "g"), "{00000000-0000-0000-0000-000000000000}");
  XmlAddChildGuid(&root, "none", nullptr);
  EXPECT_EQ(root.FirstChildElement("none"), nullptr);

  // Too long for the 64-unit scratch text: nothing is read.
  XmlAddChildElement(&root, "long", std::string(70, 'a').c_str());
  EXPECT_EQ(XmlGetChildGuid(&root, "long", &read), nullptr);
}

}  // namespace
