/*
 * Checks how a DString turns numbers into text and text back into numbers, and how its
 * printf-style calls fill it. Tables of inputs and expected texts cover the roundings, limits and
 * odd inputs; single checks cover appending, replacing and return values. Doubles in the main
 * table pass through one helper that sets the precision before writing, since the precision
 * belongs to the string and not to the call. The readers are tested both as free functions and as
 * members, and the last group looks at long results and at arguments that point into the string
 * being written.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DString.h"

namespace {

struct FloatCase {
  int prec;  // -1: string without buffer
  double value;
  const char* text;
};

// A negative prec skips SetPrecision_Floats, so the value is written to a string with no buffer
// and gets the default single decimal. The precision has to be set before the value is streamed.
std::string Format(const FloatCase& c) {
  DString s;
  if (c.prec >= 0) s.SetPrecision_Floats(c.prec, false);
  s << c.value;
  return s.c_str();
}

}  // namespace

// ---------------------------------------------------------------- the double formatter

TEST(DStringNumbers, DoubleFormatterTable) {
  // A result that rounds to zero is written as a bare "0", without sign or decimals, while 7.0
  // keeps its "7.0". The exact tie 2.25 gives 2.2 at one decimal, but at zero decimals 2.5 and
  // -2.5 move away from zero to 3 and -3. 1.15 is stored slightly below its decimal value, hence
  // 1.1. The last literal is 2^53 + 1, which a double cannot hold, so it is already ...992 before
  // formatting.
  const FloatCase cases[] = {
      {-1, 3.14159, "3.1"},  // no buffer: 1 decimal
      {1, 2.3, "2.3"},
      {1, -1.04, "-1.0"},
      {1, 0.04, "0"},
      {1, 7.0, "7.0"},
      {1, 2.25, "2.2"},
      {1, 1.15, "1.1"},
      {1, 0.0, "0"},
      {1, -0.0, "0"},
      {0, 2.5, "3"},
      {0, -2.5, "-3"},
      {0, 0.4, "0"},
      {0, 12.0, "12"},
      {3, 2.0005, "2.001"},
      {3, 0.0004, "0"},
      {3, -0.0004, "0"},
      {3, -1.5, "-1.500"},
      {2, 1234567.891, "1234567.89"},
      {2, -0.05, "-0.05"},
      {5, 1.0, "1.00000"},
      {1, 9007199254740993.0, "9007199254740992.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c), c.text) << c.prec << " " << c.value;
}

TEST(DStringNumbers, DoubleFormatterAppendsAndKeepsPoint) {
  DString s("v=");
  s << 2.5 << ';' << 2.5f;
  EXPECT_STREQ(s.c_str(), "v=2.5;2.5");
  DString c;
  c.SetPrecision_Floats(2, true);  // a decimal comma is asked for, but never configured
  c << 1.25;
  EXPECT_STREQ(c.c_str(), "1.25");
}

TEST(DStringNumbers, DoubleFormatterOutOfRangeValuesStayBounded) {
  DString s;
  // The integer part is held to the int64_t maximum, and the negative side uses the same digits
  // with a sign, ending in 807 and not 808.
  s << 1e300;
  EXPECT_STREQ(s.c_str(), "9223372036854775807.0");
  DString n;
  n << -1e300;
  EXPECT_STREQ(n.c_str(), "-9223372036854775807.0");
  DString i;
  i << (1.0 / 0.0);
  EXPECT_STREQ(i.c_str(), "inf");
  DString q;
  q << (0.0 / 0.0);
  EXPECT_STREQ(q.c_str(), "nan");
  DString wide;
  wide.SetPrecision_Floats(255, false);
  wide << 0.5;
  // The length is "0." plus 255 decimals, 257 characters in all.
  EXPECT_EQ(wide.strlen(), 2 + 255);
}

TEST(DStringNumbers, PrintFloatCifrasAndNoZeros) {
  // The decimals in these rows equal cifras less the characters before the point, sign included: 4
  // - 1 = 3 for 3.14159 and 5 - 3 = 2 for -12.345. When nothing is left, as in 2 - 3 for 123.456,
  // the integer part is still written whole.
  struct Case {
    double value;
    int cifras;
    const char* text;
  } cases[] = {{3.14159, 4, "3.142"}, {123.456, 2, "123"}, {-12.345, 5, "-12.35"}, {0.5, 1, "1"}};
  for (const auto& c : cases) {
    DString s("old text");
    // The precision of 7 and the old text are there to show that neither affects the result.
    s.SetPrecision_Floats(7, false);
    s.Print_Float_Cifras(c.value, c.cifras);
    EXPECT_STREQ(s.c_str(), c.text) << c.value;
  }
  // Zeros behind the point are removed, and the point too when no decimals remain; the zero of 10
  // belongs to the integer part and stays.
  struct NZ {
    double value;
    const char* text;
  } nz[] = {{2.5, "2.5"}, {3.0, "3"}, {0.0, "0"}, {-1.25, "-1.25"}, {10.0, "10"}, {0.1, "0.1"}};
  for (const auto& c : nz) {
    DString s;
    s.Print_Float_NoZeros(c.value);
    EXPECT_STREQ(s.c_str(), c.text) << c.value;
  }
}

// ---------------------------------------------------------------- integer writers

TEST(DStringNumbers, IntegerAppendsAreFullWidth) {
  DString s;
  s << int32_t{INT32_MIN} << ' ' << int32_t{INT32_MAX} << ' ' << int16_t{-32768} << ' ' << true << false;
  EXPECT_STREQ(s.c_str(), "-2147483648 2147483647 -32768 10");
  DString l;
  // The int64_t minimum has no positive counterpart, so a writer that simply negates the value
  // would fail on it.
  l << int64_t{INT64_MIN} << ' ' << int64_t{INT64_MAX} << ' ' << uint64_t{UINT64_MAX};
  EXPECT_STREQ(l.c_str(), "-9223372036854775808 9223372036854775807 18446744073709551615");
  DString u;
  u << uint32_t{UINT32_MAX} << ' ' << 5000000000LL << ' ' << 18000000000000000000ULL << ' '
    << static_cast<long>(-5000000000L) << ' ' << static_cast<unsigned long>(7000000000UL);
  EXPECT_STREQ(u.c_str(), "4294967295 5000000000 18000000000000000000 -5000000000 7000000000");
  DString z;
  z << 0 << int64_t{0};
  EXPECT_STREQ(z.c_str(), "00");
}

TEST(DStringNumbers, ItoaAndAssignInt) {
  DString s("previous text");
  // The call replaces the text and returns the same object, so calls can be chained.
  EXPECT_EQ(&s.itoa(-42), &s);
  EXPECT_STREQ(s.c_str(), "-42");
  DString t;
  t.itoa(INT32_MIN);
  EXPECT_STREQ(t.c_str(), "-2147483648");
  EXPECT_EQ(t.clentot(), 29);  // Incre_A(10, with slack)
  DString a("x");
  a = 123;
  EXPECT_STREQ(a.c_str(), "123");
  DString b;
  // A literal 0 could also convert to a null pointer; the integer assignment has to win and write
  // the digit.
  b = 0;
  EXPECT_STREQ(b.c_str(), "0");
}

TEST(DStringNumbers, StrcatnumAppendsDecimal) {
  DString s("n=");
  s.strcatnum(-7);
  EXPECT_STREQ(s.c_str(), "n=-7");
}

TEST(DStringNumbers, InsertGroupSeparators) {
  // Groups of pos characters are counted from the right, and a separator goes in wherever a
  // character still stands to the left. A minus sign counts as such a character, so "-123456"
  // becomes "-,123,456" while "123456" gets no leading comma.
  struct Case {
    const char* in;
    char sep;
    int pos;
    const char* out;
  } cases[] = {
      {"1234567", ',', 3, "1,234,567"},
      {"123456", ',', 3, "123,456"},
      {"-123456", ',', 3, "-,123,456"},
      {"1000", '.', 3, "1.000"},
      {"100", '.', 3, "100"},
      {"12", ',', 3, "12"},
      {"1", ',', 3, "1"},
      {"1234", ' ', 2, "12 34"},
      {"12345678901234567890123456789", ',', 3, "12,345,678,901,234,567,890,123,456,789"},
  };
  for (const auto& c : cases) {
    DString s(c.in);
    s.InsertGroupSeparators(c.sep, c.pos);
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
  DString empty;
  empty.InsertGroupSeparators(',', 3);
  EXPECT_STREQ(empty.c_str(), "");
  DString zero("123");
  // A group size of 0 leaves the text as it is.
  zero.InsertGroupSeparators(',', 0);
  EXPECT_STREQ(zero.c_str(), "123");
}

// ---------------------------------------------------------------- readers

TEST(DStringNumbers, IntegerReaders) {
  // A "0x" prefix switches to hexadecimal; otherwise reading stops at the first character that
  // does not fit. Eight f digits fill the 32 bits and come out as -1.
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"0x1F", 31}, {"12abc", 12}, {"", 0}, {" -7", -7}, {"abc", 0}, {"0xffffffff", -1}};
  for (const auto& c : cases) EXPECT_EQ(DString(c.text).atoi(), c.value) << c.text;
  EXPECT_EQ(DString().atoi(), 0);
  EXPECT_EQ(CDString("42").atoi(), 42);

  EXPECT_EQ(DString("0x1ffffffff").atoi64(), 0x1ffffffffLL);
  EXPECT_EQ(DString("-123456789012").atoi64(), -123456789012LL);
  EXPECT_EQ(DString().atoi64(), 0);
  EXPECT_EQ(DString("18446744073709551615").atoi64_unsigned(), UINT64_MAX);
  EXPECT_EQ(DString("0xffffffffffffffff").atoi64_unsigned(), UINT64_MAX);
  EXPECT_EQ(DString("ff").ahextoi64(), 255u);
  EXPECT_EQ(DString("0xff").ahextoi64(), 0u);  // the prefix is not skipped here

  EXPECT_EQ(DString("0x1F").ahextoi(), 31);
  EXPECT_EQ(DString("ab").ahextoi(), 171);
  // The value is 0 * 16 + 33, because GetNibble counts letters on past 'f' and gives 10 + 23 for
  // 'x'.
  EXPECT_EQ(DString("0x").ahextoi(), 33);  // too short to lose the prefix: '0' then 'x' read as nibbles
  EXPECT_EQ(DString().ahextoi(), 0);
}

TEST(DStringNumbers, Datof) {
  // With porc set a percent sign behind the number divides by 100, so "12.5%" gives 0.125; without
  // it the sign just ends the number. With comaDec the comma serves as decimal point, otherwise
  // "1,5" stops at 1.
  struct Case {
    const char* text;
    bool comaDec;
    bool porc;
    double value;
  } cases[] = {
      {" 12.5%", false, true, 0.125}, {"50%", false, true, 0.5},           {"%5", false, true, 0.0},
      {"1,5", false, false, 1.0},     {"1,5", true, false, 1.5},           {"1e3", false, false, 1000.0},
      {"-0.5", false, false, -0.5},   {"\t3.25", false, false, 3.25},      {"12.5%", false, false, 12.5},
      {"", false, false, 0.0},        {"abc", false, false, 0.0},          {"7.", false, false, 7.0},
      {".5", false, false, 0.5},      {"-12.75xyz", false, false, -12.75}, {"1.5E2", false, false, 150.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(Datof(c.text, c.comaDec, c.porc), c.value) << c.text;
    EXPECT_DOUBLE_EQ(DString(c.text).atof(c.comaDec, c.porc), c.value) << c.text;
  }
  EXPECT_EQ(Datof(nullptr), 0.0);
  EXPECT_EQ(DString().atof(), 0.0);
  EXPECT_DOUBLE_EQ(DString("2.5").atof_formula(), 2.5);
}

TEST(DStringNumbers, DatofOld) {
  EXPECT_DOUBLE_EQ(Datof_old(" 2.5", false), 2.5);
  EXPECT_DOUBLE_EQ(Datof_old("1,5", true), 1.5);
  EXPECT_DOUBLE_EQ(Datof_old("1,5", false), 1.0);
  // Once the comma has been taken as the decimal point, the later '.' ends the number.
  EXPECT_DOUBLE_EQ(Datof_old("3,2.5", true), 3.2);
  EXPECT_DOUBLE_EQ(Datof_old("-4.25", false), -4.25);
  EXPECT_DOUBLE_EQ(Datof_old("2e2", false), 200.0);
}

TEST(DStringNumbers, HexHelpers) {
  EXPECT_TRUE(IsHex('0'));
  EXPECT_TRUE(IsHex('f'));
  EXPECT_TRUE(IsHex('F'));
  EXPECT_FALSE(IsHex('g'));
  EXPECT_FALSE(IsHex(0));
  EXPECT_EQ(GetNibble('7'), 7);
  EXPECT_EQ(GetNibble('a'), 10);
  EXPECT_EQ(GetNibble('F'), 15);
  // Letters are not checked against 'F': 'Z' gives 10 + 25 = 35. IsHex is the call that tells
  // whether a character is a hex digit.
  EXPECT_EQ(GetNibble('Z'), 35);
  EXPECT_EQ(HexToInt(reinterpret_cast<const unsigned char*>("1A"), 2), 26);
  EXPECT_EQ(HexToInt(reinterpret_cast<const unsigned char*>("1A"), 1), 1);
  // Eight digits fill all 32 bits, so the result is negative.
  EXPECT_EQ(HexToInt(reinterpret_cast<const unsigned char*>("FFFFFFFF"), 8), -1);
  EXPECT_TRUE(DString("0aF9").ishex());
  // A string with no characters has none that fail the test, so it passes.
  EXPECT_TRUE(DString().ishex());
  EXPECT_FALSE(DString("0x1").ishex());
  EXPECT_TRUE(DisdigitFloat('5', false));
  EXPECT_TRUE(DisdigitFloat('-', false));
  EXPECT_TRUE(DisdigitFloat('.', false));
  EXPECT_FALSE(DisdigitFloat(',', false));
  EXPECT_TRUE(DisdigitFloat(',', true));
  EXPECT_FALSE(DisdigitFloat('e', true));
}

// ---------------------------------------------------------------- Dsprintf

TEST(DStringNumbers, DsprintfReplacesTheText) {
  DString s("old");
  EXPECT_EQ(s.Dsprintf("%d-%s", 5, "x"), 3);
  EXPECT_STREQ(s.c_str(), "5-x");
  EXPECT_EQ(s.Dsnprintf("%05.1f", 2.25), 5);
  EXPECT_STREQ(s.c_str(), "002.2");
  DString e;
  // An empty result still leaves the string with a buffer, which is_nullnull() confirms.
  EXPECT_EQ(e.Dsprintf("%s", ""), 0);
  EXPECT_FALSE(e.is_nullnull());
}

TEST(DStringNumbers, DsprintfCutsAt9999Bytes) {
  const std::string big(12000, 'q');
  DString s;
  // The return value is the full length, 12000 plus the '!', although the stored text ends at
  // 9999. Comparing it with strlen() reveals a cut.
  EXPECT_EQ(s.Dsprintf("%s!", big.c_str()), 12001);
  EXPECT_EQ(s.strlen(), 9999);
  EXPECT_EQ(std::string(s.c_str()), big.substr(0, 9999));
  EXPECT_EQ(s.Dsprintf("%s", "short"), 5);
  EXPECT_STREQ(s.c_str(), "short");
  // Just above the fast path and just at the cut.
  const std::string mid(2000, 'm');
  EXPECT_EQ(s.Dsprintf("%s", mid.c_str()), 2000);
  EXPECT_EQ(std::string(s.c_str()), mid);
  const std::string edge(9999, 'e');
  EXPECT_EQ(s.Dsprintf("%s", edge.c_str()), 9999);
  EXPECT_EQ(s.strlen(), 9999);
}

TEST(DStringNumbers, DsprintfMayReadItsOwnText) {
  DString s("abc");
  // The arguments point into the buffer being replaced, so the new text must be complete before
  // the old one is overwritten or released.
  s.Dsprintf("[%s|%s]", s.c_str(), s.c_str());
  EXPECT_STREQ(s.c_str(), "[abc|abc]");
  DString l;
  l.rellena('w', 1500);
  // The same self-reference with 1500 bytes, checked at the last old byte and at the appended one.
  l.Dsprintf("%s%s", l.c_str(), "+");
  EXPECT_EQ(l.strlen(), 1501);
  EXPECT_EQ(l.c_str()[1499], 'w');
  EXPECT_EQ(l.c_str()[1500], '+');
}
