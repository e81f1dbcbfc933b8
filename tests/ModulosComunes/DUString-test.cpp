/*
 * Checks DUString, a UTF-16 string whose text sits in unic with a capacity of lenbuffer units. The
 * tests build strings from UTF-8, UTF-16 or a size, edit them in place and compare the text, and
 * where it matters the capacity. A string may have no buffer at all, which is a different state
 * from an empty text, so several cases look at unic directly.
 */
#include "DUString.h"

#include <gtest/gtest.h>

#include <string>

#include "DString.h"

namespace {

// Maps a missing buffer to empty text, so it cannot tell the two apart.
std::u16string Text(const DUString& u) { return u.unic ? std::u16string(u.unic) : std::u16string(); }

TEST(DUString, BuffersFollowTheLengthRules) {
  DUString none(nullptr);
  EXPECT_EQ(static_cast<char16_t*>(none), nullptr);
  EXPECT_EQ(none.strlen(), 0);
  EXPECT_EQ(none.lenbuffer, 0);

  DUString empty("");
  ASSERT_NE(empty.unic, nullptr);
  EXPECT_EQ(empty.lenbuffer, 20);
  EXPECT_EQ(empty.strlen(), 0);

  // Two units plus the terminator plus 20 spare give 23; the UTF-8 input is five bytes shorter in
  // neither count, since capacity is in UTF-16 units.
  DUString two(
      "\xC3\xA9"
      "A");
  EXPECT_EQ(Text(two), u"\u00E9A");
  EXPECT_EQ(two.lenbuffer, 3 + 20);

  // A positive size reserves 10 units more than asked, so 7 gives 17; zero or less reserves
  // nothing.
  struct {
    int len, cap;
  } sized[] = {{0, 0}, {-5, 0}, {1, 11}, {7, 17}};
  for (auto s : sized) {
    DUString d(s.len);
    EXPECT_EQ(d.lenbuffer, s.cap) << s.len;
    EXPECT_EQ(d.strlen(), 0);
  }
}

TEST(DUString, SetDoesNotShapeArabic) {
  DUString beh("\xD8\xA8");
  EXPECT_EQ(Text(beh), u"\u0628");
  // The lead byte C3 lacks its continuation byte and becomes one replacement character.
  DUString broken("a\xC3");
  EXPECT_EQ(Text(broken), u"a\uFFFD");
  DUString wide("ab", 40);
  EXPECT_EQ(wide.lenbuffer, 60);
  EXPECT_EQ(Text(wide), u"ab");
}

TEST(DUString, AssignmentAndCopies) {
  DUString a("x");
  a = static_cast<const char*>(nullptr);
  EXPECT_EQ(a.unic, nullptr);
  a = "hola";
  DUString b(a);
  EXPECT_EQ(b.lenbuffer, 4 + 10);
  EXPECT_TRUE(a == b);
  // An empty UTF-16 literal leaves no buffer, unlike the empty UTF-8 literal, which allocates one.
  DUString c(u"");
  EXPECT_EQ(c.unic, nullptr);
  c = b;
  EXPECT_EQ(Text(c), u"hola");
  c = c;
  EXPECT_EQ(Text(c), u"hola");
}

TEST(DUString, AppendingAndConversionBack) {
  DUString u;
  u << u"ab" << char16_t(u'c') << char16_t(0) << 42 << DString("\xE2\x82\xAC");
  EXPECT_EQ(Text(u), u"abc42\u20AC");
  // The source lies inside the buffer being extended, so growing must not lose it before it is
  // copied.
  u << u.unic;  // its own text
  EXPECT_EQ(Text(u), u"abc42\u20ACabc42\u20AC");
  DString back = u;
  EXPECT_STREQ(back.c_str(),
               "abc42\xE2\x82\xAC"
               "abc42\xE2\x82\xAC");
  // Twelve units of two bytes each, plus two bytes for the terminator.
  EXPECT_EQ(u.SizeBytes(), 2 * 12 + 2);
  EXPECT_EQ(Text(DUString(u"a") + DUString(u"b")), u"ab");
}

TEST(DUString, EditingByPosition) {
  DUString u(u"hello");
  u.Inserta(u"XY", 2);
  EXPECT_EQ(Text(u), u"heXYllo");
  // Inserting at the length, here 7, appends; a position past it or below zero changes nothing.
  u.Inserta(u"!", 7);
  EXPECT_EQ(Text(u), u"heXYllo!");
  u.Inserta(u"?", 9);  // beyond the length
  u.Inserta(u"?", -1);
  EXPECT_EQ(Text(u), u"heXYllo!");
  u.insertAt(0, u'>');
  EXPECT_EQ(Text(u), u">heXYllo!");
  u.Elimina(3, 2);
  EXPECT_EQ(Text(u), u">hello!");
  u.Elimina(5, 100);
  EXPECT_EQ(Text(u), u">hell");
  u.Elimina(1, 0);
  EXPECT_EQ(Text(u), u">hell");
  // The end index is exclusive: 1 to 3 takes units 1 and 2. An end past the text is clipped.
  EXPECT_EQ(Text(u.SubString(1, 3)), u"he");
  EXPECT_EQ(Text(u.SubString(2, 99)), u"ell");
  EXPECT_EQ(u.SubString(-1, 3).unic, nullptr);
  EXPECT_EQ(u.SubString(5, 6).unic, nullptr);
  EXPECT_EQ(u.Ultimo_Caracter(), u'l');
}

TEST(DUString, IndexingThrowsOnBadIndexes) {
  DUString u(u"ab");
  EXPECT_EQ(static_cast<const DUString&>(u)[1], u'b');
  EXPECT_THROW(static_cast<const DUString&>(u)[u.lenbuffer], const char*);
  EXPECT_THROW(static_cast<const DUString&>(u)[-1], const char*);
  EXPECT_THROW(u[-1], const char*);
  // The non-const index grows the buffer where the const one throws. The text still ends at its
  // old terminator, before the written unit.
  u[20] = u'z';  // grows
  EXPECT_GE(u.lenbuffer, 21);
  EXPECT_EQ(Text(u), u"ab");
  try {
    u[-2] = 0;
  } catch (const char* e) {
    EXPECT_STREQ(e, "Error DUString");
  }
}

TEST(DUString, Searching) {
  DUString u(u"a,b;c,d");
  EXPECT_EQ(u.IndexOf(u',', 0), 1);
  EXPECT_EQ(u.strchr(2, u','), 5);
  EXPECT_EQ(u.strchr_inv(4, u','), 1);
  EXPECT_EQ(u.strchr_inv(99, u','), 5);
  EXPECT_EQ(u.strchrs_inv(4, u",;"), 3);
  EXPECT_EQ(u.strchrs_inv(4, u""), -1);
  EXPECT_EQ(u.strstrpos(u"c,", 0), 4);
  EXPECT_EQ(u.strstrpos(u"c,", 5), -1);
  EXPECT_EQ(DUString().strstrpos(u"a", 0), -1);
  EXPECT_EQ(DUString().strchr(0, u'a'), -1);
}

TEST(DUString, ReplaceResumesBehindTheInsertedText) {
  DUString u(u"aaa");
  EXPECT_EQ(u.Sustituye(u"a", u"aa"), 3);
  EXPECT_EQ(Text(u), u"aaaaaa");
  // Each search resumes after the inserted text, so six letters make three pairs and the new ones
  // are not matched again.
  EXPECT_EQ(u.Sustituye(u"aa", u"b"), 3);
  EXPECT_EQ(Text(u), u"bbb");
  EXPECT_EQ(u.Sustituye(u"", u"x"), 0);
  EXPECT_EQ(u.Sustituye(u"b", u"b"), 0);
  EXPECT_EQ(u.Sustituye(u"b", u""), 3);
  EXPECT_EQ(Text(u), u"");
}

TEST(DUString, Comparison) {
  // Two strings without a buffer compare as 1, not 0.
  EXPECT_EQ(DUString().strcmp(DUString()), 1);
  EXPECT_EQ(DUString(u"a").strcmp(DUString()), 1);
  EXPECT_LT(DUString(u"a").strcmp(DUString(u"b")), 0);
  EXPECT_TRUE(DUString(u"x") != DUString(u"y"));
}

TEST(DUString, RightToLeftHelpers) {
  DUString u(u"\u05D0\u05D1 (x) 12");
  EXPECT_TRUE(u.ContainsHebrew());
  EXPECT_FALSE(u.ContainsArabic());
  EXPECT_TRUE(DUString(u"\u0628").ContainsArabic());

  DUString h(u"ab \u05D0\u05D1 \u05D2.");
  h.HebrewizeTextWhenLeftToRight();
  EXPECT_EQ(Text(h), u"ab \u05D2 \u05D1\u05D0.");

  DUString r(u"\u05D0 abc \u05D1");
  r.ReverseFrase();
  EXPECT_EQ(Text(r), u"\u05D1 abc \u05D0");
  // Brackets are mirrored as the order turns, so the pair still opens and closes correctly.
  DUString p(u"\u05D0(\u05D1)");
  p.ReverseFrase();
  EXPECT_EQ(Text(p), u"(\u05D1)\u05D0");

  DUString rev(u"abcdef");
  rev.Reverse(1, 3);
  EXPECT_EQ(Text(rev), u"adcbef");
  // Both ends are inclusive, and an end of -1 means the last unit.
  rev.Reverse(4, -1);
  EXPECT_EQ(Text(rev), u"adcbfe");
}

TEST(DUString, SurrogatePairsAndCursor) {
  DUString u(
      u"a\xD83D\xDE00"
      "b");
  // The pair fills units 1 and 2: its high half gives 1, its low half -1, so a cut at 2 is refused
  // and the cursor steps from 1 to 3.
  EXPECT_EQ(u.TipoCaracterUTF32(1), 1);
  EXPECT_EQ(u.TipoCaracterUTF32(2), -1);
  EXPECT_EQ(u.TipoCaracterUTF32(0), 0);
  EXPECT_FALSE(u.EsDivisibleEn(2));
  EXPECT_TRUE(u.EsDivisibleEn(0));
  EXPECT_TRUE(u.EsDivisibleEn(4));
  int cur = 1;
  EXPECT_TRUE(u.MueveCursor(cur, 1));
  EXPECT_EQ(cur, 3);
  EXPECT_TRUE(u.MueveCursor(cur, -1));
  EXPECT_EQ(cur, 1);
  cur = 4;
  u.MueveCursor(cur, 5);
  EXPECT_EQ(cur, 4);
}

TEST(DUString, DoubleNullEndAndCopyOut) {
  DUString u(u"ab");
  u.DoubleNullEnd();
  ASSERT_GE(u.lenbuffer, 5);
  EXPECT_EQ(u.unic[2], 0);
  EXPECT_EQ(u.unic[3], 0);
  unsigned short out[4] = {9, 9, 9, 9};
  u.to_UTF16(out);
  EXPECT_EQ(out[0], u'a');
  EXPECT_EQ(out[2], 0);
  DUString none;
  none.DoubleNullEnd();
  ASSERT_NE(none.unic, nullptr);
  EXPECT_EQ(none.unic[1], 0);
}

TEST(DUString, UpperCaseAndDefaultCodepage) {
  DUString u(u"\u00E9t\u00E9");
  u.A_Mayusculas();
  EXPECT_EQ(Text(u), u"\u00C9T\u00C9");
  EXPECT_EQ(DUString::default_codepage, 65001);
  EXPECT_EQ(DUString::wcslen(u"abc"), 3u);
}

}  // namespace
