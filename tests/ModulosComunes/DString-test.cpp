/*
 * These tests pin down the DString class: when it owns a block, how capacity grows, what its
 * header keeps, and how it compares, appends and edits text. Many expected values are exact
 * capacities or block pointers, so a change of the growth rule shows up here even if the texts
 * stay right. The later groups build a text by appends, change it by some other route and append
 * again, which fails if a remembered length is out of date. There a std::string serves as the
 * model, with the same steps applied beside the DString.
 */
#include "DString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "DStringB.h"
#include "DStringCP.h"
#include "DStringLeakChecker.h"
#include "TPalabrasStr.h"

namespace {

// Exposes the protected header fields that the tests check.
class Peek : public DString {
 public:
  using DString::DString;
  using DString::operator=;
  int Codepage() const { return f_codepageC(); }
  // The header belongs to the block, so a string without one has no flag to read, and -1 marks
  // that case.
  int Cinsense() const { return str ? static_cast<int>(Head()->cinsense) : -1; }
  void SetCp(int cp) { Set_codepage(cp); }
  void Grow(int64_t len, bool seg) { Incre_A(len, seg); }
  int Strcmp_(const char* s) const { return Strcmp(s); }
};

// The start value -1 differs from the default precision 1, so a call that writes nothing would be
// noticed.
int Prec(const DString& s) {
  int prec = -1;
  char coma = 0;
  s.prec_floatC(prec, coma);
  return prec;
}

// Comparisons promise a sign and not a size, so results are reduced to -1, 0 or 1 before they are
// checked.
int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

// ---------------------------------------------------------------- buffers and growth

TEST(DStringCore, DefaultStringHasNoBufferAndEqualsEmptyAndNull) {
  DString s;
  // The two accessors differ here: c_ptr shows the missing block as null, while c_str hands out
  // the shared empty text and can be read without a check.
  EXPECT_EQ(s.c_ptr(), nullptr);
  ASSERT_NE(s.c_str(), nullptr);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.c_str(), CDString::str_null);
  EXPECT_TRUE(s == "");
  EXPECT_TRUE(s == static_cast<const char*>(nullptr));
  EXPECT_TRUE(s == DString());
  EXPECT_EQ(s.strlen(), 0);
  EXPECT_EQ(s.clentot(), 0);
  EXPECT_EQ(s.memsize(), 0);
  EXPECT_TRUE(s.is_null());
  EXPECT_TRUE(s.is_nullnull());
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_FALSE(s.is_NULL());
  // Reading did not allocate.
  EXPECT_EQ(s.c_ptr(), nullptr);
}

TEST(DStringCore, ConstructorFromTextGrowsWithSlack) {
  DString s("abc");
  EXPECT_EQ(s.clentot(), 18);  // need 3 + 2 = 5, 5 * 3 / 2 + 11
  // With a block, memsize is 8 above the capacity here; without one both are 0.
  EXPECT_EQ(s.memsize(), 26);
  const char* block = s.c_ptr();
  s << "0123456789abc";  // 13 bytes: need 18 still fits
  EXPECT_EQ(s.clentot(), 18);
  EXPECT_EQ(s.c_ptr(), block);
  EXPECT_STREQ(s.c_str(), "abc0123456789abc");

  DString t("abc");
  t << "0123456789abcd";  // 14 bytes: need 19
  // The division is an integer one: 19 * 3 / 2 = 28, and 28 + 11 = 39.
  EXPECT_EQ(t.clentot(), 39);
  EXPECT_STREQ(t.c_str(), "abc0123456789abcd");
}

TEST(DStringCore, EmptyTextsLeaveNoBuffer) {
  DString a("");
  DString b(static_cast<const char*>(nullptr));
  DString c(a);
  EXPECT_TRUE(a.is_nullnull());
  EXPECT_TRUE(b.is_nullnull());
  EXPECT_TRUE(c.is_nullnull());
  DString d;
  // On a string without a block, reset creates one that holds an empty text, so is_nullnull turns
  // false although there is still nothing to read.
  d.reset();
  DString e(d);  // a buffer with an empty text is not copied either
  EXPECT_FALSE(d.is_nullnull());
  EXPECT_TRUE(e.is_nullnull());
}

TEST(DStringCore, AssignmentSizesExactlyAndAppendGrowsWithSlack) {
  DString s;
  s = "abc";
  // The capacity is the text's length plus one. The append that follows needs 4 + 2, which no
  // longer fits, and so brings in the slack.
  EXPECT_EQ(s.clentot(), 4);
  s << "d";
  EXPECT_STREQ(s.c_str(), "abcd");
  EXPECT_EQ(s.clentot(), (4 + 2) * 3 / 2 + 11);
  // A shorter assignment keeps the block: capacity never shrinks.
  s = "x";
  EXPECT_EQ(s.clentot(), 20);
  EXPECT_STREQ(s.c_str(), "x");
}

TEST(DStringCore, IncreAFollowsTheGrowthRule) {
  // With seg the request first gets 2 more and then the slack: 10 gives 12 * 3 / 2 + 11 = 29.
  // Without seg the capacity is the request itself.
  struct Case {
    int64_t len;
    bool seg;
    int expected;
  } cases[] = {{0, false, 0}, {1, false, 1}, {3, true, 18}, {10, true, 29}, {100, false, 100}, {100, true, 164}};
  for (const auto& c : cases) {
    Peek s;
    s.Grow(c.len, c.seg);
    EXPECT_EQ(s.clentot(), c.expected) << c.len << " " << c.seg;
    EXPECT_STREQ(s.c_str(), "");
    // Negative lengths do nothing.
    s.Grow(-5, true);
    EXPECT_EQ(s.clentot(), c.expected);
  }
}

TEST(DStringCore, CapacityOverflowFailsCleanly) {
  Peek s("abc");
  // INT32_MAX plus slack does not fit the int capacity. The throw must come before the old block
  // is given up, since the text and capacity are checked afterwards.
  EXPECT_THROW(s.Grow(INT32_MAX, true), std::bad_alloc);
  EXPECT_THROW(s.Grow(int64_t{INT32_MAX} * 4, false), std::bad_alloc);
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(s.clentot(), 18);
}

TEST(DStringCore, NewBlocksAreZeroFilled) {
  DString s;
  s.pchar(100, false);
  const char* text = s.c_str();
  // The loop includes the index equal to the capacity, which is still a readable byte of the
  // block.
  for (int i = 0; i <= s.clentot(); ++i) ASSERT_EQ(text[i], 0) << i;
}

TEST(DStringCore, HeaderSurvivesAssignmentAndGrowthButNotCopy) {
  DString s;
  s.SetPrecision_Floats(3, false);
  EXPECT_EQ(Prec(s), 3);
  // Assignment brings in the text alone: the target keeps its own precision and does not take over
  // the default of the source.
  s = DString("some other text");
  EXPECT_EQ(Prec(s), 3);
  for (int i = 0; i < 100; ++i) s << "grow";
  EXPECT_EQ(Prec(s), 3);
  DString copy(s);
  EXPECT_EQ(Prec(copy), 1);
  // A move hands over the text but not the header settings, just as a copy does, so the precision
  // must be set again on the new string.
  DString moved(std::move(s));
  EXPECT_EQ(Prec(moved), 1);
  EXPECT_EQ(moved, copy);
  DString fresh;
  EXPECT_EQ(Prec(fresh), 1);

  Peek cp("x");
  EXPECT_EQ(cp.Codepage(), 65001);
  cp.SetCp(1252);
  cp = "longer text needs a new block";
  EXPECT_EQ(cp.Codepage(), 1252);
  // A value that is not accepted puts the default 65001 back and does not leave the earlier 1252
  // in place.
  cp.SetCp(-3);
  EXPECT_EQ(cp.Codepage(), 65001);
  cp.SetCp(2);
  EXPECT_EQ(cp.Codepage(), 65001);
}

TEST(DStringCore, AssigningEmptyText) {
  DString none;
  // An empty or null text gives a string without a block no reason to allocate one.
  DString& r = (none = "");
  EXPECT_EQ(&r, &none);
  EXPECT_TRUE(none.is_nullnull());
  none = nullptr;
  EXPECT_TRUE(none.is_nullnull());

  DString s("hello");
  const char* block = s.c_ptr();
  s = "";
  // The pointer is compared, not just the text: emptying by assignment keeps the block for reuse.
  EXPECT_EQ(s.c_ptr(), block);
  EXPECT_STREQ(s.c_str(), "");
  s = "hi";
  s = DString();
  EXPECT_EQ(s.c_ptr(), block);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(DStringCore, VaciaAndResetKeepTheBlock) {
  DString s("abcdef");
  const int cap = s.clentot();
  EXPECT_EQ(&s.Vacia(), &s);
  EXPECT_EQ(s.clentot(), cap);
  EXPECT_STREQ(s.c_str(), "");
  DString r;
  r.reset();
  EXPECT_FALSE(r.is_nullnull());
  EXPECT_EQ(r.clentot(), 15);  // need 1 + 2 = 3, 3 * 3 / 2 + 11
}

// ---------------------------------------------------------------- indexes

TEST(DStringCore, WritableIndex) {
  DString s("abc");
  // The writable index throws a plain C string, so it must be caught as const char*; a handler for
  // std::exception would miss it.
  try {
    s[-1] = 'x';
    FAIL() << "no exception";
  } catch (const char* e) {
    EXPECT_STREQ(e, "Error DString n<0");
  }
  EXPECT_STREQ(s.c_str(), "abc");

  // Index 10 lies within the capacity of 18, so nothing grows. The text still ends at its old NUL
  // at index 3, and the new byte stays out of sight behind it.
  s[10] = 'x';
  EXPECT_EQ(s.strlen(), 3);
  EXPECT_EQ(s.clentot(), 18);
  s[40] = 'y';
  EXPECT_EQ(s.strlen(), 3);
  // Index 40 needs 41 bytes and the usual 2 more, hence 43, which grows to 64 + 11 = 75.
  EXPECT_EQ(s.clentot(), 43 * 3 / 2 + 11);
  // The bytes behind the text moved with the block.
  EXPECT_EQ(s.c_str()[10], 'x');
  EXPECT_EQ(s.c_str()[40], 'y');
  // A zero written inside the text shortens it, with no other call needed.
  s[1] = 0;
  EXPECT_STREQ(s.c_str(), "a");

  DString none;
  none[0] = 'z';
  EXPECT_STREQ(none.c_str(), "z");
}

TEST(DStringCore, ReadIndexOutsideTheTextIsZero) {
  // Being const selects the reading index, which returns 0 outside the text where the writable one
  // would grow the block or throw.
  const DString s("abc");
  EXPECT_EQ(s[0], 'a');
  EXPECT_EQ(s[2], 'c');
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(s[100], 0);
  EXPECT_EQ(s[-1], 0);
  const DString none;
  EXPECT_EQ(none[0], 0);
  CDString view("xy");
  EXPECT_EQ(view[1], 'y');
  EXPECT_EQ(view[2], 0);
}

TEST(DStringCore, UltimoCaracter) {
  const DString s("ab/");
  EXPECT_EQ(s.Ultimo_Caracter(), '/');
  const DString empty;
  EXPECT_EQ(empty.Ultimo_Caracter(), 0);
  DString w("ab");
  w.Ultimo_Caracter() = 'X';
  EXPECT_STREQ(w.c_str(), "aX");
  DString e;
  // The writable form has to return a reference even when there is no last byte, so it creates a
  // block. The precision check shows that the header still holds its default.
  EXPECT_EQ(e.Ultimo_Caracter(), 0);
  EXPECT_FALSE(e.is_nullnull());
  EXPECT_EQ(Prec(e), 1);
  EXPECT_STREQ(e.c_str(), "");
}

TEST(DStringCore, IsFullAndEmptyFlags) {
  // One byte is not enough for IsFull and two are, so it is not a plain test for a non-empty text.
  EXPECT_FALSE(DString("a").IsFull());
  EXPECT_TRUE(DString("ab").IsFull());
  EXPECT_FALSE(DString().IsFull());
  DString buffered;
  buffered.reset();
  EXPECT_TRUE(buffered.is_null());
  EXPECT_FALSE(buffered.is_nullnull());
}

// ---------------------------------------------------------------- appending

TEST(DStringCore, AppendForms) {
  DString s;
  // A null pointer adds nothing, not even a block, whereas the empty text after it does create
  // one.
  s << static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.is_nullnull());
  s << "";
  EXPECT_FALSE(s.is_nullnull());
  s << "a" << 'b' << reinterpret_cast<const unsigned char*>("c") << static_cast<unsigned char>('d');
  s += "e";
  s += 'f';
  s << DString("g") << CDString("h");
  s += DString("i");
  EXPECT_STREQ(s.c_str(), "abcdefghi");

  DString n;
  n << '\0';
  EXPECT_FALSE(n.is_nullnull());
  EXPECT_STREQ(n.c_str(), "");

  DString t;
  t += DString();  // a source without buffer adds nothing, not even a buffer
  EXPECT_TRUE(t.is_nullnull());
  // The operators differ for a source without a block: << leaves the target with a block, +=
  // leaves it untouched.
  t << DString();
  EXPECT_FALSE(t.is_nullnull());
}

TEST(DStringCore, AppendSelfAndOwnTail) {
  DString s("abc");
  // The source is the target itself, so its length must be taken before the first byte is written;
  // otherwise the copy would chase its own end.
  s << s;
  EXPECT_STREQ(s.c_str(), "abcabc");
  s << s.c_str() + 4;
  EXPECT_STREQ(s.c_str(), "abcabcbc");
  // Force growth while the source lives in the old block.
  DString big("0123456789");
  // Six doublings take 10 bytes to 640. In those that outgrow the block, the old block must stay
  // alive until its bytes have been copied.
  for (int i = 0; i < 6; ++i) big << big.c_str();
  EXPECT_EQ(big.strlen(), 640);
  EXPECT_EQ(std::string(big.c_str()), [] {
    std::string r = "0123456789";
    for (int i = 0; i < 6; ++i) r += r;
    return r;
  }());
  DString m("xyz");
  m.memcat(3, m.c_str(), 3);
  // memcat places bytes at a given offset, and the test ends the text itself before reading it.
  m[6] = 0;
  EXPECT_STREQ(m.c_str(), "xyzxyz");
  DString cat("ab");
  cat += cat;
  EXPECT_STREQ(cat.c_str(), "abab");
}

TEST(DStringCore, AssignFromOwnTail) {
  DString s("hello world");
  // Source and target overlap in the same block, so the bytes have to be moved to the front in an
  // order that does not spoil the unread ones.
  s = s.c_str() + 6;
  EXPECT_STREQ(s.c_str(), "world");
  DString t("abcdef");
  t = t;
  EXPECT_STREQ(t.c_str(), "abcdef");
  t = CDString(t.c_str() + 2);
  EXPECT_STREQ(t.c_str(), "cdef");
  t.memcpy(t.c_str() + 1, 2);
  EXPECT_STREQ(t.c_str(), "de");
  DString u("abcdef");
  // The count 5 goes past the three bytes left, and the copy stops at the NUL.
  u.strncpy(u.c_str() + 3, 5);
  EXPECT_STREQ(u.c_str(), "def");
}

TEST(DStringCore, PlusOperators) {
  DString a("ab");
  a.SetPrecision_Floats(4);
  // The result is a new string, so the precision of 4 set on the left operand does not reach it.
  DString r = a + DString("cd");
  EXPECT_STREQ(r.c_str(), "abcd");
  EXPECT_EQ(Prec(r), 1);
  EXPECT_STREQ((a + "x").c_str(), "abx");
  EXPECT_STREQ((a + 'y').c_str(), "aby");
  EXPECT_STREQ(a.c_str(), "ab");
}

// ---------------------------------------------------------------- raw writers

TEST(DStringCore, PcharAndPcharF) {
  DString s;
  char* p = s.pchar(5, true);
  // With true as second argument the capacity is the count plus 2, here 5 + 2. The five bytes
  // copied next bring no terminator of their own, so the block must already hold one at index 5.
  EXPECT_EQ(s.clentot(), 7);
  std::memcpy(p, "hello", 5);
  EXPECT_STREQ(s.c_str(), "hello");
  DString keep("abc");
  keep.pchar(1, false);
  EXPECT_STREQ(keep.c_str(), "abc");
  // The flag decides what happens to the text: true ends it at the given count, while false left
  // "abc" whole.
  keep.pchar(1, true);
  EXPECT_STREQ(keep.c_str(), "a");
  DString f;
  f.pcharF(9);
  EXPECT_EQ(f.clentot(), 9);
  // Negative counts are refused without writing.
  DString neg("xyz");
  EXPECT_EQ(neg.pchar(-5, true), neg.c_ptr());
  EXPECT_STREQ(neg.c_str(), "xyz");
}

TEST(DStringCore, MemcpyStrncpyRellena) {
  DString s;
  // A null source or a negative count is refused with false, and the refusal creates no block.
  EXPECT_FALSE(s.memcpy(nullptr, 3));
  EXPECT_TRUE(s.is_nullnull());
  EXPECT_FALSE(s.memcpy("abc", -1));
  // The count rules here, not the NUL: three bytes are stored, the text length is 1, and a
  // terminator follows the third byte.
  EXPECT_TRUE(s.memcpy("a\0b", 3));
  EXPECT_EQ(s.strlen(), 1);
  EXPECT_EQ(s.c_str()[2], 'b');
  EXPECT_EQ(s.c_str()[3], 0);

  DString t;
  t.strncpy("abcdef", 3);
  EXPECT_STREQ(t.c_str(), "abc");
  // The copy ends at the source's NUL or at the count, whichever comes first. A negative count
  // leaves the old text alone.
  t.strncpy("x", 4);
  EXPECT_STREQ(t.c_str(), "x");
  t.strncpy("ignored", -1);
  EXPECT_STREQ(t.c_str(), "x");

  DString r;
  r.rellena('z', 4);
  EXPECT_STREQ(r.c_str(), "zzzz");
  // Filling with a count of 0 empties the string and does not leave the earlier text.
  r.rellena('y', 0);
  EXPECT_STREQ(r.c_str(), "");

  DString m;
  m.memcat(0, "ab", 0);
  EXPECT_TRUE(m.is_nullnull());
  m.memcat(0, "ab", 2);
  m[2] = 0;
  EXPECT_STREQ(m.c_str(), "ab");
}

TEST(DStringCore, Padding) {
  DString s("abc");
  // The text and its NUL, 3 + 1 = 4 bytes, are rounded up to a multiple of 8. The filler goes
  // behind the NUL, so the text reads the same.
  EXPECT_EQ(s.Padding('x', 8), 8);
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(std::string(s.c_str(), 9), std::string("abc\0xxxx\0", 9));

  DString seven("abcdefg");
  // Seven bytes and the NUL already make 8, so no filler is added.
  EXPECT_EQ(seven.Padding('x', 8), 8);
  EXPECT_EQ(seven.c_str()[8], 0);
  EXPECT_STREQ(seven.c_str(), "abcdefg");

  DString z("abc");
  // A block size of zero or less means no rounding, and the result is just the text with its NUL.
  EXPECT_EQ(z.Padding('x', 0), 4);
  EXPECT_EQ(z.Padding('x', -3), 4);

  DString sixteen("0123456789abcdef");
  // The NUL is what tips this one over: 16 + 1 = 17 goes up to 32.
  EXPECT_EQ(sixteen.Padding(0, 16), 32);
}

TEST(DStringCore, ShiftOutMovesTheText) {
  DString from("payload");
  DString to("old");
  from >> to;
  EXPECT_STREQ(to.c_str(), "payload");
  EXPECT_STREQ(from.c_str(), "");
  DString none;
  DString target("keep?");
  // A source without a block still empties the target, and is itself left with an empty block.
  none >> target;
  EXPECT_STREQ(target.c_str(), "");
  EXPECT_FALSE(none.is_nullnull());
}

// ---------------------------------------------------------------- comparison

TEST(DStringCore, EmptyComparisons) {
  Peek empty;
  Peek buffered;
  buffered.reset();
  // Both kinds of empty string must behave alike. Note the different signs against "x": Strcmp
  // puts the empty string first, while Strcmpi answers 1.
  for (const Peek* e : {&empty, &buffered}) {
    EXPECT_EQ(Sign(e->Strcmp_("x")), -1);
    EXPECT_EQ(e->Strcmpi("x"), 1);
    EXPECT_EQ(e->Strcmpi(""), 0);
    EXPECT_EQ(e->Strcmpi(static_cast<const char*>(nullptr)), 0);
    EXPECT_TRUE(*e == "");
    EXPECT_TRUE(*e == static_cast<const char*>(nullptr));
    EXPECT_TRUE(*e < "x");
    EXPECT_FALSE(*e > "x");
    // An empty string is reported as different from "" by strncmp, yet as equal to null.
    EXPECT_EQ(e->strncmp("", 0), 1);
    EXPECT_EQ(e->strncmp(nullptr, 3), 0);
    EXPECT_EQ(e->strncmp("x", -1), 1);
  }
  EXPECT_TRUE(empty == buffered);
}

TEST(DStringCore, OrderingOperators) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "abd", -1}, {"abd", "abc", 1}, {"abc", "abc", 0},    {"ab", "abc", -1},
      {"a", "", 1},       {"", "a", -1},     {"\xC3\xA9", "z", 1},  // unsigned byte order
      {"B", "a", -1},
  };
  for (const auto& c : cases) {
    const DString a(c.a), b(c.b);
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(a == b, c.sign == 0);
    EXPECT_EQ(a != b, c.sign != 0);
    EXPECT_EQ(a < b, c.sign < 0);
    EXPECT_EQ(a > b, c.sign > 0);
    EXPECT_EQ(a <= b, c.sign < 0);  // equal texts give false
    EXPECT_EQ(a >= b, c.sign > 0);
    EXPECT_EQ(a == c.b, c.sign == 0);
    EXPECT_EQ(a < c.b, c.sign < 0);
    EXPECT_EQ(a > c.b, c.sign > 0);
  }
  // A loop that runs while a <= b would therefore stop before the equal element.
  DString x("same");
  EXPECT_FALSE(x <= DString("same"));
  EXPECT_FALSE(x >= DString("same"));
}

TEST(DStringCore, CaseInsensitiveComparisons) {
  EXPECT_EQ(Dstrcmpi("Hello", "hELLO"), 0);
  EXPECT_LT(Dstrcmpi("abc", "ABD"), 0);
  EXPECT_GT(Dstrcmpi("b", "A"), 0);
  EXPECT_EQ(Dstrcmpi(nullptr, ""), 0);
  // If just one side is empty the answer is 1 in either order, so these results cannot be used to
  // sort texts that may be empty.
  EXPECT_EQ(Dstrcmpi("", "x"), 1);
  EXPECT_EQ(Dstrcmpi("x", nullptr), 1);

  // A count of -1 compares over the length of the second text, so "ABCdef" matches "abc", but the
  // shorter "ab" does not.
  EXPECT_EQ(Dstrncmpi("ABCdef", "abc", -1), 0);  // prefix test
  EXPECT_EQ(Dstrncmpi("ab", "abc", -1), -1);
  EXPECT_NE(Dstrncmpi("abd", "abc", -1), 0);
  EXPECT_EQ(Dstrncmpi("abX", "ABy", 2), 0);

  DString s("Hello");
  EXPECT_EQ(s.Strcmpi("HELLO"), 0);
  EXPECT_EQ(s.Strcmpi(DString("hello")), 0);
  EXPECT_EQ(s.Strcmpi(static_cast<const char*>(nullptr)), 1);

  Peek ci("Hello");
  EXPECT_FALSE(ci == "HELLO");
  // The flag belongs to the one object and changes what == means for it from here on.
  ci.Set_CaseInsensitive(true);
  EXPECT_EQ(ci.Cinsense(), 1);
  EXPECT_TRUE(ci == "HELLO");
  Peek fresh;
  // The flag is kept in the header, so setting it on a string without a block has to create one.
  fresh.Set_CaseInsensitive(true);
  EXPECT_STREQ(fresh.c_str(), "");
  EXPECT_FALSE(fresh.is_nullnull());
}

TEST(DStringCore, StrncmpOnText) {
  const DString s("abcdef");
  EXPECT_EQ(s.strncmp("abc", -1), 0);
  EXPECT_EQ(s.strncmp("abx", 2), 0);
  EXPECT_NE(s.strncmp("abx", 3), 0);
  EXPECT_EQ(s.strncmp(nullptr, 1), 1);
}

// ---------------------------------------------------------------- header setters

TEST(DStringCore, PrecisionAndDecimalChar) {
  DString s;
  int prec = 0;
  char coma = 0;
  s.prec_floatC(prec, coma);
  EXPECT_EQ(prec, 1);
  EXPECT_EQ(coma, '.');
  EXPECT_EQ(&s.SetPrecision_Floats(300, true), &s);
  s.prec_floatC(prec, coma);
  // The precision is kept in eight bits: 300 is stored as 44.
  EXPECT_EQ(prec, 300 & 0xFF);
  EXPECT_EQ(coma, '.');  // the process-wide decimal character is never set
  EXPECT_EQ(DString::GetDecimarChar(), 0);
  DString t;
  t.Set_prec_float(2, false);
  EXPECT_FALSE(t.is_nullnull());
  EXPECT_EQ(Prec(t), 2);
}

TEST(DStringCore, DeleteaFreesAndLeavesAValidEmptyString) {
  DString s("abc");
  s.Deletea();
  EXPECT_TRUE(s.is_nullnull());
  // A second call finds no block and must do nothing; the append after it then starts from a fresh
  // one.
  s.Deletea();
  s << "again";
  EXPECT_STREQ(s.c_str(), "again");
}

TEST(DStringCore, RegistryStaysOffAndEmpty) {
  TDStringLeakChecker* reg = TDStringLeakChecker::Get();
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg, TDStringLeakChecker::Get());
  EXPECT_EQ(reg, TDStringLeakChecker::aThis);
  EXPECT_FALSE(reg->crea_informe);
  const int before = reg->Registrados();
  {
    DString a("x"), b(a);
    // Constructing and copying strings leaves the count as it was, because the registry is off.
    EXPECT_EQ(reg->Registrados(), before);
  }
  EXPECT_EQ(reg->Registrados(), 0);
  DString::CheckForLeaks();
}

TEST(DStringCore, AnyIntegerTypeIndexes) {
  DString s("abcd");
  const size_t i = 1;
  const ptrdiff_t j = 2;
  const int64_t k = 3;
  EXPECT_EQ(s[i], 'b');
  EXPECT_EQ(s[j], 'c');
  s[k] = 'D';
  EXPECT_STREQ(s.c_str(), "abcD");
  const DString& cs = s;
  EXPECT_EQ(cs[i], 'b');
  // The low 32 bits of this index are zero. Cut down to an int it would read 'a', so the check
  // shows that the full width is used.
  EXPECT_EQ(cs[uint64_t{1} << 40], 0);
  EXPECT_EQ(cs[int64_t{-1}], 0);
  EXPECT_THROW(s[int64_t{-1}] = 'x', const char*);
  // The same index on the writable side must fail for lack of memory; a shortened one would
  // overwrite the first byte.
  EXPECT_THROW(s[size_t{1} << 40] = 'x', std::bad_alloc);
  EXPECT_STREQ(s.c_str(), "abcD");
}

namespace {

// Building a text piece by piece keeps the text's length between appends; every
// way of changing the text in between must still leave the right text after the
// next append.
TEST(DStringKeptLength, EveryChangeBetweenAppendsIsSeenByTheNextAppend) {
  // The lambdas capture nothing, so they convert to plain function pointers and the table needs no
  // other storage.
  struct Caso {
    const char* nombre;
    void (*cambia)(DString&);
    const char* esperado;  // after: "abc" << change << "XY"
  };
  // Kept as written: each case shows its name and its change side by side.
  // clang-format off
  const Caso casos[] = {
      {"shortened through c_ptr", [](DString& s) { s.c_ptr()[1] = 0; }, "aXY"},
      {"lengthened through c_ptr", [](DString& s) { std::strcpy(s.c_ptr() + 3, "de"); }, "abcdeXY"},
      {"shortened by index", [](DString& s) { s[2] = 0; }, "abXY"},
      {"written through pchar", [](DString& s) { std::strcpy(s.pchar(10), "0123456789"); }, "0123456789XY"},
      {"emptied", [](DString& s) { s.Vacia(); }, "XY"},
      {"assigned", [](DString& s) { s = "zz"; }, "zzXY"},
      {"bytes with a NUL inside", [](DString& s) { s.memcpy("p\0q", 3); }, "pXY"},
      {"cut by strncpy", [](DString& s) { s.strncpy("hi", 5); }, "hiXY"},
      {"filled", [](DString& s) { s.rellena('-', 4); }, "----XY"},
      {"last byte dropped", [](DString& s) { s.Elimina_Ultimo(); }, "abXY"},
      {"trimmed", [](DString& s) { s.Inserta("  ", 0); s.Trim(); }, "abcXY"},
      {"moved away", [](DString& s) { DString otro(std::move(s)); s = otro; s << 'z'; }, "abczXY"},
      {"grown by index past the end", [](DString& s) { s[3] = 'd'; s[4] = 0; }, "abcdXY"},
  };
  // clang-format on
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DString s;
    // Starting with an append gives a capacity of 18. The cases that write through a raw pointer,
    // the longest with 10 bytes and a NUL, rely on that room.
    s << "abc";
    c.cambia(s);
    // One text and one single byte are appended, so both append forms have to find the right end.
    s << "X" << 'Y';
    EXPECT_STREQ(c.esperado, s.c_str());
    EXPECT_EQ(static_cast<int>(std::strlen(c.esperado)), s.strlen());
  }
}

TEST(DStringKeptLength, ManyPiecesGiveTheSameTextAsStdString) {
  DString s;
  std::string modelo;
  for (int i = 0; i < 5000; ++i) {
    // One kind of append a line, the model's step beside ours.
    // clang-format off
    switch (i % 4) {
      case 0: s << "piece"; modelo += "piece"; break;
      // An int is appended as its decimal digits, not as the byte with that code.
      case 1: s << i; modelo += std::to_string(i); break;
      case 2: s << ','; modelo += ','; break;
      default: {
        const DString otro("xyz");
        s += otro;
        modelo += "xyz";
      }
    }
    // clang-format on
  }
  EXPECT_EQ(modelo, std::string(s.c_str()));
  EXPECT_EQ(static_cast<int>(modelo.size()), s.strlen());
}

}  // namespace

namespace {

// Whatever changes a text built by appends (case and accent helpers that move
// bytes, code-page and UTF-16 conversions, in-place editors, encoders, a split
// that writes separators as NULs, binary lengths), the next append continues the
// text as it then stands.
// Appends of every form, from empty to a large text: after each one the text is
// the model's, the capacity follows the slack rule exactly (need = length + added
// + 2, or length + 4 for a byte; a need above the capacity grows it to
// need * 3 / 2 + 11), the header survives the growths and the bytes behind the
// text in the block are zeros.
TEST(DStringKeptLength, AppendsGrowByTheSlackRuleAtEverySize) {
  // The volatile pointers are read at run time, so the length of a word cannot be worked out from
  // its literal at compile time.
  const char* volatile words[] = {"device E:", "", "Maps/Europe.img", "ok"};
  Peek s;
  s.SetPrecision_Floats(3);
  std::string modelo;
  // Setting the precision has already created a block, so the model starts from that capacity and
  // not from 0.
  int64_t cap = s.clentot();
  for (int i = 0; i < 60000; ++i) {
    int64_t need = 0;
    // One kind of append a line, the model's step beside ours.
    // clang-format off
    switch (i % 5) {
      case 0: s << "piece of a log line, "; modelo += "piece of a log line, "; need = modelo.size() + 2; break;
      case 1: s += words[i & 3]; modelo += words[i & 3]; need = modelo.size() + 2; break;
      // The model already holds the new byte, so its size + 3 equals the old length + 4 of the
      // rule.
      case 2: s << 'x'; modelo += 'x'; need = modelo.size() + 3; break;
      case 3: {
        // The index uses i / 5 because i % 5 is fixed in this branch; the quotient goes through
        // all four words in turn.
        const DString otro(words[(i / 5) & 3]);
        s << otro;
        modelo += otro.c_str();
        need = modelo.size() + 2;
        break;
      }
      default: {
        // The string's own tail, so some growths read their source from the old block.
        const size_t from = modelo.size() > 7 ? modelo.size() - 7 : 0;
        s << s.c_str() + from;
        modelo += modelo.substr(from);
        need = modelo.size() + 2;
      }
    }
    // clang-format on
    if (need > cap) cap = need * 3 / 2 + 11;
    ASSERT_EQ(s.clentot(), cap) << i;
    // Comparing the whole growing text at each step would be slow, so it is done for the first 200
    // steps and then at intervals. As 997 is not a multiple of 5, the sampled steps cover all five
    // kinds of append.
    if (i % 997 == 0 || i < 200) {
      ASSERT_EQ(modelo, std::string(s.c_str())) << i;
      const char* text = s.c_str();
      // Starts at the text's own NUL and runs up to and including the index equal to the capacity.
      for (int64_t k = static_cast<int64_t>(modelo.size()); k <= cap; ++k) ASSERT_EQ(text[k], 0) << i << " " << k;
    }
  }
  EXPECT_EQ(modelo, std::string(s.c_str()));
  EXPECT_EQ(static_cast<int>(modelo.size()), s.strlen());
  EXPECT_EQ(Prec(s), 3);
}

// Every short length a piece can have (each is copied its own way), appended to
// texts of every length around the capacity's edges, from a text of distinct
// bytes and from the string's own tail: the text is the model's, the capacity
// follows the slack rule and the bytes behind the text stay zeros.
TEST(DStringKeptLength, PiecesOfEveryShortLengthLandWholeAtEveryFill) {
  const std::string fuente = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (size_t previo = 0; previo <= 60; ++previo) {
    for (size_t largo = 0; largo <= 40; ++largo) {
      DString s;
      std::string modelo;
      int64_t cap = 0;
      // The piece comes twice: as a copy for the model and as the pointer that is really appended,
      // which may point into s itself. A failed ASSERT leaves just this lambda, so the loops
      // around it go on.
      const auto anyade = [&](const std::string& pieza, const char* desde) {
        // Must be computed before the append, while the model still has the old length.
        const int64_t need = static_cast<int64_t>(modelo.size() + pieza.size()) + 2;
        if (need > cap) cap = need * 3 / 2 + 11;
        s << desde;
        modelo += pieza;
        ASSERT_EQ(modelo, std::string(s.c_str())) << previo << " " << largo;
        ASSERT_EQ(s.clentot(), cap) << previo << " " << largo;
        for (int64_t k = static_cast<int64_t>(modelo.size()); k <= cap; ++k) {
          ASSERT_EQ(s.c_str()[k], 0) << previo << " " << largo << " " << k;
        }
      };
      // The text before, in pieces of 7 so the kept length is in use.
      for (size_t hecho = 0; hecho < previo; hecho += 7) {
        // The last piece takes what is left: a length of 10 is built from 7 and 3 bytes.
        const std::string pieza = fuente.substr(hecho % 31, std::min<size_t>(7, previo - hecho));
        anyade(pieza, pieza.c_str());
      }
      // The offset is at most 21 and the length at most 40, so the 62 bytes of the source suffice
      // and the piece is never cut short.
      const std::string pieza = fuente.substr((previo * 3) % 22, largo);
      anyade(pieza, pieza.c_str());
      // The string's own tail of the same length.
      const size_t cola = modelo.size() - std::min(largo, modelo.size());
      // If the text is shorter than the wanted length, the whole text is its own tail. The model's
      // part is copied by substr before either string changes.
      anyade(modelo.substr(cola), s.c_str() + cola);
    }
  }
}

TEST(DStringKeptLength, EveryEditorLeavesALengthTheNextAppendCanTrust) {
  // No expected text is given: what the change leaves behind is read back, and the appends are
  // judged against that.
  struct Caso {
    const char* nombre;
    void (*cambia)(DString&);
  };
  // Kept as written: each case shows its name and its change side by side.
  // clang-format off
  const Caso casos[] = {
      {"upper case", [](DString& s) { s.A_Mayusculas(); }},
      {"lower case", [](DString& s) { s.A_Minusculas(); }},
      {"accents simplified", [](DString& s) { s.SimplificaAcentosEnyesEtc(true); }},
      {"expanded", [](DString& s) { s.ExpandeEnyesStrassenEtc(); }},
      {"proper case", [](DString& s) { s.ProperCase(); }},
      {"to a one-byte code page", [](DString& s) {
         DStringCP cp(s);
         cp.ChangeCodepage(1252);
         s = cp;
       }},
      {"UTF-16 read", [](DString& s) { s.Lee_Unicode(u"\u00e9t\u00e9", -1); }},
      {"UTF-16 assigned", [](DString& s) { s = u"x\u20acy"; }},
      {"UTF-16 unit appended", [](DString& s) { s += u'\u00fc'; }},
      {"ANSI read", [](DString& s) { s.Lee_Ansi("ansi"); }},
      {"replaced by longer", [](DString& s) { s.Sustituye("b", "bbbb"); }},
      {"replaced by nothing", [](DString& s) { s.Sustituye("b", ""); }},
      {"byte replaced", [](DString& s) { s.Sustituye('a', 'q'); }},
      {"removed", [](DString& s) { s.Elimina(1, 3); }},
      {"inserted", [](DString& s) { s.Inserta("zz", 1); }},
      {"span replaced", [](DString& s) { s.SustituyeSubString(0, 2, "long replacement"); }},
      {"reversed", [](DString& s) { s.Reverse(); }},
      {"quoted and unquoted", [](DString& s) { s.Pon_Comillas(); s.Saca_Comillas(); }},
      {"firsts skipped", [](DString& s) { s.SkipFirsts(2); }},
      {"lasts skipped", [](DString& s) { s.SkipLasts(2); }},
      {"cut at a byte", [](DString& s) { s.Caracter_Final(' '); }},
      {"double blanks", [](DString& s) { s << "   "; s.Saca_Espacios_Duplicados(); }},
      {"line ends", [](DString& s) { s << "\n\n"; s.Fix_Returns_RN(); }},
      {"bytes removed", [](DString& s) { s.Elimina_Caracteres_Todos("ab "); }},
      {"URL encoded", [](DString& s) { s.URLEncode(); }},
      {"URL decoded", [](DString& s) { s = "a%20b%41"; s.URLDecode(); }},
      {"hex", [](DString& s) { s.PasaHex(); }},
      {"from hex", [](DString& s) {
         // The last pair is 00, so the decoded bytes end in a NUL and the text is shorter than the
         // byte count.
         s = "414200";
         int n = 0;
         s.SacaHex(n);
       }},
      {"padded", [](DString& s) { s.Padding('x', 16); }},
      {"printed", [](DString& s) { s.Dsprintf("%d-%s", 5, "q"); }},
      {"number", [](DString& s) { s.itoa(42); }},
      {"float", [](DString& s) { s.Print_Float_NoZeros(1.5); }},
      {"grouped", [](DString& s) { s = "1234567"; s.InsertGroupSeparators('.', 3); }},
      {"handed over", [](DString& s) {
         // The receiver is local and discarded; what matters is that s is left empty and usable.
         DString otro;
         s >> otro;
       }},
      {"split in place", [](DString& s) { TPalabrasStr palabras(s, " "); }},
      {"binary length set", [](DString& s) {
         DStringB b;
         b << "bin";
         b.SetBinLen(1);
         s = b;
       }},
      {"binary string appended to as a string", [](DString& s) {
         DStringB b;
         b << "ab";
         b.Append("\0cd", 3);
         // The cast sends this append through DString's own operator, on an object that already
         // holds bytes behind a NUL.
         static_cast<DString&>(b) << "e";
         s = b;
       }},
      {"copy shortened, original kept", [](DString& s) {
         DString copia(s);
         // Cutting the copy must not touch the length remembered by the original, which then
         // receives "ak" at its full old end.
         copia.c_ptr()[1] = 0;
         copia << "k";
         s << copia;
       }},
  };
  // clang-format on
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DString s;
    // The letters beyond ASCII take two bytes each in UTF-8, and some have capitals of another
    // size: U+0131 pairs with the one-byte I, U+0250 with a three-byte letter. A change of case
    // can therefore alter the length.
    s << "abc "
      << "d\u00e9f \u0131\u017f\u0250 "
      << "\u00df" << 'x';
    c.cambia(s);
    // Taken through c_str, so it ends at the first NUL, which is also where the next append has to
    // start.
    const std::string antes = s.c_str();
    s << "XY" << 'Z';
    EXPECT_EQ(antes + "XYZ", std::string(s.c_str()));
    EXPECT_EQ(static_cast<int>(antes.size()) + 3, s.strlen());
    // The copy is appended to as well, which shows that it starts with a correct length of its
    // own.
    DString copia(s);
    copia << '!';
    EXPECT_EQ(antes + "XYZ!", std::string(copia.c_str()));
  }
}

}  // namespace
