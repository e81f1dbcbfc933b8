/*
 * Checks how DString, which keeps UTF-8 bytes, takes in and gives back UTF-16 text. Text enters
 * through constructors, assignment, Lee_Unicode or the append operators, from char16_t pointers or
 * UnicodeString, and leaves by conversion to UnicodeString. Expected bytes are spelled out, so the
 * encoding is pinned exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "DString.h"
#include "UnicodeString.h"

namespace {

TEST(DStringUnicode, ConstructionAndAssignment) {
  DString a(u"\u00E9\u20AC");
  EXPECT_STREQ(a.c_str(), "\xC3\xA9\xE2\x82\xAC");
  DString none(static_cast<const char16_t*>(nullptr));
  EXPECT_TRUE(none.is_nullnull());
  DString b("old");
  // Null differs by route: a string built from null is in the null-null state, while assigning
  // null leaves an ordinary empty text.
  b = static_cast<const char16_t*>(nullptr);
  EXPECT_STREQ(b.c_str(), "");
  EXPECT_FALSE(b.is_nullnull());
  b = u"\xD83D\xDE00";
  EXPECT_STREQ(b.c_str(), "\xF0\x9F\x98\x80");
  DString c(UnicodeString(u"x\u00FF"));
  EXPECT_STREQ(c.c_str(), "x\xC3\xBF");
  c = UnicodeString(u"");
  EXPECT_STREQ(c.c_str(), "");
}

TEST(DStringUnicode, LeeUnicodeMeasuresAndConverts) {
  DString d("keep");
  d.Lee_Unicode(u"abc", 2);
  EXPECT_STREQ(d.c_str(), "ab");
  d.Lee_Unicode(u"zz", 0);
  EXPECT_STREQ(d.c_str(), "");
  // The literal is split so that the hex escape does not swallow the A. With -1 the length is
  // found from the terminator.
  d.Lee_Unicode(
      u"\xD800"
      "A",
      -1);  // lone high surrogate
  EXPECT_STREQ(d.c_str(), "?A");
  d.Lee_Unicode(nullptr, 5);
  EXPECT_STREQ(d.c_str(), "");
  // The header survives: the text is written into the string's own block.
  DString p;
  p.SetPrecision_Floats(3);
  p.Lee_Unicode(u"12", -1);
  int prec = 0;
  char coma = 0;
  p.prec_floatC(prec, coma);
  EXPECT_EQ(prec, 3);
}

TEST(DStringUnicode, Appending) {
  DString d("a");
  d << u"\u00E9";
  d += u"b";
  d += static_cast<const char16_t*>(nullptr);
  d += char16_t(0x20AC);
  d << UnicodeString(u"!");
  EXPECT_STREQ(d.c_str(),
               "a\xC3\xA9"
               "b\xE2\x82\xAC!");
}

TEST(DStringUnicode, ToUnicodeStringDoesNotShape) {
  DString d("\xD8\xA8\xD9\x8A x");
  UnicodeString u = d;
  EXPECT_EQ(u.s, u"\u0628\u064A x");
  DString empty;
  UnicodeString e = empty;
  EXPECT_TRUE(e.IsEmpty());
  DString back(u);
  EXPECT_STREQ(back.c_str(), d.c_str());
}

TEST(DStringUnicode, UnicodeStringFromCountedUnits) {
  UnicodeString u(u"abcdef", 3);
  EXPECT_EQ(u.Length(), 3);
  EXPECT_EQ(std::u16string(u.w_str()), u"abc");
  EXPECT_TRUE(UnicodeString(nullptr, 4).IsEmpty());
  EXPECT_STREQ(DString(u).c_str(), "abc");
}

TEST(DStringUnicode, CompareNoCase) {
  DString d("Hello");
  EXPECT_EQ(d.CompareNoCase(u"hELLO"), 0);
  EXPECT_NE(d.CompareNoCase(u"help"), 0);
  EXPECT_EQ(DString().CompareNoCase(nullptr), 0);
  // A null argument counts as empty text, so it equals an empty DString and sorts before Hello.
  EXPECT_EQ(d.CompareNoCase(nullptr), 1);
}

}  // namespace
