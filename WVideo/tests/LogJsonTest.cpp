/*
 * Checks the text LogJson builds for a flat object, from StartObject through the Add calls to
 * EndObject. The text grows in call order and can be read at any stage.
 */
#include <gtest/gtest.h>

#include <string>

#include "WVideo/LogJson.h"

using Kelvarion::LogJson;

// The suffix picks the overload: 1u is written as unsigned, -1 as signed.
TEST(LogJson, WritesCompactFlatObjectInOrder) {
  LogJson line;
  EXPECT_TRUE(line.StartObject());
  EXPECT_TRUE(line.Add("title", "vidcapencds"));
  EXPECT_TRUE(line.Add("stmid", 1u));
  EXPECT_TRUE(line.Add("devid", -1));
  EXPECT_TRUE(line.Add("capw", 640));
  // A compression with the top bit set stays positive: it is unsigned.
  EXPECT_TRUE(line.Add("capcsp", 0x80000000u));
  EXPECT_TRUE(line.EndObject());
  EXPECT_STREQ(line.c_str(),
               "{\"title\":\"vidcapencds\",\"stmid\":1,\"devid\":-1,\"capw\":640,"
               "\"capcsp\":2147483648}");
}

TEST(LogJson, EscapesTextsAndExtremes) {
  LogJson line;
  line.StartObject();
  line.Add("t", "a\"b\\c\n");
  // This bit pattern is the smallest int, -2147483648.
  line.Add("min", static_cast<int>(0x80000000u));
  line.Add("max", 0xFFFFFFFFu);
  line.EndObject();
  EXPECT_STREQ(line.c_str(), "{\"t\":\"a\\\"b\\\\c\\n\",\"min\":-2147483648,\"max\":4294967295}");
}

TEST(LogJson, TextCanBeReadWhileWritingGoesOn) {
  LogJson line;
  line.StartObject();
  line.Add("a", 1);
  // The closing brace is missing because EndObject has not run yet.
  EXPECT_STREQ(line.c_str(), "{\"a\":1");
  line.Add("b", 2);
  line.EndObject();
  EXPECT_STREQ(line.c_str(), "{\"a\":1,\"b\":2}");
}

TEST(LogJson, NullKeyIsRefusedAndWritesNothing) {
  LogJson line;
  line.StartObject();
  // A refused member leaves no comma either, so the next one still comes out as the first.
  EXPECT_FALSE(line.Add(nullptr, "x"));
  EXPECT_FALSE(line.Add(nullptr, 3));
  EXPECT_TRUE(line.Add("k", nullptr));  // a missing text is written empty
  line.EndObject();
  EXPECT_STREQ(line.c_str(), "{\"k\":\"\"}");
}
