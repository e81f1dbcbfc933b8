/*
 * Checks a string that carries a codepage number beside its bytes. SetCodepage with one argument
 * only relabels the text, while ChangeCodepage converts the bytes from the recorded page to the
 * requested one and then records it. The recorded page therefore has to be right before a
 * conversion, since it decides how the bytes are read. The conversions are compared byte by byte,
 * including text that is malformed or that the target page cannot hold.
 */
#include "DStringCP.h"

#include <gtest/gtest.h>

#include <string>

#include "TCodePageHelper.h"

namespace {

TEST(DStringCP, RecordsWithoutConverting) {
  DStringCP s("caf\xC3\xA9");
  EXPECT_EQ(s.GetCodepage(), 65001);
  EXPECT_EQ(DStringCP().GetCodepage(), 65001);
  s.SetCodepage(1);
  EXPECT_EQ(s.GetCodepage(), 1);
  EXPECT_STREQ(s.c_str(), "caf\xC3\xA9");
  // 1 is kept as given, but 2 and negative numbers read back as 65001.
  s.SetCodepage(2);
  EXPECT_EQ(s.GetCodepage(), 65001);
  s.SetCodepage(-7);
  EXPECT_EQ(s.GetCodepage(), 65001);
  DStringCP none;
  // Recording a page gives a buffer even to a string that had none.
  none.SetCodepage(1252);
  EXPECT_FALSE(none.is_nullnull());
  EXPECT_EQ(none.GetCodepage(), 1252);
}

TEST(DStringCP, SamePageChangesNothing) {
  DStringCP s("\xD8\xA8");
  s.ChangeCodepage(65001);
  EXPECT_STREQ(s.c_str(), "\xD8\xA8");
}

TEST(DStringCP, TheAnsiPageIsUtf8Here) {
  DStringCP s("caf\xC3\xA9 \xD8\xA8\xD9\x8A");
  s.ChangeCodepage(1);
  // Recorded as 0, read as 65001; the bytes (Arabic included) stay as they were.
  EXPECT_EQ(s.GetCodepage(), 65001);
  EXPECT_STREQ(s.c_str(), "caf\xC3\xA9 \xD8\xA8\xD9\x8A");
  DStringCP a("x\xC3\xA9");
  a.SetCodepage(1, 65001);
  EXPECT_STREQ(a.c_str(), "x\xC3\xA9");
  EXPECT_EQ(a.GetCodepage(), 65001);
  DString l;
  l.Lee_Ansi("\xC3\xA9t\xC3\xA9");
  EXPECT_STREQ(l.c_str(), "\xC3\xA9t\xC3\xA9");
}

// The same text twice: utf8 is the start and the end of the trip, bytes is what it must look like
// in the given page.
struct RoundTrip {
  int page;
  std::string utf8;
  std::string bytes;
};

TEST(DStringCP, RoundTripThroughEachSingleBytePage) {
  const RoundTrip cases[] = {
      {1252, "Z\xC3\xBCrich \xE2\x82\xAC", "Z\xFCrich \x80"},
      {1254, "\xC4\xB0stanbul \xC4\x9F", "\xDDstanbul \xF0"},
      {1255, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xF9\xEC\xE5\xED"},
      {28591, "\xC3\x85ngstr\xC3\xB6m", "\xC5ngstr\xF6m"},
  };
  for (const auto& c : cases) {
    DStringCP s(c.utf8.c_str());
    s.ChangeCodepage(c.page);
    EXPECT_EQ(std::string(s.c_str()), c.bytes) << c.page;
    EXPECT_EQ(s.GetCodepage(), c.page);
    s.ChangeCodepage(65001);
    EXPECT_EQ(std::string(s.c_str()), c.utf8) << c.page;
  }
}

TEST(DStringCP, ArabicIsShapedOnTheWayAndStillReachesPage1256) {
  // beh yeh teh: shaped to presentation forms by the UTF-8 decoder, which page 1256
  // receives as its letters.
  DStringCP s("\xD8\xA8\xD9\x8A\xD8\xAA");
  // Eight zeroed units with a capacity of 7 leave a terminator for the u16string built below.
  char16_t units[8] = {};
  ASSERT_EQ(TCodePageHelper::char8_to_UTF16(65001, s.c_str(), 6, units, 7), 3);
  EXPECT_EQ(std::u16string(units), u"\uFE91\uFEF4\uFE96");
  s.ChangeCodepage(1256);
  EXPECT_STREQ(s.c_str(), "\xC8\xED\xCA");
  s.ChangeCodepage(65001);
  EXPECT_STREQ(s.c_str(), "\xD8\xA8\xD9\x8A\xD8\xAA");
}

TEST(DStringCP, WhatThePageCannotHoldBecomesAQuestionMark) {
  // The last character takes four UTF-8 bytes and two UTF-16 units, yet yields a single question
  // mark.
  DStringCP s("a\xE2\x82\xAC\xF0\x9F\x98\x80");
  s.ChangeCodepage(28591);
  EXPECT_STREQ(s.c_str(), "a??");
  DStringCP bad("x\xC3");  // a cut UTF-8 sequence decodes to U+FFFD
  bad.ChangeCodepage(1252);
  EXPECT_STREQ(bad.c_str(), "x?");
}

TEST(DStringCP, MalformedTextThatMeasuresShortIsConvertedWhole) {
  // Stray continuation bytes count nothing in the measure of the UTF-8 decoder but
  // each gives a U+FFFD when written: the whole text must still arrive.
  const char* text =
      "a\x80\x80\x80"
      "b";
  // The measure says 2 although five units get written, so a buffer sized from it would be too
  // small. The literal is split because a hex escape would otherwise swallow the 'b'.
  ASSERT_EQ(TCodePageHelper::char8_to_UTF16(65001, text, 5, nullptr, 0), 2);
  DStringCP s(text);
  s.ChangeCodepage(1252);
  EXPECT_STREQ(s.c_str(), "a???b");
  EXPECT_EQ(s.GetCodepage(), 1252);
}

TEST(DStringCP, UnknownPagesCopyBytes) {
  DStringCP s("a\xE9");
  // For this page byte E9 is taken as code point U+00E9, which UTF-8 writes as C3 A9; no table is
  // applied.
  s.SetCodepage(437);
  s.ChangeCodepage(65001);
  EXPECT_STREQ(s.c_str(), "a\xC3\xA9");
  EXPECT_EQ(s.GetCodepage(), 65001);
}

TEST(DStringCP, EmptyTextOnlyRecords) {
  DStringCP s;
  s.ChangeCodepage(1252);
  EXPECT_EQ(s.GetCodepage(), 1252);
  EXPECT_STREQ(s.c_str(), "");
}

TEST(DStringCP, AssignmentKeepsTheTargetsPage) {
  DStringCP a("one");
  a.SetCodepage(1252);
  DStringCP b("two");
  b.SetCodepage(1254);
  // Only the text crosses over: the target keeps 1252, whether the source is a named string or, as
  // below, a temporary.
  a = b;
  EXPECT_STREQ(a.c_str(), "two");
  EXPECT_EQ(a.GetCodepage(), 1252);
  a = DStringCP("three");
  EXPECT_EQ(a.GetCodepage(), 1252);
  DStringCP copy(b);
  EXPECT_EQ(copy.GetCodepage(), 65001);  // a copy starts with the default header
  a = "four";
  EXPECT_STREQ(a.c_str(), "four");
}

TEST(DStringCP, KeyFromUTFToCodepage) {
  EXPECT_EQ(DString::KeyFromUTFToCodepage(0x41, 0), 0x41);
  // The euro sign comes back as its code point, not as the byte 80 it has in page 1252.
  EXPECT_EQ(DString::KeyFromUTFToCodepage(0x20AC, 1252), 0x20AC);
}

}  // namespace
