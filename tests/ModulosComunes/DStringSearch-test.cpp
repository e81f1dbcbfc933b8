// Searching bytes and texts, the Boyer-Moore pattern and sub-strings.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "DString.h"

namespace {

// A DString holding exactly these bytes (NULs included).
DString Bytes(const char* b, int n) {
  // Copying by count matters for the memory searches below, whose data has NUL bytes in the
  // middle.
  DString s;
  s.memcpy(b, n);
  return s;
}

// The copy ends at the first NUL, which suits the plain texts compared here.
std::string S(const DString& d) { return std::string(d.c_str()); }

}  // namespace

TEST(DStringSearch, SingleByteSearchOnAStringWithoutBuffer) {
  // A string without a buffer is searched as if it were empty text: the terminating NUL is found
  // at 0 and nothing else is found. The last check shows that searching does not create a buffer.
  DString vacia;
  EXPECT_EQ(vacia.strchr(static_cast<unsigned char>(0)), 0);
  EXPECT_EQ(vacia.strchr(static_cast<unsigned char>('a')), -1);
  EXPECT_EQ(vacia.strchr_inv('\0'), 0);
  EXPECT_EQ(vacia.strchr_inv('a'), -1);
  EXPECT_EQ(vacia.strchr(0, 'a'), -1);
  EXPECT_EQ(vacia.strchr_inv(5, 'a'), -1);
  EXPECT_TRUE(vacia.is_nullnull());
}

TEST(DStringSearch, SingleByteSearchTable) {
  const DString t("abcabc");
  // The searches run while the table is built, and the loop compares afterwards; "what" names the
  // failing row. In "abcabc" the letters stand at 0 and 3, 1 and 4, 2 and 5. Start positions are
  // treated differently: strchr and strchr_inv refuse a negative one with -1, while strchrs moves
  // it to 0 and so finds 'b' at 1. Backward searches with a start past the end begin at the last
  // byte.
  struct Case {
    const char* what;
    int got;
    int want;
  } cases[] = {
      {"strchr first", t.strchr(static_cast<unsigned char>('b')), 1},
      {"strchr absent", t.strchr(static_cast<unsigned char>('z')), -1},
      {"strchr NUL is the end", t.strchr(static_cast<unsigned char>(0)), 6},
      {"strchr from pos", t.strchr(2, 'b'), 4},
      {"strchr from pos at match", t.strchr(4, 'b'), 4},
      {"strchr negative pos", t.strchr(-1, 'a'), -1},
      {"strchr pos past the end is clamped", t.strchr(100, 'a'), -1},
      {"strchr_inv last", t.strchr_inv('a'), 3},
      {"strchr_inv before pos", t.strchr_inv(2, 'a'), 0},
      {"strchr_inv pos past the end searches from the last byte", t.strchr_inv(100, 'c'), 5},
      {"strchr_inv negative pos", t.strchr_inv(-1, 'a'), -1},
      {"strchri lower", DString("xAyb").strchri('a'), 1},
      {"strchri upper finds lower", DString("xayA").strchri('A'), 1},
      {"strchri no letter", DString("a-b").strchri('-'), 1},
      {"strchri absent", DString("xyz").strchri('a'), -1},
      {"strchrs", t.strchrs(1, "ca"), 2},
      {"strchrs empty set", t.strchrs(0, ""), -1},
      {"strchrs negative start clamps", t.strchrs(-5, "b"), 1},
      {"strchrs_inv", t.strchrs_inv(4, "ab"), 4},
      {"strchrs_inv past end", t.strchrs_inv(99, "ab"), 4},
      {"strchrs_inv none", t.strchrs_inv(2, "z"), -1},
      {"strchr_n", t.strchr_n('c'), 2},
      {"Cuenta_Caracter range", t.Cuenta_Caracter('a', 1, 4), 1},
      {"Cuenta_Caracter to end", t.Cuenta_Caracter('a', 0, -1), 2},
      {"Cuenta_Caracter end beyond", t.Cuenta_Caracter('c', 3, 50), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(DStringSearch, SingleByteSkipsMultiByteCharacters) {
  // "é,b": the comma is found, the bytes of the two-byte letter never are.
  const DString t("\xC3\xA9,b");
  // Positions count bytes: the letter takes 0 and 1, so the comma is at 2 and 'b' at 3. A start at
  // 4 is already the end of the text.
  EXPECT_EQ(t.strchr_single(0, ','), 2);
  EXPECT_EQ(t.strchr_single(0, '\xC3'), -1);
  EXPECT_EQ(t.strchr_single(3, 'b'), 3);
  EXPECT_EQ(t.strchr_single(4, 'b'), -1);
}

TEST(DStringSearch, TextSearchTable) {
  const DString t("abcabcab");
  EXPECT_EQ(t.strstr("cab"), 2);
  EXPECT_EQ(t.strstr("zz"), -1);
  EXPECT_EQ(DString().strstr("a"), -1);
  // The last occurrence wins, and it may touch the end of the text: "ab" stands at 0, 3 and 6.
  EXPECT_EQ(t.strstr_inv("ab"), 6);
  EXPECT_EQ(t.strstr_inv("abcabcabX"), -1);  // longer than the text
  EXPECT_EQ(t.strstr_inv("abcabcab"), 0);
  EXPECT_EQ(DString("ab").strstr_inv("abc"), -1);
  // The three flags ask, in order, for whole words, ignoring case and ignoring accents. From
  // position 1 the match at 0 is out of reach, so the next one at 3 is returned.
  EXPECT_EQ(t.strstrpos("ab", 1, false, false, false, 65001), 3);
  EXPECT_EQ(t.strstrpos("ab", 100, false, false, false, 65001), -1);
  EXPECT_EQ(t.strstrpos(nullptr, 0, false, false, false, 65001), -1);
}

TEST(DStringSearch, StrstriFoldsOnlyTheText) {
  // The text is upper-cased before comparing; the pattern is used as given.
  EXPECT_EQ(DString("Hello World").strstri("WORLD"), 6);
  EXPECT_EQ(DString("hello world").strstri("WORLD"), 6);
  EXPECT_EQ(DString("hello world").strstri("world"), -1);
  EXPECT_EQ(DString("HELLO WORLD").strstri("world"), -1);
  // The second argument of Contains asks for exact case when true. With false the pattern must
  // already be in upper case, as for strstri.
  EXPECT_TRUE(DString("hello world").Contains("WORLD", false));
  EXPECT_FALSE(DString("hello world").Contains("world", false));
  EXPECT_TRUE(DString("hello world").Contains("world", true));
  EXPECT_FALSE(DString("hello world").Contains("WORLD", true));
}

TEST(DStringSearch, WholeWords) {
  // A match is rejected when a letter or an underscore touches it on either side, and the search
  // then goes on behind it. In "_cat cat_ cat" the candidates at 1 and 5 fail this way and the one
  // at 10 passes.
  EXPECT_EQ(DString("concatenate").strstrpos("cat", 0, true), -1);
  EXPECT_EQ(DString("a cat.").strstrpos("cat", 0, true), 2);
  EXPECT_EQ(DString("cat").strstrpos("cat", 0, true), 0);
  EXPECT_EQ(DString("cats cat").strstrpos("cat", 0, true), 5);
  EXPECT_EQ(DString("_cat cat_ cat").strstrpos("cat", 0, true), 10);
}

TEST(DStringSearch, Utf8FoldingGivesAnIndexIntoTheFoldedCopy) {
  // Dotless i (2 bytes) upper-cases to 'I' (1 byte): the position found is the one
  // in the folded text, one less than in the original.
  const DString t("\xC4\xB1x");
  EXPECT_EQ(t.strstrpos("X", 0, false, true, false), 1);
  // Accents ignored: "Crème brûlée" is searched as "Creme brulee".
  const DString creme(
      "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e");
  // The index belongs to the folded text, where 'b' is byte 6; in the original the two-byte 'è'
  // puts it at byte 7.
  EXPECT_EQ(creme.strstrpos("brulee", 0, false, false, true), 6);
  // The pattern is folded as well, so writing it with accents finds the same place.
  EXPECT_EQ(creme.strstrpos("br\xC3\xBBl\xC3\xA9"
                            "e",
                            0, false, false, true),
            6);
  EXPECT_EQ(creme.strstrpos("BRULEE", 0, false, true, true), 6);
  EXPECT_EQ(creme.strstrpos("brulee", 0, false, false, false), -1);
  // Case folding with whole words.
  EXPECT_EQ(DString("Un Gato gatos").strstrpos("GATO", 0, true, true, false), 3);
}

TEST(DStringSearch, BytePathFoldsTextBytesThroughTheCodePage) {
  // "été" in a single-byte page: accents go through the page's simplification.
  const DString t("x \xE9t\xE9");
  // In this page a letter is one byte, so folding does not move positions and 2 is also the index
  // in the original.
  EXPECT_EQ(t.strstrpos("ete", 0, false, false, true, 1252), 2);
  EXPECT_EQ(t.strstrpos("ETE", 0, false, true, true, 1252), 2);
  EXPECT_EQ(t.strstrpos("ete", 0, false, false, false, 1252), -1);
}

TEST(DStringSearch, BoyerMooreEdgeCases) {
  const DString t("hello world");
  // A pattern as long as the text can match, a longer one cannot, and an empty or null one finds
  // nothing.
  EXPECT_EQ(t.search("hello world"), 0);
  EXPECT_EQ(t.search("hello world!"), -1);
  EXPECT_EQ(t.search(""), -1);
  EXPECT_EQ(t.search(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(t.search("world"), 6);
  EXPECT_EQ(t.search("o w"), 4);
  EXPECT_EQ(DString().search("a"), -1);
  // The repeated prefix makes a shift that is too long visible: the match starts one byte after
  // the first failed try.
  EXPECT_EQ(DString("aaab").search("aab"), 1);
  EXPECT_EQ(DString("abacabab").search("abab"), 4);
  // Bytes above 0x7F index the bad-byte table unsigned.
  EXPECT_EQ(DString("x\xC3\xA9y\xFF").search("\xFF"), 4);

  // A pattern built without text has no word and no tables, and searching with it gives -1 instead
  // of reading them.
  BMString vacio;
  EXPECT_EQ(vacio.len, 0);
  EXPECT_EQ(vacio.searchWord, nullptr);
  EXPECT_EQ(vacio.skip, nullptr);
  EXPECT_EQ(vacio.occ, nullptr);
  EXPECT_EQ(t.search(vacio), -1);
}

TEST(DStringSearch, BoyerMooreTables) {
  BMString p("abcab");
  ASSERT_EQ(p.len, 5);
  // Bad-byte table: last index in the pattern without its last byte.
  EXPECT_EQ(p.occ[static_cast<unsigned char>('a')], 3);
  EXPECT_EQ(p.occ[static_cast<unsigned char>('b')], 1);
  EXPECT_EQ(p.occ[static_cast<unsigned char>('c')], 2);
  // A byte absent from the pattern is marked -1. Under the usual rule of index minus table entry,
  // a mismatch at index 4 then moves the pattern 4 - (-1) = 5 places, past that byte.
  EXPECT_EQ(p.occ[static_cast<unsigned char>('z')], -1);
  // Good-suffix shifts: "ab" repeats at the start, so after matching it the pattern
  // moves 3; a mismatch on the last byte moves 1 (the 'a' at 3 differs from 'b').
  EXPECT_EQ(p.skip[4], 1);
  EXPECT_EQ(p.skip[2], 3);
  EXPECT_EQ(p.skip[0], 3);
}

TEST(DStringSearch, BoyerMooreAgreesWithPlainSearch) {
  // The fixed seed makes a failure repeatable; using the raw generator values with % avoids
  // distributions, whose results differ between libraries.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; round++) {
    // An alphabet of two to four letters makes repeats and partial matches frequent, which is
    // where the shift tables matter.
    const int alpha = 2 + static_cast<int>(rng() % 3);
    std::string text, pat;
    const int n = static_cast<int>(rng() % 40);
    // At least one letter, because the two searches disagree on an empty pattern: find() gives 0
    // and search() gives -1.
    const int m = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; i++) text += static_cast<char>('a' + rng() % alpha);
    for (int i = 0; i < m; i++) pat += static_cast<char>('a' + rng() % alpha);
    size_t f = text.find(pat);
    int want = f == std::string::npos ? -1 : static_cast<int>(f);
    // Both ways are checked against std::string::find: a pattern prepared beforehand and one
    // passed as plain text.
    BMString prepared(pat.c_str());
    DString d(text.c_str());
    ASSERT_EQ(d.search(prepared), want) << text << " / " << pat;
    ASSERT_EQ(d.search(pat.c_str()), want) << text << " / " << pat;
  }
}

TEST(DStringSearch, PreparedPatternCanBeReusedAndReinitialised) {
  BMString p("needle");
  EXPECT_EQ(DString("a needle").search(p), 2);
  EXPECT_EQ(DString("needles and needle").search(p), 0);
  // Init replaces the earlier pattern and its tables, so the result must now be that of "and" at
  // 8; a null argument returns the object to the empty state.
  p.Init("and");
  EXPECT_EQ(DString("needles and needle").search(p), 8);
  p.Init(nullptr);
  EXPECT_EQ(p.len, 0);
  EXPECT_EQ(DString("and").search(p), -1);
}

TEST(DStringSearch, MemorySearchCountsNulBytes) {
  // The bytes are a, b, NUL, c, d, NUL, c, d. The last argument of these calls is how many of them
  // may be looked at, so a limit of 3 covers indexes 0 to 2 and misses the 'c' at 3.
  const DString b = Bytes("ab\0cd\0cd", 8);
  EXPECT_EQ(b.memchr('c', 8), 3);
  EXPECT_EQ(b.memchr('c', 3), -1);
  EXPECT_EQ(b.memchr(0, 8), 2);
  EXPECT_EQ(b.memstr("cd", 2, 8), 3);
  // The pattern carries its own length, so it may begin with a NUL byte.
  EXPECT_EQ(b.memstr("\0cd", 3, 8), 2);
  EXPECT_EQ(b.memstr("cd", 2, 4), -1);  // the match would end past len_mem
  EXPECT_EQ(b.memstr("cd", 2, 5), 3);
  EXPECT_EQ(b.memstr("xy", 2, 8), -1);
  EXPECT_EQ(DString().memchr('a', 4), -1);
  EXPECT_EQ(DString().memstr("a", 1, 4), -1);
}

TEST(DStringSearch, PrefixAndSuffixTests) {
  const DString t("Hello.txt");
  EXPECT_TRUE(t.StartsWith("Hell"));
  EXPECT_FALSE(t.StartsWith("hell"));
  // A second argument of 0 makes the comparison ignore case; left out, case counts.
  EXPECT_TRUE(t.StartsWith("hell", 0));
  EXPECT_FALSE(t.StartsWith("Hello.txt.bak"));
  EXPECT_FALSE(DString().StartsWith("a"));
  // Without a buffer even the empty prefix is refused, while the empty suffix is accepted a few
  // checks further down.
  EXPECT_FALSE(DString().StartsWith(""));
  EXPECT_TRUE(t.EndsWith(".txt"));
  EXPECT_FALSE(t.EndsWith(".TXT"));
  EXPECT_TRUE(t.EndsWith(""));
  EXPECT_TRUE(DString().EndsWith(""));
  EXPECT_FALSE(DString("t").EndsWith(".txt"));
}

TEST(DStringSearch, CharacterClasses) {
  EXPECT_TRUE(IsLetraID('_'));
  EXPECT_TRUE(IsLetraID('9'));
  EXPECT_FALSE(IsLetraID('-'));
  EXPECT_TRUE(IsLetraAlphabetic('Z'));
  EXPECT_FALSE(IsLetraAlphabetic('1'));
  EXPECT_TRUE(IsCharPrintable(' '));
  EXPECT_FALSE(IsCharPrintable('\t'));
  // This byte is negative where char is signed, so the class test must not mistake it for a
  // printable character.
  EXPECT_FALSE(IsCharPrintable('\x80'));
  EXPECT_TRUE(Disdigit('0'));
  EXPECT_FALSE(Disdigit('a'));

  // The empty string passes because no character breaks the rule.
  EXPECT_TRUE(DString().is_numeric());
  EXPECT_TRUE(DString("0123").is_numeric());
  EXPECT_FALSE(DString("12a").is_numeric());
  EXPECT_TRUE(DString("ab_9").is_alphanumeric());
  EXPECT_FALSE(DString("a b").is_alphanumeric());
  EXPECT_TRUE(DString("a b~").is_printable());
  EXPECT_FALSE(DString("\xC3\xA9").is_printable());
  // The argument is a position, and just that character is tested. In "1a" position 1 is a letter;
  // 2 and -1 lie outside the text and answer false.
  EXPECT_TRUE(DString("1a").is_alphabetic(1));
  EXPECT_FALSE(DString("1a").is_alphabetic(0));
  EXPECT_FALSE(DString("1a").is_alphabetic(2));
  EXPECT_FALSE(DString("1a").is_alphabetic(-1));
  EXPECT_TRUE(DString("[a]").Es_String_Corchetes());
  // Both brackets must be there with at least one character between them.
  EXPECT_FALSE(DString("[]").Es_String_Corchetes());
  EXPECT_FALSE(DString("[a").Es_String_Corchetes());
}

TEST(DStringSearch, IsUTF8NeedsOneCompleteSequence) {
  // The question is whether a multi-byte sequence is present, not whether the text is valid. Plain
  // ASCII therefore gives false, and one complete sequence is enough even after a broken one.
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"plain ascii", false},     {"\xA9", false},  // lone continuation byte
      {"caf\xC3\xA9", true},                        // complete two-byte sequence
      {"caf\xC3", false},                           // lead byte cut off at the end
      {"\xE2\x82", false},                          // three-byte lead with one follower
      {"\xE2\x82\xAC", true},                       // euro sign
      {"\xF0\x9F\x98\x80", true},                   // four bytes
      {"\xC3x \xC3\xA9", true},                     // a broken one first, then a good one
      {"\xFF\xFE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DString(c.text).IsUTF8(), c.want) << c.text;
}

TEST(DStringSearch, InnermostParentheses) {
  // The rows fit taking the last '(' and the first ')' after it: in "(a)(b)" that is 3 and 5, not
  // the earlier pair at 0 and 2. Without any '(' the first position is -1, and without a ')' the
  // result is false.
  struct Case {
    const char* text;
    bool found;
    int p1, p2;
  } cases[] = {
      {"f(a(b)c)", true, 3, 5}, {"(a)(b)", true, 3, 5}, {"a)b", true, -1, 1},
      {"abc", false, 0, 0},     {"(ab", false, 0, 0},
  };
  for (const auto& c : cases) {
    // The value 99 lies outside these texts, so a position that was never written shows up as a
    // mismatch.
    int p1 = 99, p2 = 99;
    EXPECT_EQ(DString(c.text).Busca_Parentesis_Internos(p1, p2), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(p1, c.p1) << c.text;
      EXPECT_EQ(p2, c.p2) << c.text;
    }
  }
}

TEST(DStringSearch, SubStrings) {
  // The three calls read their second number differently. SubString(1, 3) stops before index 3 and
  // gives "bc", Mid(1, 2) takes two characters and gives "bc", and Mid2(1, 3) includes index 3 and
  // gives "bcd".
  const DString t("abcde");
  EXPECT_EQ(S(t.SubString(2, 100)), "cde");
  EXPECT_EQ(S(t.SubString(1, 3)), "bc");
  EXPECT_EQ(S(t.SubString(6, 7)), "");
  EXPECT_EQ(S(t.SubString(3, 2)), "");
  EXPECT_EQ(S(t.SubString(-1, 2)), "");
  EXPECT_EQ(S(t.SubString(3)), "de");
  EXPECT_TRUE(DString().SubString(0, 3).is_nullnull());

  EXPECT_EQ(S(t.Mid(1, 2)), "bc");
  EXPECT_EQ(S(t.Mid(3, 10)), "de");  // clamped to the text
  EXPECT_EQ(S(t.Mid(10, 2)), "");
  // A negative start is moved to 0 without shortening the count, so two characters still come
  // back; SubString returns empty text for a negative start.
  EXPECT_EQ(S(t.Mid(-2, 2)), "ab");
  EXPECT_EQ(S(t.Mid(1, -1)), "");
  EXPECT_EQ(S(DString().Mid(0, 4)), "");

  EXPECT_EQ(S(t.Mid2(1, 3)), "bcd");
  EXPECT_EQ(S(t.Mid2(2)), "cde");
  EXPECT_EQ(S(t.Mid2(2, 99)), "cde");
  // An inverted range gives a string with no buffer at all, not just empty text.
  EXPECT_TRUE(t.Mid2(3, 1).is_nullnull());
  EXPECT_TRUE(DString().Mid2(0).is_nullnull());
}

TEST(DStringSearch, PiecesBetweenMarkersAndParameters) {
  EXPECT_EQ(S(DString("x[ab]y").SubStringBetween("[", "]")), "ab");
  // When either marker is missing the result is empty, so a caller cannot tell this from markers
  // with nothing between them.
  EXPECT_EQ(S(DString("x[ab]y").SubStringBetween("(", "]")), "");
  EXPECT_EQ(S(DString("x[ab]y").SubStringBetween("[", ")")), "");
  // The closing text is looked for from the opening one, not behind it.
  EXPECT_EQ(S(DString("a'b'c").SubStringBetween("'", "'")), "");
  EXPECT_EQ(S(DString("<b>x</b>").SubStringBetween("<b>", "</b>")), "x");

  // The value runs from behind the name to the next separator, a space unless another is given, or
  // to the end of the text as for "b=".
  const DString params("a=1 b=2");
  EXPECT_EQ(S(params.GetParam("b=")), "2");
  EXPECT_EQ(S(params.GetParam("a=")), "1");
  EXPECT_EQ(S(params.GetParam("c=")), "");
  EXPECT_EQ(S(DString("k:v;w").GetParam("k:", ";")), "v");
  // Here '&' ends the value: "id=" gives 7, and "name=" stops before the final "z".
  const DString url("id=7&name=x&z");
  EXPECT_EQ(S(url.GetUrlParam("name=")), "x");
  EXPECT_EQ(S(url.GetUrlParam("id=")), "7");
  EXPECT_EQ(S(url.GetUrlParam("q=")), "");
}

TEST(DStringSearch, NextCharacterTakesWholeUtf8Sequences) {
  // The characters start at bytes 0, 1 and 3 and take 1, 2 and 3 bytes, so the next start is the
  // old one plus the length returned. Position 6 is the end and gives empty text, as do positions
  // outside the string.
  const DString t("a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(S(t.GetNextChar(0)), "a");
  EXPECT_EQ(S(t.GetNextChar(1)), "\xC3\xA9");
  EXPECT_EQ(S(t.GetNextChar(3)), "\xE2\x82\xAC");
  EXPECT_EQ(S(t.GetNextChar(6)), "");
  EXPECT_EQ(S(t.GetNextChar(60)), "");
  EXPECT_EQ(S(t.GetNextChar(-1)), "");
}
