// Editing a string in place.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "DString.h"

namespace {

// Copies up to the first NUL, so the comparisons are by content and a failure prints the text.
std::string S(const DString& d) { return std::string(d.c_str()); }

// One row of an edit table: edit is run on a new string built from in, and the text left behind
// must equal out.
struct EditCase {
  const char* name;
  const char* in;
  std::function<void(DString&)> edit;
  const char* out;
};

// Each row gets its own DString, so rows cannot affect one another. The return value of an edit is
// not looked at here; a lambda that cares about it has to check it itself, as the MoveThisToStart
// rows do.
void RunEdits(const std::vector<EditCase>& cases) {
  for (const auto& c : cases) {
    DString s(c.in);
    c.edit(s);
    EXPECT_EQ(S(s), c.out) << c.name << " on '" << c.in << "'";
  }
}

}  // namespace

TEST(DStringEdit, Trimming) {
  // Trim and TrimLeft take blanks and tabs, whereas Saca_Espacios_AntesDespues takes blanks only
  // and stops at a tab. Saca_Returns_AntesDespues leaves line ends inside the text alone.
  // Saca_Espacios_Duplicados shortens each run to one blank, also at the ends, so it does not
  // trim.
  RunEdits({
      {"Trim", "  a b  ", [](DString& s) { s.Trim(); }, "a b"},
      {"Trim blanks and tabs only", " \t \t ", [](DString& s) { s.Trim(); }, ""},
      {"Trim tabs", "\t a\tb \t", [](DString& s) { s.Trim(); }, "a\tb"},
      {"Saca_EspaciosTabs_AntesDespues", "\tx ", [](DString& s) { s.Saca_EspaciosTabs_AntesDespues(); }, "x"},
      {"blanks only, tabs survive", " \ta\t ", [](DString& s) { s.Saca_Espacios_AntesDespues(); }, "\ta\t"},
      {"blanks only, all blank", "   ", [](DString& s) { s.Saca_Espacios_AntesDespues(); }, ""},
      {"TrimLeft", " \t a ", [](DString& s) { s.TrimLeft(); }, "a "},
      {"TrimLeft all blank", " \t ", [](DString& s) { s.TrimLeft(); }, ""},
      {"returns at both ends", "\r\nab\r\nc\n", [](DString& s) { s.Saca_Returns_AntesDespues(); }, "ab\r\nc"},
      {"returns only", "\r\n\n", [](DString& s) { s.Saca_Returns_AntesDespues(); }, ""},
      {"duplicated blanks", "  a   b c  ", [](DString& s) { s.Saca_Espacios_Duplicados(); }, " a b c "},
  });
  // The trims that promise a buffer give one to a string without.
  DString a;
  a.Saca_Espacios_AntesDespues();
  EXPECT_FALSE(a.is_nullnull());
  DString b;
  // Trim leaves a string without a buffer as it is, so is_nullnull() stays true after it, unlike
  // after the other two.
  b.Trim();
  EXPECT_TRUE(b.is_nullnull());
  DString c;
  c.TrimLeft();
  EXPECT_FALSE(c.is_nullnull());
}

TEST(DStringEdit, LineEnds) {
  // Holds two CR LF pairs, a lone CR and a lone LF. A pair becomes one blank, not two, and the
  // returned count is not the total of the four replacements.
  DString s("a\r\nb\rc\nd\r\n");
  EXPECT_EQ(s.Saca_Returns(), 1);  // what the last step (lone LF) replaced
  EXPECT_EQ(S(s), "a b c d ");

  // A CR is added only to an LF that has none directly before it, so correct text passes
  // unchanged. In "a\r\n\nb" the second LF follows another LF and gets its own CR.
  RunEdits({
      {"LF gets its CR", "a\nb", [](DString& s) { s.Fix_Returns_RN(); }, "a\r\nb"},
      {"CR LF stays", "a\r\nb", [](DString& s) { s.Fix_Returns_RN(); }, "a\r\nb"},
      {"blank line", "a\n\nb", [](DString& s) { s.Fix_Returns_RN(); }, "a\r\n\r\nb"},
      {"CR LF then LF", "a\r\n\nb", [](DString& s) { s.Fix_Returns_RN(); }, "a\r\n\r\nb"},
      {"leading LF", "\nx\n", [](DString& s) { s.Fix_Returns_RN(); }, "\r\nx\r\n"},
  });
}

TEST(DStringEdit, QuotesAndBrackets) {
  // Surrounding blanks go first, then the quotes, and the quotes only as a pair; half a pair stays
  // and gives false.
  DString q("  \"x\"  ");
  EXPECT_TRUE(q.Saca_Comillas());
  EXPECT_EQ(S(q), "x");
  DString half("\"x");
  EXPECT_FALSE(half.Saca_Comillas());
  EXPECT_EQ(S(half), "\"x");
  DString single(" 'ab' ");
  EXPECT_TRUE(single.Saca_Comillas('\''));
  EXPECT_EQ(S(single), "ab");
  DString trimmed("  x  ");
  EXPECT_FALSE(trimmed.Saca_Comillas());
  EXPECT_EQ(S(trimmed), "x");  // the trimming stays
  // A lone quote is both the first and the last byte, so matching the two ends is not enough to
  // make a pair.
  DString one("\"");
  EXPECT_FALSE(one.Saca_Comillas());

  // Pon_Comillas does nothing to a one-byte text or to one that already starts with the quote.
  // Elimina_Umpersand removes the first '&' only.
  RunEdits({
      {"Pon_Comillas", "ab", [](DString& s) { s.Pon_Comillas(); }, "\"ab\""},
      {"Pon_Comillas own char", "ab", [](DString& s) { s.Pon_Comillas('\''); }, "'ab'"},
      {"Pon_Comillas one byte", "a", [](DString& s) { s.Pon_Comillas(); }, "a"},
      {"Pon_Comillas already quoted", "\"ab", [](DString& s) { s.Pon_Comillas(); }, "\"ab"},
      {"Elimina_Umpersand", "&File&", [](DString& s) { s.Elimina_Umpersand(); }, "File&"},
  });

  // True needs both delimiters, with the opening one at index 0 once MayorMenor has trimmed
  // blanks. A closing delimiter is cut even when the opening one is absent: "a(b)" gives false but
  // leaves "a(b". A closing one at index 0 is ignored. Parentheses are cut at the last ')', so
  // nested ones survive, while brackets are cut at the first ']': "[a]b]" leaves "a".
  struct Case {
    const char* in;
    bool (DString::*op)();
    bool result;
    const char* out;
  } cases[] = {
      {" <a@b.c> ", &DString::Saca_Comillas_MayorMenor, true, "a@b.c"},
      {"a@b.c>", &DString::Saca_Comillas_MayorMenor, false, "a@b.c"},
      {"<a@b.c", &DString::Saca_Comillas_MayorMenor, false, "<a@b.c"},
      {"", &DString::Saca_Comillas_MayorMenor, false, ""},
      {"   ", &DString::Saca_Comillas_MayorMenor, false, ""},
      {"(abc)", &DString::Saca_Parententesis, true, "abc"},
      {"(a(b)c)x", &DString::Saca_Parententesis, true, "a(b)c"},
      {"a(b)", &DString::Saca_Parententesis, false, "a(b"},
      {")x", &DString::Saca_Parententesis, false, ")x"},
      {"abc", &DString::Saca_Parententesis, false, "abc"},
      {"", &DString::Saca_Parententesis, false, ""},
      {"[a]b]", &DString::Saca_Corchetes, true, "a"},
      {"x[a]", &DString::Saca_Corchetes, false, "x[a"},
      {"]a", &DString::Saca_Corchetes, false, "]a"},
  };
  for (const auto& c : cases) {
    DString s(c.in);
    // The result and the text are checked separately, because false does not mean that the text is
    // untouched.
    EXPECT_EQ((s.*c.op)(), c.result) << c.in;
    EXPECT_EQ(S(s), c.out) << c.in;
  }
}

TEST(DStringEdit, CuttingAtAByteOrText) {
  // The plain form cuts at the first match and the _inv form at the last. Both drop the match and
  // what follows and return its index, which is also the new length; -1 means no match and no
  // change.
  struct Case {
    const char* in;
    int (DString::*op)(char);
    char c;
    int pos;
    const char* out;
  } bytes[] = {
      {"a/b/c", &DString::Caracter_Final, '/', 1, "a"},
      {"a/b/c", &DString::Caracter_Final_inv, '/', 3, "a/b"},
      {"abc", &DString::Caracter_Final, '/', -1, "abc"},
      {"abc", &DString::Caracter_Final_inv, '/', -1, "abc"},
  };
  for (const auto& c : bytes) {
    DString s(c.in);
    EXPECT_EQ((s.*c.op)(c.c), c.pos) << c.in;
    EXPECT_EQ(S(s), c.out) << c.in;
  }
  // The steps build on one another: the last "::" is at 4, leaving "k::v", then the first one is
  // at 1, leaving "k".
  DString t("k::v::w");
  EXPECT_EQ(t.Caracteres_Final_inv("::"), 4);
  EXPECT_EQ(S(t), "k::v");
  EXPECT_EQ(t.Caracteres_Final("::"), 1);
  EXPECT_EQ(S(t), "k");
  EXPECT_EQ(t.Caracteres_Final("::"), -1);
  EXPECT_EQ(S(t), "k");
}

TEST(DStringEdit, DroppingBytesAtTheEnds) {
  // A count above the length empties the string, and a negative one changes nothing.
  RunEdits({
      {"SkipFirsts all", "abc", [](DString& s) { s.SkipFirsts(3); }, ""},
      {"SkipFirsts more", "abc", [](DString& s) { s.SkipFirsts(7); }, ""},
      {"SkipFirsts one", "abc", [](DString& s) { s.SkipFirsts(1); }, "bc"},
      {"SkipFirsts negative", "abc", [](DString& s) { s.SkipFirsts(-2); }, "abc"},
      {"SkipLasts more", "abc", [](DString& s) { s.SkipLasts(10); }, ""},
      {"SkipLasts one", "abc", [](DString& s) { s.SkipLasts(1); }, "ab"},
  });
  // Skipping does not create a buffer where there was none.
  DString none;
  none.SkipFirsts(2);
  none.SkipLasts(2);
  EXPECT_TRUE(none.is_nullnull());

  DString s("Prefix.Body.SUF");
  // The comparison heeds case unless the second argument is false. A failed match removes nothing,
  // which is why the next call still finds the whole prefix.
  EXPECT_FALSE(s.SkipStartsWith("prefix."));
  EXPECT_TRUE(s.SkipStartsWith("prefix.", false));
  EXPECT_EQ(S(s), "Body.SUF");
  EXPECT_FALSE(s.SkipEndsWith(".suf"));
  EXPECT_TRUE(s.SkipEndsWith(".SUF"));
  EXPECT_EQ(S(s), "Body");
}

TEST(DStringEdit, RemovingAndInserting) {
  // Elimina takes a start and a count; with -1 and 2 only index 0 lies inside the text, so one
  // byte goes. SustituyeSubString takes a start and an exclusive end, and must clamp both before
  // subtracting, as INT_MIN would overflow. A reversed span inserts at its start. Inserting a
  // string's own tail passes a pointer into the buffer being changed, so the source must outlive
  // the shift. MoveThisToStart removes all matches and puts one in front, "abcb" giving "bac", but
  // leaves a text that already starts with the match alone.
  RunEdits({
      {"Elimina past the end", "abc", [](DString& s) { s.Elimina(1, 100); }, "a"},
      {"Elimina inside", "abcd", [](DString& s) { s.Elimina(1, 2); }, "ad"},
      {"Elimina negative start is clamped", "abcd", [](DString& s) { s.Elimina(-1, 2); }, "bcd"},
      {"Elimina beyond", "abc", [](DString& s) { s.Elimina(5, 1); }, "abc"},
      {"Inserta char at the end", "abc", [](DString& s) { s.Inserta('X', 3); }, "abcX"},
      {"Inserta char past the end", "abc", [](DString& s) { s.Inserta('X', 4); }, "abc"},
      {"Inserta text", "abc", [](DString& s) { s.Inserta("XY", 1); }, "aXYbc"},
      {"Inserta at the front", "abc", [](DString& s) { s.Inserta("XY", 0); }, "XYabc"},
      {"Inserta into empty", "", [](DString& s) { s.Inserta("XY", 0); }, "XY"},
      {"Inserta its own tail", "abcdefghijklmnop", [](DString& s) { s.Inserta(s.c_str() + 10, 2); },
       "abklmnopcdefghijklmnop"},
      {"SustituyeSubString", "abcde", [](DString& s) { s.SustituyeSubString(1, 3, "XYZ"); }, "aXYZde"},
      {"SustituyeSubString from before the start to the int limit", "abcde",
       [](DString& s) { s.SustituyeSubString(-4, INT_MAX, "X"); }, "X"},
      {"SustituyeSubString from the int floor", "abcde", [](DString& s) { s.SustituyeSubString(INT_MIN, 2, "X"); },
       "Xcde"},
      {"SustituyeSubString of an empty span inserts", "abcde", [](DString& s) { s.SustituyeSubString(2, 2, "X"); },
       "abXcde"},
      {"SustituyeSubString of a reversed span inserts", "abcde", [](DString& s) { s.SustituyeSubString(3, 1, "X"); },
       "abcXde"},
      {"SustituyeSubString past the end changes nothing", "abc",
       [](DString& s) { s.SustituyeSubString(5, INT_MAX, "X"); }, "abc"},
      {"MoveThisToStart", "abcb", [](DString& s) { EXPECT_TRUE(s.MoveThisToStart("b")); }, "bac"},
      {"MoveThisToStart at 0", "bab", [](DString& s) { EXPECT_FALSE(s.MoveThisToStart("b")); }, "bab"},
      {"MoveThisToStart absent", "abc", [](DString& s) { EXPECT_FALSE(s.MoveThisToStart("z")); }, "abc"},
  });

  // Elimina_Caracter removes the first match only and reports whether there was one; the _Todos
  // forms remove all matches and return how many.
  DString s("a,b,,c");
  EXPECT_TRUE(s.Elimina_Caracter(','));
  EXPECT_EQ(S(s), "ab,,c");
  EXPECT_EQ(s.Elimina_Caracter_Todos(','), 2);
  EXPECT_EQ(S(s), "abc");
  EXPECT_FALSE(s.Elimina_Caracter(','));
  DString set("a-b_c-d");
  // The argument is a set of single bytes, not a text to find: two '-' and one '_' make 3.
  EXPECT_EQ(set.Elimina_Caracteres_Todos("-_"), 3);
  EXPECT_EQ(S(set), "abcd");
  DString frase("one two one");
  // Both occurrences go, while the blanks around them stay.
  EXPECT_TRUE(frase.Elimina_Frase("one"));
  EXPECT_EQ(S(frase), " two ");
}

TEST(DStringEdit, ReplacingTexts) {
  // An empty search text, or a replacement equal to it, counts 0 and leaves the text alone.
  // Searching goes on behind the inserted text, so a replacement that contains the search text,
  // such as "a" to "aa", still ends. With whole set, a match inside a longer word is skipped, but
  // a blank, a full stop or the end of the text bounds a word.
  struct Case {
    const char* in;
    const char* buscar;
    const char* sust;
    bool whole;
    int count;
    const char* out;
  } cases[] = {
      {"aaa", "a", "aa", false, 3, "aaaaaa"},  // resumes behind the inserted text
      {"abab", "ab", "xab", false, 2, "xabxab"},
      {"a.b.c", ".", "", false, 2, "abc"},
      {"abc", "abc", "", false, 1, ""},
      {"abc", "", "x", false, 0, "abc"},
      {"abc", "b", "b", false, 0, "abc"},
      {"cat concatenate cat.", "cat", "dog", true, 2, "dog concatenate dog."},
      {"cat concatenate cat.", "cat", "dog", false, 3, "dog condogenate dog."},
      {"cat cat", "cat", "x", true, 2, "x x"},
      // Whole words are judged on the text as it stands after each replacement: the
      // second '-' now follows the 'b' just written.
      {"--", "-", "b", true, 1, "b-"},
      {"a a", "a", "", true, 2, " "},
      {"x-y", "-", "--", false, 1, "x--y"},
  };
  for (const auto& c : cases) {
    DString s(c.in);
    EXPECT_EQ(s.Sustituye(c.buscar, c.sust, c.whole), c.count) << c.in << " " << c.buscar;
    EXPECT_EQ(S(s), c.out) << c.in << " " << c.buscar;
  }
  // The replacement may be a piece of the string itself.
  DString self("ab-ab");
  // The replacement points at the "ab" behind the dash, inside the buffer that is being rewritten,
  // so it must be kept before the text moves.
  EXPECT_EQ(self.Sustituye("-", self.c_str() + 3), 1);
  EXPECT_EQ(S(self), "ababab");

  DString path("a/b/c/d");
  EXPECT_EQ(path.Sustituye('/', '\\'), 3);
  EXPECT_EQ(S(path), "a\\b\\c\\d");
  DString from2("a/b/c/d");
  // The third argument is the index to start from: the slash at 1 stays, those at 3 and 5 change.
  EXPECT_EQ(from2.Sustituye('/', '\\', 2), 2);
  EXPECT_EQ(S(from2), "a/b\\c\\d");
  EXPECT_EQ(from2.Sustituye('x', 'x', 0), 0);

  DString chars("a,b;c d");
  // Each byte of the text found in the set is replaced, and the result tells whether there was
  // one.
  EXPECT_TRUE(chars.ReplaceChars(DString(",; "), '_'));
  EXPECT_EQ(S(chars), "a_b_c_d");
  EXPECT_FALSE(chars.ReplaceChars(DString("#"), '_'));
}

TEST(DStringEdit, Reverse) {
  DString s("abcd");
  // Both ends are inclusive and -1 stands for the last byte. The result is the number of swaps:
  // four bytes need 2.
  EXPECT_EQ(s.Reverse(0, -1), 2);
  EXPECT_EQ(S(s), "dcba");
  DString t("abcde");
  EXPECT_EQ(t.Reverse(1, 3), 1);
  EXPECT_EQ(S(t), "adcbe");
  // The end is clamped to 4, so only indexes 2 and 4 change places, turning "adcbe" into "adebc".
  EXPECT_EQ(t.Reverse(2, 99), 1);
  EXPECT_EQ(S(t), "adebc");
  DString odd("abc");
  // With an odd length the middle byte stays put, so three bytes take one swap.
  EXPECT_EQ(odd.Reverse(), 1);
  EXPECT_EQ(S(odd), "cba");
}

TEST(DStringEdit, CaseAndAccents) {
  // Upper and lower case work on whole UTF-8 letters, and the byte length may change with them.
  // Primera_Letra_Mayusculas skips a leading '&' and leaves a non-ASCII first letter alone.
  // ProperCase starts a new word after a blank or a hyphen. Elimina_Caracteres_128 goes byte by
  // byte, so one two-byte letter turns into two characters: C3 becomes 'A' and A9 becomes '?'.
  RunEdits({
      {"upper ASCII", "hello", [](DString& s) { s.A_Mayusculas(); }, "HELLO"},
      // sharp s has no upper-case entry; the others change.
      {"upper UTF-8",
       "stra\xC3\x9F"
       "e \xC3\xA9t\xC3\xA9",
       [](DString& s) { s.A_Mayusculas(); },
       "STRA\xC3\x9F"
       "E \xC3\x89T\xC3\x89"},
      // dotless i upper-cases to one byte: the text gets shorter.
      {"upper changes length", "\xC4\xB1x", [](DString& s) { s.A_Mayusculas(); }, "IX"},
      {"lower", "ABC \xC3\x89", [](DString& s) { s.A_Minusculas(); }, "abc \xC3\xA9"},
      {"lower keeps the first byte", "ABC", [](DString& s) { s.A_Minusculas(false); }, "Abc"},
      {"first letter", "file", [](DString& s) { s.Primera_Letra_Mayusculas(); }, "File"},
      {"first letter after &", "&file", [](DString& s) { s.Primera_Letra_Mayusculas(); }, "&File"},
      {"first letter ASCII only", "\xC3\xA9t\xC3\xA9", [](DString& s) { s.Primera_Letra_Mayusculas(); },
       "\xC3\xA9t\xC3\xA9"},
      {"proper case", "hello big-world x", [](DString& s) { s.ProperCase(); }, "Hello Big-World X"},
      {"bytes above 127", "a\xC3\xA9", [](DString& s) { s.Elimina_Caracteres_128(); }, "aA?"},
  });
  DString empty;
  // Changing case leaves a string without a buffer in that state.
  empty.A_Mayusculas();
  EXPECT_TRUE(empty.is_nullnull());

  // The final "e" is a literal of its own because the hex escape before it would take it as
  // another digit. Each accented letter shrinks from two bytes to one, so 15 bytes become 12.
  DString creme(
      "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e");
  EXPECT_TRUE(creme.SimplificaAcentosEnyesEtc());
  EXPECT_EQ(S(creme), "Creme brulee");
  DString plain("abc");
  EXPECT_FALSE(plain.SimplificaAcentosEnyesEtc());
  DString hyphen("a-b");
  // Passing false turns the hyphen into a blank, and that alone makes the result true.
  EXPECT_TRUE(hyphen.SimplificaAcentosEnyesEtc(false));
  EXPECT_EQ(S(hyphen), "a b");
  DString oe("\xC5\x93");
  // The two-byte ligature is not spelled out as two letters; it becomes one question mark.
  oe.SimplificaAcentosEnyesEtc(true);
  EXPECT_EQ(S(oe), "?");

  DString n("n");
  // The plain letter is kept and its accented form is added behind it, so one byte grows to three.
  EXPECT_TRUE(n.ExpandeEnyesStrassenEtc());
  EXPECT_EQ(S(n), "n\xC3\xB1");
}

TEST(DStringEdit, RemovingTheLastCharacter) {
  // Removal has to go back over the continuation bytes (80 to BF) to the byte that leads them, or
  // a cut letter would be left behind. For "x" plus E2 82 AC it passes AC and 82 and removes from
  // E2. The walk stops at index 0, which covers a text that is a single continuation byte, and an
  // empty text stays empty.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ab", "a"},
      {"a\xC3\xA9", "a"},      // two-byte letter goes whole
      {"x\xE2\x82\xAC", "x"},  // three bytes
      {"\xA9", ""},            // a continuation byte at index 0 goes alone
      // Stray continuation bytes are taken with the byte before them, as with a lead.
      {"a\xA9\xA9", ""},
      {"ab\xA9", "a"},
      {"", ""},
  };
  for (const auto& c : cases) {
    DString s(c.in);
    s.Elimina_Ultimo();
    EXPECT_EQ(S(s), c.out) << c.in;
  }
}
